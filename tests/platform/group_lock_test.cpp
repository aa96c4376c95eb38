// Holding a stitching group across a whole update: a second holder waits at most its bound and
// then names the holder, other processes' writes wait for the hold, the holder's own platform
// calls run inside it, and updates made under the hold never lose one another.
#include "avs_platform_ext.h"
#include "child_process.h"
#include "platform_fixture.h"
#include "platform_state_view.h"

#include <chrono>

namespace {

using namespace std::chrono_literals;
using platform_test::writer_process;

// The tests here store this address and compare it as a number; they do not read memory at it.
constexpr uint64_t kFirstLut = 0x100000000ull;

class group_lock : public platform_dir_test {
protected:
    void SetUp() override
    {
        platform_dir_test::SetUp();
        create_running_group(0, 4, kFirstLut);
    }

    // Reads the address back through the public call. If that call fails, the expectation is
    // recorded and, unless the call filled it in, the zeroed attr gives 0, so the caller's
    // comparison fails as well.
    static uint64_t pipe0_lut()
    {
        ot_avs_grp_attr attr{};
        EXPECT_EQ(hi_mpi_avs_get_grp_attr(0, &attr), 0);
        return attr.lut_phys_addr[0];
    }

    std::string err_file() const { return (root_ / "child.err").string(); }
};

TEST_F(group_lock, SecondHolderWaitsItsBoundThenNamesTheHolder)
{
    writer_process holder({"hold", "0"});
    // Waiting for this line proves the child has the lock before this process tries; without it
    // the two would race and the busy status would be a matter of luck.
    ASSERT_EQ(holder.line(10s), std::optional<std::string>("held"));

    // Neither outcome leaves -1: a refusal stores the holder's pid and a success stores 0.
    int32_t holder_pid = -1;
    const auto start = std::chrono::steady_clock::now();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(avs_platform_lock_grp(0, 300, &holder_pid), OT_ERR_AVS_BUSY);
    const std::string err = ::testing::internal::GetCapturedStderr();
    // Just the lower bound is checked, because the time beyond 300 ms depends on how loaded the
    // machine is.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
    EXPECT_EQ(holder_pid, holder.pid());
    EXPECT_NE(err.find("avs grp 0 is locked by process " + std::to_string(holder.pid())), std::string::npos) << err;
    EXPECT_NE(err.find("gave up after 300 ms"), std::string::npos) << err;
    EXPECT_EQ(avs_platform_unlock_grp(0), OT_ERR_AVS_LOCK_MISUSE) << "a refused lock is not held";
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(avs_platform_lock_grp(0, 0, nullptr), OT_ERR_AVS_BUSY) << "a bound of 0 tries once";
    ::testing::internal::GetCapturedStderr();

    // End of input is the child's signal to finish; its exit is awaited before the lock is tried
    // again.
    holder.end_input();
    ASSERT_EQ(holder.wait(10s), std::optional<int>(0));
    EXPECT_EQ(avs_platform_lock_grp(0, 10000, &holder_pid), 0);
    // The variable still held the child's pid from the refusal, so 0 shows that a successful lock
    // writes it too.
    EXPECT_EQ(holder_pid, 0);
    EXPECT_EQ(avs_platform_unlock_grp(0), 0);
}

TEST_F(group_lock, EndsWithItsHolder)
{
    writer_process holder({"hold", "0"});
    ASSERT_EQ(holder.line(10s), std::optional<std::string>("held"));
    ::kill(holder.pid(), SIGKILL);
    // SIGKILL lets the child run no unlock code, so the hold has to end with the process itself.
    // The exit value is not compared, since a killed child does not exit normally.
    holder.wait(10s);
    EXPECT_EQ(avs_platform_lock_grp(0, 10000, nullptr), 0);
    EXPECT_EQ(avs_platform_unlock_grp(0), 0);
}

TEST_F(group_lock, OtherProcessesWriteOnlyAfterTheHoldEnds)
{
    ASSERT_EQ(avs_platform_lock_grp(0, 0, nullptr), 0);
    writer_process plain_write({"set", "0"});
    // Gives the child time to reach its write; one that ignored the hold would have finished and
    // exited by now.
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(plain_write.running()) << "the write did not wait for the hold";

    // The holder's own write goes through at once: the hold covers it.
    ot_avs_grp_attr attr{};
    ASSERT_EQ(hi_mpi_avs_get_grp_attr(0, &attr), 0);
    // The holder changes pipe 1 while the child's write is checked on pipe 0, so the two updates
    // can be told apart.
    attr.lut_phys_addr[1] = kFirstLut + 0x10000;
    ASSERT_EQ(hi_mpi_avs_set_grp_attr(0, &attr), 0);
    // Still waiting after the holder's write: a call made inside the hold must not release it.
    EXPECT_TRUE(plain_write.running());

    ASSERT_EQ(avs_platform_unlock_grp(0), 0);
    EXPECT_EQ(plain_write.wait(10s), std::optional<int>(0));
    EXPECT_EQ(pipe0_lut(), kFirstLut + 4096);
}

TEST_F(group_lock, UpdatesUnderTheHoldNeverLoseOneAnother)
{
    constexpr int kWriters = 8;
    // The writers are all started before the first is awaited, so their updates overlap.
    std::vector<std::unique_ptr<writer_process>> writers;
    for (int i = 0; i < kWriters; ++i) {
        writers.push_back(std::make_unique<writer_process>(std::vector<std::string>{"bump", "0", "60000"}));
    }
    for (auto& writer : writers) {
        EXPECT_EQ(writer->wait(60s), std::optional<int>(0));
    }
    // Eight steps of 4096 add 0x8000, giving 0x100008000. Two writers starting from the same old
    // value would leave the sum 4096 short.
    EXPECT_EQ(pipe0_lut(), kFirstLut + kWriters * 4096ull);
}

// Every platform call the holder makes on the held group, in the order of a group update.
int32_t holders_own_calls()
{
    // The first status other than 0 is returned at once, with the lock still held; the hold then
    // ends with the process that runs this.
    if (int32_t ret = avs_platform_lock_grp(0, 0, nullptr); ret != 0) {
        return ret;
    }
    ot_avs_grp_attr attr{};
    if (int32_t ret = hi_mpi_avs_get_grp_attr(0, &attr); ret != 0) {
        return ret;
    }
    uint64_t phys = 0;
    void* virt = nullptr;
    if (int32_t ret = hi_mpi_sys_mmz_alloc(&phys, &virt, "avs_lut", nullptr, 4 * 4194304u); ret != 0) {
        return ret;
    }
    attr.lut_phys_addr[0] = phys;
    if (int32_t ret = hi_mpi_avs_set_grp_attr(0, &attr); ret != 0) {
        return ret;
    }
    std::vector<avs_platform::mmz_buffer> buffers;
    std::string error;
    avs_platform::group_state state;
    state.attr.pipe_num = 1;
    if (!avs_platform::mmz_list(buffers, error) || !avs_platform::group_destroy(0, error) ||
        !avs_platform::group_create(0, state, error)) {
        // These helpers report by bool, so 1 stands for a failure of any of the three.
        return 1;
    }
    return avs_platform_unlock_grp(0);
}

// A call that took the group's lock again would wait for itself for ever, so the calls run with
// a bound.
TEST_F(group_lock, HoldersOwnCallsRunInsideTheHold)
{
    platform_test::bounded_result r = platform_test::run_bounded(holders_own_calls, err_file());
    ASSERT_TRUE(r.ended) << "the holder's own call waited for its own hold";
    EXPECT_EQ(r.result, 0) << r.err;
}

struct misuse_case {
    const char* name;
    std::function<int32_t()> call;
    int32_t expected;
    const char* message;
};

void PrintTo(const misuse_case& c, std::ostream* os) { *os << c.name; }

class lock_misuse : public group_lock, public ::testing::WithParamInterface<misuse_case> {};

TEST_P(lock_misuse, IsRefusedWithItsStatus)
{
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(GetParam().call(), GetParam().expected);
    // Done before the capture ends, so what this call prints stays out of the test output. It
    // concerns group 0, so it cannot be mistaken for the group 3 message that the unheld case
    // looks for.
    avs_platform_unlock_grp(0); // ends a hold the case took, if any
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(GetParam().message), std::string::npos) << err;
}

// In the first case a failed first lock yields 1, which is not the expected status, so the case
// passes just when the second lock is the one refused. Group 3 is a valid number that is not held,
// while 32 and -1 are refused as numbers.
INSTANTIATE_TEST_SUITE_P(
    GroupLock, lock_misuse,
    ::testing::Values(
        misuse_case{"locked_twice",
                    [] { return avs_platform_lock_grp(0, 0, nullptr) == 0 ? avs_platform_lock_grp(0, 0, nullptr) : 1; },
                    OT_ERR_AVS_LOCK_MISUSE, "avs grp 0 is locked by this process already"},
        misuse_case{"unlocked_unheld", [] { return avs_platform_unlock_grp(3); }, OT_ERR_AVS_LOCK_MISUSE,
                    "avs grp 3 is not locked by this process"},
        misuse_case{"group_32", [] { return avs_platform_lock_grp(32, 0, nullptr); }, OT_ERR_AVS_INVALID_GRP,
                    "avs grp 32 is invalid"},
        misuse_case{"group_negative", [] { return avs_platform_unlock_grp(-1); }, OT_ERR_AVS_INVALID_GRP,
                    "avs grp -1 is invalid"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
