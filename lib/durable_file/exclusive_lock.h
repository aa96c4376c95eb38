// An exclusive lock over a read-modify-write of files that other processes
// change too: an advisory lock (flock) on a lock file that is never removed or
// replaced, so that every process agrees on one lock whatever was renamed
// meanwhile. A second taker waits as long as it takes, or within a bound past
// which it learns who holds it.
//
// The lock file is made when missing and is only ever opened as a regular file
// of that name: never through a symbolic link, never a FIFO or device planted
// there. Its holder writes its process id into it (unless told to leave it),
// for whoever waits to name.
// The lock goes with the holder's last descriptor: when it lets go, or when it
// ends, however it ends.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <variant>

namespace avs {

// Why a lock was not taken; each caller words it.
struct lock_refusal {
    enum class cause {
        busy,        // another process held it for the whole wait
        not_a_file,  // something other than a regular file is at the lock's name
        cannot_open, // the lock file cannot be made or opened (error)
        cannot_lock, // the lock file is open but refuses the lock (error)
    };
    cause why;
    int error = 0;          // errno for cannot_open and cannot_lock; for not_a_file, when the open itself refused it
    int32_t holder_pid = 0; // for busy: the holder's process id, 0 when it is not known
    mode_t type = 0;        // for not_a_file: the file type found there (S_IFLNK, S_IFIFO, ...)
};

// Whether the holder writes its process id into the lock file, for a waiter to
// name. A lock that no one waits for with a bound may leave its file untouched.
enum class holder_record { written, left_out };

class exclusive_lock {
public:
    exclusive_lock() = default; // holds nothing
    exclusive_lock(exclusive_lock&& other) noexcept;
    exclusive_lock& operator=(exclusive_lock&& other) noexcept;
    exclusive_lock(const exclusive_lock&) = delete;
    exclusive_lock& operator=(const exclusive_lock&) = delete;
    ~exclusive_lock();

    // Takes the lock of the lock file at path, waiting as long as another
    // holder keeps it.
    static std::variant<exclusive_lock, lock_refusal> take(const std::string& path,
                                                           holder_record record = holder_record::written);
    // The same, waiting at most wait (a wait of 0 tries once).
    static std::variant<exclusive_lock, lock_refusal> take(const std::string& path, std::chrono::milliseconds wait,
                                                           holder_record record = holder_record::written);

    bool held() const { return descriptor_ >= 0; }
    void release();

private:
    explicit exclusive_lock(int descriptor) : descriptor_(descriptor) {}
    static std::variant<exclusive_lock, lock_refusal> take_within(const std::string& path,
                                                                  std::optional<std::chrono::milliseconds> wait,
                                                                  holder_record record);
    int descriptor_ = -1;
};

} // namespace avs
