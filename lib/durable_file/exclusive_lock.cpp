#include "durable_file/exclusive_lock.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace avs {

namespace {

// How often a waiter with a bound tries again.
constexpr std::chrono::milliseconds kRetry{10};

// The holder's process id, left-aligned and padded to one width: the holder
// overwrites the text in place and only then cuts the file to it, so a waiter
// reading meanwhile sees one holder's whole id, never an empty or half-written file.
constexpr std::size_t kHolderTextSize = 12;

lock_refusal refused(lock_refusal::cause why, int error) { return lock_refusal{why, error, 0, 0}; }

// error is set when the open itself refused what is there.
lock_refusal not_a_file(mode_t type, int error = 0)
{
    return lock_refusal{lock_refusal::cause::not_a_file, error, 0, type};
}

// Opens the lock file, made when missing. A lock file that another user made
// and this one may only read still takes the lock; its holder is not recorded then.
std::variant<int, lock_refusal> open_lock_file(const std::string& path, bool& writable)
{
    constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | kFlags, 0666);
    writable = descriptor >= 0;
    if (descriptor < 0 && errno == EACCES)
        descriptor = ::open(path.c_str(), O_RDONLY | kFlags);
    if (descriptor < 0) {
        const int error = errno;
        if (error == ELOOP)
            return not_a_file(S_IFLNK, error);
        if (error == EISDIR)
            return not_a_file(S_IFDIR, error);
        return refused(lock_refusal::cause::cannot_open, error);
    }
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) {
        const int failed = errno;
        ::close(descriptor);
        return refused(lock_refusal::cause::cannot_open, failed);
    }
    if (!S_ISREG(status.st_mode)) {
        ::close(descriptor);
        return not_a_file(status.st_mode & S_IFMT);
    }
    return descriptor;
}

// Only a waiter's message depends on it, so a failed write is let pass.
void record_holder(int descriptor)
{
    char text[kHolderTextSize + 1];
    std::snprintf(text, sizeof text, "%-*d\n", static_cast<int>(kHolderTextSize - 1), static_cast<int>(::getpid()));
    if (::pwrite(descriptor, text, kHolderTextSize, 0) != static_cast<ssize_t>(kHolderTextSize) ||
        ::ftruncate(descriptor, kHolderTextSize) != 0)
        return; // a waiter then names whoever the text names, if anyone
}

int32_t recorded_holder(int descriptor)
{
    char text[kHolderTextSize] = {};
    const ssize_t got = ::pread(descriptor, text, sizeof text, 0);
    int32_t pid = 0;
    if (got <= 0 || std::from_chars(text, text + got, pid).ec != std::errc{} || pid < 0)
        return 0;
    return pid;
}

} // namespace

exclusive_lock::exclusive_lock(exclusive_lock&& other) noexcept : descriptor_(other.descriptor_)
{
    other.descriptor_ = -1;
}

exclusive_lock& exclusive_lock::operator=(exclusive_lock&& other) noexcept
{
    if (this != &other) {
        release();
        descriptor_ = other.descriptor_;
        other.descriptor_ = -1;
    }
    return *this;
}

exclusive_lock::~exclusive_lock() { release(); }

void exclusive_lock::release()
{
    if (descriptor_ >= 0) {
        ::close(descriptor_); // the last descriptor of the open file lets go of the lock
        descriptor_ = -1;
    }
}

std::variant<exclusive_lock, lock_refusal> exclusive_lock::take(const std::string& path, holder_record record)
{
    return take_within(path, std::nullopt, record);
}

std::variant<exclusive_lock, lock_refusal> exclusive_lock::take(const std::string& path,
                                                                 std::chrono::milliseconds wait, holder_record record)
{
    return take_within(path, wait, record);
}

std::variant<exclusive_lock, lock_refusal> exclusive_lock::take_within(const std::string& path,
                                                                        std::optional<std::chrono::milliseconds> wait,
                                                                        holder_record record)
{
    bool writable = false;
    std::variant<int, lock_refusal> opened = open_lock_file(path, writable);
    if (const lock_refusal* refusal = std::get_if<lock_refusal>(&opened))
        return *refusal;
    exclusive_lock lock(std::get<int>(opened));
    const auto deadline = std::chrono::steady_clock::now() + wait.value_or(std::chrono::milliseconds(0));
    while (::flock(lock.descriptor_, wait ? LOCK_EX | LOCK_NB : LOCK_EX) != 0) {
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK)
            return refused(lock_refusal::cause::cannot_lock, errno);
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return lock_refusal{lock_refusal::cause::busy, 0, recorded_holder(lock.descriptor_), 0};
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kRetry, deadline - now));
    }
    if (writable && record == holder_record::written)
        record_holder(lock.descriptor_);
    return lock;
}

} // namespace avs
