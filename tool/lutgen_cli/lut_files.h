// LUT files: PREFIX followed by "avsp_mesh_out_N.bin", one camera's LUT byte
// for byte. Each file is first written in full to a temporary file beside
// its final name and flushed to disk; only when every camera's temporary is
// complete are they renamed into place. A failed write leaves every earlier
// LUT file as it was.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace lutgen_cli {

std::string lut_file_name(const std::string& prefix, unsigned camera);

class staged_lut_files {
public:
    explicit staged_lut_files(std::string prefix) : prefix_(std::move(prefix)) {}
    // Removes the temporaries that were not committed.
    ~staged_lut_files();
    staged_lut_files(const staged_lut_files&) = delete;
    staged_lut_files& operator=(const staged_lut_files&) = delete;

    // Writes the camera's temporary file; a message when that fails.
    std::optional<std::string> stage(unsigned camera, const unsigned char* bytes, std::size_t size);
    // Renames every staged file into place; a message when a rename fails.
    std::optional<std::string> commit();

private:
    struct staged {
        std::string temporary;
        std::string final_name;
    };
    std::string prefix_;
    std::vector<staged> staged_;
};

}  // namespace lutgen_cli
