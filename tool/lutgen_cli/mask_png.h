// Greyscale PNG masks. The build links libpng where the target has it; a
// build without it refuses PNG masks with a message (mask_png_unsupported.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace lutgen_cli {

// The PNG's pixels as mask values, or why the PNG cannot be one (the text
// follows the file's name in the message).
std::variant<std::vector<uint16_t>, std::string> decode_png_mask(const std::vector<unsigned char>& bytes,
                                                                 int32_t width, int32_t height);

}  // namespace lutgen_cli
