/*
 * Builds the text of the shell commands an operator runs next; nothing is executed here. The two
 * tuning commands read their settings from lut_hand_off and yield no text without a LUT prefix,
 * the case missing_lut_prefix words for the user. Paths pass through shell_word, so that one with
 * spaces stays a single argument.
 */
#include "autotune_search/lut_hand_off.h"

#include <sstream>

namespace autotune {

namespace {

const char* type_word(ot_avs_type type)
{
    // Any type other than PTGui and Hugin comes out as avsp.
    return type == AVS_TYPE_PTGUI ? "ptgui" : type == AVS_TYPE_HUGIN ? "hugin" : "avsp";
}

// A word the shell passes on as it stands: quoted when it holds anything but
// letters, digits and the punctuation of paths.
std::string shell_word(const std::string& word)
{
    // An empty word counts as not plain: it becomes '' and so still holds its place as an
    // argument.
    const bool plain = !word.empty() && word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                                               "0123456789_-+=./:,%@") == std::string::npos;
    if (plain) {
        return word;
    }
    std::string quoted = "'";
    for (const char c : word) {
        // Nothing can be escaped inside single quotes, so a quote closes the string, adds an
        // escaped quote and opens it again: it's becomes 'it'\''s'.
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// A float in the stream's default format (six significant digits).
std::string number_text(double value)
{
    std::ostringstream text;
    text << value;
    return text.str();
}

} // namespace

std::optional<std::string> fine_tuning_command(const lut_hand_off& hand_off, unsigned camera,
                                               const tune_hundredths& whole)
{
    if (!hand_off.lut_prefix) {
        return std::nullopt;
    }
    // The order of whole is fixed: yaw, pitch, roll, x offset, y offset. The prefix may be
    // dereferenced only because of the check above.
    return "avs_fine_tuning -INDEX " + std::to_string(camera) + " -YAW " + decimal_text(whole[0]) + " -PITCH " +
           decimal_text(whole[1]) + " -ROLL " + decimal_text(whole[2]) + " -OFFSETX " + decimal_text(whole[3]) +
           " -OFFSETY " + decimal_text(whole[4]) + " -DISTANCE " + number_text(hand_off.stitch_distance) + " -PATH " +
           shell_word(*hand_off.lut_prefix);
}

std::optional<std::string> lutgen_command(const lut_hand_off& hand_off,
                                          const std::vector<std::pair<unsigned, tune_hundredths>>& tuned)
{
    if (!hand_off.lut_prefix || tuned.empty()) {
        return std::nullopt;
    }
    std::string command = std::string("avs_lutgen --type ") + type_word(hand_off.type) + " --cal " +
                          shell_word(hand_off.calibration_path) + " --out " + shell_word(*hand_off.lut_prefix);
    // Only an AVSP command carries the distance; for the other types hand_off.stitch_distance has
    // no effect here.
    if (hand_off.type == AVS_TYPE_AVSP) {
        command += " --distance " + number_text(hand_off.stitch_distance);
    }
    if (hand_off.accuracy == AVS_LUT_ACCURACY_LOW) {
        command += " --accuracy low";
    }
    // One --tune per entry, in the order of tuned; a camera listed twice would be written twice.
    for (const auto& [camera, values] : tuned) {
        command += " --tune " + tune_argument(camera, values);
    }
    return command;
}

std::string group_load_command(const std::string& prefix, unsigned group)
{
    return "avs_platformctl group load " + std::to_string(group) + " " + shell_word(prefix);
}

std::string missing_lut_prefix(const char* program)
{
    return std::string("the ") + program + " command needs the LUT directory of the rig's set";
}

} // namespace autotune
