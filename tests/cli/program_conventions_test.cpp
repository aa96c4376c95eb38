// The conventions every free-form program keeps, run against the real
// programs: help and version, "--opt=value" as "--opt value", the usage error
// with its pointer to --help, --threads 0, and a refusal's own status.
#include "program_launch.h"
#include "temporary_directory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

// In a case's arguments "DIR" stands for the test's own directory.
struct program_case {
    // Used as the program's name in its usage line and messages, and as the name of the test
    // instance, which GoogleTest restricts to letters, digits and underscores.
    const char* name;
    const char* path;
    // Every option and command the help must list.
    std::vector<std::string> listed;
    // The same command line with the value apart and joined to its option.
    std::vector<std::string> apart;
    std::vector<std::string> joined;
    // An unknown option and a bad value, and the command whose help they point at.
    std::vector<std::string> unknown;
    std::vector<std::string> bad_value;
    // The text between the program's name and the pointer to --help. It is compared in full, so it
    // includes the command where the program prints one, as in "render: --size: ...".
    const char* bad_value_message;
    std::string command;
    // --threads 0 among options that otherwise run (empty: no --threads).
    std::vector<std::string> all_threads;
    // Not always 0: with the images missing, avs_autotune ends with 2 and avs_studio with 1.
    int all_threads_status;
    // A refusal by the generator or the platform, with its own status.
    std::vector<std::string> refused;
    // Must differ from 2, the status of a usage error, and must be listed in the program's help.
    int refused_status;
};

// GoogleTest finds this by argument-dependent lookup and shows the name where it would otherwise
// dump the bytes of the struct.
void PrintTo(const program_case& c, std::ostream* os) { *os << c.name; }

// Defined before the table because the table copies it during initialisation, and globals of one
// file are initialised in order.
const std::string example_rig = AVS_EXAMPLE_CALIBRATION;

// An empty all_threads or refused list makes the matching test skip that program. A new program
// needs an entry here and no test of its own.
const program_case programs[] = {
    {"avs_lutgen", AVS_LUTGEN_PROGRAM,
     {"--type", "--cal", "--out", "--distance", "--accuracy", "--mask", "--mask-cam", "--mask-file", "--tune",
      "--json", "--help", "--version"},
     {"--type", "avsp", "--cal", example_rig, "--out", "DIR/", "--tune", "5:0,0,0,0,0"},
     {"--type=avsp", "--cal=" + example_rig, "--out=DIR/", "--tune=5:0,0,0,0,0"},
     {"--type", "avsp", "--bogus"},
     {"--accuracy", "medium"},
     "--accuracy must be high or low, got 'medium'",
     "",
     {},
     0,
     {"--type", "avsp", "--cal", example_rig, "--out", "DIR/", "--distance", "0.1"},
     5},
    {"avs_autotune", AVS_AUTOTUNE_PROGRAM,
     {"--type", "--cal", "--images", "--camera", "--check", "--reference", "--distance", "--accuracy", "--params",
      "--start", "--luts", "--lut-dir", "--write", "--distance-search", "--threads", "--json", "--help",
      "--version"},
     {"--type", "avsp", "--cal", example_rig, "--images", "DIR/none%d.png", "--camera", "5"},
     {"--type=avsp", "--cal=" + example_rig, "--images=DIR/none%d.png", "--camera=5"},
     {"--bogus"},
     {"--camera", "eight"},
     "--camera must be a camera index 0 to 7 or all, got 'eight'",
     "",
     // Read, so the run goes on to the images, which are missing.
     {"--type", "avsp", "--cal", example_rig, "--images", "DIR/none%d.png", "--camera", "1", "--threads", "0"},
     2,
     {},
     0},
    {"avs_preview", AVS_PREVIEW_PROGRAM,
     {"render", "synth", "score", "lut", "pattern", "--luts", "--images", "--out", "--projection", "--size", "--yaw",
      "--pitch", "--roll", "--accuracy", "--type", "--threads", "--cal", "--scene", "--distance", "--turn", "--gain",
      "--vignetting", "--noise", "--seed", "--json", "--band-pass", "--image-size", "--face-size", "--help",
      "--version"},
     {"pattern", "--out", "DIR/p.png", "--size", "64x32"},
     {"pattern", "--out=DIR/p.png", "--size=64x32"},
     {"render", "--bogus"},
     {"render", "--size", "8x8"},
     "render: --size: not a size WxH of 16 to 16384 pixels per side: '8x8'",
     "render",
     {"lut", "--luts", "DIR/", "--out", "DIR/lut.png", "--threads", "0"},
     0,
     {"score", "--luts", "DIR/none_", "--images", "DIR/c%d.png"},
     1},
    {"avs_platformctl", AVS_PLATFORMCTL_PROGRAM,
     {"group", "create", "show", "destroy", "lut", "dump", "request", "mmz", "list", "free", "--pipes", "--width",
      "--height", "--mode", "--fov-x", "--fov-y", "--center-x", "--center-y", "--rot1", "--rot2", "--cube-size",
      "--first-field", "--no-channel", "--json", "--help", "--version"},
     {"group", "create", "3", "--pipes", "9", "--width", "64", "--height", "32"},
     {"group", "create", "3", "--pipes=9", "--width=64", "--height=32"},
     {"group", "show", "0", "--bogus"},
     {"group", "show", "32"},
     "group show: group must be a number from 0 to 31, not '32'",
     "group show",
     {},
     0,
     {"group", "show", "5"},
     1},
#ifdef AVS_STUDIO_PROGRAM
    {"avs_studio", AVS_STUDIO_PROGRAM,
     {"--cal", "--images", "--luts", "--group", "--listen", "--type", "--distance", "--accuracy", "--threads",
      "--help", "--version"},
     {"--cal", example_rig, "--images", "DIR/none%d.png", "--listen", "127.0.0.1:0"},
     {"--cal=" + example_rig, "--images=DIR/none%d.png", "--listen=127.0.0.1:0"},
     {"--bogus"},
     {"--group", "32"},
     "--group must be a stitching group 0 to 31, got '32'",
     "",
     // Read, so the start goes on to the images, which are missing.
     {"--cal", example_rig, "--images", "DIR/none%d.png", "--threads", "0"},
     1,
     {},
     0},
#endif
};

class ProgramConventions : public ::testing::TestWithParam<program_case> {
protected:
    // Puts the test's directory in place of DIR wherever it stands in a word, so "--out=DIR/"
    // works as well as "DIR/". Only the first DIR of a word is replaced; no word in the table has
    // two.
    avs_test::program_run run(const std::vector<std::string>& arguments) const
    {
        std::vector<std::string> words;
        for (const std::string& word : arguments) {
            const auto at = word.find("DIR");
            words.push_back(at == std::string::npos ? word : word.substr(0, at) + dir_.path().string() +
                                                                 word.substr(at + 3));
        }
        return avs_test::run_captured(GetParam().path, words, dir_.path().string());
    }

    // Prepares the directory before each test. The 1 passed to setenv overwrites the value left by
    // the test before, which named a different directory.
    void SetUp() override
    {
        ::setenv("AVS_PLATFORM_DIR", (dir_.path() / "platform").c_str(), 1);
        // All-zero LUTs of two cameras: enough for a LUT picture.
        for (int camera : {0, 1}) {
            // The stream is a temporary that closes at the end of the statement, so the file is
            // complete before any program starts. The names fit the prefix "DIR/" of the lut
            // command; the score command asks for "DIR/none_" and so still finds nothing.
            std::ofstream(dir_.path() / ("avsp_mesh_out_" + std::to_string(camera) + ".bin"), std::ios::binary)
                << std::string(4194304, '\0');
        }
    }

    // Builds the last line of a usage error. For avs_preview with the command render it is
    // "avs_preview: try 'avs_preview render --help' for more information"; without a command the
    // extra space goes too.
    std::string hint() const
    {
        const std::string program = GetParam().name;
        const std::string command = GetParam().command.empty() ? "" : " " + GetParam().command;
        return program + ": try '" + program + command + " --help' for more information\n";
    }

    // A usage error: status 2, the message first, the pointer to --help last.
    void expect_usage_error(const avs_test::program_run& result, const std::string& message) const
    {
        EXPECT_EQ(result.status, 2) << result.err;
        // Compares all of standard error, so nothing may come before the message, between the two
        // lines or after them.
        EXPECT_EQ(result.err, std::string(GetParam().name) + ": " + message + "\n" + hint());
        EXPECT_EQ(result.out, "");
    }

    // GoogleTest makes a new fixture for each test, so tests do not see each other's files.
    // Several runs within one test do share the directory.
    avs_test::temporary_directory dir_{"avs_conventions_"};
};

TEST_P(ProgramConventions, HelpListsEveryOptionAndTheExitStatuses)
{
    // Both spellings must give the full help, so every check is made for each.
    for (const char* help : {"--help", "-h"}) {
        const auto result = run({help});
        EXPECT_EQ(result.status, 0) << help;
        EXPECT_EQ(result.err, "") << help;
        // Searching backwards from position 0 can match only at the start, so this tests that the
        // help begins with the usage line.
        EXPECT_EQ(result.out.rfind("Usage: " + std::string(GetParam().name), 0), 0u) << result.out;
        for (const std::string& option : GetParam().listed) {
            // The space after the option keeps a longer one from standing in for it: "--mask-cam"
            // does not count as "--mask".
            EXPECT_NE(result.out.find(option + " "), std::string::npos) << option;
        }
        EXPECT_NE(result.out.find("Exit status:\n  0 "), std::string::npos);
        EXPECT_NE(result.out.find("\n  2    usage error"), std::string::npos);
        // A program with no refusal in the table has no further status to look for.
        if (!GetParam().refused.empty()) {
            EXPECT_NE(result.out.find("\n  " + std::to_string(GetParam().refused_status) + "    "), std::string::npos);
        }
    }
}

TEST_P(ProgramConventions, VersionIsTheProjects)
{
    const auto result = run({"--version"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, std::string(GetParam().name) + " " + AVS_PROJECT_VERSION + "\n");
}

TEST_P(ProgramConventions, ValueJoinedByAnEqualsSignIsTheSame)
{
    // The two runs share one directory, and the second finds whatever the first left there. The
    // command lines in the table must therefore give the same result when repeated.
    const auto apart = run(GetParam().apart);
    const std::string apart_out = apart.out;
    const auto joined = run(GetParam().joined);
    EXPECT_EQ(joined.status, apart.status);
    EXPECT_EQ(joined.out, apart_out);
    EXPECT_EQ(joined.err, apart.err);
    // Two runs that both ended in -1 would count as equal in the checks above, so that status is
    // ruled out here.
    EXPECT_NE(apart.status, -1);
}

TEST_P(ProgramConventions, UnknownOptionAndBadValueAreUsageErrors)
{
    // The message names the command first if there is one: "render: unknown option '--bogus'" for
    // avs_preview, but only "unknown option '--bogus'" for avs_lutgen.
    expect_usage_error(run(GetParam().unknown),
                       (GetParam().command.empty() ? "" : GetParam().command + ": ") + "unknown option '--bogus'");
    expect_usage_error(run(GetParam().bad_value), GetParam().bad_value_message);
}

// Shows that 0 is accepted as a value for --threads: the run has to get past the options and end
// as the table says. The number of threads started is not observed.
TEST_P(ProgramConventions, ThreadsZeroIsOnePerProcessor)
{
    if (GetParam().all_threads.empty()) {
        GTEST_SKIP() << GetParam().name << " has no --threads";
    }
    const auto result = run(GetParam().all_threads);
    EXPECT_EQ(result.status, GetParam().all_threads_status) << result.err;
    // The status alone is not enough for avs_autotune, where missing images and a usage error both
    // give 2. A rejected value would name the option on standard error.
    EXPECT_EQ(result.err.find("--threads"), std::string::npos) << result.err;
}

TEST_P(ProgramConventions, RefusalHasItsOwnStatus)
{
    if (GetParam().refused.empty()) {
        GTEST_SKIP() << GetParam().name << ": no refusal is cheap to bring about";
    }
    const auto result = run(GetParam().refused);
    EXPECT_EQ(result.status, GetParam().refused_status) << result.out << result.err;
    // Guards the table as well: an entry that listed 2 as its refusal status would pass the line
    // above.
    EXPECT_NE(result.status, 2);
    // A refused request was well formed, so the user must not be sent to --help.
    EXPECT_EQ(result.err.find("for more information"), std::string::npos) << result.err;
}

// The last argument names each instance after its program, so a failure reads avs_lutgen rather
// than a bare index. The names must be unique within the table.
INSTANTIATE_TEST_SUITE_P(Programs, ProgramConventions, ::testing::ValuesIn(programs),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
