// The platform directory: where the emulated devices keep the state that outlives a process
// (media memory buffers and their allocation table, stitching groups), and the file primitives
// that keep that state whole when processes run at once or die midway, and refuse it when it is
// not what the platform itself made.
#ifndef AVS_PLATFORM_DIR_H
#define AVS_PLATFORM_DIR_H

#include "durable_file/durable_file.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace avs_platform {

// AVS_PLATFORM_DIR when set and not empty; otherwise a per-user directory under /dev/shm, or
// under the system temporary directory where /dev/shm does not exist.
std::string platform_dir_path();

// Makes the folder in which one device keeps its state ("mmz" or "avs") when it is missing and
// checks it as a private directory. The default platform directory is made and checked the same
// way; a platform directory named by AVS_PLATFORM_DIR is made when missing and used as given.
// On failure error names the directory and why it is refused.
bool open_device_dir(const std::string& name, std::string& error);

// Makes the directory with mode 0700 when it is missing, then checks it: a directory (not a
// symbolic link to one), owned by the effective user, writable by no one else.
bool make_private_dir(const std::string& path, std::string& error);

// An exclusive advisory lock on a lock file that is never removed, so that every process that
// changes the same state agrees on one lock whatever was renamed in the meantime. The lock
// belongs to the open file, so it is released when the holder closes it or dies.
class file_lock {
public:
    file_lock() = default;
    file_lock(const file_lock&) = delete;
    file_lock& operator=(const file_lock&) = delete;
    file_lock(file_lock&& other) noexcept;
    file_lock& operator=(file_lock&& other) noexcept;
    ~file_lock();

    // Waits as long as it takes. On failure error says why.
    bool acquire(const std::string& path, std::string& error);

    enum class wait_result { held, busy, failed };
    // Waits at most timeout_ms for another holder to let go; busy when it did not.
    wait_result acquire_within(const std::string& path, uint32_t timeout_ms, std::string& error);

    // Writes the holder's process id into the lock file, for whoever waits to name it. Only a
    // waiter's message depends on it, so a failed write is let pass.
    void record_holder();

    bool held() const { return fd_ >= 0; }
    void release();

private:
    int fd_ = -1;
};

// The process id the last holder recorded in the lock file; 0 when there is none.
int32_t lock_holder(const std::string& path);

// Writes the whole content to a temporary file beside path, flushes it and renames it over path:
// a reader sees the old content or the new, never a part. On failure path is untouched and
// error says why.
bool write_file_atomically(const std::string& path, const void* data, std::size_t size, std::string& error);

enum class read_result { ok, missing, not_regular, too_large, failed };

// Reads the whole file when it is a regular file of at most max_size bytes. Never follows a
// symbolic link and never waits for a writer (a FIFO is refused, not opened for good). For
// every result but ok and missing, why says what is wrong with the file.
read_result read_whole_file(const std::string& path, std::size_t max_size, std::vector<std::uint8_t>& out,
                            std::string& why);

// "a FIFO", "a directory", ...: what a file that is not a regular one is, for messages.
using avs::file_kind;

// Little-endian field access for the stored state, which keeps one byte order on every host.
void put_le32(std::uint8_t* at, std::uint32_t value);
void put_le64(std::uint8_t* at, std::uint64_t value);
std::uint32_t get_le32(const std::uint8_t* at);
std::uint64_t get_le64(const std::uint8_t* at);

} // namespace avs_platform

#endif
