/*
 * Answers without touching the file; the text starts with a verb because load_mask_file puts the
 * file's name first.
 */
#include "mask_png.h"

namespace lutgen_cli {

std::variant<std::vector<uint16_t>, std::string> decode_png_mask(avs::regular_file&, int32_t, int32_t)
{
    return std::string("is a PNG, but this build of avs_lutgen has no PNG support: give the mask as raw "
                       "little-endian 16-bit values");
}

}  // namespace lutgen_cli
