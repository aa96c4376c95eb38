/*
 * Tells the calibration source of a text by two independent looks at it: a count of the project
 * lines by their first word, and a trial load into the AVSP model. The finding combines both
 * counts, and a text that satisfies both looks is given no type instead of a preferred one. The
 * description is filled in for every outcome, so callers can use it in messages whether or not a
 * type was found.
 */
#include "rig/calibration_kind.h"

#include "avs_calibration_model.h"
#include "rig/calibration_block.h"
#include "rig/calibration_rig.h"

#include <algorithm>
#include <memory>
#include <new>

namespace avs {

namespace {

// White space as the readers split words (the C locale's).
bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

struct project_lines {
    unsigned panorama = 0; // "p"
    unsigned ptgui_images = 0; // "o"
    unsigned hugin_images = 0; // "i"
};

project_lines count_project_lines(std::string_view text)
{
    project_lines lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        // Without a line end, end is npos and substr takes the rest, so an unfinished last line
        // counts too.
        const std::string_view word = first_word(text.substr(0, end));
        lines.panorama += word == "p";
        lines.ptgui_images += word == "o";
        lines.hugin_images += word == "i";
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return lines;
}

// The camera parameter lines the AVSP reader finds in the block the generator
// would read: its camera count. The reader's own lines (a bad lens code) are
// not the detector's to show.
unsigned long avsp_parameter_lines(std::string_view text)
{
    const auto block = std::make_unique<calibration_block>();
    block->fill(0);
    // Only as much as fits the block is tried, so for a longer text parameter lines beyond that
    // point are not counted here, whereas project lines are counted over the whole text.
    std::copy_n(text.begin(), std::min(text.size(), block->size()), block->begin());
    try {
        const std::unique_ptr<cal> model = avs_model_create(AVS_TYPE_AVSP, 2.0f);
        load_calibration(*model, block->data(), model_messages::silenced);
        return model->num_cams();
    } catch (const std::bad_alloc&) {
        // Running out of memory says nothing about the text, so it is passed on; any other
        // exception counts as no parameter lines.
        throw;
    } catch (...) {
        return 0;
    }
}

bool looks_binary(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), [](char c) {
        // Where char is signed, bytes from 0x80 up are negative and would compare below 0x20; the
        // cast keeps UTF-8 text from being taken for binary.
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 && !is_space(c);
    });
}

std::string counted(unsigned long count, const std::string& what)
{
    return std::to_string(count) + " " + what + (count == 1 ? "" : "s");
}

std::string none_of_them(std::string_view text, const project_lines& lines)
{
    // Checked from the most specific cause to the least; the caller has already ruled out
    // parameter lines and image lines.
    if (text.empty()) {
        return "an empty file";
    }
    if (looks_binary(text)) {
        return "binary data";
    }
    if (lines.panorama > 0) {
        return "a project text without image lines";
    }
    return "text without AVSP camera parameter lines or project image lines";
}

} // namespace

// Gives a view into the line, valid as long as the line's text is; a blank line gives an empty
// word, which matches no directive.
std::string_view first_word(std::string_view line)
{
    std::size_t start = 0;
    while (start < line.size() && is_space(line[start])) {
        ++start;
    }
    std::size_t end = start;
    while (end < line.size() && !is_space(line[end])) {
        ++end;
    }
    return line.substr(start, end - start);
}

const char* calibration_type_name(ot_avs_type type)
{
    switch (type) {
    case AVS_TYPE_AVSP: return "avsp";
    case AVS_TYPE_PTGUI: return "ptgui";
    case AVS_TYPE_HUGIN: return "hugin";
    }
    return "unknown";
}

calibration_finding detect_calibration(std::string_view text)
{
    const project_lines lines = count_project_lines(text);
    const unsigned long parameters = avsp_parameter_lines(text);
    const unsigned images = lines.ptgui_images + lines.hugin_images;
    if (parameters > 0 && images > 0) {
        return {std::nullopt, "a mix of AVSP camera parameter lines and project image lines"};
    }
    if (parameters > 0) {
        return {AVS_TYPE_AVSP, "an AVSP calibration (" + counted(parameters, "camera parameter line") + ")"};
    }
    // Asked before the "o" lines, since a Hugin text may have both: 2 "o" and 4 "i" lines give a
    // Hugin project with 4 image lines.
    if (lines.hugin_images > 0) {
        return {AVS_TYPE_HUGIN, "a Hugin project (" + counted(lines.hugin_images, "\"i\" image line") + ")"};
    }
    if (lines.ptgui_images > 0) {
        return {AVS_TYPE_PTGUI, "a PTGui project (" + counted(lines.ptgui_images, "\"o\" image line") + ")"};
    }
    return {std::nullopt, none_of_them(text, lines)};
}

} // namespace avs
