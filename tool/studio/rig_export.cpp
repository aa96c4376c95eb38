#include "rig_export.h"

#include "lut_file/lut_words.h"
#include "rig/calibration_kind.h"

#include <charconv>
#include <cmath>

namespace studio {

namespace {

using nlohmann::json;

std::string distance_text(float distance)
{
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, distance).ptr;
    return std::string(text, end);
}

// A word of the shell, quoted when it holds anything but plain characters.
std::string shell_word(const std::string& word)
{
    const bool plain = !word.empty() && word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                               "0123456789_-./%:,=+@") == std::string::npos;
    if (plain) {
        return word;
    }
    std::string quoted = "'";
    for (const char c : word) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// Each value rounded to a whole degree or pixel, halves away from zero.
tune_hundredths whole_numbers(const tune_hundredths& values)
{
    tune_hundredths whole{};
    for (std::size_t i = 0; i < values.size(); ++i) {
        whole[i] = static_cast<int32_t>(std::lround(values[i] / 100.0)) * 100;
    }
    return whole;
}

// Root mean square distance in pixels between where two LUTs of camera
// place the samples it shares with another camera of the rig.
double residual(const std::vector<avs::lut_words>& luts, unsigned camera, const avs::lut_words& other_lut,
                int width, int height)
{
    double sum = 0.0;
    long count = 0;
    for (std::size_t index = 0; index < avs::lut_word_count; ++index) {
        const avs::lut_word mine = avs::decode_lut_word(luts[camera][index]);
        if (mine.weight == 0 || !avs::inside_image(mine.x, mine.y, width, height)) {
            continue;
        }
        bool shared = false;
        for (unsigned other = 0; other < luts.size() && !shared; ++other) {
            shared = other != camera && avs::decode_lut_word(luts[other][index]).weight > 0;
        }
        if (!shared) {
            continue;
        }
        const avs::lut_word moved = avs::decode_lut_word(other_lut[index]);
        sum += (moved.x - mine.x) * (moved.x - mine.x) + (moved.y - mine.y) * (moved.y - mine.y);
        ++count;
    }
    return count > 0 ? std::sqrt(sum / static_cast<double>(count)) : 0.0;
}

} // namespace

json export_commands(const rig_session& session)
{
    const studio_options& options = session.options();
    const rig_values& values = session.values();
    const std::string prefix = options.lut_prefix.value_or("lut/");
    std::string lutgen = std::string("avs_lutgen --type ") + avs::calibration_type_name(session.rig().type()) + " --cal " +
                         shell_word(options.calibration_path) + " --out " + shell_word(prefix) + " --distance " +
                         distance_text(values.distance);
    if (session.accuracy() == AVS_LUT_ACCURACY_LOW) {
        lutgen += " --accuracy low";
    }
    for (unsigned camera = 0; camera < values.cameras.size(); ++camera) {
        lutgen += " --tune " + autotune::tune_argument(camera, values.cameras[camera]);
    }
    json document{{"lutgen_command", lutgen}};
    if (session.rig().type() != AVS_TYPE_AVSP) {
        document["device_commands"] = nullptr;
        document["device_note"] = "the device tool reads the AVSP calibration only";
        return document;
    }
    json device = json::array();
    for (unsigned camera = 0; camera < values.cameras.size(); ++camera) {
        if (values.cameras[camera] == tune_hundredths{}) {
            continue;
        }
        const tune_hundredths whole = whole_numbers(values.cameras[camera]);
        avs::lut_words whole_lut;
        session.generator().generate_camera(camera, whole, values.distance, whole_lut);
        std::string command = "avs_fine_tuning -INDEX " + std::to_string(camera);
        const char* const words[] = {"-YAW", "-PITCH", "-ROLL", "-OFFSETX", "-OFFSETY"};
        for (std::size_t i = 0; i < whole.size(); ++i) {
            command += std::string(" ") + words[i] + " " + std::to_string(whole[i] / 100);
        }
        command += " -DISTANCE " + distance_text(values.distance) + " -PATH " + shell_word(prefix);
        device.push_back({{"camera", camera},
                          {"command", command},
                          {"residual", residual(session.luts(), camera, whole_lut, session.rig().width(),
                                                session.rig().height())}});
    }
    document["device_commands"] = device;
    return document;
}

} // namespace studio
