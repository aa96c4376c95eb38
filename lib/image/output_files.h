// Output files that appear whole or not at all, such as pictures.
//
// Each file is first written beside its final name under a name of its own
// (.NAME.partPID.XXXXXX, which no other writer shares), flushed to disk, and
// renamed into place only when every file of the set is complete.
// A failure, or a set that is never committed, removes the temporaries and
// leaves whatever was stored under the final names as it was.
#pragma once

#include "durable_file/durable_file.h"

#include <cstdint>
#include <string>
#include <vector>

namespace avs {

class staged_output_files {
public:
    staged_output_files() = default;
    staged_output_files(const staged_output_files&) = delete;
    staged_output_files& operator=(const staged_output_files&) = delete;

    // Writes bytes to the temporary of path; throws input_error naming path.
    void stage(const std::string& path, const std::vector<std::uint8_t>& bytes);
    // Renames every staged file into place; throws input_error on failure.
    void commit();

private:
    std::vector<staged_file> files_;
};

// One file, whole or not at all.
void write_file_whole(const std::string& path, const std::vector<std::uint8_t>& bytes);

} // namespace avs
