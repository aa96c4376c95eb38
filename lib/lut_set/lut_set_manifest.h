// What a LUT set is: the manifest avs_lutgen writes beside the LUT files and
// replaces with them as one set, PREFIX + "avs_lut_set.json".
//
// A LUT file has no header, so nothing in it says which calibration source
// made it (and so which way is up), with which sampling grid, at which
// stitching distance, with which masks and tunes. The manifest says so, and
// names each LUT file with its SHA-256, so that a file rewritten since, or a
// set left mixed by a run killed between its renames, shows.
//
// Sample (keys sorted):
//   {"accuracy":"high",
//    "calibration":{"cameras":4,"file":"calibration/rig.pts","height":1520,"kind":"ptgui",
//                   "sha256":"9f2c...","size":1093,"width":2688},
//    "format":"avs_lut_set","format_version":1,"frame":"panorama",
//    "luts":[{"camera":0,"file":"avsp_mesh_out_0.bin","sha256":"03ab..."}, ...],
//    "mask":{"input_yuv_mask_flag":false,"mask_cfg":[...],"same_mask":true},
//    "program":"avs_lutgen","program_version":"1.0.0","stitch_distance":2.0,
//    "tunes":[{"camera":1,"offset_x":0,"offset_y":0,"pitch":0,"roll":0,"yaw":-200}]}
// "calibration" carries "trimmed" (kept_lines, kept_bytes, left_out_lines,
// left_out_bytes) when only the project reader's lines were kept. LUT file
// names are relative to the manifest's directory; tunes are in hundredths.
#pragma once

#include "ot_avs_lut_generate.h"
#include "rig/calibration_file.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace avs {

inline constexpr std::string_view lut_set_manifest_name = "avs_lut_set.json";

// prefix + "avs_lut_set.json".
std::string lut_set_manifest_file(const std::string& prefix);

struct lut_set_entry {
    unsigned camera = 0;
    std::string file;   // relative to the manifest's directory
    std::string sha256; // of the whole file
};

struct lut_set_tune {
    unsigned camera = 0;
    // yaw, pitch, roll (hundredths of a degree), offset x, offset y
    // (hundredths of a pixel), as the request held them.
    std::array<int32_t, 5> hundredths{};
};

struct lut_set_manifest {
    ot_avs_type kind = AVS_TYPE_AVSP;
    std::string calibration_file;
    std::string calibration_sha256;
    std::uint64_t calibration_size = 0;
    std::optional<project_trim> calibration_trim;
    unsigned cameras = 0;
    int width = 0;
    int height = 0;
    ot_avs_lut_accuracy accuracy = AVS_LUT_ACCURACY_HIGH;
    float stitch_distance = 2.0f;
    nlohmann::json mask; // the masks as mask_description gives them
    std::vector<lut_set_tune> tunes;
    std::string program;
    std::string program_version;
    std::vector<lut_set_entry> luts;

    const lut_set_entry* lut(unsigned camera) const;
};

// The manifest of LUTs made from the calibration file read: its kind, file
// name, SHA-256, size and trim. The rest is the maker's to fill in.
lut_set_manifest manifest_of_calibration(const calibration_file& calibration);

// The entry of camera's LUT file under prefix with these bytes.
lut_set_entry lut_set_entry_of(const std::string& prefix, unsigned camera, std::span<const std::uint8_t> lut);

// The masks of a request as its JSON reports and manifests describe them:
// same_mask, input_yuv_mask_flag, and mask_cfg (drawn shapes, entry 0 only
// when shared) or mask_files (camera, file) for supplied masks.
nlohmann::json mask_description(const ot_avs_lut_mask& mask, unsigned cameras,
                                std::span<const std::string> mask_files);

// What trimming a project text left out, as manifests and reports give it.
nlohmann::json trim_description(const project_trim& trim);

// The float's shortest decimal as a JSON number, so 2.1 reads 2.1 and not the
// double nearest to the float nearest to 2.1.
double shortest_decimal(float value);

// What of the previous manifest of the set still holds once the cameras
// written are replaced: when it describes the same calibration (its SHA-256),
// kind, accuracy, stitching distance and masks, the entries and tunes of the
// cameras not written whose files under prefix are still the ones it names
// join next. Otherwise next describes only what is written now.
void carry_over(lut_set_manifest& next, const lut_set_manifest& previous, const std::string& prefix,
                std::span<const unsigned> written);

nlohmann::json manifest_json(const lut_set_manifest& manifest);

// Throws input_error naming the file when the document is not a manifest.
lut_set_manifest manifest_from_json(const nlohmann::json& document, const std::string& file);

// The manifest under prefix, nothing when there is none. Throws input_error
// when there is a file of that name that is not a usable manifest.
std::optional<lut_set_manifest> read_lut_set_manifest(const std::string& prefix);

} // namespace avs
