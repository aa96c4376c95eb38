#include "lut_file/lut_file.h"

#include "input_error/input_error.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace avs {

namespace {

// Reads until the buffer is full or the file ends; false with errno set on a
// failed read.
bool read_fully(int descriptor, std::uint8_t* into, std::size_t size, std::size_t& got)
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

std::string lut_file_name(const std::string& prefix, int camera)
{
    return prefix + "avsp_mesh_out_" + std::to_string(camera) + ".bin";
}

lut_file_read read_lut_bytes(const std::string& path, std::span<std::uint8_t> destination)
{
    lut_file_read result;
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        result.error = errno;
        return result;
    }
    result.opened = true;
    struct stat status {};
    if (::fstat(descriptor, &status) == 0) {
        result.file_size = static_cast<std::uint64_t>(status.st_size);
    }
    if (!read_fully(descriptor, destination.data(), destination.size(), result.got)) {
        result.read_failed = true;
        result.error = errno;
    } else if (result.got == destination.size()) {
        std::uint8_t more = 0;
        std::size_t extra = 0;
        if (!read_fully(descriptor, &more, 1, extra)) {
            result.read_failed = true;
            result.error = errno;
        }
        result.longer = extra > 0;
    }
    ::close(descriptor);
    return result;
}

camera_lut read_lut_file(const std::string& path)
{
    std::vector<std::uint8_t> bytes(lut_byte_count);
    const lut_file_read read = read_lut_bytes(path, bytes);
    if (!read.opened) {
        throw input_error("cannot read LUT file " + path + ": " + std::strerror(read.error));
    }
    if (read.read_failed) {
        throw input_error("cannot read LUT file " + path);
    }
    if (read.longer) {
        throw input_error("LUT file " + path + " is larger than a LUT (" + std::to_string(lut_byte_count) + " bytes)");
    }
    if (read.got != lut_byte_count) {
        throw input_error("LUT file " + path + " holds " + std::to_string(read.got) + " bytes, a LUT holds " +
                          std::to_string(lut_byte_count));
    }
    return camera_lut::from_bytes(bytes);
}

std::vector<camera_lut> read_lut_set(const std::string& prefix)
{
    constexpr int max_cameras = 8;
    const auto missing = [&](int camera) {
        struct stat status {};
        return ::stat(lut_file_name(prefix, camera).c_str(), &status) != 0 && errno == ENOENT;
    };
    int count = 0;
    while (count < max_cameras && !missing(count)) {
        ++count;
    }
    if (count == 0) {
        throw input_error("no LUT file " + lut_file_name(prefix, 0));
    }
    // A gap in the numbering is a mistake, not the end of the rig.
    for (int later = count + 1; later < max_cameras; ++later) {
        if (!missing(later)) {
            throw input_error("LUT file " + lut_file_name(prefix, count) + " is missing, but " +
                              lut_file_name(prefix, later) + " exists");
        }
    }
    std::vector<camera_lut> luts;
    for (int camera = 0; camera < count; ++camera) {
        luts.push_back(read_lut_file(lut_file_name(prefix, camera)));
    }
    return luts;
}

std::optional<write_failure> staged_lut_files::stage(int camera, const void* lut, std::size_t size)
{
    staged_.emplace_back(lut_file_name(prefix_, camera), naming_);
    auto failure = staged_.back().write(lut, size);
    if (failure) {
        staged_.pop_back();
    }
    return failure;
}

std::optional<write_failure> staged_lut_files::commit()
{
    for (staged_file& file : staged_) {
        if (auto failure = file.commit()) {
            return failure;
        }
    }
    return std::nullopt;
}

} // namespace avs
