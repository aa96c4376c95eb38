#include "durable_file/durable_file.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace avs {

namespace {

std::string describe(const std::string& what, int error)
{
    return what + ": " + std::strerror(error);
}

// Writes all bytes, resuming after interruptions and short writes.
bool write_all(int descriptor, const unsigned char* bytes, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(descriptor, bytes, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

std::string directory_of(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Best effort: makes the rename itself survive a power loss. The new bytes are
// already on disk; some file systems cannot flush a directory at all.
void flush_directory(const std::string& directory)
{
    const int descriptor = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return;
    ::fsync(descriptor);
    ::close(descriptor);
}

// The file a path finally names, so that replacing it keeps a symbolic link in place.
bool resolved_target(const std::string& path, std::string& target, std::string& failure)
{
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) {
        failure = describe("cannot resolve " + path, errno);
        return false;
    }
    target = resolved;
    return true;
}

// The replaced file's permissions, after checking that it may be written at all:
// a file made read-only is not to be replaced behind its owner's back.
bool writable_permissions(const std::string& target, mode_t& permissions, std::string& failure)
{
    struct stat status {};
    if (::stat(target.c_str(), &status) != 0) {
        failure = describe("cannot inspect " + target, errno);
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        failure = target + " is not a regular file";
        return false;
    }
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
        failure = describe("cannot open " + target + " for writing", errno);
        return false;
    }
    permissions = status.st_mode & 07777;
    return true;
}

// Six characters for a temporary's name that nobody can guess beforehand.
std::string random_characters()
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::random_device source;
    std::string characters(6, '\0');
    for (char& c : characters)
        c = alphabet[source() % (sizeof alphabet - 1)];
    return characters;
}

// The replaced file's owner and group for the new one, where the process may
// set them: a run by the superuser leaves an operator's file the operator's,
// and a member of the file's group keeps at least the group.
void keep_owner(int descriptor, const std::string& replaced)
{
    struct stat old_file {};
    struct stat new_file {};
    if (::lstat(replaced.c_str(), &old_file) != 0 || !S_ISREG(old_file.st_mode) || ::fstat(descriptor, &new_file) != 0)
        return;
    if (old_file.st_uid == new_file.st_uid && old_file.st_gid == new_file.st_gid)
        return;
    if (::fchown(descriptor, old_file.st_uid, old_file.st_gid) != 0)
        (void)::fchown(descriptor, static_cast<uid_t>(-1), old_file.st_gid);
}

template <class Bytes>
read_outcome read_bounded(const std::string& path, std::size_t max_size, Bytes& content)
{
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return {read_status::cannot_open, errno};
    content.clear();
    char chunk[8192];
    for (;;) {
        const ssize_t got = ::read(descriptor, chunk, sizeof chunk);
        if (got == 0)
            break;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            ::close(descriptor);
            return {read_status::cannot_read, error};
        }
        if (content.size() + static_cast<std::size_t>(got) > max_size) {
            ::close(descriptor);
            return {read_status::too_large, 0};
        }
        content.insert(content.end(), chunk, chunk + got);
    }
    ::close(descriptor);
    return {read_status::ok, 0};
}

// Reads until size bytes are in or the file ends; false with errno set on a
// failed read.
bool read_up_to(int descriptor, unsigned char* into, std::size_t size, std::size_t& got)
{
    got = 0;
    while (got < size) {
        const ssize_t n = ::read(descriptor, into + got, size - got);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

// The temporary's bytes, owner and permissions, flushed to disk.
std::optional<write_failure> fill(int descriptor, const std::string& temporary, const std::string& replaced,
                                  const void* bytes, std::size_t size, std::optional<mode_t> permissions)
{
    if (!write_all(descriptor, static_cast<const unsigned char*>(bytes), size))
        return write_failure{write_step::write, temporary, errno};
    // The owner first: changing it may clear set-user and set-group bits.
    keep_owner(descriptor, replaced);
    if (permissions && ::fchmod(descriptor, *permissions) != 0)
        return write_failure{write_step::permissions, temporary, errno};
    if (::fsync(descriptor) != 0)
        return write_failure{write_step::flush, temporary, errno};
    return std::nullopt;
}

} // namespace

staged_file::staged_file(std::string final_name, temporary_name naming)
    : final_name_(std::move(final_name)), naming_(std::move(naming))
{
}

staged_file::staged_file(staged_file&& other) noexcept
    : final_name_(std::move(other.final_name_)), naming_(std::move(other.naming_)),
      temporary_(std::move(other.temporary_)), pending_(other.pending_)
{
    other.pending_ = false;
}

staged_file::~staged_file()
{
    if (pending_)
        ::unlink(temporary_.c_str());
}

std::optional<write_failure> staged_file::create(int& descriptor)
{
    const std::size_t slash = final_name_.rfind('/');
    const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
    std::string stem = final_name_.substr(0, base) + "." + final_name_.substr(base) + ".";
    if (!naming_.tag().empty())
        stem += naming_.tag() + ".";
    // As mkstemp does, but with the umask's permissions for a new file and
    // never through a link: another name whenever one exists.
    constexpr int kAttempts = 100;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        temporary_ = stem + random_characters();
        descriptor = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (descriptor >= 0) {
            pending_ = true;
            return std::nullopt;
        }
        if (errno != EEXIST)
            break;
    }
    return write_failure{write_step::create, temporary_, errno};
}

std::optional<write_failure> staged_file::write(const void* bytes, std::size_t size,
                                                std::optional<mode_t> permissions)
{
    int descriptor = -1;
    if (auto failure = create(descriptor))
        return failure;
    std::optional<write_failure> failure = fill(descriptor, temporary_, final_name_, bytes, size, permissions);
    if (::close(descriptor) != 0 && !failure)
        failure = write_failure{write_step::close, temporary_, errno};
    if (failure) {
        ::unlink(temporary_.c_str());
        pending_ = false;
    }
    return failure;
}

std::optional<write_failure> staged_file::commit()
{
    if (!pending_)
        return write_failure{write_step::rename, final_name_, ENOENT};
    if (::rename(temporary_.c_str(), final_name_.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary_.c_str());
        pending_ = false;
        return write_failure{write_step::rename, final_name_, error};
    }
    pending_ = false;
    flush_directory(directory_of(final_name_));
    return std::nullopt;
}

bool replace_existing_file(const std::string& path, std::string_view content, std::string& failure)
{
    std::string target;
    mode_t permissions = 0;
    if (!resolved_target(path, target, failure) || !writable_permissions(target, permissions, failure))
        return false;

    staged_file file(target, temporary_name::unique());
    if (const auto failed = file.write(content.data(), content.size(), permissions)) {
        switch (failed->step) {
        case write_step::create:
            failure = describe("cannot create a temporary file in " + directory_of(target), failed->error);
            break;
        case write_step::write: failure = describe("cannot write " + failed->file, failed->error); break;
        case write_step::permissions:
            failure = describe("cannot set the permissions of " + failed->file, failed->error);
            break;
        case write_step::flush: failure = describe("cannot flush " + failed->file + " to disk", failed->error); break;
        default: failure = describe("cannot close " + failed->file, failed->error); break;
        }
        return false;
    }
    const std::string temporary = file.temporary();
    if (const auto failed = file.commit()) {
        failure = describe("cannot rename " + temporary + " to " + target, failed->error);
        return false;
    }
    return true;
}

start_read read_file_start(const std::string& path, void* destination, std::size_t size)
{
    start_read result;
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        result.error = errno;
        return result;
    }
    result.opened = true;
    struct stat status {};
    if (::fstat(descriptor, &status) == 0) {
        result.regular = S_ISREG(status.st_mode);
        result.file_size = static_cast<std::uint64_t>(status.st_size);
    }
    unsigned char beyond = 0;
    std::size_t extra = 0;
    if (!read_up_to(descriptor, static_cast<unsigned char*>(destination), size, result.got) ||
        (result.got == size && !read_up_to(descriptor, &beyond, 1, extra))) {
        result.read_failed = true;
        result.error = errno;
    }
    result.longer = extra > 0;
    ::close(descriptor);
    return result;
}

read_outcome read_whole_file(const std::string& path, std::size_t max_size, std::string& content)
{
    return read_bounded(path, max_size, content);
}

read_outcome read_whole_file(const std::string& path, std::size_t max_size, std::vector<std::uint8_t>& content)
{
    return read_bounded(path, max_size, content);
}

} // namespace avs
