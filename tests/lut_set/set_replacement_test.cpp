// avs_lutgen replaces a LUT set whole: a failed rename puts the previous files
// back, SIGINT and SIGTERM leave no temporary and no mix, a SIGKILL between
// renames leaves a mix that the manifest tells, and the next run sweeps what
// the killed one left. Failures and signals are injected with strace.
#include "lut_set/lut_set_manifest.h"
#include "program_launch.h"
#include "sha256/sha256.h"
#include "temporary_directory.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>

namespace {

namespace fs = std::filesystem;

constexpr double deadline_seconds = 120;

std::string read_text(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// strace can run the program here: installed, allowed to trace, and the
// program runs natively (not through an emulator, which strace would trace).
bool strace_usable()
{
    return avs_test::program_launcher().empty() && std::system("strace -qq -o /dev/null true >/dev/null 2>&1") == 0;
}

// Every file of a directory with its content.
using directory_state = std::map<std::string, std::string>;

class set_replacement : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directory(out());
        fs::copy_file(AVS_TEST_RIG, dir_.path() / "rig.cal");
    }

    fs::path out() const { return dir_.path() / "out"; }

    directory_state stored() const
    {
        directory_state files;
        for (const auto& entry : fs::directory_iterator(out())) {
            files[entry.path().filename().string()] = read_text(entry.path());
        }
        return files;
    }

    std::vector<std::string> leftovers() const
    {
        std::vector<std::string> names;
        for (const auto& [name, content] : stored()) {
            if (name.find(".part") != std::string::npos || name.find(".keep") != std::string::npos) {
                names.push_back(name);
            }
        }
        return names;
    }

    // avs_lutgen at the distance (distance 2 and 3 make different sets), under
    // strace with the injection when one is given.
    avs_test::bounded_run lutgen(const std::string& distance, const std::vector<std::string>& injection = {},
                                 const std::vector<std::string>& more = {}) const
    {
        std::vector<std::string> args = {"--cal", "rig.cal", "--type", "avsp", "--out", "out/", "--distance", distance};
        args.insert(args.end(), more.begin(), more.end());
        if (injection.empty()) {
            return run(AVS_LUTGEN_PROGRAM, args);
        }
        std::vector<std::string> traced = {"-f", "-qq", "-o", "/dev/null"};
        const std::vector<std::string> environment = avs_test::tracer_environment();
        traced.insert(traced.end(), environment.begin(), environment.end());
        traced.insert(traced.end(), injection.begin(), injection.end());
        traced.push_back(AVS_LUTGEN_PROGRAM);
        traced.insert(traced.end(), args.begin(), args.end());
        return avs_test::run_bounded("strace", traced, dir_.path().string(), deadline_seconds,
                                     {dir_.path().string(), {}});
    }

    avs_test::bounded_run run(const std::string& program, const std::vector<std::string>& args) const
    {
        return avs_test::run_bounded(program, args, dir_.path().string(), deadline_seconds, {dir_.path().string(), {}});
    }

    avs_test::temporary_directory dir_;
};

// The cases that inject failures and signals with strace.
class injected_replacement : public set_replacement {
protected:
    void SetUp() override
    {
        if (!strace_usable()) {
            GTEST_SKIP() << "strace cannot run the program natively here";
        }
        set_replacement::SetUp();
    }
};

std::vector<std::string> inject(const std::string& syscalls, const std::string& action, int when)
{
    return {"-e", "inject=" + syscalls + ":" + action + ":when=" + std::to_string(when)};
}

const std::string renames = "rename,renameat,renameat2";

struct interruption_case {
    const char* name;
    std::vector<std::string> injection;
    int status;   // when the program exits
    int signal;   // when a signal ends it
    bool new_set; // the second set is in place, whole
    const char* message;
};

TEST_F(injected_replacement, InterruptedOrFailedRunsLeaveOneWholeSetAndNoTemporaries)
{
    ASSERT_EQ(lutgen("2").status, 0);
    const directory_state first = stored();
    ASSERT_EQ(lutgen("3").status, 0);
    const directory_state second = stored();
    // Renames: the manifest first, then the LUT files of cameras 0 to 3.
    const interruption_case cases[] = {
        {"rename of camera 1's file fails", inject(renames, "error=EACCES", 3), 1, 0, false,
         "avs_lutgen: cannot rename '"},
        {"rename of the manifest fails", inject(renames, "error=EXDEV", 1), 1, 0, false,
         "avs_lutgen: cannot rename '"},
        {"SIGINT while the files are written", inject("fsync", "signal=INT", 2), -1, SIGINT, false, ""},
        {"SIGTERM while the files are written", inject("fsync", "signal=TERM", 4), -1, SIGTERM, false, ""},
        {"SIGHUP while the files are written", inject("fsync", "signal=HUP", 1), -1, SIGHUP, false, ""},
        {"SIGTERM between renames", inject(renames, "signal=TERM", 2), -1, SIGTERM, true, ""},
        {"SIGINT between renames", inject(renames, "signal=INT", 4), -1, SIGINT, true, ""},
    };
    for (const interruption_case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(lutgen("2").status, 0);
        ASSERT_EQ(stored(), first);
        const avs_test::bounded_run result = lutgen("3", c.injection);
        EXPECT_EQ(result.status, c.status) << result.err;
        EXPECT_EQ(result.signal, c.signal) << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_TRUE(leftovers().empty()) << leftovers().front();
        EXPECT_TRUE(stored() == (c.new_set ? second : first)) << "the set is mixed";
        if (c.status == 1) {
            EXPECT_NE(result.err.find("; the previous LUT set is back in place"), std::string::npos) << result.err;
        }
    }
}

TEST_F(injected_replacement, AKillBetweenRenamesLeavesAMixTheManifestTellsAndTheNextRunSweeps)
{
    ASSERT_EQ(lutgen("2").status, 0);
    const directory_state first = stored();
    const avs_test::bounded_run killed = lutgen("3", inject(renames, "signal=KILL", 3));
    EXPECT_EQ(killed.signal, SIGKILL);
    EXPECT_FALSE(leftovers().empty());

    // The new manifest and camera 0's new file are in place, cameras 1 to 3
    // are old: each of them differs from what the manifest names.
    const avs::lut_set_manifest manifest = *avs::read_lut_set_manifest(out().string() + "/");
    EXPECT_EQ(manifest.stitch_distance, 3.0f);
    for (unsigned camera = 0; camera < 4; ++camera) {
        const std::string name = "avsp_mesh_out_" + std::to_string(camera) + ".bin";
        EXPECT_EQ(avs::sha256_hex(read_text(out() / name)) == manifest.lut(camera)->sha256, camera == 0) << name;
        EXPECT_EQ(read_text(out() / name) == first.at(name), camera > 0) << name;
    }
    const avs_test::bounded_run look = run(AVS_PREVIEW_PROGRAM, {"lut", "--luts", "out/", "--out", "lut.png"});
    for (int camera = 1; camera < 4; ++camera) {
        EXPECT_NE(look.err.find("LUT file out/avsp_mesh_out_" + std::to_string(camera) +
                                               ".bin is not the one that the manifest out/avs_lut_set.json describes"),
                  std::string::npos)
            << look.err;
    }
    EXPECT_EQ(look.err.find("avsp_mesh_out_0.bin is not"), std::string::npos) << look.err;

    const avs_test::bounded_run next = lutgen("3");
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_NE(next.err.find(", left by a run that was killed"), std::string::npos) << next.err;
    EXPECT_TRUE(leftovers().empty());
    const avs_test::bounded_run again = run(AVS_PREVIEW_PROGRAM, {"lut", "--luts", "out/", "--out", "lut.png"});
    EXPECT_EQ(again.err.find("is not the one"), std::string::npos) << again.err;
}

TEST_F(injected_replacement, AKillWhileWritingLeavesTheSetAndTemporariesTheNextRunSweeps)
{
    ASSERT_EQ(lutgen("2").status, 0);
    const directory_state first = stored();
    EXPECT_EQ(lutgen("3", inject("fsync", "signal=KILL", 3)).signal, SIGKILL);
    EXPECT_FALSE(leftovers().empty());
    directory_state without_leftovers = stored();
    for (const std::string& name : leftovers()) {
        without_leftovers.erase(name);
    }
    EXPECT_TRUE(without_leftovers == first);
    // A leftover of a process that still runs is not the sweep's to remove.
    const std::string live = ".avsp_mesh_out_0.bin.part1.AbCdEf";
    std::ofstream(out() / live) << "init's";
    const avs_test::bounded_run next = lutgen("3");
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(leftovers(), std::vector<std::string>{live});
}

TEST_F(set_replacement, ATunedCameraJoinsTheSetItsManifestStillDescribes)
{
    ASSERT_EQ(lutgen("2").status, 0);
    ASSERT_EQ(lutgen("2", {}, {"--tune", "1:-2,0,0.5,0,0"}).status, 0);
    const auto tuned = avs::read_lut_set_manifest(out().string() + "/");
    ASSERT_EQ(tuned->luts.size(), 4u);
    ASSERT_EQ(tuned->tunes.size(), 1u);
    EXPECT_EQ(tuned->tunes[0].camera, 1u);
    EXPECT_EQ(tuned->tunes[0].hundredths, (std::array<int32_t, 5>{-200, 0, 50, 0, 0}));
    for (unsigned camera = 0; camera < 4; ++camera) {
        const std::string file = "avsp_mesh_out_" + std::to_string(camera) + ".bin";
        EXPECT_EQ(tuned->lut(camera)->sha256, avs::sha256_hex(read_text(out() / file))) << file;
    }
    // Camera 2's file rewritten since (as avs_fine_tuning does): it no longer
    // belongs to the set the manifest describes, and says so when read.
    std::ofstream(out() / "avsp_mesh_out_2.bin", std::ios::binary) << std::string(4194304, '\0');
    ASSERT_EQ(lutgen("2", {}, {"--tune", "1:-1,0,0,0,0"}).status, 0);
    const auto later = avs::read_lut_set_manifest(out().string() + "/");
    EXPECT_EQ(later->luts.size(), 3u);
    EXPECT_EQ(later->lut(2), nullptr);
    const avs_test::bounded_run look = run(AVS_PREVIEW_PROGRAM, {"lut", "--luts", "out/", "--out", "lut.png"});
    EXPECT_NE(look.err.find("LUT file out/avsp_mesh_out_2.bin is not one that the manifest out/avs_lut_set.json "
                            "describes"),
              std::string::npos)
        << look.err;
    // Another calibration or distance: nothing of the earlier set is carried over.
    ASSERT_EQ(lutgen("3", {}, {"--tune", "1:-1,0,0,0,0"}).status, 0);
    EXPECT_EQ(avs::read_lut_set_manifest(out().string() + "/")->luts.size(), 1u);
}

} // namespace
