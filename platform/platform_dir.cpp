#include "platform_dir.h"

#include "durable_file/durable_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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

} // namespace

std::string platform_dir_path()
{
    const char* dir = std::getenv("AVS_PLATFORM_DIR");
    if (dir != nullptr && dir[0] != '\0') {
        return dir;
    }
    // One directory per user: another user's directory would not be writable.
    return default_platform_root() + "/avs_platform-" + std::to_string(::getuid());
}

bool make_dirs(const std::string& path, int& err)
{
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    if (ec) {
        err = ec.value();
        return false;
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        err = errno;
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        err = ENOTDIR;
        return false;
    }
    return true;
}

file_lock::file_lock(file_lock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

file_lock& file_lock::operator=(file_lock&& other) noexcept
{
    if (this != &other) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

file_lock::~file_lock()
{
    if (fd_ >= 0) {
        ::close(fd_); // closing the last descriptor releases the lock
    }
}

bool file_lock::acquire(const std::string& path, int& err)
{
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        err = errno;
        return false;
    }
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            err = errno;
            ::close(fd);
            return false;
        }
    }
    if (fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = fd;
    return true;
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

read_result read_whole_file(const std::string& path, std::size_t max_size, std::vector<std::uint8_t>& out, int& err)
{
    using avs::read_status;
    const avs::read_outcome read = avs::read_whole_file(path, max_size, out);
    err = read.error;
    switch (read.status) {
    case read_status::ok: return read_result::ok;
    case read_status::cannot_open: return read.error == ENOENT ? read_result::missing : read_result::failed;
    case read_status::cannot_read: return read_result::failed;
    case read_status::too_large: return read_result::too_large;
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
