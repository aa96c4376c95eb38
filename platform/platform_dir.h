// The platform directory: where the emulated devices keep the state that outlives a process
// (media memory buffers and their allocation table, stitching groups), and the file primitives
// that keep that state whole when processes run at once or die midway, and refuse it when it is
// not what the platform itself made.
#ifndef AVS_PLATFORM_DIR_H
#define AVS_PLATFORM_DIR_H

#include "durable_file/durable_file.h"
#include "durable_file/exclusive_lock.h"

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

// The platform's locks: one exclusive lock file per device state, never removed, taken for
// every change of that state.
using avs::exclusive_lock;

// Takes the lock of the lock file at path, waiting as long as it takes. On failure error says why.
bool take_lock(const std::string& path, exclusive_lock& lock, std::string& error,
               avs::holder_record record = avs::holder_record::written);

// The platform's words for a lock not taken: "refusing lock PATH: it is a FIFO, not a regular
// file", "cannot lock PATH: ...", and the like.
std::string lock_refused(const std::string& path, const avs::lock_refusal& refusal);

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
