// A run of avs_fine_tuning by the superuser in an operator's files: every file it
// replaces (the record, the LUT file, the platform's state) keeps the owner and
// group it had, so the operator's next run may write them again. A process that
// may not give files away still replaces them.
#include "tool_run.h"

#include <sys/stat.h>

namespace {

using namespace robustness;

// An operator who is not the superuser, and the operator's group.
constexpr uid_t kOperator = 4321;
constexpr gid_t kOperatorsGroup = 4322;

struct OwnershipCase {
    const char* name;
    std::vector<std::string> runner; // the words that run the program
    bool owner_kept;
};

void PrintTo(const OwnershipCase& c, std::ostream* os)
{
    *os << c.name;
}

class ReplacedFileOwner : public tool_run, public testing::WithParamInterface<OwnershipCase> {
protected:
    std::vector<fs::path> replacedFiles() const
    {
        return {work() / kRecord, lutFile(1), platform() / "avs" / "grp0.state", platform() / "mmz" / "table"};
    }
};

TEST_P(ReplacedFileOwner, IsKeptWhereTheProcessMaySetIt)
{
    const OwnershipCase& c = GetParam();
    if (::geteuid() != 0)
        GTEST_SKIP() << "only the superuser gives files to another user";
    if (!c.runner.empty() && std::system("setpriv --bounding-set=-chown true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "setpriv cannot drop the capability here";
    for (const fs::path& file : replacedFiles())
        ASSERT_EQ(::chown(file.c_str(), kOperator, kOperatorsGroup), 0) << file;
    const stored_state before = stored();

    const program_run result = run(tuneCamera1(savePath()), c.runner);

    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(afterSummary(result).back(), "Update LUT address done") << result.out;
    const stored_state after = stored();
    EXPECT_NE(after.record, before.record);
    EXPECT_NE(after.lut_files[1], before.lut_files[1]);
    EXPECT_FALSE(sameGroup(before, after));
    for (const fs::path& file : replacedFiles()) {
        struct stat status {};
        ASSERT_EQ(::stat(file.c_str(), &status), 0) << file;
        EXPECT_EQ(status.st_uid, c.owner_kept ? kOperator : 0u) << file;
        EXPECT_EQ(status.st_gid, c.owner_kept ? kOperatorsGroup : 0u) << file;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, ReplacedFileOwner,
    testing::Values(OwnershipCase{"BySuperuser", {}, true},
                    OwnershipCase{"ByAProcessThatMayNotGiveFilesAway", {"setpriv", "--bounding-set=-chown"}, false}),
    [](const testing::TestParamInfo<OwnershipCase>& info) { return std::string(info.param.name); });

} // namespace
