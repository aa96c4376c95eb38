/*
 * Finds and prepares the directory the platform keeps its state in, and provides the locks,
 * whole-file reads and writes, and little-endian fields used on the files there. open_device_dir
 * creates the root and a device's directory, which must exist before a lock or file can be made
 * inside. A file_lock owns one descriptor, and the lock lasts as long as that descriptor stays
 * open. The holder can write its process id into the lock file, where lock_holder reads it without
 * taking the lock. Most failures come back as text in an error or why argument.
 */
#include "platform_dir.h"

#include "durable_file/durable_file.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace avs_platform {

namespace {

// Prefers /dev/shm, then the system's temporary directory, and falls back to /tmp when that lookup
// fails.
std::string default_platform_root()
{
    struct stat st {};
    if (::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode)) {
        return "/dev/shm";
    }
    std::error_code ec;
    std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
    return ec ? std::string("/tmp") : tmp.string();
}

// The default platform directory: one per user, so that no user writes into another's.
std::string default_platform_dir() { return default_platform_root() + "/avs_platform-" + std::to_string(::getuid()); }

// Lock files hold the process id of their holder in this many bytes.
constexpr std::size_t kHolderTextSize = 12;

// Opens (making it when missing) a lock file, which must be a regular file: never a link, nor
// a FIFO or device planted at its name.
int open_lock_file(const std::string& path, std::string& error)
{
    // Read and write access is needed because record_holder writes through this descriptor.
    // O_NONBLOCK keeps the open from waiting on a device before fstat can refuse it, and O_CLOEXEC
    // keeps a program started by exec from inheriting the descriptor and with it the lock.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = errno == ELOOP ? "refusing lock " + path + ": it is a symbolic link"
                               : "cannot open lock " + path + ": " + std::strerror(errno);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = "refusing lock " + path + ": it is " + file_kind(st.st_mode) + ", not a regular file";
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

// An empty AVS_PLATFORM_DIR counts as unset.
std::string platform_dir_path()
{
    const char* dir = std::getenv("AVS_PLATFORM_DIR");
    if (dir != nullptr && dir[0] != '\0') {
        return dir;
    }
    return default_platform_dir();
}

// Creates only the last component of path. A directory that already exists is accepted if it
// passes the same checks as a new one.
bool make_private_dir(const std::string& path, std::string& error)
{
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        error = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    // lstat looks at the name itself, so a symbolic link is refused even when it leads to a
    // suitable directory.
    if (::lstat(path.c_str(), &st) != 0) {
        error = "cannot examine " + path + ": " + std::strerror(errno);
        return false;
    }
    const std::string refused = "refusing " + path + ": ";
    if (!S_ISDIR(st.st_mode)) {
        error = refused + "it is " + file_kind(st.st_mode) + ", not a directory";
        return false;
    }
    // The convention of per-user runtime directories: another user's directory, or one that
    // others may write into, could hold links planted at the names the platform writes.
    if (st.st_uid != ::geteuid()) {
        error = refused + "it is owned by user " + std::to_string(st.st_uid) + ", not by user " +
                std::to_string(::geteuid());
        return false;
    }
    // Only write permission matters here: mode 0755 passes, while 0775 is refused for its group
    // write bit, 0020.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        error = refused + "it is writable by group or others (mode " + mode + ")";
        return false;
    }
    return true;
}

bool open_device_dir(const std::string& name, std::string& error)
{
    const std::string root = platform_dir_path();
    // The paths are compared as text, so the strict check also applies when the environment names
    // the default directory. Any other root is created with its parents and not checked for owner
    // or mode; the device directory inside it is checked either way.
    if (root == default_platform_dir()) {
        if (!make_private_dir(root, error)) {
            return false;
        }
    } else {
        std::error_code ec;
        std::filesystem::create_directories(root, ec);
        if (ec) {
            error = "cannot create " + root + ": " + ec.message();
            return false;
        }
    }
    return make_private_dir(root + "/" + name, error);
}

// The source gives up its descriptor, so its destructor does not close the lock that has moved
// here.
file_lock::file_lock(file_lock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

file_lock& file_lock::operator=(file_lock&& other) noexcept
{
    // Without this test, assigning a lock to itself would release it.
    if (this != &other) {
        release();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

file_lock::~file_lock() { release(); }

// Does nothing when no lock is held, so it can be called repeatedly. The lock file stays on disk:
// removing it could let two processes lock different files under the same name.
void file_lock::release()
{
    if (fd_ >= 0) {
        ::close(fd_); // closing the last descriptor of the open file releases the lock
        fd_ = -1;
    }
}

// The new lock is taken before the old one is released, so a failure leaves the old one held.
// flock ties a lock to the open file, not the process, so acquiring a path this object already
// holds would wait for itself forever.
bool file_lock::acquire(const std::string& path, std::string& error)
{
    int fd = open_lock_file(path, error);
    if (fd < 0) {
        return false;
    }
    // A signal can interrupt the wait without the lock being granted, so EINTR tries again.
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            error = "cannot lock " + path + ": " + std::strerror(errno);
            ::close(fd);
            return false;
        }
    }
    release();
    fd_ = fd;
    return true;
}

// Returns busy when the time runs out, leaving error unset and any lock already held in place. A
// timeout of 0 still makes one attempt.
file_lock::wait_result file_lock::acquire_within(const std::string& path, uint32_t timeout_ms, std::string& error)
{
    int fd = open_lock_file(path, error);
    if (fd < 0) {
        return wait_result::failed;
    }
    // The steady clock keeps changes to the system time from stretching or shortening the wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    auto pause = std::chrono::milliseconds(1);
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) {
            continue;
        }
        if (errno != EWOULDBLOCK) {
            error = "cannot lock " + path + ": " + std::strerror(errno);
            ::close(fd);
            return wait_result::failed;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            ::close(fd);
            return wait_result::busy;
        }
        // Pauses double from 1 ms up to 50 ms and are cut at the deadline. With a timeout of 10 ms
        // and no delays, attempts fall at 0, 1, 3, 7 and 10 ms; the last comes after the final
        // sleep and before giving up.
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
    release();
    fd_ = fd;
    return wait_result::held;
}

void file_lock::record_holder()
{
    // A fixed width, so that a reader never sees the file empty or half rewritten.
    char text[kHolderTextSize + 1];
    // The number is padded to 11 characters and a newline makes 12: process 4321 becomes its four
    // digits, seven spaces and the newline.
    std::snprintf(text, sizeof text, "%-*d\n", static_cast<int>(kHolderTextSize - 1), static_cast<int>(::getpid()));
    // Writing over the old text first and truncating afterwards removes any longer remainder
    // without passing through an empty file.
    if (::pwrite(fd_, text, kHolderTextSize, 0) != static_cast<ssize_t>(kHolderTextSize) ||
        ::ftruncate(fd_, kHolderTextSize) != 0) {
        return; // a waiter then names no holder
    }
}

// Returns 0 when the file is missing, not regular, empty or without a usable number. The result is
// only a hint, since release leaves the number in the file after the lock is gone.
int32_t lock_holder(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return 0;
    }
    // The extra zero byte terminates the text for strtol even when all 12 bytes are read; parsing
    // stops at the padding.
    char text[kHolderTextSize + 1] = {};
    struct stat st {};
    ssize_t n = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? ::pread(fd, text, kHolderTextSize, 0) : -1;
    ::close(fd);
    if (n <= 0) {
        return 0;
    }
    long pid = std::strtol(text, nullptr, 10);
    return pid > 0 && pid <= INT32_MAX ? static_cast<int32_t>(pid) : 0;
}

bool write_file_atomically(const std::string& path, const void* data, std::size_t size, std::string& error)
{
    using avs::write_step;
    // The process id in the temporary name keeps two processes writing the same path from sharing
    // a temporary file.
    avs::staged_file file(path, avs::temporary_name::tagged("tmp" + std::to_string(::getpid())));
    std::optional<avs::write_failure> failure = file.write(data, size);
    // The commit puts the data in place under path, so it runs only after a complete write.
    if (!failure) {
        failure = file.commit();
    }
    if (!failure) {
        return true;
    }
    const char* reason = std::strerror(failure->error);
    switch (failure->step) {
    case write_step::create: error = "cannot create " + failure->file + ": " + reason; break;
    case write_step::rename: error = "cannot replace " + path + ": " + reason; break;
    default: error = "cannot write " + failure->file + ": " + reason; break;
    }
    return false;
}

read_result read_whole_file(const std::string& path, std::size_t max_size, std::vector<std::uint8_t>& out,
                            std::string& why)
{
    using avs::read_status;
    const avs::read_outcome read = avs::read_whole_file(path, max_size, out, avs::final_link::refused);
    switch (read.status) {
    case read_status::ok: return read_result::ok;
    case read_status::cannot_open:
        // A missing file has its own result and leaves why unset, so a caller can tell absence
        // from a failure to open.
        if (read.error == ENOENT) {
            return read_result::missing;
        }
        why = std::strerror(read.error);
        return read_result::failed;
    case read_status::not_regular:
        why = "it is " + file_kind(read.type) + ", not a regular file";
        return read_result::not_regular;
    case read_status::too_large:
        why = "it is larger than " + std::to_string(max_size) + " bytes";
        return read_result::too_large;
    case read_status::cannot_read:
        why = std::strerror(read.error);
        return read_result::failed;
    }
    return read_result::failed;
}

// Shifting out bytes makes the result independent of the host's byte order and of the alignment of
// at: 0x01020304 is stored as 04 03 02 01.
void put_le32(std::uint8_t* at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

void put_le64(std::uint8_t* at, std::uint64_t value)
{
    for (int i = 0; i < 8; ++i) {
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

std::uint32_t get_le32(const std::uint8_t* at)
{
    std::uint32_t value = 0;
    // Starts with the highest byte, so each shift makes room for the next lower one.
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | at[i];
    }
    return value;
}

// The counterpart of put_le64; at must have 8 readable bytes.
std::uint64_t get_le64(const std::uint8_t* at)
{
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) {
        value = (value << 8) | at[i];
    }
    return value;
}

} // namespace avs_platform
