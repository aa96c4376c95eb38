/*
 * Writes files so that their final names receive complete contents or stay as they were. stage
 * writes and syncs a temporary file beside the destination, commit renames the temporaries in
 * staging order, and the destructor deletes those not renamed. Staging all outputs before one
 * commit brings write errors out before any destination changes; the renames happen one by one, so
 * those done before a failing one remain.
 */
#include "output_files.h"

#include "preview_error.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace avs_preview {
namespace {

std::string system_reason() { return std::strerror(errno); }

void write_all(int descriptor, const std::vector<std::uint8_t>& bytes, const std::string& path)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        // write may accept fewer bytes than it was offered, so the loop goes on from where it
        // stopped; a call interrupted by a signal is repeated.
        const ssize_t written = ::write(descriptor, bytes.data() + done, bytes.size() - done);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw preview_error("cannot write " + path + ": " + system_reason());
        }
        done += static_cast<std::size_t>(written);
    }
}

} // namespace

staged_output_files::~staged_output_files()
{
    for (const staged& file : files_) {
        std::remove(file.temporary.c_str());
    }
}

void staged_output_files::stage(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    // Staying in the destination's directory keeps both names on one file system, which rename
    // needs. The process id keeps concurrent runs from sharing a temporary.
    const std::string temporary = path + ".part" + std::to_string(::getpid());
    const int descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (descriptor < 0) {
        throw preview_error("cannot create " + path + ": " + system_reason());
    }
    // Recorded as soon as the file exists, so the destructor removes it even if the writing below
    // throws.
    files_.push_back({temporary, path});
    try {
        write_all(descriptor, bytes, path);
        if (::fsync(descriptor) != 0) {
            throw preview_error("cannot write " + path + ": " + system_reason());
        }
    } catch (...) {
        ::close(descriptor);
        throw;
    }
    // close can report a delayed write error. It stands outside the try block so that its failure
    // does not close the descriptor a second time.
    if (::close(descriptor) != 0) {
        throw preview_error("cannot write " + path + ": " + system_reason());
    }
}

void staged_output_files::commit()
{
    while (!files_.empty()) {
        const staged& file = files_.front();
        if (std::rename(file.temporary.c_str(), file.final_name.c_str()) != 0) {
            throw preview_error("cannot write " + file.final_name + ": " + system_reason());
        }
        // Dropped only after its rename succeeded: an entry whose rename failed stays in the list,
        // and the destructor deletes its temporary.
        files_.erase(files_.begin());
    }
}

void write_file_whole(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    staged_output_files files;
    files.stage(path, bytes);
    files.commit();
}

} // namespace avs_preview
