#include "lutgen_report.h"

#include <charconv>
#include <cstdlib>

namespace lutgen_cli {
namespace {

const char* type_name(ot_avs_type type)
{
    switch (type) {
    case AVS_TYPE_AVSP: return "avsp";
    case AVS_TYPE_PTGUI: return "ptgui";
    case AVS_TYPE_HUGIN: return "hugin";
    }
    return "";
}

// The float as its shortest decimal, so 2.1 reads 2.1 and not the double
// nearest to the float nearest to 2.1.
double shortest(float value)
{
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text - 1, value).ptr;
    *end = '\0';
    return std::strtod(text, nullptr);
}

nlohmann::json mask_json(const lut_request& request)
{
    const ot_avs_lut_mask& mask = request.mask;
    const unsigned long entries = mask.same_mask ? 1 : request.rig->cameras;
    nlohmann::json json = {{"same_mask", mask.same_mask == 1}, {"input_yuv_mask_flag", mask.input_yuv_mask_flag == 1}};
    nlohmann::json list = nlohmann::json::array();
    for (unsigned camera = 0; camera < entries; ++camera) {
        if (mask.input_yuv_mask_flag) {
            if (!request.mask_files[camera].empty()) {
                list.push_back({{"camera", camera}, {"file", request.mask_files[camera]}});
            }
            continue;
        }
        const ot_avs_mask_cfg& shape = mask.mask_cfg[camera];
        list.push_back({{"camera", camera},
                        {"mask_shape", shape.mask_shape == 0 ? "rect" : "ellipse"},
                        {"half_major_axis", shape.half_major_axis},
                        {"half_minor_axis", shape.half_minor_axis},
                        {"offset_h", shape.offset_h},
                        {"offset_v", shape.offset_v}});
    }
    json[mask.input_yuv_mask_flag ? "mask_files" : "mask_cfg"] = list;
    return json;
}

nlohmann::json tuning_json(const ot_avs_fine_tuning& fine)
{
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

nlohmann::json optional_json(const std::optional<uint32_t>& value)
{
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

}  // namespace

nlohmann::json lutgen_report(const lut_request& request, const std::vector<written_lut>& luts)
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
    return {{"request",
             {{"type", type_name(input.type)},
              {"lut_accuracy", input.lut_accuracy == AVS_LUT_ACCURACY_HIGH ? "high" : "low"},
              {"stitch_distance", shortest(input.stitch_distance)},
              {"mask", mask_json(request)},
              {"fine_tuning", tuning_json(input.fine_tuning)}}},
            {"cameras", request.rig->cameras},
            {"width", request.rig->width},
            {"height", request.rig->height},
            {"luts", written}};
}

}  // namespace lutgen_cli
