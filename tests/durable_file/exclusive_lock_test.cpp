// The one exclusive lock of shared files: a second taker waits as long as it
// takes or within its bound and then names the holder, even while holders come
// and go; nothing but a regular file at the lock's name is ever taken.
#include "durable_file/exclusive_lock.h"
#include "temporary_directory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using avs::exclusive_lock;
using avs::lock_refusal;
using taken_lock = std::variant<exclusive_lock, lock_refusal>;

// flock belongs to the open file, so a second take in this process contends
// with the first as another process would.
class ExclusiveLock : public testing::Test {
protected:
    fs::path lock() const { return dir_.path() / "state.lock"; }

    // Moves the lock out of a take result. A refusal is recorded as a failure and answered with an
    // empty lock, so the test goes on instead of std::get throwing.
    static exclusive_lock held(taken_lock taken)
    {
        // An ASSERT macro returns without a value, so it cannot stand in a function that returns a
        // lock.
        EXPECT_TRUE(std::holds_alternative<exclusive_lock>(taken));
        return std::holds_alternative<exclusive_lock>(taken) ? std::move(std::get<exclusive_lock>(taken))
                                                             : exclusive_lock{};
    }

    // Built anew with the fixture for every test. Locks are locals of the test bodies, so they are
    // gone before this directory is destroyed.
    avs_test::temporary_directory dir_;
};

// Reads the bytes unchanged; a file that cannot be opened reads as an empty string.
std::string contentOf(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(ExclusiveLock, SecondTakerIsRefusedPastItsBoundAndNamesTheHolder)
{
    // Plants 50 bytes, so that a holder's record written over them without cutting the file would
    // fail the check for 12 bytes below.
    std::ofstream(lock()) << "a longer text than any holder's process id leaves\n";
    exclusive_lock first = held(exclusive_lock::take(lock(), 0ms));
    EXPECT_TRUE(first.held());

    const auto start = std::chrono::steady_clock::now();
    const taken_lock second = exclusive_lock::take(lock(), 50ms);
    // Checks just the lower bound, so a slow machine cannot fail the test.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
    ASSERT_TRUE(std::holds_alternative<lock_refusal>(second));
    EXPECT_EQ(std::get<lock_refusal>(second).why, lock_refusal::cause::busy);
    // Both takes happen in this process, so the holder named is the process itself.
    EXPECT_EQ(std::get<lock_refusal>(second).holder_pid, ::getpid());
    EXPECT_EQ(contentOf(lock()).size(), 12u) << "the older, longer text is cut to the holder's";

    // Released by hand while the object is still in scope; the take with a zero bound below would
    // be refused if the lock lasted until destruction.
    first.release();
    EXPECT_FALSE(first.held());
    EXPECT_TRUE(held(exclusive_lock::take(lock(), 0ms)).held()) << "a released lock is free at once";
}

TEST_F(ExclusiveLock, HolderLeftOutLeavesTheFileAsItWas)
{
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the first take.
    std::ofstream(lock()) << "kept";
    // Uses the overload without a bound, the next line the one with a bound. This lock is a
    // temporary that ends with the statement, which lets the second take succeed without waiting.
    EXPECT_TRUE(held(exclusive_lock::take(lock(), avs::holder_record::left_out)).held());
    EXPECT_TRUE(held(exclusive_lock::take(lock(), 0ms, avs::holder_record::left_out)).held());
    EXPECT_EQ(contentOf(lock()), "kept");
}

TEST_F(ExclusiveLock, UnboundedTakerWaitsUntilTheHolderLetsGo)
{
    exclusive_lock first = held(exclusive_lock::take(lock()));
    std::atomic<bool> let_go{false};
    // Set by the waiter and read here after the join; it turns true if the waiter got the lock
    // while the first holder still had it.
    std::atomic<bool> taken_before_let_go{false};
    std::thread waiter([&] {
        exclusive_lock second = held(exclusive_lock::take(lock()));
        taken_before_let_go = !let_go;
    });
    // Gives the waiter time to reach its take and block. If it starts late the test still passes,
    // as the flag is then already set.
    std::this_thread::sleep_for(100ms);
    // Must come before the lock is let go. In the other order the waiter could take the lock and
    // still read false.
    let_go = true;
    // The move passes the lock on without releasing it; the waiter stays blocked until the
    // assignment two lines down.
    exclusive_lock moved = std::move(first);
    EXPECT_FALSE(first.held());
    moved = exclusive_lock{}; // the move's target lets go of what it held
    waiter.join();
    EXPECT_FALSE(taken_before_let_go);
}

// Holders that come and go never leave the lock file empty or half written for
// a waiter: every refusal names the holder.
TEST_F(ExclusiveLock, WaiterReadingWhileHoldersComeAndGoNamesTheHolder)
{
    // The lock ends with this statement, but the process id it wrote stays in the file, so even
    // the first refusal below has a holder to name.
    held(exclusive_lock::take(lock(), 0ms)); // the file holds a holder from now on
    std::atomic<bool> done{false};
    std::thread holders([&] {
        for (int i = 0; i < 1000; ++i)
            held(exclusive_lock::take(lock()));
        done = true;
    });
    int refusals = 0;
    int unnamed = 0;
    while (!done) {
        // The zero bound makes this loop poll rather than wait. A lock it wins is dropped at the
        // end of the pass, so the other thread can go on.
        const taken_lock taken = exclusive_lock::take(lock(), 0ms);
        if (const lock_refusal* refusal = std::get_if<lock_refusal>(&taken)) {
            ++refusals;
            // Adds one for a wrong or absent id. Both threads share one process id, so it is the
            // right answer whichever of them holds the lock.
            unnamed += refusal->holder_pid != ::getpid();
        }
    }
    holders.join();
    EXPECT_EQ(unnamed, 0) << "of " << refusals << " refusals";
}

// One thing planted at the lock's name and the refusal it must give: the cause, the file type bits
// (0 if there is nothing to look at) and the errno value (0 if no call failed).
struct PlantedCase {
    const char* name;
    // Plants what the case needs in dir; returns the lock's name.
    std::function<fs::path(const fs::path& dir, const fs::path& outside)> plant;
    lock_refusal::cause why;
    mode_t type;
    int error;
};

void PrintTo(const PlantedCase& c, std::ostream* os)
{
    *os << c.name;
}

// Adds the parameter through WithParamInterface because ExclusiveLock already derives from
// testing::Test; TestWithParam would bring in a second copy of that base.
class PlantedAtTheLock : public ExclusiveLock, public testing::WithParamInterface<PlantedCase> {};

TEST_P(PlantedAtTheLock, IsRefusedByWhatItIsAndLeftAlone)
{
    const PlantedCase& c = GetParam();
    const fs::path outside = dir_.path() / "outside";
    // The link case points here, so a take that followed the link would write its process id over
    // this text and fail the last check.
    std::ofstream(outside) << "not to be touched";
    const fs::path at = c.plant(dir_.path(), outside);

    const taken_lock taken = exclusive_lock::take(at, 0ms);
    ASSERT_TRUE(std::holds_alternative<lock_refusal>(taken));
    const lock_refusal& refusal = std::get<lock_refusal>(taken);
    EXPECT_EQ(refusal.why, c.why);
    EXPECT_EQ(refusal.type, c.type);
    EXPECT_EQ(refusal.error, c.error);
    EXPECT_EQ(contentOf(outside), "not to be touched");
}

// The target need not exist, which is what the dangling case relies on.
fs::path linkTo(const fs::path& dir, const fs::path& target)
{
    fs::create_symlink(target, dir / "state.lock");
    return dir / "state.lock";
}

// ELOOP is what open reports for a link it was told not to follow, and EISDIR for a directory
// opened for writing. The FIFO expects error 0 and is told by its type alone. The missing parent
// directory is the one case of cannot_open, with no type to report.
INSTANTIATE_TEST_SUITE_P(
    Locks, PlantedAtTheLock,
    testing::Values(
        PlantedCase{"LinkToAFile", [](const fs::path& dir, const fs::path& outside) { return linkTo(dir, outside); },
                    lock_refusal::cause::not_a_file, S_IFLNK, ELOOP},
        PlantedCase{"DanglingLink",
                    [](const fs::path& dir, const fs::path& outside) {
                        return linkTo(dir, outside.string() + ".gone");
                    },
                    lock_refusal::cause::not_a_file, S_IFLNK, ELOOP},
        PlantedCase{"Fifo",
                    [](const fs::path& dir, const fs::path&) {
                        // Nothing opens the other end, so a blocking open for writing alone would
                        // hang here instead of giving a refusal.
                        EXPECT_EQ(::mkfifo((dir / "state.lock").c_str(), 0600), 0);
                        return dir / "state.lock";
                    },
                    lock_refusal::cause::not_a_file, S_IFIFO, 0},
        PlantedCase{"Directory",
                    [](const fs::path& dir, const fs::path&) {
                        fs::create_directory(dir / "state.lock");
                        return dir / "state.lock";
                    },
                    lock_refusal::cause::not_a_file, S_IFDIR, EISDIR},
        PlantedCase{"MissingDirectory",
                    [](const fs::path& dir, const fs::path&) { return dir / "gone" / "state.lock"; },
                    lock_refusal::cause::cannot_open, 0, ENOENT}),
    [](const testing::TestParamInfo<PlantedCase>& info) { return std::string(info.param.name); });

} // namespace
