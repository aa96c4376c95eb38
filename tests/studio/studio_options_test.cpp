// avs_studio's command line: what it takes, what it refuses, and which
// addresses keep the page on this machine.
#include "studio_options.h"

#include <gtest/gtest.h>

namespace {

using studio::parse_studio_options;

// Feeds word lists to the option parser and inspects the variant it returns: either filled options
// or a usage error with a message. No file is opened and no server started, so the rig and image
// names need not exist. Accepted command lines are checked field by field, while refused ones are
// checked by a fragment of the message, which leaves its full wording free to change. The loopback
// check is tested apart, on bare host strings.
studio::parse_result parse(std::vector<std::string> words)
{
    return parse_studio_options(words);
}

TEST(StudioOptions, ReadsTheRigTheSetAndTheAddress)
{
    // The brackets separate an IPv6 address from its port: \"[::1]:0\" must give the host ::1
    // without brackets and port 0, which is a valid value here.
    const auto parsed = parse({"--cal", "rig.cal", "--images", "cam%d.png", "--luts", "lut/", "--group", "3",
                               "--listen", "[::1]:0", "--distance", "3.5", "--threads", "1"});
    ASSERT_TRUE(std::holds_alternative<studio::studio_options>(parsed));
    const auto& options = std::get<studio::studio_options>(parsed);
    EXPECT_EQ(options.calibration_path, "rig.cal");
    EXPECT_EQ(options.image_pattern, "cam%d.png");
    EXPECT_EQ(options.lut_prefix, "lut/");
    EXPECT_EQ(options.group, 3);
    EXPECT_EQ(options.listen.host, "::1");
    EXPECT_EQ(options.listen.port, 0);
    // 3.5 has an exact binary form, so comparing floats for equality is sound.
    EXPECT_EQ(options.stitch_distance, 3.5f);
    EXPECT_EQ(options.threads, 1u);
}

TEST(StudioOptions, ListensOnTheLoopbackAddressUnlessTold)
{
    const auto parsed = parse({"--cal", "rig.cal", "--images", "cam%d.png"});
    ASSERT_TRUE(std::holds_alternative<studio::studio_options>(parsed));
    const auto& options = std::get<studio::studio_options>(parsed);
    EXPECT_EQ(options.listen.host, "127.0.0.1");
    EXPECT_EQ(options.listen.port, 8470);
    // These two stay empty optionals when not given, which keeps an absent group distinct from
    // group 0.
    EXPECT_FALSE(options.lut_prefix);
    EXPECT_FALSE(options.group);
}

TEST(StudioOptions, RefusesWhatItCannotUse)
{
    // Each entry pairs a command line with text its error must contain. Among them are an image
    // pattern without %d, a group without LUTs, a host name in place of an address, an IPv6
    // address without brackets, port 65536 (one past the largest), a repeated option and an option
    // whose value is missing.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--images", "cam%d.png"}, "--cal"},
        {{"--cal", "rig.cal"}, "--images"},
        {{"--cal", "rig.cal", "--images", "cam.png"}, "--images"},
        {{"--cal", "rig.cal", "--images", "cam%d.png", "--group", "0"}, "--group needs --luts"},
        {{"--cal", "rig.cal", "--images", "cam%d.png", "--luts", "l/", "--group", "32"}, "--group must be"},
        {{"--cal", "rig.cal", "--images", "cam%d.png", "--listen", "localhost:8470"}, "--listen must be"},
        {{"--cal", "rig.cal", "--images", "cam%d.png", "--listen", "::1:8470"}, "--listen must be"},
        {{"--cal", "rig.cal", "--images", "cam%d.png", "--listen", "0.0.0.0:65536"}, "--listen must be"},
        {{"--cal", "rig.cal", "--images", "cam%d.png", "--distance", "0.4"}, "--distance must be"},
        {{"--cal", "rig.cal", "--images", "cam%d.png", "--port", "1"}, "unknown option '--port'"},
        {{"--cal", "rig.cal", "--cal", "other.cal", "--images", "cam%d.png"}, "--cal"},
        {{"--cal", "rig.cal", "--images"}, "--images"},
    };
    for (const auto& [words, expected] : cases) {
        const auto parsed = parse(words);
        // Stops at the first command line that is accepted, since std::get on the wrong
        // alternative would throw.
        ASSERT_TRUE(std::holds_alternative<studio::usage_error>(parsed)) << words.back();
        EXPECT_NE(std::get<studio::usage_error>(parsed).message.find(expected), std::string::npos)
            << std::get<studio::usage_error>(parsed).message;
    }
}

TEST(StudioOptions, TellsLoopbackAddressesFromOthers)
{
    for (const char* host : {"127.0.0.1", "127.1.2.3", "::1"}) {
        EXPECT_TRUE(studio::is_loopback(host)) << host;
    }
    for (const char* host : {"0.0.0.0", "::", "10.0.0.1", "128.0.0.1", "::ffff:127.0.0.1"}) {
        EXPECT_FALSE(studio::is_loopback(host)) << host;
    }
}

} // namespace
