// LUT files: PREFIX followed by "avsp_mesh_out_N.bin" for camera N, one
// camera's LUT byte for byte, with no header. The prefix is used as given, so
// a directory comes with its trailing "/".
#pragma once

#include "durable_file/durable_file.h"
#include "lut_file/camera_lut.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace avs {

// The file of camera under prefix: prefix + "avsp_mesh_out_<camera>.bin".
std::string lut_file_name(const std::string& prefix, int camera);

// The bytes of one LUT file. Throws input_error unless it is a regular file of
// exactly 4194304 bytes (judged from its size, before it is read).
std::vector<std::uint8_t> read_lut_bytes(const std::string& path);

// Reads and decodes one LUT file, as read_lut_bytes.
camera_lut read_lut_file(const std::string& path);

// How many LUT files there are under prefix: cameras 0, 1, ... up to the first
// missing one (at most 8). Throws input_error when there is none, or a gap.
int lut_set_size(const std::string& prefix);

// The LUT files of cameras 0, 1, ... under prefix, as lut_set_size counts
// them. Throws input_error when there is none or one is unusable.
std::vector<camera_lut> read_lut_set(const std::string& prefix);

// The LUT files of a set of cameras, each first written in full beside its
// final name and flushed to disk; only when every camera's file is complete
// are they renamed into place. Files staged and never committed are removed.
class staged_lut_files {
public:
    staged_lut_files(std::string prefix, temporary_name naming)
        : prefix_(std::move(prefix)), naming_(std::move(naming))
    {
    }

    std::optional<write_failure> stage(int camera, const void* lut, std::size_t size);
    // Renames the staged files into place in the order they were staged.
    std::optional<write_failure> commit();

private:
    std::string prefix_;
    temporary_name naming_;
    std::vector<staged_file> staged_;
};

} // namespace avs
