/*
 * Writing goes through staged_file: write creates a temporary, fill gives it bytes, owner and
 * permissions and flushes it, and commit renames it. The flag pending_ says that a temporary still
 * has to be removed; a rename, a failure or a move clears it. replace_existing_file wraps this
 * sequence for a file that must already exist. Reading goes through regular_file, whose
 * constructor settles whether the path may be read at all; read_bounded and read_file_start build
 * on its read_up_to. errno is saved before clean-up calls that could change it.
 */
#include "durable_file/durable_file.h"

#include <algorithm>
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
            // A signal arrived before any byte was written, so the same range is tried again.
            if (errno == EINTR)
                continue;
            return false;
        }
        // A short write is not an error: the rest is written from where it stopped, and a full
        // disk then shows as a failure of the next call.
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// "a/b/c" gives "a/b", "/c" gives "/" and "c" gives ".", so the result can always be opened as a
// directory.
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
    // No failure is reported from here: by this time the rename has taken effect, and the caller
    // could not undo it.
    if (descriptor < 0)
        return;
    ::fsync(descriptor);
    ::close(descriptor);
}

// The file a path finally names, so that replacing it keeps a symbolic link in place.
bool resolved_target(const std::string& path, std::string& target, std::string& failure)
{
    char resolved[PATH_MAX];
    // realpath follows links in the whole path and needs the file to exist, so a missing file or a
    // dangling link fails here.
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
    // Replacing by rename needs write permission on the directory only, so the file's own
    // permission has to be asked for. AT_EACCESS asks with the effective user and group, the ones
    // an actual open would use.
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
        failure = describe("cannot open " + target + " for writing", errno);
        return false;
    }
    // Drops the file type and keeps the permission, set-id and sticky bits: a mode of 0100644
    // gives 0644.
    permissions = status.st_mode & 07777;
    return true;
}

// Six characters for a temporary's name that nobody can guess beforehand.
std::string random_characters()
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::random_device source;
    std::string characters(6, '\0');
    // The array's size includes the terminating null character; subtracting one leaves 62
    // characters, indexes 0 to 61.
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
    // With no file at the final name there is no owner to keep. lstat is used because a rename
    // replaces a link itself, so the owner of the file it points to does not matter.
    if (::lstat(replaced.c_str(), &old_file) != 0 || !S_ISREG(old_file.st_mode) || ::fstat(descriptor, &new_file) != 0)
        return;
    if (old_file.st_uid == new_file.st_uid && old_file.st_gid == new_file.st_gid)
        return;
    // If the full change is refused, the group alone is tried; an owner of -1 leaves the owner as
    // it is. A second refusal is ignored, since ownership is kept only where possible.
    if (::fchown(descriptor, old_file.st_uid, old_file.st_gid) != 0)
        (void)::fchown(descriptor, static_cast<uid_t>(-1), old_file.st_gid);
}

template <class Bytes>
read_outcome read_bounded(const std::string& path, std::size_t max_size, Bytes& content, final_link link)
{
    // Cleared before anything can fail, so every failing return leaves content empty, not with a
    // previous file's bytes.
    content.clear();
    regular_file file(path, link);
    read_outcome outcome = file.outcome();
    if (!file.is_open()) {
        return outcome;
    }
    // Refuses by the reported size before memory is reserved. The loop below checks again, because
    // the file can grow after this.
    if (file.size() > max_size) {
        outcome.status = read_status::too_large;
        return outcome;
    }
    // Room for what fstat told and one byte more, which tells a file that grew.
    content.resize(static_cast<std::size_t>(file.size()) + 1);
    std::size_t size = 0;
    for (;;) {
        const std::optional<std::size_t> got = file.read_up_to(content.data() + size, content.size() - size);
        if (!got) {
            outcome.status = read_status::cannot_read;
            outcome.error = errno;
            content.clear();
            return outcome;
        }
        size += *got;
        // read_up_to comes back short only at the end of the file, so a buffer that is not full
        // means everything has been read.
        if (size < content.size()) {
            break; // the end of the file
        }
        if (size > max_size) {
            outcome.status = read_status::too_large;
            content.clear();
            return outcome;
        }
        // With a bound of 10 and a reported size of 4, the buffer goes from 5 to 10 to 11 bytes
        // while the file keeps growing; filling the eleventh proves it too large. The cap at
        // max_size + 1 keeps memory within the bound plus that one byte.
        content.resize(std::min(content.size() * 2, max_size + 1));
    }
    // Cuts off the spare room. content.size() is now the count actually read, whereas outcome.size
    // still holds what fstat reported at opening.
    content.resize(size);
    return outcome;
}

// The temporary's bytes, owner and permissions, flushed to disk.
std::optional<write_failure> fill(int descriptor, const std::string& temporary, const std::string& replaced,
                                  const void* bytes, std::size_t size, std::optional<mode_t> permissions)
{
    if (!write_all(descriptor, static_cast<const unsigned char*>(bytes), size))
        return write_failure{write_step::write, temporary, errno};
    // The owner first: changing it may clear set-user and set-group bits.
    keep_owner(descriptor, replaced);
    // Set explicitly on the descriptor, so the umask does not take bits away. Without permissions
    // given, the mode from the file's creation stays.
    if (permissions && ::fchmod(descriptor, *permissions) != 0)
        return write_failure{write_step::permissions, temporary, errno};
    // Flushed last so that the bytes are on disk before commit can rename the file; otherwise a
    // crash could leave the final name with incomplete content.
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
    // Exactly one object may own the temporary; otherwise the destructor of the moved-from one
    // could remove a file the other still has to commit.
    other.pending_ = false;
}

staged_file::~staged_file()
{
    // Covers a file that was written but never committed, also when an exception or early return
    // skips the commit.
    if (pending_)
        ::unlink(temporary_.c_str());
}

// On success the caller owns the descriptor and has to close it, while the object takes charge of
// removing the file.
std::optional<write_failure> staged_file::create(int& descriptor)
{
    const std::size_t slash = final_name_.rfind('/');
    const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
    // The temporary shares the final name's directory because rename cannot cross file systems.
    // "out/a.txt" with the tag "gen" becomes "out/.a.txt.gen." plus six characters.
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
        // Only a name already taken is worth another try; a missing directory or a refused
        // permission would fail the same way each time.
        if (errno != EEXIST)
            break;
    }
    return write_failure{write_step::create, temporary_, errno};
}

// Call it once per object, as only one temporary is tracked, and then commit.
std::optional<write_failure> staged_file::write(const void* bytes, std::size_t size,
                                                std::optional<mode_t> permissions)
{
    int descriptor = -1;
    if (auto failure = create(descriptor))
        return failure;
    std::optional<write_failure> failure = fill(descriptor, temporary_, final_name_, bytes, size, permissions);
    // Closing can still report a write error on some file systems, so its result counts, but it
    // does not hide an earlier failure.
    if (::close(descriptor) != 0 && !failure)
        failure = write_failure{write_step::close, temporary_, errno};
    if (failure) {
        ::unlink(temporary_.c_str());
        // The temporary is gone, so a commit after a failed write returns a rename failure with
        // ENOENT and leaves the final name untouched.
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
    // Comes after the rename because the flush is meant for the changed directory entry. Its
    // outcome does not alter the success returned.
    flush_directory(directory_of(final_name_));
    return std::nullopt;
}

std::optional<std::string> output_directory_problem(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    // The slash is kept, so "/x" gives "/" and "out/x" gives "out/" without a special case for the
    // root.
    const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    struct stat status {};
    if (::stat(directory.c_str(), &status) != 0) {
        return "output directory " + directory +
               (errno == ENOENT ? " does not exist" : ": " + std::string(std::strerror(errno)));
    }
    if (!S_ISDIR(status.st_mode)) {
        return "output directory " + directory + " is " + file_kind(status.st_mode) + ", not a directory";
    }
    // Creating a file in a directory takes both write and search permission on it.
    if (::access(directory.c_str(), W_OK | X_OK) != 0) {
        return "output directory " + directory + " may not be written: " + std::strerror(errno);
    }
    return std::nullopt;
}

bool replace_existing_file(const std::string& path, std::string_view content, std::string& failure)
{
    std::string target;
    mode_t permissions = 0;
    // The order matters: the permissions are those of the resolved file, and failure is already
    // filled in when either check returns false.
    if (!resolved_target(path, target, failure) || !writable_permissions(target, permissions, failure))
        return false;

    // Staged beside the resolved target, so the rename hits the real file and a link given as path
    // stays a link.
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
        // write never reports the rename step, so what reaches the default is a failed close.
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

std::string file_kind(mode_t mode)
{
    // The mask strips permission bits, so a full st_mode and bare type bits give the same answer.
    switch (mode & S_IFMT) {
    case S_IFREG: return "a regular file";
    case S_IFDIR: return "a directory";
    case S_IFIFO: return "a FIFO";
    case S_IFCHR: return "a character device";
    case S_IFBLK: return "a block device";
    case S_IFSOCK: return "a socket";
    case S_IFLNK: return "a symbolic link";
    default: return "a special file";
    }
}

regular_file::regular_file(const std::string& path, final_link link)
{
    // Without O_NONBLOCK, opening a FIFO waits for a writer; for a regular
    // file the flag changes nothing.
    const int no_link = link == final_link::refused ? O_NOFOLLOW : 0;
    // O_NOFOLLOW concerns the last part of the path only; links in the directories before it are
    // still followed.
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | no_link);
    if (descriptor < 0) {
        // Saved before the lookup below can overwrite errno. The status needs no assignment, as
        // outcome_ starts as cannot_open.
        outcome_.error = errno;
        // Some kinds cannot even be opened (a socket, a refused link): still
        // say what it is.
        struct stat status {};
        // A refused link has to be looked at with lstat to be reported as a link; otherwise stat
        // describes what the link leads to.
        const int looked = link == final_link::refused ? ::lstat(path.c_str(), &status) : ::stat(path.c_str(), &status);
        // A regular file that could not be opened, for example for lack of permission, keeps
        // cannot_open and a type of 0; start_read::not_regular depends on that.
        if (looked == 0 && !S_ISREG(status.st_mode)) {
            outcome_.status = read_status::not_regular;
            outcome_.type = status.st_mode & S_IFMT;
        }
        return;
    }
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) {
        outcome_.error = errno;
        ::close(descriptor);
        return;
    }
    outcome_.type = status.st_mode & S_IFMT;
    if (!S_ISREG(status.st_mode)) {
        outcome_.status = read_status::not_regular;
        ::close(descriptor);
        return;
    }
    outcome_.status = read_status::ok;
    outcome_.size = static_cast<std::uint64_t>(status.st_size);
    // Stored only for a regular file, so is_open() being true implies an ok status and a known
    // size.
    descriptor_ = descriptor;
}

regular_file::~regular_file()
{
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
}

// The caller has to close the descriptor from now on. is_open() turns false, while outcome() still
// tells how the opening went.
int regular_file::release()
{
    const int descriptor = descriptor_;
    descriptor_ = -1;
    return descriptor;
}

// Needs an open file. A count below size always means the end was reached, which both readers
// below rely on.
std::optional<std::size_t> regular_file::read_up_to(void* into, std::size_t size)
{
    auto* bytes = static_cast<unsigned char*>(into);
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(descriptor_, bytes + got, size - got);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::nullopt;
        }
        if (n == 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    return got;
}

start_read read_file_start(const std::string& path, void* destination, std::size_t size)
{
    start_read result;
    regular_file file(path);
    result.type = file.outcome().type;
    if (!file.is_open()) {
        result.error = file.outcome().error;
        return result;
    }
    result.opened = true;
    result.file_size = file.outcome().size;
    const std::optional<std::size_t> got = file.read_up_to(destination, size);
    result.got = got.value_or(0);
    unsigned char beyond = 0;
    // Probes for one more byte only when the buffer was filled; a shorter read has already met the
    // end. With a size of 4, a 4-byte file gives longer false and a 5-byte file gives true.
    const std::optional<std::size_t> extra = got && *got == size ? file.read_up_to(&beyond, 1) : std::size_t{0};
    // Either read can fail. If only the probe did, got still counts the bytes placed in the buffer
    // and longer stays false, so read_failed must be checked before trusting longer.
    if (!got || !extra) {
        result.read_failed = true;
        result.error = errno;
    }
    result.longer = extra.value_or(0) > 0;
    return result;
}

// Both overloads share one template, which needs only clear, resize, data and size of its
// container.
read_outcome read_whole_file(const std::string& path, std::size_t max_size, std::string& content, final_link link)
{
    return read_bounded(path, max_size, content, link);
}

read_outcome read_whole_file(const std::string& path, std::size_t max_size, std::vector<std::uint8_t>& content,
                             final_link link)
{
    return read_bounded(path, max_size, content, link);
}

} // namespace avs
