/*
 * Reads whole files under a size limit and replaces existing files by way of a temporary one.
 * replaceFileDurably resolves the path, checks the target, fills a temporary file beside it,
 * renames that over the target and finally flushes the directory. The order carries the guarantee:
 * the new bytes must be on disk before the rename makes them visible. Helpers return false and put
 * the cause in failure, which passes unchanged to the caller.
 */
#include "durable_file.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::string describe(const std::string& what, int error)
{
    return what + ": " + std::strerror(error);
}

// Writes all bytes, resuming after interruptions and short writes.
bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        // write may take fewer bytes than offered: if 4 of 10 are taken, the next round offers the
        // remaining 6.
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            // An interrupted call has written nothing, so the same bytes are offered again. Any
            // other error leaves errno for the caller to describe.
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// The file a path finally names, so that replacing it keeps a symbolic link in place.
bool resolvedTarget(const std::string& path, std::string& target, std::string& failure)
{
    char resolved[PATH_MAX];
    // realpath fails for a missing file, so only existing files can be replaced. Its result is
    // absolute, which replaceFileDurably relies on when it splits the target at the last slash.
    if (::realpath(path.c_str(), resolved) == nullptr) {
        failure = describe("cannot resolve " + path, errno);
        return false;
    }
    target = resolved;
    return true;
}

// The replaced file's permissions, after checking that it may be written at all:
// a record made read-only is not to be replaced behind the operator's back.
bool writablePermissions(const std::string& target, mode_t& permissions, std::string& failure)
{
    struct stat status {};
    if (::stat(target.c_str(), &status) != 0) {
        failure = describe("cannot inspect " + target, errno);
        return false;
    }
    // Checked before the open below, because opening a FIFO for writing can block until a reader
    // appears.
    if (!S_ISREG(status.st_mode)) {
        failure = target + " is not a regular file";
        return false;
    }
    // A rename needs write permission only on the directory, so the file's own protection has to
    // be asked for separately. Without O_TRUNC the probe leaves the content untouched.
    const int probe = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
    if (probe < 0) {
        failure = describe("cannot open " + target + " for writing", errno);
        return false;
    }
    ::close(probe);
    // The mask drops the file type and keeps the permission, set-user-ID, set-group-ID and sticky
    // bits, the part fchmod takes.
    permissions = status.st_mode & 07777;
    return true;
}

// Best effort: makes the rename itself survive a power loss. The new bytes are
// already on disk; some file systems cannot flush a directory at all.
void flushDirectory(const std::string& directory)
{
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

// Fills, flushes and closes the temporary file; closes it on every path.
bool fillTemporary(int fd, const std::string& temporary, std::string_view content, mode_t permissions,
                   std::string& failure)
{
    // The chain stops at its first failure. fchmod is needed because mkostemp creates the file
    // readable and writable by its owner only.
    bool filled = false;
    if (!writeAll(fd, content))
        failure = describe("cannot write " + temporary, errno);
    else if (::fchmod(fd, permissions) != 0)
        failure = describe("cannot set the permissions of " + temporary, errno);
    else if (::fsync(fd) != 0)
        failure = describe("cannot flush " + temporary + " to disk", errno);
    else
        filled = true;
    // close may report a write error that was held back. It stands first in the condition so that
    // it runs in every case, and testing filled keeps an earlier cause from being overwritten.
    if (::close(fd) != 0 && filled) {
        failure = describe("cannot close " + temporary, errno);
        filled = false;
    }
    return filled;
}

} // namespace

bool readWholeFile(const std::string& path, std::size_t max_size, std::string& content, std::string& failure)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        failure = describe("cannot open " + path + " for reading", errno);
        return false;
    }
    // Cleared only once the file is open, so a failed open leaves the caller's string as it was; a
    // later failure can leave part of the file in it.
    content.clear();
    char buffer[8192];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got == 0)
            break;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            failure = describe("cannot read " + path, errno);
            ::close(fd);
            return false;
        }
        content.append(buffer, static_cast<std::size_t>(got));
        // Tested after each block, so content exceeds the limit by at most one buffer before the
        // file is refused. A file of exactly max_size bytes passes.
        if (content.size() > max_size) {
            failure = path + " is larger than " + std::to_string(max_size) + " bytes";
            ::close(fd);
            return false;
        }
    }
    ::close(fd);
    return true;
}

bool replaceFileDurably(const std::string& path, std::string_view content, std::string& failure)
{
    std::string target;
    mode_t permissions = 0;
    if (!resolvedTarget(path, target, failure) || !writablePermissions(target, permissions, failure))
        return false;

    // For "/data/a.json" the directory is "/data" and the template "/data/.a.json.XXXXXX". For
    // "/a.json" the slash is at 0 and the part before it empty, hence the explicit "/". Staying in
    // the same directory keeps the rename within one file system.
    const std::size_t slash = target.rfind('/');
    const std::string directory = slash == 0 ? "/" : target.substr(0, slash);
    std::string temporary = target.substr(0, slash + 1) + "." + target.substr(slash + 1) + ".XXXXXX";
    // mkostemp overwrites the X's in place, so it needs a writable, null-terminated copy.
    std::vector<char> name(temporary.begin(), temporary.end());
    name.push_back('\0');
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        failure = describe("cannot create a temporary file in " + directory, errno);
        return false;
    }
    // Takes over the name actually created, which the rename and both clean-ups must use.
    temporary = name.data();

    if (!fillTemporary(fd, temporary, content, permissions, failure)) {
        ::unlink(temporary.c_str());
        return false;
    }
    // The rename swaps the file in one step: whoever opens the path gets either the old file or
    // the complete new one.
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        failure = describe("cannot rename " + temporary + " to " + target, errno);
        ::unlink(temporary.c_str());
        return false;
    }
    flushDirectory(directory);
    return true;
}
