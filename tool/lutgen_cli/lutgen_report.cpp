/*
 * Turns a finished run into one nested JSON object. lutgen_report assembles it: the LUT entries in
 * the order given and the calibration record are built first, then joined to the request, whose
 * fine tuning goes through tuning_json. request.rig must hold a geometry by then; lutgen_run::run
 * ends with a failure before this point when it does not.
 */
#include "lutgen_report.h"

#include "cli/option_values.h"
#include "rig/calibration_kind.h"
#include "lut_set/lut_set_manifest.h"

namespace lutgen_cli {
namespace {

// Keeps only the enabled cameras, so a position in the list does not tell the camera and each
// entry carries its index: with cameras 0 and 3 enabled, the second entry says camera 3.
nlohmann::json tuning_json(const ot_avs_fine_tuning& fine)
{
    // An explicit array stays an empty list when no camera is enabled; a default json value would
    // be written as null.
    nlohmann::json adjust = nlohmann::json::array();
    for (unsigned camera = 0; camera < OT_AVS_MAX_CAMERA_NUM; ++camera) {
        const ot_avs_adjust& entry = fine.adjust[camera];
        if (entry.adjust_enable) {
            adjust.push_back({{"camera", camera},
                              {"yaw", entry.yaw},
                              {"pitch", entry.pitch},
                              {"roll", entry.roll},
                              {"offset_x", entry.offset_x},
                              {"offset_y", entry.offset_y}});
        }
    }
    return {{"fine_tuning_en", fine.fine_tuning_en == 1}, {"adjust", adjust}};
}

// Null keeps an absent weight apart from a real 0, and leaves the key in place either way.
nlohmann::json optional_json(const std::optional<uint32_t>& value)
{
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

}  // namespace

nlohmann::json lutgen_report(const lut_request& request, const avs::calibration_file& calibration,
                             const std::vector<written_lut>& luts, const std::string& manifest)
{
    const ot_avs_lut_generate_input& input = request.input;
    nlohmann::json written = nlohmann::json::array();
    for (const auto& lut : luts) {
        written.push_back({{"camera", lut.camera},
                           {"file", lut.file},
                           {"inside_fraction", lut.summary.inside_fraction},
                           {"weight_min", optional_json(lut.summary.weight_min)},
                           {"weight_max", optional_json(lut.summary.weight_max)}});
    }
    nlohmann::json read = {{"file", calibration.path},
                           {"looks_like", calibration.looks_like},
                           {"sha256", calibration.sha256},
                           {"size", calibration.size}};
    // The key is left out for an untrimmed calibration, so readers must test for it.
    if (calibration.trim) {
        read["trimmed"] = avs::trim_description(*calibration.trim);
    }
    const auto cameras = static_cast<unsigned>(request.rig->cameras);
    // status is constant because lutgen_run::document calls this only for a run that ended with 0.
    return {{"status", 0},
            {"request",
             {{"type", avs::calibration_type_name(input.type)},
              {"lut_accuracy", avs::accuracy_name(input.lut_accuracy)},
              {"stitch_distance", avs::shortest_decimal(input.stitch_distance)},
              {"mask", avs::mask_description(request.mask, cameras, request.mask_files)},
              {"fine_tuning", tuning_json(input.fine_tuning)}}},
            {"calibration", read},
            {"manifest", manifest},
            {"cameras", request.rig->cameras},
            {"width", request.rig->width},
            {"height", request.rig->height},
            {"luts", written}};
}

}  // namespace lutgen_cli
