// Greyscale PNG masks. The build links libpng where the target has it; a
// build without it refuses PNG masks with a message (mask_png_unsupported.cpp).
#pragma once

#include "durable_file/durable_file.h"

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace lutgen_cli {

// The size of the PNG signature, which the caller has read already.
constexpr std::size_t png_signature_size = 8;

// The pixels of the PNG that file holds (read past its signature) as mask
// values, or why the PNG cannot be one (the text follows the file's name in
// the message). Its size and kind are judged from its header, before any
// pixel is decoded; only what the picture needs is read.
std::variant<std::vector<uint16_t>, std::string> decode_png_mask(avs::regular_file& file, int32_t width,
                                                                 int32_t height);

}  // namespace lutgen_cli
