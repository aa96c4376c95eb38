// The platform's state as someone else may leave it: links planted at every name the platform
// writes or maps, FIFOs and devices where its files belong, tables that do not match the buffer
// files, and directories of another user or open to everyone. Each is refused with its status
// and a message naming the file, nothing is written through a link, nothing is reallocated over
// a live buffer, and what was found is left as it was. Every operation runs with a time bound:
// one that blocked on a FIFO fails the test instead of hanging it.
#include "avs_platform_ext.h"
#include "child_process.h"
#include "mmz_table.h"
#include "platform_dir.h"
#include "platform_fixture.h"
#include "platform_state_view.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The expected messages spell this id out as 12345, so change them together with it.
constexpr uid_t kOtherUser = 12345;
// Listing the zone reports by bool, so run_op turns a failure into this value to let it travel as
// a status like the others.
constexpr int32_t kInspectionFailed = -100;
// Returned by the child when it cannot get its own mounts; the parent turns it into a skip instead
// of a failure.
constexpr int32_t kCannotIsolate = 77;

// The platform operations the attacks are tried against.
enum class op { alloc, get_attr, set_attr, lock_group, read_live, inspect };

// Used in failure messages. There is no default label, so a compiler can warn when a new operation
// is left out; inspect leaves the switch and takes the final return.
const char* op_name(op o)
{
    switch (o) {
    case op::alloc:
        return "alloc";
    case op::get_attr:
        return "get_attr";
    case op::set_attr:
        return "set_attr";
    case op::lock_group:
        return "lock_group";
    case op::read_live:
        return "read_live";
    case op::inspect:
        break;
    }
    return "inspect";
}

// Performs one operation and returns its status. The tests call it in a child process, so a lock
// or mapping it obtains is gone when the child ends. The live address matters just to read_live;
// the default directory test passes 0 with alloc.
int32_t run_op(op o, uint64_t live)
{
    switch (o) {
    case op::alloc: {
        uint64_t phys = 0;
        void* virt = nullptr;
        return hi_mpi_sys_mmz_alloc(&phys, &virt, "attacked", nullptr, kGroupBuffer);
    }
    case op::get_attr: {
        ot_avs_grp_attr attr{};
        return hi_mpi_avs_get_grp_attr(0, &attr);
    }
    case op::set_attr: {
        // In the cases below set_attr is expected to be refused, so these values are not meant to
        // reach the group's state.
        ot_avs_grp_attr attr{};
        attr.pipe_num = 4;
        return hi_mpi_avs_set_grp_attr(0, &attr);
    }
    case op::lock_group:
        // With a finite bound of 1000 ms, a lock that cannot be had comes back as a status instead
        // of holding up the child.
        return avs_platform_lock_grp(0, 1000, nullptr);
    case op::read_live: {
        std::vector<uint8_t> bytes(kLutSize);
        return avs_platform_mmz_read(live, bytes.data(), kLutSize);
    }
    case op::inspect: {
        std::vector<avs_platform::mmz_buffer> buffers;
        std::string error;
        // A failure leaves its text in a string. It is printed here because the parent looks for
        // messages in the child's stderr.
        if (avs_platform::mmz_list(buffers, error)) {
            return 0;
        }
        std::fprintf(stderr, "%s\n", error.c_str());
        return kInspectionFailed;
    }
    }
    // Reached just for a value outside the enumeration.
    return 1;
}

// What a directory holds, entry by entry, without following links or opening anything but
// regular files. Lock files are taken as they are: their holder's process id changes with
// every holder.
std::map<std::string, std::string> snapshot(const fs::path& dir)
{
    std::map<std::string, std::string> entries;
    // The iterator does not descend through directory links by default, so a planted link appears
    // as one entry and its target is not listed.
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        struct stat st {};
        ::lstat(entry.path().c_str(), &st);
        // The mode carries the file type as well as the permissions, so a file replaced by another
        // kind shows up even at the same path. A regular file with mode 0600 owned by user 0 gives
        // "33152/0:".
        std::string seen = std::to_string(st.st_mode) + "/" + std::to_string(st.st_uid) + ":";
        if (S_ISLNK(st.st_mode)) {
            // Reading the link's text does not touch its target, so dangling links work too.
            seen += "link to " + fs::read_symlink(entry.path()).string();
        } else if (S_ISREG(st.st_mode) && entry.path().extension() != ".lock" && entry.path().filename() != "lock") {
            // FIFOs and devices keep just mode and owner, because opening a FIFO for reading can
            // block and a zero device has no end. Two tests are needed for lock files: grp0.lock
            // has the extension .lock, while the zone's file is named plain lock and has no
            // extension.
            std::ifstream in(entry.path(), std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // Both snapshots are taken in the same process, where std::hash gives equal results
            // for equal bytes.
            seen += std::to_string(bytes.size()) + " bytes, hash " + std::to_string(std::hash<std::string>{}(bytes));
        }
        entries[entry.path().lexically_relative(dir).string()] = seen;
    }
    return entries;
}

// Builds a healthy platform directory for the derived tests to damage, plus targets outside it
// that must stay unchanged. The accessors are public because the case tables use lambdas and free
// functions, which cannot reach the fixture's protected members.
class hostile_state : public platform_dir_test {
public:
    fs::path dir() const { return dir_; }
    fs::path table() const { return dir_ / "mmz" / "table"; }
    fs::path zone_lock() const { return dir_ / "mmz" / "lock"; }
    fs::path group_file(const char* kind) const { return dir_ / "avs" / (std::string("grp0.") + kind); }
    fs::path buffer_file(uint64_t phys) const { return dir_ / "mmz" / avs_platform::buffer_file_name(phys); }
    uint64_t live() const { return live_; }
    uint64_t spare() const { return spare_; }
    // The address the next allocation is expected to get, which relies on SetUp having placed the
    // spare buffer last with nothing after it. The cases that plant or copy a file at this address
    // depend on that.
    uint64_t next_free() const { return spare_ + kGroupBuffer; }

protected:
    void SetUp() override
    {
        platform_dir_test::SetUp();
        // Group 0 serves its pipes from a live buffer, and a spare buffer is allocated beside it.
        void* virt = nullptr;
        // Allocated before the group is created, because the group is given this address.
        ASSERT_EQ(hi_mpi_sys_mmz_alloc(&live_, &virt, "avs_lut", nullptr, kGroupBuffer), 0);
        // A known, non-zero fill, checked again by expect_live_buffer_whole; zeroed or replaced
        // contents would not match it.
        std::memset(virt, 0x5C, kGroupBuffer);
        ASSERT_EQ(hi_mpi_sys_mmz_alloc(&spare_, &virt, nullptr, nullptr, kGroupBuffer), 0);
        create_running_group(0, 4, live_);
        ASSERT_EQ(avs_platform_lock_grp(0, 0, nullptr), 0); // makes the group's lock file
        ASSERT_EQ(avs_platform_unlock_grp(0), 0);

        write_file(precious(), {'p', 'r', 'e', 'c', 'i', 'o', 'u', 's'});
        // Starts empty and must stay so; a file made through a link to this directory would show
        // up here.
        fs::create_directory(elsewhere());
        ::lstat(precious().c_str(), &precious_before_);
    }

    fs::path precious() const { return root_ / "precious"; }
    fs::path elsewhere() const { return root_ / "elsewhere"; }
    // A path with nothing at it, used as the target of a dangling link. Creating a file through
    // that link would bring it into being.
    fs::path never_made() const { return root_ / "never_made"; }

    platform_test::bounded_result attempt(op o) const
    {
        // Copied to a local so that the lambda captures plain values and not the fixture.
        const uint64_t live = live_;
        return platform_test::run_bounded([o, live] { return run_op(o, live); }, (root_ / "op.err").string());
    }

    // Comparing contents alone would miss a rewrite with the same bytes, so the modification time
    // is compared down to the nanosecond as well. The path that must not exist is looked up
    // without following links, so even a dangling link there would count as something created.
    void expect_targets_untouched() const
    {
        struct stat now {};
        ASSERT_EQ(::lstat(precious().c_str(), &now), 0);
        EXPECT_EQ(read_file(precious()), (std::vector<uint8_t>{'p', 'r', 'e', 'c', 'i', 'o', 'u', 's'}));
        EXPECT_EQ(now.st_size, precious_before_.st_size);
        EXPECT_EQ(now.st_mtim.tv_sec, precious_before_.st_mtim.tv_sec);
        EXPECT_EQ(now.st_mtim.tv_nsec, precious_before_.st_mtim.tv_nsec);
        EXPECT_TRUE(fs::is_empty(elsewhere()));
        EXPECT_FALSE(fs::exists(fs::symlink_status(never_made())));
    }

    void expect_live_buffer_whole() const
    {
        const std::vector<uint8_t> bytes = read_file(buffer_file(live_));
        // The size has to be asserted first: all_of is true for an empty range, so a truncated
        // file would otherwise pass the fill check.
        ASSERT_EQ(bytes.size(), kGroupBuffer);
        EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0x5C; }));
    }

    uint64_t live_ = 0;
    uint64_t spare_ = 0;
    // Filled once the file has been written, as the baseline for expect_targets_untouched.
    struct stat precious_before_ {};
};

// ---- links planted at the platform's names -------------------------------------------------

enum class target { precious_file, empty_dir, nothing };

struct link_case {
    const char* name;
    // A function and not a path, since the directory and buffer addresses are known only after
    // SetUp has run, long after the case table is built.
    std::function<fs::path(const hostile_state&)> at; // below the platform directory
    target to;
    op tried;
    int32_t expected;
    // Looked for as a part of the child's stderr, not compared with the whole of it.
    const char* message;
};

void PrintTo(const link_case& c, std::ostream* os) { *os << c.name; }

class planted_link : public hostile_state, public ::testing::WithParamInterface<link_case> {
protected:
    fs::path target_path(target t) const
    {
        return t == target::precious_file ? precious() : t == target::empty_dir ? elsewhere() : never_made();
    }
};

// Puts a link where a platform file or folder belongs, tries one operation in a child, then checks
// status, message, link target and directory contents.
TEST_P(planted_link, IsNeverFollowed)
{
    const link_case& c = GetParam();
    const fs::path at = c.at(*this);
    // The mmz and avs folders have contents, which fs::remove refuses to delete, so a directory is
    // renamed out of the way instead. Asking for the symlink status of a path that does not exist,
    // as with the next buffer, gives "not a directory", and removing it then does nothing.
    if (fs::is_directory(fs::symlink_status(at))) {
        fs::rename(at, at.string() + ".aside");
    } else {
        fs::remove(at);
    }
    fs::create_symlink(target_path(c.to), at);
    // Taken after the link is planted, so the link itself is part of what must be left alone.
    const auto before = snapshot(dir_);

    const platform_test::bounded_result r = attempt(c.tried);
    // Asserted, because the result of an operation that was cut off says nothing.
    ASSERT_TRUE(r.ended) << op_name(c.tried) << " did not return";
    EXPECT_EQ(r.result, c.expected) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(at.string()), std::string::npos) << "the message names the file: " << r.err;
    expect_targets_untouched();
    EXPECT_EQ(snapshot(dir_), before) << "the platform's state is left as found";
}

// The status depends on which name is a link. A linked lock file or folder gives a DEV_OPEN
// status, while a linked table, group state or buffer gives a BAD_STATE one. A link at the next
// buffer's name is reported as an unlisted file, whether or not its target exists. Inspection has
// no status of its own, hence kInspectionFailed.
INSTANTIATE_TEST_SUITE_P(
    Hostile, planted_link,
    ::testing::Values(
        link_case{"table", [](const hostile_state& h) { return h.table(); }, target::precious_file, op::alloc,
                  OT_ERR_MMZ_BAD_STATE, "is damaged: it is a symbolic link"},
        link_case{"table_inspected", [](const hostile_state& h) { return h.table(); }, target::precious_file,
                  op::inspect, kInspectionFailed, "is damaged: it is a symbolic link"},
        link_case{"zone_lock", [](const hostile_state& h) { return h.zone_lock(); }, target::precious_file, op::alloc,
                  OT_ERR_MMZ_DEV_OPEN, "it is a symbolic link"},
        link_case{"next_buffer", [](const hostile_state& h) { return h.buffer_file(h.next_free()); },
                  target::precious_file, op::alloc, OT_ERR_MMZ_BAD_STATE, "is not listed in the allocation table"},
        link_case{"next_buffer_dangling", [](const hostile_state& h) { return h.buffer_file(h.next_free()); },
                  target::nothing, op::alloc, OT_ERR_MMZ_BAD_STATE, "is not listed in the allocation table"},
        link_case{"live_buffer", [](const hostile_state& h) { return h.buffer_file(h.live()); },
                  target::precious_file, op::alloc, OT_ERR_MMZ_BAD_STATE, "is a symbolic link, not a regular file"},
        link_case{"live_buffer_read", [](const hostile_state& h) { return h.buffer_file(h.live()); },
                  target::precious_file, op::read_live, OT_ERR_MMZ_BAD_STATE, "is a symbolic link, not a regular file"},
        link_case{"group_state_read", [](const hostile_state& h) { return h.group_file("state"); },
                  target::precious_file, op::get_attr, OT_ERR_AVS_BAD_STATE, "is damaged: it is a symbolic link"},
        link_case{"group_state_written", [](const hostile_state& h) { return h.group_file("state"); },
                  target::precious_file, op::set_attr, OT_ERR_AVS_BAD_STATE, "is damaged: it is a symbolic link"},
        link_case{"group_lock_written", [](const hostile_state& h) { return h.group_file("lock"); },
                  target::precious_file, op::set_attr, OT_ERR_AVS_DEV_OPEN, "it is a symbolic link"},
        link_case{"group_lock_held", [](const hostile_state& h) { return h.group_file("lock"); },
                  target::precious_file, op::lock_group, OT_ERR_AVS_DEV_OPEN, "it is a symbolic link"},
        link_case{"memory_folder", [](const hostile_state& h) { return h.dir() / "mmz"; }, target::empty_dir,
                  op::alloc, OT_ERR_MMZ_DEV_OPEN, "it is a symbolic link, not a directory"},
        link_case{"group_folder", [](const hostile_state& h) { return h.dir() / "avs"; }, target::empty_dir,
                  op::get_attr, OT_ERR_AVS_DEV_OPEN, "it is a symbolic link, not a directory"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- FIFOs, devices and directories where the platform's files belong -----------------------

enum class special { fifo, null_device, zero_device, directory };

struct special_case {
    const char* name;
    std::function<fs::path(const hostile_state&)> at;
    special kind;
    op tried;
    int32_t expected;
    // May be empty, which matches any output; the case expected to succeed uses that.
    const char* message;
};

void PrintTo(const special_case& c, std::ostream* os) { *os << c.name; }

class special_file : public hostile_state, public ::testing::WithParamInterface<special_case> {};

// Replaces one platform file with something that is not a regular file. Here a wrong open may
// never return or never reach an end, so the time bound matters as much as the status.
TEST_P(special_file, IsRefusedWithoutWaiting)
{
    const special_case& c = GetParam();
    const fs::path at = c.at(*this);
    // The paths used by these cases are files that SetUp left behind, so a plain remove is enough.
    fs::remove(at);
    switch (c.kind) {
    case special::fifo:
        // Opening a FIFO for reading in blocking mode waits for a writer, and no writer ever comes
        // here.
        ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0);
        break;
    case special::null_device:
    case special::zero_device:
        // On Linux these numbers are /dev/null, which reads as empty, and /dev/zero, which yields
        // zeros without end. Making a device node takes privilege, so a refusal skips the case.
        if (::mknod(at.c_str(), S_IFCHR | 0600, c.kind == special::null_device ? makedev(1, 3) : makedev(1, 5)) != 0) {
            GTEST_SKIP() << "no device can be made here: " << std::strerror(errno);
        }
        break;
    case special::directory:
        fs::create_directory(at);
        break;
    }
    const auto before = snapshot(dir_);

    const platform_test::bounded_result r = attempt(c.tried);
    ASSERT_TRUE(r.ended) << op_name(c.tried) << " waited on " << at;
    EXPECT_EQ(r.result, c.expected) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // An operation that succeeds has no error in which to name the file.
    if (c.expected != 0) {
        EXPECT_NE(r.err.find(at.string()), std::string::npos) << "the message names the file: " << r.err;
    }
    EXPECT_EQ(snapshot(dir_), before) << "the platform's state is left as found";
    // When the live buffer is itself the replaced file, its contents are gone and reading the FIFO
    // in its place would block this process.
    if (at != buffer_file(live_)) {
        expect_live_buffer_whole();
    }
}

// Named functions, because several cases below share each of these two paths.
fs::path table_of(const hostile_state& h) { return h.table(); }
fs::path state_of_group(const hostile_state& h) { return h.group_file("state"); }

// The same FIFO in place of the group's state is an error for the group calls but not for
// inspection, which is expected to return 0. As in the link cases, lock files give a DEV_OPEN
// status and the table, state and buffer files a BAD_STATE one.
INSTANTIATE_TEST_SUITE_P(
    Hostile, special_file,
    ::testing::Values(
        special_case{"table_fifo", table_of, special::fifo, op::alloc, OT_ERR_MMZ_BAD_STATE, "it is a FIFO"},
        special_case{"table_fifo_inspected", table_of, special::fifo, op::inspect, kInspectionFailed, "it is a FIFO"},
        special_case{"table_null_device", table_of, special::null_device, op::alloc, OT_ERR_MMZ_BAD_STATE,
                     "it is a character device"},
        special_case{"table_zero_device", table_of, special::zero_device, op::alloc, OT_ERR_MMZ_BAD_STATE,
                     "it is a character device"},
        special_case{"table_directory", table_of, special::directory, op::alloc, OT_ERR_MMZ_BAD_STATE,
                     "it is a directory"},
        special_case{"state_fifo_read", state_of_group, special::fifo, op::get_attr, OT_ERR_AVS_BAD_STATE,
                     "it is a FIFO"},
        special_case{"state_fifo_written", state_of_group, special::fifo, op::set_attr, OT_ERR_AVS_BAD_STATE,
                     "it is a FIFO"},
        // What the group holds is unknown then, so nothing is released, but the zone is listed.
        special_case{"state_fifo_inspected", state_of_group, special::fifo, op::inspect, 0, ""},
        special_case{"state_zero_device", state_of_group, special::zero_device, op::get_attr, OT_ERR_AVS_BAD_STATE,
                     "it is a character device"},
        special_case{"state_directory", state_of_group, special::directory, op::get_attr, OT_ERR_AVS_BAD_STATE,
                     "it is a directory"},
        special_case{"group_lock_fifo", [](const hostile_state& h) { return h.group_file("lock"); }, special::fifo,
                     op::lock_group, OT_ERR_AVS_DEV_OPEN, "it is a FIFO"},
        special_case{"zone_lock_fifo", [](const hostile_state& h) { return h.zone_lock(); }, special::fifo,
                     op::alloc, OT_ERR_MMZ_DEV_OPEN, "it is a FIFO"},
        special_case{"live_buffer_fifo", [](const hostile_state& h) { return h.buffer_file(h.live()); },
                     special::fifo, op::read_live, OT_ERR_MMZ_BAD_STATE, "is a FIFO, not a regular file"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- tables that do not match the buffer files -----------------------------------------------

struct mismatch_case {
    const char* name;
    // Receives the finished fixture and changes files directly, without going through the
    // platform.
    std::function<void(const hostile_state&)> damage;
    std::function<std::vector<std::string>(const hostile_state&)> message; // every part must appear
};

void PrintTo(const mismatch_case& c, std::ostream* os) { *os << c.name; }

class mismatched_zone : public hostile_state, public ::testing::WithParamInterface<mismatch_case> {};

TEST_P(mismatched_zone, IsRefusedAsDamagedAndNothingIsReallocated)
{
    GetParam().damage(*this);
    const auto before = snapshot(dir_);

    // The second allocation shows that the first refusal did not quietly repair or rebuild
    // anything that would let a retry succeed. The inspection then has to find the same damage.
    for (op tried : {op::alloc, op::alloc, op::inspect}) {
        const platform_test::bounded_result r = attempt(tried);
        ASSERT_TRUE(r.ended);
        // The two operations fail with different values for the same damage, so the expectation is
        // chosen per operation.
        EXPECT_EQ(r.result, tried == op::alloc ? OT_ERR_MMZ_BAD_STATE : kInspectionFailed) << r.err;
        EXPECT_NE(r.err.find("is damaged"), std::string::npos) << r.err;
        for (const std::string& part : GetParam().message(*this)) {
            EXPECT_NE(r.err.find(part), std::string::npos) << part << " in " << r.err;
        }
    }
    EXPECT_EQ(snapshot(dir_), before) << "the platform's state is left as found";
    // None of the damages touches the live buffer's file, so its fill must still be complete after
    // two attempts to allocate.
    expect_live_buffer_whole();
}

// Each damage breaks one agreement between table and files: no table, a listed buffer without a
// file, a file without a listing, a wrong size, or an older table header.
INSTANTIATE_TEST_SUITE_P(
    Hostile, mismatched_zone,
    ::testing::Values(
        mismatch_case{"table_missing_while_buffers_exist", [](const hostile_state& h) { fs::remove(h.table()); },
                      [](const hostile_state& h) {
                          // Two parts are looked for, the table's path and the buffer file found
                          // without it; with live and spare both present, the live one is expected
                          // to be named.
                          return std::vector<std::string>{h.table().string() + " is damaged: it is missing while buffer file",
                                                          h.buffer_file(h.live()).string()};
                      }},
        mismatch_case{"listed_buffer_without_file", [](const hostile_state& h) { fs::remove(h.buffer_file(h.spare())); },
                      [](const hostile_state& h) {
                          return std::vector<std::string>{"whose file " + h.buffer_file(h.spare()).string() +
                                                          " is missing"};
                      }},
        mismatch_case{"buffer_file_not_listed",
                      [](const hostile_state& h) { fs::copy_file(h.buffer_file(h.spare()), h.buffer_file(h.next_free())); },
                      [](const hostile_state& h) {
                          // The file is a copy of the spare buffer and so has a proper size, which
                          // leaves the missing listing as its one mismatch.
                          return std::vector<std::string>{h.buffer_file(h.next_free()).string() +
                                                          " is not listed in the allocation table"};
                      }},
        mismatch_case{"buffer_file_of_another_size",
                      [](const hostile_state& h) { fs::resize_file(h.buffer_file(h.spare()), 4096); },
                      [](const hostile_state& h) {
                          return std::vector<std::string>{h.buffer_file(h.spare()).string() + " holds 4096 bytes"};
                      }},
        mismatch_case{"table_of_the_earlier_format",
                      [](const hostile_state& h) {
                          // Opening for both reading and writing keeps the existing contents, so
                          // just the first eight bytes change. An output stream on its own would
                          // truncate the table and test a different damage.
                          std::fstream table(h.table(), std::ios::in | std::ios::out | std::ios::binary);
                          table.write("AVSMMZT1", 8);
                      },
                      [](const hostile_state& h) {
                          return std::vector<std::string>{h.table().string(), "earlier format (AVSMMZT1)"};
                      }}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- private directories ---------------------------------------------------------------------

struct private_dir_case {
    const char* name;
    // The first path is the one under test and is absent until this runs; the second is a sibling
    // that can serve as a link's target.
    std::function<void(const fs::path&, const fs::path& beside)> arrange;
    bool accepted;
    const char* message;
    // Giving a directory to another user takes superuser rights, so such a case is skipped for
    // other users.
    bool needs_root;
};

void PrintTo(const private_dir_case& c, std::ostream* os) { *os << c.name; }

class private_dir : public platform_dir_test, public ::testing::WithParamInterface<private_dir_case> {};

// The mode is set by a separate chmod because the umask trims the one used at creation: under
// umask 022, a directory asked for with 0777 would come out as 0755 and the writable cases would
// test nothing.
void make_dir_with_mode(const fs::path& path, mode_t mode)
{
    fs::create_directory(path);
    ::chmod(path.c_str(), mode);
}

TEST_P(private_dir, IsMadeOrCheckedAsPerUserRuntimeDirectories)
{
    const private_dir_case& c = GetParam();
    if (c.needs_root && ::geteuid() != 0) {
        GTEST_SKIP() << "only the superuser can give a directory to another user";
    }
    const fs::path path = root_ / "runtime";
    c.arrange(path, root_ / "own");
    struct stat before {};
    // Looks at the path itself, so a link is recorded as a link and not as the directory behind
    // it.
    const bool existed = ::lstat(path.c_str(), &before) == 0;

    std::string error;
    EXPECT_EQ(avs_platform::make_private_dir(path, error), c.accepted) << error;
    // Accepted cases carry an empty message, which is found in any string.
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    struct stat after {};
    ASSERT_EQ(::lstat(path.c_str(), &after), 0);
    // Refusing a directory must not include correcting it, so mode and owner are compared for
    // accepted and refused paths alike. The other branch serves the case in which nothing was
    // there before.
    if (existed) {
        EXPECT_EQ(after.st_mode, before.st_mode) << "left as found";
        EXPECT_EQ(after.st_uid, before.st_uid) << "left as found";
    } else {
        // The mask keeps the set-id and sticky bits along with the permissions, so an extra bit
        // such as 01000 would fail the comparison.
        EXPECT_EQ(after.st_mode & 07777, 0700u);
        EXPECT_EQ(after.st_uid, ::geteuid());
    }
}

// The dividing line is write permission for group or others: 0755 & 022 is 0 and is accepted, 0770
// & 022 is 020 and is refused. The sticky bit does not excuse 01777.
INSTANTIATE_TEST_SUITE_P(
    Hostile, private_dir,
    ::testing::Values(
        private_dir_case{"missing_is_made_0700", [](const fs::path&, const fs::path&) {}, true, "", false},
        private_dir_case{"own_0700", [](const fs::path& p, const fs::path&) { make_dir_with_mode(p, 0700); }, true, "",
                         false},
        private_dir_case{"own_0755", [](const fs::path& p, const fs::path&) { make_dir_with_mode(p, 0755); }, true, "",
                         false},
        private_dir_case{"writable_by_all", [](const fs::path& p, const fs::path&) { make_dir_with_mode(p, 0777); },
                         false, "is writable by group or others (mode 0777)", false},
        private_dir_case{"writable_by_group", [](const fs::path& p, const fs::path&) { make_dir_with_mode(p, 0770); },
                         false, "(mode 0770)", false},
        private_dir_case{"sticky_and_writable_by_all",
                         [](const fs::path& p, const fs::path&) { make_dir_with_mode(p, 01777); }, false, "(mode 1777)",
                         false},
        private_dir_case{"link_to_an_own_directory",
                         [](const fs::path& p, const fs::path& own) {
                             // The target would be accepted if named directly, so the refusal can
                             // come just from the link.
                             make_dir_with_mode(own, 0700);
                             fs::create_directory_symlink(own, p);
                         },
                         false, "it is a symbolic link, not a directory", false},
        private_dir_case{"a_file", [](const fs::path& p, const fs::path&) { std::ofstream(p) << "x"; }, false,
                         "it is a regular file, not a directory", false},
        private_dir_case{"another_users",
                         [](const fs::path& p, const fs::path&) {
                             // Mode 0700 passes the permission check, which leaves ownership as
                             // the reason for the refusal. The message can name user 0 because the
                             // case is skipped unless the effective user is 0.
                             make_dir_with_mode(p, 0700);
                             ASSERT_EQ(::chown(p.c_str(), kOtherUser, kOtherUser), 0);
                         },
                         false, "is owned by user 12345, not by user 0", true}),
    [](const auto& info) { return std::string(info.param.name); });

// A platform directory named by AVS_PLATFORM_DIR is used as given; the folders the devices keep
// their state in are checked like a private directory.
struct device_dir_case {
    const char* name;
    const char* folder; // below the platform directory, "" for the directory itself
    std::function<void(const fs::path&)> arrange;
    op tried;
    int32_t expected;
    // Each part must appear in the child's stderr; an empty list leaves just the status to be
    // checked.
    std::vector<std::string> message;
    bool needs_root;
};

void PrintTo(const device_dir_case& c, std::ostream* os) { *os << c.name; }

class device_dir : public hostile_state, public ::testing::WithParamInterface<device_dir_case> {};

TEST_P(device_dir, IsCheckedBeforeUse)
{
    const device_dir_case& c = GetParam();
    if (c.needs_root && ::geteuid() != 0) {
        GTEST_SKIP() << "only the superuser can give a directory to another user";
    }
    // Joining an empty folder name gives the platform directory itself, so one expression serves
    // both kinds of case.
    c.arrange(dir_ / c.folder);
    const platform_test::bounded_result r = attempt(c.tried);
    ASSERT_TRUE(r.ended);
    EXPECT_EQ(r.result, c.expected) << r.err;
    for (const std::string& part : c.message) {
        EXPECT_NE(r.err.find(part), std::string::npos) << part << " in " << r.err;
    }
}

// A refused device call is expected to print its general open error and also the reason with the
// folder, hence two parts in those cases. Parts such as "platform/mmz" rely on the fixture's
// directory being named platform. The last case opens the directory itself to everyone and still
// expects the allocation to succeed.
INSTANTIATE_TEST_SUITE_P(
    Hostile, device_dir,
    ::testing::Values(
        device_dir_case{"memory_folder_writable_by_all", "mmz", [](const fs::path& p) { ::chmod(p.c_str(), 0777); },
                        op::alloc, OT_ERR_MMZ_DEV_OPEN,
                        {"open mmz_userdev\n", "platform/mmz: it is writable by group or others (mode 0777)"}, false},
        device_dir_case{"group_folder_writable_by_all", "avs", [](const fs::path& p) { ::chmod(p.c_str(), 0777); },
                        op::set_attr, OT_ERR_AVS_DEV_OPEN, {"open avs(0) err, ret:-13 \n", "platform/avs: it is writable"}, false},
        device_dir_case{"group_folder_of_another_user", "avs",
                        [](const fs::path& p) { ASSERT_EQ(::chown(p.c_str(), kOtherUser, kOtherUser), 0); },
                        op::get_attr, OT_ERR_AVS_DEV_OPEN, {"open avs(0) err, ret:-13 \n", "is owned by user 12345"},
                        true},
        device_dir_case{"memory_folder_of_another_user", "mmz",
                        [](const fs::path& p) { ASSERT_EQ(::chown(p.c_str(), kOtherUser, kOtherUser), 0); },
                        op::inspect, kInspectionFailed, {"mmz: it is owned by user 12345"}, true},
        device_dir_case{"named_directory_writable_by_all", "", [](const fs::path& p) { ::chmod(p.c_str(), 0777); },
                        op::alloc, 0, {}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the default platform directory -----------------------------------------------------------

// The default directory lives in /dev/shm, which a test must not touch: each case runs in a
// child with a mount namespace of its own and an empty /dev/shm. Where namespaces cannot be
// made (no privilege), the cases are skipped.
struct default_dir_case {
    const char* name;
    // Runs in the child after the private /dev/shm is mounted, so absolute paths below it do not
    // reach the machine's own.
    std::function<void(const std::string& dir)> arrange;
    int32_t expected;
    const char* message;
    bool needs_root;
};

void PrintTo(const default_dir_case& c, std::ostream* os) { *os << c.name; }

class default_dir : public platform_dir_test, public ::testing::WithParamInterface<default_dir_case> {};

// The target of the planted links; it is made afresh inside the private mount and compared after
// the operation.
constexpr const char* kRootOnly = "/dev/shm/root_only";
// Kept apart from 1 and 2, which in_private_shm returns for its other failed checks, so that the
// parent can report this one by name.
constexpr int32_t kTargetChanged = 99;

int32_t in_private_shm(const default_dir_case& c)
{
    // The order matters. The process first leaves the shared mount namespace, then marks the whole
    // tree private so that mounts no longer spread to other namespaces, and then covers /dev/shm.
    // Any failure returns before a file is made there.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", "/dev/shm", "tmpfs", 0, "mode=1777") != 0) {
        return kCannotIsolate;
    }
    ::unsetenv("AVS_PLATFORM_DIR");
    // With the environment variable removed, the platform has to fall back to this name. A
    // different answer returns 1 before anything is arranged, since the case would otherwise
    // prepare the wrong directory.
    const std::string dir = "/dev/shm/avs_platform-" + std::to_string(::getuid());
    if (avs_platform::platform_dir_path() != dir) {
        return 1;
    }
    { std::ofstream(kRootOnly) << "root only"; }
    ::chmod(kRootOnly, 0600);
    // The protected file exists by now, so a link that is followed has real contents to damage.
    c.arrange(dir);
    const int32_t result = run_op(op::alloc, 0);
    std::ifstream in(kRootOnly);
    const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Checked before the status is considered, so a changed target is reported even when the
    // allocation itself was refused.
    if (kept != "root only") {
        return kTargetChanged;
    }
    struct stat st {};
    // Success alone is not enough: the directory must be there with exactly mode 0700 and belong
    // to the effective user. A mismatch returns 2, which no case expects.
    if (result == 0 && (::lstat(dir.c_str(), &st) != 0 || (st.st_mode & 07777) != 0700 || st.st_uid != ::geteuid())) {
        return 2;
    }
    return result;
}

TEST_P(default_dir, IsMadePrivateAndRefusedWhenForeign)
{
    const default_dir_case& c = GetParam();
    if (c.needs_root && ::geteuid() != 0) {
        GTEST_SKIP() << "only the superuser can give a directory to another user";
    }
    const platform_test::bounded_result r =
        platform_test::run_bounded([&c] { return in_private_shm(c); }, (root_ / "op.err").string());
    ASSERT_TRUE(r.ended);
    // The skip is issued here because one made inside the child would not be seen by this
    // process's test run.
    if (r.result == kCannotIsolate) {
        GTEST_SKIP() << "no mount namespace can be made here";
    }
    // The comparison below would fail too; this one says what went wrong.
    EXPECT_NE(r.result, kTargetChanged) << "a write went through the planted link";
    EXPECT_EQ(r.result, c.expected) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
}

// What another user leaves: their directory with a link planted at the first buffer's name.
void foreign_with_planted_link(const std::string& dir, uid_t owner, mode_t mode)
{
    fs::create_directories(dir + "/mmz");
    // An allocation in an empty zone is expected to start at the zone's base, so this is the name
    // it would create. If the directory were accepted and the link followed, the write would land
    // in the protected file.
    fs::create_symlink(kRootOnly, dir + "/mmz/" + avs_platform::buffer_file_name(avs_platform::MMZ_ZONE_BASE));
    // Both levels get the same mode and owner, after the contents are in place. The expected
    // refusal therefore does not depend on which of the two is looked at first.
    for (const std::string& d : {dir, dir + "/mmz"}) {
        ::chmod(d.c_str(), mode);
        ASSERT_EQ(::chown(d.c_str(), owner, owner), 0);
    }
}

// The two prepared directories isolate one cause each: 0755 under another user fails on ownership
// alone, and 0777 under the caller's own id fails on the mode alone.
INSTANTIATE_TEST_SUITE_P(
    Hostile, default_dir,
    ::testing::Values(
        default_dir_case{"missing_is_made_0700", [](const std::string&) {}, 0, "", false},
        default_dir_case{"another_users", [](const std::string& d) { foreign_with_planted_link(d, kOtherUser, 0755); },
                         OT_ERR_MMZ_DEV_OPEN, "is owned by user 12345, not by user 0", true},
        default_dir_case{"writable_by_all", [](const std::string& d) { foreign_with_planted_link(d, ::geteuid(), 0777); },
                         OT_ERR_MMZ_DEV_OPEN, "is writable by group or others (mode 0777)", false},
        default_dir_case{"link_to_a_directory",
                         [](const std::string& d) {
                             // The target belongs to the caller and gets mode 0700, so the link at
                             // the default name is the one thing left to refuse.
                             fs::create_directory("/dev/shm/elsewhere");
                             ::chmod("/dev/shm/elsewhere", 0700);
                             fs::create_directory_symlink("/dev/shm/elsewhere", d);
                         },
                         OT_ERR_MMZ_DEV_OPEN, "it is a symbolic link, not a directory", false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
