// Symbolic links planted where a run of avs_fine_tuning writes: at the names it
// replaces, at the name its LUT temporary once had, and (by tracing every open)
// at any name it creates. Nothing is ever written through a link: the file a
// link points at stays as it was.
#include "tool_run.h"

#include <regex>

namespace {

using namespace robustness;

constexpr const char* kUntouched = "not to be touched";

struct LinkCase {
    const char* name;
    const char* planted;   // below the test's root
    bool replaced_by_file; // the run puts a regular file at the name; otherwise the link stays
};

void PrintTo(const LinkCase& c, std::ostream* os)
{
    *os << c.name;
}

class PlantedLink : public tool_run, public testing::WithParamInterface<LinkCase> {};

TEST_P(PlantedLink, IsNeverWrittenThrough)
{
    const LinkCase& c = GetParam();
    const fs::path target = root_.path() / "outside";
    writeFile(target, kUntouched);
    const fs::path planted = root_.path() / c.planted;
    fs::remove(planted);
    fs::create_symlink(target, planted);

    const program_run result = run(tuneCamera1(savePath()));

    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(afterSummary(result).back(), "Update LUT address done") << result.out;
    EXPECT_EQ(readFile(target), kUntouched);
    EXPECT_EQ(fs::is_symlink(planted), !c.replaced_by_file);
    const stored_state after = stored();
    ASSERT_TRUE(after.lut_files[1]);
    EXPECT_EQ(after.lut_files[1]->size(), kLutSize);
    EXPECT_TRUE(*after.lut_files[1] != oldLut(1));
    for (int pipe = 0; pipe < kRigCameras; ++pipe)
        EXPECT_TRUE(after.pipe_luts[pipe] == after.lut_files[pipe]) << "pipe " << pipe;
}

INSTANTIATE_TEST_SUITE_P(Names, PlantedLink,
                         testing::Values(LinkCase{"AtTheLutFile", "lut/avsp_mesh_out_1.bin", true},
                                         LinkCase{"AtTheFormerLutTemporary", "lut/avsp_mesh_out_1.bin.tmp", false}),
                         [](const testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.name); });

// Where a run makes a file, a link at the name cannot be followed: every open
// for writing in the working and LUT directories refuses an existing name
// (O_EXCL) or a link (O_NOFOLLOW), and none truncates a file in place.
TEST_F(tool_run, EveryOpenForWritingRefusesALinkAtItsName)
{
    if (!tracing_works())
        GTEST_SKIP() << "strace cannot run the program natively here";
    const fs::path trace = capture() / "opens";
    std::vector<std::string> tracer = {"strace", "-f", "-qq", "-e", "signal=none", "-e", "trace=open,openat,creat",
                                       "-o", trace.string()};
    for (const std::string& word : avs_test::tracer_environment())
        tracer.push_back(word);

    const program_run result = run(tuneCamera1(savePath()), tracer);
    ASSERT_EQ(result.status, 0) << result.err;

    const std::regex open_call(R"re(\b(open|openat|creat)\((AT_FDCWD, )?"([^"]*)", ([A-Z0-9_|]+))re");
    int checked = 0;
    std::istringstream lines(readFile(trace));
    for (std::string line; std::getline(lines, line);) {
        std::smatch call;
        if (!std::regex_search(line, call, open_call))
            continue;
        const std::string path = call[3];
        const std::string flags = call[1] == "creat" ? "O_WRONLY|O_CREAT|O_TRUNC" : std::string(call[4]);
        const bool in_run_directories = path[0] != '/' || path.rfind(work().string() + "/", 0) == 0 ||
                                        path.rfind(lutDir().string() + "/", 0) == 0;
        const bool writes = flags.find("O_WRONLY") != std::string::npos || flags.find("O_RDWR") != std::string::npos ||
                            flags.find("O_CREAT") != std::string::npos || flags.find("O_TRUNC") != std::string::npos;
        if (!in_run_directories || !writes)
            continue;
        ++checked;
        EXPECT_TRUE(flags.find("O_EXCL") != std::string::npos || flags.find("O_NOFOLLOW") != std::string::npos)
            << line;
        EXPECT_EQ(flags.find("O_TRUNC"), std::string::npos) << line;
    }
    // The record's temporary, the LUT file's temporary and the two locks at least.
    EXPECT_GE(checked, 4);
}

} // namespace
