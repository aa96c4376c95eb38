#include "platform_dir.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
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

bool write_all(int fd, const std::uint8_t* data, std::size_t size)
{
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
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
    std::string temp = path + ".tmp." + std::to_string(::getpid());
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        error = "cannot create " + temp + ": " + std::strerror(errno);
        return false;
    }
    bool written = write_all(fd, static_cast<const std::uint8_t*>(data), size) && ::fsync(fd) == 0;
    int write_errno = errno;
    if (::close(fd) != 0 && written) {
        written = false;
        write_errno = errno;
    }
    if (!written) {
        ::unlink(temp.c_str());
        error = "cannot write " + temp + ": " + std::strerror(write_errno);
        return false;
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        int rename_errno = errno;
        ::unlink(temp.c_str());
        error = "cannot replace " + path + ": " + std::strerror(rename_errno);
        return false;
    }
    return true;
}

read_result read_whole_file(const std::string& path, std::size_t max_size, std::vector<std::uint8_t>& out, int& err)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        err = errno;
        return errno == ENOENT ? read_result::missing : read_result::failed;
    }
    out.clear();
    std::uint8_t chunk[8192];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            err = errno;
            ::close(fd);
            return read_result::failed;
        }
        if (n == 0) {
            break;
        }
        if (out.size() + static_cast<std::size_t>(n) > max_size) {
            ::close(fd);
            return read_result::too_large;
        }
        out.insert(out.end(), chunk, chunk + n);
    }
    ::close(fd);
    return read_result::ok;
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
