// The platform directory: where the emulated devices keep the state that outlives a process
// (media memory buffers and their allocation table, stitching groups), and the file primitives
// that keep that state whole when processes run at once or die midway.
#ifndef AVS_PLATFORM_DIR_H
#define AVS_PLATFORM_DIR_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace avs_platform {

// AVS_PLATFORM_DIR when set and not empty; otherwise a per-user directory under /dev/shm, or
// under the system temporary directory where /dev/shm does not exist.
std::string platform_dir_path();

// Creates the directory and its parents as needed. On failure returns false with errno in err.
bool make_dirs(const std::string& path, int& err);

// An exclusive advisory lock on a lock file that is never removed, so that every process that
// changes the same state agrees on one lock whatever was renamed in the meantime.
class file_lock {
public:
    file_lock() = default;
    file_lock(const file_lock&) = delete;
    file_lock& operator=(const file_lock&) = delete;
    file_lock(file_lock&& other) noexcept;
    file_lock& operator=(file_lock&& other) noexcept;
    ~file_lock();

    // Blocks until the lock is held. On failure returns false with errno in err.
    bool acquire(const std::string& path, int& err);

private:
    int fd_ = -1;
};

// Writes the whole content to a temporary file beside path, flushes it and renames it over path:
// a reader sees the old content or the new, never a part. On failure path is untouched and
// error says why.
bool write_file_atomically(const std::string& path, const void* data, std::size_t size, std::string& error);

enum class read_result { ok, missing, too_large, failed };

// Reads the whole file when it is at most max_size bytes. err holds errno for missing and failed.
read_result read_whole_file(const std::string& path, std::size_t max_size, std::vector<std::uint8_t>& out, int& err);

// Little-endian field access for the stored state, which keeps one byte order on every host.
void put_le32(std::uint8_t* at, std::uint32_t value);
void put_le64(std::uint8_t* at, std::uint64_t value);
std::uint32_t get_le32(const std::uint8_t* at);
std::uint64_t get_le64(const std::uint8_t* at);

} // namespace avs_platform

#endif
