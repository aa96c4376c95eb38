// The command line: what each command accepts, and one clear line for
// everything it does not.
#include "preview_options.h"

#include <gtest/gtest.h>

using namespace avs;
using namespace avs_preview;
using avs::printed_text;

namespace {

// Unwraps a command line that is expected to be accepted. A refusal or a help text is recorded as
// a failure, and default pattern options are returned because some value is needed. A caller that
// wanted another command then gets std::bad_variant_access from its own std::get, which ends the
// test.
preview_command parsed(const std::vector<std::string>& arguments)
{
    auto result = parse_preview_options(arguments);
    if (auto* error = std::get_if<usage_error>(&result)) {
        ADD_FAILURE() << error->message;
        return pattern_options{};
    }
    if (std::holds_alternative<printed_text>(result)) {
        ADD_FAILURE() << "help or version instead of a command";
        return pattern_options{};
    }
    // Only a command is left here. It is a choice between the commands' option types in turn,
    // hence the second std::get in the callers.
    return std::get<preview_command>(result);
}

} // namespace

TEST(PreviewOptions, RefusesBadCommandLinesWithTheReason)
{
    struct refusal_case {
        std::vector<std::string> arguments;
        // A part of the expected message, not the whole of it, so the wording around it can
        // change.
        const char* complaint;
    };
    // After the first two, each line is complete except for a single fault, so no other complaint
    // can properly take its place. Several sit just past a limit: 257 threads where 256 is the
    // most, camera 8 where 7 is the last, distance 0.4 where 0.5 is the least. The value nan needs
    // a case of its own because it compares false with both ends of a range.
    const refusal_case cases[] = {
        {{}, "missing command (render, synth, score, lut or pattern)"},
        {{"stitch"}, "unknown command 'stitch'"},
        {{"render", "--luts", "p", "--images", "c%d.png"}, "--out is required"},
        {{"render", "--luts", "p", "--images", "c.png", "--out", "o.png"}, "exactly one %d"},
        {{"render", "--luts", "p", "--images", "c%d_%d.png", "--out", "o.png"}, "exactly one %d"},
        {{"render", "--luts", "p", "--images", "c%s.png", "--out", "o.png"}, "only %d"},
        {{"render", "--luts", "p", "--images", "c%d.png", "--out", "o.png", "--size", "100x"}, "--size"},
        {{"render", "--luts", "p", "--images", "c%d.png", "--out", "o.png", "--size", "8x8"}, "16 to 16384"},
        {{"render", "--luts", "p", "--images", "c%d.png", "--out", "o.png", "--projection", "fisheye"}, "fisheye"},
        {{"render", "--luts", "p", "--images", "c%d.png", "--out", "o.png", "--yaw", "1e3"}, "-360 to 360"},
        {{"render", "--luts", "p", "--images", "c%d.png", "--out", "o.png", "--yaw", "nan"}, "--yaw"},
        {{"render", "--luts", "p", "--luts", "q", "--images", "c%d.png", "--out", "o.png"}, "--luts given twice"},
        {{"render", "--luts", "p", "--images", "c%d.png", "--out"}, "render: option --out needs a value"},
        {{"render", "--luts", "p", "--images", "c%d.png", "--out", "o.png", "--json"}, "unknown option '--json'"},
        {{"score", "--luts", "p", "--images", "c%d.png", "--accuracy", "medium"}, "high or low"},
        {{"score", "--luts", "p", "--images", "c%d.png", "--threads", "257"}, "--threads must be 0 (all processors) to 256"},
        {{"synth", "--type", "avsp", "--cal", "r.cal"}, "--out is required"},
        {{"synth", "--type", "pto", "--cal", "r.cal", "--out", "c%d.png"}, "avsp, ptgui or hugin"},
        {{"synth", "--type", "avsp", "--cal", "r.cal", "--out", "c%d.png", "--distance", "0.4"}, "0.5 to 10000"},
        {{"synth", "--type", "avsp", "--cal", "r.cal", "--out", "c%d.png", "--turn", "1:2,0"}, "CAM:YAW"},
        {{"synth", "--type", "avsp", "--cal", "r.cal", "--out", "c%d.png", "--turn", "8:2,0,0"}, "camera 0 to 7"},
        {{"synth", "--type", "avsp", "--cal", "r.cal", "--out", "c%d.png", "--turn", "1:200,0,0"}, "-180 to 180"},
        {{"synth", "--type", "avsp", "--cal", "r.cal", "--out", "c%d.png", "--turn", "1:2,0,0", "--turn", "1:1,0,0"},
         "camera 1 is turned twice"},
        {{"synth", "--type", "avsp", "--cal", "r.cal", "--out", "c%d.png", "--gain", "1:1,2"}, "CAM:G or CAM:R,G,B"},
        {{"synth", "--type", "avsp", "--cal", "r.cal", "--out", "c%d.png", "--gain", "1:5"}, "factors of 0 to 4"},
        {{"synth", "--type", "avsp", "--cal", "r.cal", "--out", "c%d.png", "--vignetting", "1.5"}, "0 to 1"},
        {{"synth", "--type", "avsp", "--cal", "r.cal", "--out", "c%d.png", "--noise", "-1"}, "0 to 64"},
        {{"synth", "--type", "avsp", "--cal", "r.cal", "--out", "c%d.png", "--seed", "x"}, "seed"},
        {{"lut", "--luts", "p", "--out", "o.png", "--face-size", "8"}, "16 to 1024"},
        {{"lut", "--luts", "p", "--out", "o.png", "--image-size", "0x540"}, "--image-size"},
        {{"pattern", "--out", ""}, "empty value"},
    };
    for (const refusal_case& c : cases) {
        // Calls the parser directly, since parsed() would count the expected refusal as a failure.
        const auto result = parse_preview_options(c.arguments);
        const auto* error = std::get_if<usage_error>(&result);
        // Must be fatal: the pointer is dereferenced next, and it is null when the line was
        // accepted.
        ASSERT_NE(error, nullptr) << c.complaint;
        EXPECT_NE(error->message.find(c.complaint), std::string::npos) << error->message;
        // The complaint has to fit on one line, so a line break anywhere in it fails.
        EXPECT_EQ(error->message.find('\n'), std::string::npos) << error->message;
    }
}

TEST(PreviewOptions, ReadsEveryCommandWithItsDefaults)
{
    // Mixes both spellings, --images=VALUE and --out VALUE, and gives --yaw a value that begins
    // with a dash, which must not be taken for an option.
    const auto render = std::get<render_options>(parsed({"render", "--luts", "lut/", "--images=c%d.jpg", "--out",
                                                         "o.png", "--projection", "cubemap", "--type", "hugin",
                                                         "--yaw", "-12.5"}));
    EXPECT_EQ(render.luts, "lut/");
    EXPECT_EQ(render.images, "c%d.jpg");
    EXPECT_EQ(render.view.kind, projection::cubemap);
    // Without --size the default follows the projection. The cubemap cross is 4 faces wide and 3
    // high, so 2048 / 4 = 512 pixels a face gives a height of 3 x 512 = 1536; the equirect picture
    // below is 2:1.
    EXPECT_EQ(render.view.width, 2048);
    EXPECT_EQ(render.view.height, 1536);
    EXPECT_EQ(render.type, AVS_TYPE_HUGIN);
    EXPECT_EQ(render.view.turn.yaw, -12.5);
    const auto plain = std::get<render_options>(parsed({"render", "--luts", "p", "--images", "c%d.png", "--out", "o.png"}));
    EXPECT_EQ(plain.view.width, 2048);
    EXPECT_EQ(plain.view.height, 1024);
    // Left to the set's manifest, or to the defaults when it has none.
    EXPECT_EQ(plain.type, std::nullopt);
    EXPECT_EQ(plain.accuracy, std::nullopt);

    // --turn and --gain may be repeated as long as each names a different camera. A turn has three
    // numbers, or five when it includes offsets; a gain has one factor or three.
    const auto synth = std::get<synth_options>(parsed({"synth", "--type", "ptgui", "--cal", "r.pts", "--out",
                                                       "x/c%d.png", "--turn", "1:2,-1,0.5", "--turn",
                                                       "3:0,0,0,4,-2.5", "--distance", "3.5", "--gain", "0:1.1",
                                                       "--gain", "2:0.9,1,1.2", "--noise", "3", "--seed", "7"}));
    EXPECT_EQ(synth.type, AVS_TYPE_PTGUI);
    // An empty scene is how the options show that --scene was not given.
    EXPECT_TRUE(synth.scene.empty());
    EXPECT_EQ(synth.distance, 3.5f);
    // The entries are looked up by camera number, not by order on the command line: cameras 1 and
    // 3 are present, and at(3) is valid with only two entries.
    ASSERT_EQ(synth.turns.size(), 2u);
    EXPECT_EQ(synth.turns.at(1).pitch, -1.0);
    // The fifth number of 3:0,0,0,4,-2.5.
    EXPECT_EQ(synth.turns.at(3).offset_y, -2.5);
    ASSERT_EQ(synth.gains.size(), 2u);
    // The single factor in 0:1.1 applies to all three channels, so the last one must hold it too.
    // The f suffix matters: 1.1 as a double would not equal the stored float.
    EXPECT_EQ(synth.gains.at(0)[2], 1.1f);
    EXPECT_EQ(synth.gains.at(2)[2], 1.2f);
    EXPECT_EQ(synth.noise, 3.0);
    EXPECT_EQ(synth.seed, 7u);

    const auto score = std::get<score_options>(parsed({"score", "--luts", "p", "--images", "c%d.png", "--json"}));
    EXPECT_TRUE(score.json);
    EXPECT_EQ(score.type, std::nullopt);
    const auto ptgui_score =
        std::get<score_options>(parsed({"score", "--luts", "p", "--images", "c%d.png", "--type", "ptgui"}));
    EXPECT_EQ(ptgui_score.type, AVS_TYPE_PTGUI);
    const auto lut = std::get<lut_options>(parsed({"lut", "--luts", "p", "--out", "o.png", "--image-size", "720x540"}));
    // Asserted before the optional is dereferenced, which is undefined when it is empty.
    ASSERT_TRUE(lut.image_size.has_value());
    EXPECT_EQ(lut.image_size->first, 720);
    const auto pattern = std::get<pattern_options>(parsed({"pattern", "--out", "p.png"}));
    EXPECT_EQ(pattern.width, 4096);
    // 0 is kept as given at this stage; it means all processors and is not replaced by a count
    // here.
    EXPECT_EQ(std::get<score_options>(parsed({"score", "--luts", "p", "--images", "c%d.png", "--threads", "0"})).threads,
              0u);
    // Help takes precedence over missing options: synth --help is accepted although --type, --cal
    // and --out are absent. The bare word help works like --help.
    for (const auto& help : {std::vector<std::string>{"synth", "--help"},
                                               std::vector<std::string>{"--help"}, std::vector<std::string>{"help"}}) {
        EXPECT_TRUE(std::holds_alternative<printed_text>(parse_preview_options(help))) << help[0];
    }
}
