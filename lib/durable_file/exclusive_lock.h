// An exclusive lock over a read-modify-write of files that other processes
// change too: an advisory lock (flock) on a lock file that is never removed or
// replaced, so that every process agrees on one lock whatever was renamed
// meanwhile. A second taker waits with a bound and then learns who holds it.
//
// The lock file is made when missing and is only ever opened as a regular file
// of that name: never through a symbolic link, never a FIFO or device planted
// there. Its holder writes its process id into it, for the message of whoever
// waits. The lock goes with the holder's last descriptor: when it lets go, or
// when it ends, however it ends.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <variant>

namespace avs {

// Why a lock was not taken.
struct lock_refusal {
    enum class cause {
        busy,        // another process held it for the whole wait
        not_a_file,  // something other than a regular file is at the lock's name
        cannot_open, // the lock file cannot be made or opened (error)
    };
    cause why;
    int error = 0;          // errno for cannot_open
    int32_t holder_pid = 0; // for busy: the holder's process id, 0 when it is not known
    std::string what;       // for not_a_file: what is there ("a symbolic link", "a FIFO", ...)

    // One line for a message: "PATH is held by process 123", and the like.
    std::string describe(const std::string& path) const;
};

class exclusive_lock {
public:
    exclusive_lock(exclusive_lock&& other) noexcept;
    exclusive_lock& operator=(exclusive_lock&& other) noexcept;
    exclusive_lock(const exclusive_lock&) = delete;
    exclusive_lock& operator=(const exclusive_lock&) = delete;
    ~exclusive_lock();

    // Takes the lock of the lock file at path, waiting at most wait for
    // another holder to let go (a wait of 0 tries once).
    static std::variant<exclusive_lock, lock_refusal> take(const std::string& path, std::chrono::milliseconds wait);

private:
    explicit exclusive_lock(int descriptor) : descriptor_(descriptor) {}
    int descriptor_ = -1;
};

} // namespace avs
