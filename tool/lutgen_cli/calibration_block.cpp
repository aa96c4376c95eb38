/*
 * Loads a calibration from disk into memory of fixed size and hands back either the filled block
 * or a message with the path and the system's reason. The open file is asked for its type before
 * any byte is read; one read then fills the block and one further byte decides whether the file
 * fits.
 */
#include "calibration_block.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace lutgen_cli {
namespace {

struct file_closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

calibration_error read_failure(const std::string& path, int error)
{
    return {"cannot read calibration file '" + path + "': " + std::strerror(error)};
}

}  // namespace

std::variant<std::unique_ptr<calibration_block>, calibration_error> read_calibration_block(const std::string& path)
{
    std::unique_ptr<std::FILE, file_closer> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        return read_failure(path, errno);
    }
    struct stat status {};
    if (fstat(fileno(file.get()), &status) != 0) {
        return read_failure(path, errno);
    }
    // On Linux a directory opens for reading and fails only when it is read, so it is refused
    // first; no call has failed here, hence the fixed EISDIR.
    if (S_ISDIR(status.st_mode)) {
        return read_failure(path, EISDIR);
    }
    auto block = std::make_unique<calibration_block>();
    block->fill(0);
    // A short file, even an empty one, is no error: the rest of the block stays zero.
    const std::size_t got = std::fread(block->data(), 1, block->size(), file.get());
    if (std::ferror(file.get())) {
        return read_failure(path, errno);
    }
    // One byte more than the block tells a file that does not fit, also for
    // files whose size stat cannot tell (pipes).
    if (got == block->size() && std::fgetc(file.get()) != EOF) {
        const std::string size = S_ISREG(status.st_mode) ? std::to_string(status.st_size) + " bytes" : "larger";
        return calibration_error{"calibration file '" + path + "' is " + size + ", more than the " +
                                 std::to_string(CALIBRATION_BLOCK_SIZE) + "-byte calibration block"};
    }
    return block;
}

}  // namespace lutgen_cli
