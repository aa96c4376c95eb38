// Labels in pictures, drawn with the stb bitmap font (about 7 pixels high
// at scale 1).
#pragma once

#include "image/image.h"

#include <string>

namespace avs {

// Draws text with its top-left corner at (x, y), every font pixel scale x
// scale picture pixels; what falls outside the picture is cut off.
void draw_text(rgb_image& picture, int x, int y, const std::string& text, int scale, const colour& ink);

int text_width(const std::string& text, int scale);

} // namespace avs
