/*
 * Turns the session's values into command lines, with a note where a command is not given.
 * export_commands collects the facts of the LUT set in one hand-off, from which the commands are
 * worded. On a rig the device tool can read, each tuned camera then goes through device_command,
 * which looks for the best whole numbers. A command that cannot be given stays null in the
 * document.
 */
#include "rig_export.h"

#include "autotune_search/camera_trials.h"
#include "autotune_search/lut_hand_off.h"
#include "autotune_search/tune_search.h"
#include "autotune_search/whole_number_advice.h"
#include "values_json.h"

#include <cstdio>

namespace studio {

namespace {

using nlohmann::json;

// What a command that needs the set's LUT directory asks for.
constexpr const char* lut_prefix_remedy = ": start avs_studio with --luts PREFIX";

// Pixels with two decimals.
std::string pixels_text(double pixels)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f px", pixels);
    return text;
}

// Absent text becomes an explicit null, so the key is still present in the document.
json optional_json(const std::optional<std::string>& text)
{
    return text ? json(*text) : json(nullptr);
}

autotune::lut_hand_off hand_off_of(const rig_session& session)
{
    autotune::lut_hand_off hand_off;
    hand_off.type = session.rig().type();
    hand_off.calibration_path = session.options().calibration_path;
    hand_off.accuracy = session.accuracy();
    hand_off.stitch_distance = session.values().distance;
    hand_off.lut_prefix = session.options().lut_prefix;
    return hand_off;
}

// The whole numbers advised for the camera's values on screen against the
// camera as the session started, and the command that applies them.
json device_command(const rig_session& session, const autotune::lut_hand_off& hand_off, unsigned camera)
{
    const rig_values& values = session.values();
    const avs::calibration_rig& rig = session.rig();
    // The trials run at the distance on screen against the session's current LUTs. The first
    // band_images call makes the images, so an export can take longer when nothing has asked for
    // them yet.
    autotune::camera_trials trials(session.generator(), camera, session.luts(), session.band_images(session.luts()),
                                   values.distance, session.options().threads);
    const autotune::whole_number_advice advice = autotune::advise_whole_numbers_at(
        trials.band(autotune::narrowest_search_band), values.cameras[camera], session.start_values().cameras[camera],
        autotune::value_limits(rig.width(), rig.height()));
    json device{{"camera", camera},
                {"whole", camera_values_json(advice.best.values)},
                {"residual", advice.best.displacement},
                {"rounded_residual", advice.rounded.displacement},
                {"improves", advice.improves},
                {"command", nullptr}};
    // This case comes before the prefix is looked at: without a gain no command is offered, and
    // the note says so even when --luts was not given.
    if (!advice.improves) {
        device["note"] = "whole numbers cannot improve on camera " + std::to_string(camera) +
                         " as the studio started beyond the noise of " + pixels_text(advice.noise) +
                         ": leave it, or apply the values with avs_lutgen --tune";
    } else if (const auto command = autotune::fine_tuning_command(hand_off, camera, advice.best.values)) {
        device["command"] = *command;
    } else {
        device["note"] = autotune::missing_lut_prefix("avs_fine_tuning") + lut_prefix_remedy;
    }
    return device;
}

} // namespace

json export_commands(const rig_session& session)
{
    const rig_values& values = session.values();
    const autotune::lut_hand_off hand_off = hand_off_of(session);
    std::vector<std::pair<unsigned, tune_hundredths>> every_camera;
    // Every camera is handed over in index order, those with all-zero values included, unlike the
    // device commands below.
    for (unsigned camera = 0; camera < values.cameras.size(); ++camera) {
        every_camera.emplace_back(camera, values.cameras[camera]);
    }
    const auto lutgen = autotune::lutgen_command(hand_off, every_camera);
    json document{{"lutgen_command", optional_json(lutgen)}, {"group_load_command", nullptr}};
    if (hand_off.lut_prefix) {
        // Without --group the command names group 0; the number only goes into the text, and
        // nothing is loaded here.
        const auto group = static_cast<unsigned>(session.options().group.value_or(0));
        document["group_load_command"] = autotune::group_load_command(*hand_off.lut_prefix, group);
    } else {
        document["lutgen_note"] = autotune::missing_lut_prefix("avs_lutgen") + lut_prefix_remedy;
    }
    // Null means the device tool does not suit this rig; a rig it suits but with no tuned camera
    // gets an empty array instead.
    if (!hand_off.device_tunes()) {
        document["device_commands"] = nullptr;
        document["device_note"] =
            "avs_fine_tuning reads only AVSP calibrations: the rig is tuned by avs_lutgen, in hundredths, and put "
            "into service by avs_platformctl group load";
        return document;
    }
    json device = json::array();
    for (unsigned camera = 0; camera < values.cameras.size(); ++camera) {
        // The comparison is with zero, not with the session's start. A camera that began at 150
        // hundredths from the manifest and was not touched still gets an entry, while one moved
        // back to zero gets none.
        if (values.cameras[camera] != tune_hundredths{}) {
            device.push_back(device_command(session, hand_off, camera));
        }
    }
    document["device_commands"] = device;
    return document;
}

} // namespace studio
