/*
 * Opens and checks a lock file, then polls flock on it until the lock is had or the wait runs out.
 * take runs the helpers in a fixed order: open and check the file, wrap its descriptor in an
 * exclusive_lock, try for the lock, and only then record the process id. The open descriptor
 * carries the lock, so moving an exclusive_lock hands the lock on and closing the descriptor lets
 * go. A failure comes back as a lock_refusal value, which describe turns into text.
 */
#include "durable_file/exclusive_lock.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace avs {

namespace {

// How often a waiter tries again.
constexpr std::chrono::milliseconds kRetry{10};

std::string kind_of(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a directory";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    return "not a regular file";
}

// Opens the lock file, made when missing. A lock file that another user made
// and this one may only read still takes the lock; its holder is not recorded then.
std::variant<int, lock_refusal> open_lock_file(const std::string& path, bool& writable)
{
    // O_NOFOLLOW makes a symbolic link fail with ELOOP, O_NONBLOCK keeps the open from waiting on
    // a FIFO's other end, and O_CLOEXEC keeps a program started by exec from inheriting the
    // descriptor and with it the lock.
    constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | kFlags, 0666);
    writable = descriptor >= 0;
    if (descriptor < 0 && errno == EACCES)
        descriptor = ::open(path.c_str(), O_RDONLY | kFlags);
    if (descriptor < 0) {
        if (errno == ELOOP)
            return lock_refusal{lock_refusal::cause::not_a_file, 0, 0, "a symbolic link"};
        if (errno == EISDIR)
            return lock_refusal{lock_refusal::cause::not_a_file, 0, 0, "a directory"};
        return lock_refusal{lock_refusal::cause::cannot_open, errno, 0, ""};
    }
    struct stat status {};
    // Checks the open descriptor, not the path, so the file judged here is the one that gets
    // locked.
    if (::fstat(descriptor, &status) != 0) {
        // Saved first because close may change errno.
        const int error = errno;
        ::close(descriptor);
        return lock_refusal{lock_refusal::cause::cannot_open, error, 0, ""};
    }
    if (!S_ISREG(status.st_mode)) {
        ::close(descriptor);
        return lock_refusal{lock_refusal::cause::not_a_file, 0, 0, kind_of(status.st_mode)};
    }
    return descriptor;
}

void record_holder(int descriptor)
{
    const std::string text = std::to_string(::getpid()) + "\n";
    // Emptied first so that no digits of a longer earlier id stay behind; a waiter reading between
    // the two calls finds nothing and reports 0.
    if (::ftruncate(descriptor, 0) == 0)
        (void)::pwrite(descriptor, text.data(), text.size(), 0);
}

int32_t recorded_holder(int descriptor)
{
    char text[16] = {};
    const ssize_t got = ::pread(descriptor, text, sizeof text - 1, 0);
    int32_t pid = 0;
    // Parsing stops at the first character that is no digit, so "4711\n" gives 4711. An empty
    // file, other text or a number too large for int32_t gives 0, which describe words as "another
    // process".
    if (got <= 0 || std::from_chars(text, text + got, pid).ec != std::errc{} || pid < 0)
        return 0;
    return pid;
}

} // namespace

std::string lock_refusal::describe(const std::string& path) const
{
    switch (why) {
    case cause::busy:
        return path + " is held by " + (holder_pid > 0 ? "process " + std::to_string(holder_pid) : "another process");
    case cause::not_a_file: return "the lock " + path + " is " + what + ", not a regular file";
    case cause::cannot_open: return "cannot open the lock " + path + ": " + std::strerror(error);
    }
    return path;
}

exclusive_lock::exclusive_lock(exclusive_lock&& other) noexcept : descriptor_(other.descriptor_)
{
    other.descriptor_ = -1;
}

exclusive_lock& exclusive_lock::operator=(exclusive_lock&& other) noexcept
{
    if (this != &other) {
        if (descriptor_ >= 0)
            ::close(descriptor_);
        descriptor_ = other.descriptor_;
        other.descriptor_ = -1;
    }
    return *this;
}

exclusive_lock::~exclusive_lock()
{
    if (descriptor_ >= 0)
        ::close(descriptor_); // the last descriptor of the open file lets go of the lock
}

std::variant<exclusive_lock, lock_refusal> exclusive_lock::take(const std::string& path,
                                                                 std::chrono::milliseconds wait)
{
    bool writable = false;
    std::variant<int, lock_refusal> opened = open_lock_file(path, writable);
    if (const lock_refusal* refusal = std::get_if<lock_refusal>(&opened))
        return *refusal;
    // From here the lock object owns the descriptor, so each refusal returned below closes it.
    exclusive_lock lock(std::get<int>(opened));
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (::flock(lock.descriptor_, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK)
            return lock_refusal{lock_refusal::cause::cannot_open, errno, 0, ""};
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return lock_refusal{lock_refusal::cause::busy, 0, recorded_holder(lock.descriptor_), ""};
        // The sleep is cut to the time left: a wait of 25 ms sleeps about 10, 10 and 5 ms, then
        // tries once more before giving up.
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kRetry, deadline - now));
    }
    if (writable)
        record_holder(lock.descriptor_);
    return lock;
}

} // namespace avs
