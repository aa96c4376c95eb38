#include "platform_dir.h"

#include "durable_file/durable_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <variant>

namespace avs_platform {

namespace {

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

} // namespace

std::string platform_dir_path()
{
    const char* dir = std::getenv("AVS_PLATFORM_DIR");
    if (dir != nullptr && dir[0] != '\0') {
        return dir;
    }
    return default_platform_dir();
}

bool make_private_dir(const std::string& path, std::string& error)
{
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        error = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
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

bool take_lock(const std::string& path, exclusive_lock& lock, std::string& error, avs::holder_record record)
{
    std::variant<exclusive_lock, avs::lock_refusal> taken = exclusive_lock::take(path, record);
    if (exclusive_lock* held = std::get_if<exclusive_lock>(&taken)) {
        lock = std::move(*held);
        return true;
    }
    error = lock_refused(path, std::get<avs::lock_refusal>(taken));
    return false;
}

std::string lock_refused(const std::string& path, const avs::lock_refusal& refusal)
{
    using cause = avs::lock_refusal::cause;
    switch (refusal.why) {
    case cause::busy: break;
    case cause::not_a_file:
        if (S_ISLNK(refusal.type)) {
            return "refusing lock " + path + ": it is a symbolic link";
        }
        if (refusal.error != 0) { // a directory: the open for writing fails on it
            return "cannot open lock " + path + ": " + std::strerror(refusal.error);
        }
        return "refusing lock " + path + ": it is " + file_kind(refusal.type) + ", not a regular file";
    case cause::cannot_open: return "cannot open lock " + path + ": " + std::strerror(refusal.error);
    case cause::cannot_lock: return "cannot lock " + path + ": " + std::strerror(refusal.error);
    }
    return "lock " + path + " is held by " +
           (refusal.holder_pid > 0 ? "process " + std::to_string(refusal.holder_pid) : "another process");
}

bool write_file_atomically(const std::string& path, const void* data, std::size_t size, std::string& error)
{
    using avs::write_step;
    avs::staged_file file(path, avs::temporary_name::tagged("tmp" + std::to_string(::getpid())));
    std::optional<avs::write_failure> failure = file.write(data, size);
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
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | at[i];
    }
    return value;
}

std::uint64_t get_le64(const std::uint8_t* at)
{
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) {
        value = (value << 8) | at[i];
    }
    return value;
}

} // namespace avs_platform
