/*
 * Turns a string into rectangles with stb_easy_font and fills them pixel by pixel, scaled and
 * clipped to the picture. text_width measures with the same font and the same scale factor, so a
 * caller can place a label before draw_text paints it.
 */
#include "stitch_view/picture_text.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <stb_easy_font.h>

namespace avs {
namespace {

// stb_easy_font_print writes its vertices as raw memory in this layout, so the order and size of
// the fields must stay as they are.
struct font_vertex {
    float x;
    float y;
    float z;
    unsigned char colour[4];
};

} // namespace

void draw_text(rgb_image& picture, int x, int y, const std::string& text, int scale, const colour& ink)
{
    std::string writable = text;
    // Room for 25 quads per character; the extra 4 vertices keep the buffer from being empty when
    // the text is.
    std::vector<font_vertex> vertices(text.size() * 100 + 4);
    const int quads = stb_easy_font_print(0, 0, writable.data(), nullptr, vertices.data(),
                                          static_cast<int>(vertices.size() * sizeof(font_vertex)));
    for (int quad = 0; quad < quads; ++quad) {
        const font_vertex* corner = &vertices[static_cast<std::size_t>(quad) * 4];
        // Quads are axis-aligned rectangles: corners 0 and 2 are opposite.
        const int left = x + static_cast<int>(std::lround(std::min(corner[0].x, corner[2].x) * scale));
        // Right and bottom are exclusive. Edges are rounded rather than sizes, so quads that share
        // an edge meet without a gap or overlap.
        const int right = x + static_cast<int>(std::lround(std::max(corner[0].x, corner[2].x) * scale));
        const int top = y + static_cast<int>(std::lround(std::min(corner[0].y, corner[2].y) * scale));
        const int bottom = y + static_cast<int>(std::lround(std::max(corner[0].y, corner[2].y) * scale));
        for (int row = std::max(top, 0); row < std::min(bottom, picture.height); ++row) {
            for (int column = std::max(left, 0); column < std::min(right, picture.width); ++column) {
                picture.set(column, row, ink);
            }
        }
    }
}

int text_width(const std::string& text, int scale)
{
    std::string writable = text;
    return stb_easy_font_width(writable.data()) * scale;
}

} // namespace avs
