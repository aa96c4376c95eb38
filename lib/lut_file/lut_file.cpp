/*
 * Names, reads, counts and stages the LUT files of a rig. Reading a set first settles how many
 * cameras there are and then loads each file through the size checks of read_lut_bytes; writing
 * stages each camera's file and renames them on commit.
 */
#include "lut_file/lut_file.h"

#include "input_error/input_error.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace avs {

std::string lut_file_name(const std::string& prefix, int camera)
{
    return prefix + "avsp_mesh_out_" + std::to_string(camera) + ".bin";
}

std::vector<std::uint8_t> read_lut_bytes(const std::string& path)
{
    regular_file file(path);
    switch (file.outcome().status) {
    case read_status::cannot_open:
        throw input_error("cannot read LUT file " + path + ": " + std::strerror(file.outcome().error));
    case read_status::not_regular:
        throw input_error("LUT file " + path + " is " + file_kind(file.outcome().type) + ", not a regular file");
    default: break;
    }
    // Checked before the buffer is allocated, so a file of the wrong size costs no read.
    if (file.size() != lut_byte_count) {
        throw input_error("LUT file " + path + " holds " + std::to_string(file.size()) + " bytes, a LUT holds " +
                          std::to_string(lut_byte_count));
    }
    std::vector<std::uint8_t> bytes(lut_byte_count);
    const std::optional<std::size_t> got = file.read_up_to(bytes.data(), bytes.size());
    if (!got) {
        throw input_error("cannot read LUT file " + path + ": " + std::strerror(errno));
    }
    unsigned char beyond = 0;
    // Tries for one byte past the end to notice a file that grew. A failed try counts as 1 through
    // value_or and is refused too.
    if (*got != lut_byte_count || file.read_up_to(&beyond, 1).value_or(1) != 0) {
        throw input_error("LUT file " + path + " changed while it was read");
    }
    return bytes;
}

camera_lut read_lut_file(const std::string& path)
{
    return camera_lut::from_bytes(read_lut_bytes(path));
}

int lut_set_size(const std::string& prefix)
{
    constexpr int max_cameras = 8;
    const auto missing = [&](int camera) {
        struct stat status {};
        // Only ENOENT means missing. A file that cannot be examined for another reason counts as
        // present, and reading it then reports the trouble.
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
        // With files 0, 1 and 3, count is 2 and camera 3 is found here, so the message names 2 as
        // missing. The search starts past count, already known to be absent.
        if (!missing(later)) {
            throw input_error("LUT file " + lut_file_name(prefix, count) + " is missing, but " +
                              lut_file_name(prefix, later) + " exists");
        }
    }
    return count;
}

std::vector<camera_lut> read_lut_set(const std::string& prefix)
{
    const int count = lut_set_size(prefix);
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
        // Keeps commit from renaming a file that was not written in full.
        staged_.pop_back();
    }
    return failure;
}

std::optional<write_failure> staged_lut_files::commit()
{
    // Stops at the first failed rename and returns it.
    for (staged_file& file : staged_) {
        if (auto failure = file.commit()) {
            return failure;
        }
    }
    return std::nullopt;
}

} // namespace avs
