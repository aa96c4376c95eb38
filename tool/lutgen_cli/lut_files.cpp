/*
 * Puts LUT files on disk in two phases. Staging writes and flushes a temporary and remembers its
 * pair of names; committing renames the pairs in staging order and forgets each one once it is in
 * place. The destructor deletes what is still remembered, so the list must match the temporaries
 * that remain.
 */
#include "lut_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace lutgen_cli {
namespace {

std::string failure(const std::string& what, const std::string& name, int error)
{
    return "cannot " + what + " '" + name + "': " + std::strerror(error);
}

bool write_all(int descriptor, const unsigned char* bytes, std::size_t size)
{
    // write may take fewer bytes than asked: of 10 bytes with 4 taken, the loop goes on with the
    // last 6.
    while (size > 0) {
        const ssize_t written = write(descriptor, bytes, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace

std::string lut_file_name(const std::string& prefix, unsigned camera)
{
    char name[32];
    std::snprintf(name, sizeof name, "avsp_mesh_out_%u.bin", camera);
    return prefix + name;
}

staged_lut_files::~staged_lut_files()
{
    for (const auto& file : staged_) {
        unlink(file.temporary.c_str());
    }
}

std::optional<std::string> staged_lut_files::stage(unsigned camera, const unsigned char* bytes, std::size_t size)
{
    const std::string final_name = lut_file_name(prefix_, camera);
    const std::string temporary = final_name + ".part" + std::to_string(getpid());
    // A leftover of an earlier run that died with the same process id.
    unlink(temporary.c_str());
    const int descriptor = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor < 0) {
        return failure("create LUT file", temporary, errno);
    }
    // Listed before the write, so that the destructor also removes a half-written temporary.
    staged_.push_back({temporary, final_name});
    const bool written = write_all(descriptor, bytes, size) && fsync(descriptor) == 0;
    // close can overwrite errno, so the write's reason is kept first. close stands left of the ||
    // so that the descriptor is released after a failed write too.
    const int write_error = errno;
    if (close(descriptor) != 0 || !written) {
        return failure("write LUT file", temporary, written ? errno : write_error);
    }
    return std::nullopt;
}

std::optional<std::string> staged_lut_files::commit()
{
    while (!staged_.empty()) {
        const staged file = staged_.front();
        // After a failure the files already renamed stay in place; this one and those behind it
        // stay listed for the destructor.
        if (std::rename(file.temporary.c_str(), file.final_name.c_str()) != 0) {
            return failure("rename LUT file into place as", file.final_name, errno);
        }
        staged_.erase(staged_.begin());
    }
    return std::nullopt;
}

}  // namespace lutgen_cli
