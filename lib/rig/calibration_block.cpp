#include "rig/calibration_block.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace avs {

namespace {

// Reads until size bytes are in or the file ends; false with errno set on a
// failed read.
bool read_up_to(int descriptor, char* into, std::size_t size, std::size_t& got)
{
    got = 0;
    while (got < size) {
        const ssize_t n = ::read(descriptor, into + got, size - got);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (n == 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

block_read read_calibration_block(const std::string& path, calibration_block& block)
{
    block.fill(0);
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return {block_read_status::cannot_open, errno, std::nullopt};
    }
    block_read result{block_read_status::ok, 0, std::nullopt};
    struct stat status {};
    if (::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode)) {
        result.regular_size = static_cast<std::uint64_t>(status.st_size);
    }
    std::size_t got = 0;
    char beyond = 0;
    std::size_t extra = 0;
    if (!read_up_to(descriptor, block.data(), block.size(), got) ||
        (got == block.size() && !read_up_to(descriptor, &beyond, 1, extra))) {
        result = {block_read_status::cannot_read, errno, result.regular_size};
    } else if (extra > 0) {
        result.status = block_read_status::too_large;
    }
    ::close(descriptor);
    return result;
}

} // namespace avs
