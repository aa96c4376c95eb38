// Supplied blend masks: one 16-bit weight per image pixel, row by row.
//
// A mask file is either W x H little-endian unsigned 16-bit values in row
// order, nothing else, or a greyscale PNG of W x H pixels with 8 or 16 bits
// per pixel (8-bit values are taken as they are, 0 to 255: the generator
// normalises weights by the mask's largest value).
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace lutgen_cli {

struct mask_file_error {
    std::string message;
};

std::variant<std::vector<uint16_t>, mask_file_error> load_mask_file(const std::string& path, int32_t width,
                                                                    int32_t height);

}  // namespace lutgen_cli
