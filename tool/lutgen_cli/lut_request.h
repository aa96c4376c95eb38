// One generation request with every buffer it points at.
//
// The request record, the mask record, the mask buffers and the LUT buffers
// live in one object that is neither copied nor moved, so no address handed
// to the generator can outlive its buffer. Buffers are sized from the rig's
// image size, the size the generator reads and writes.
#pragma once

#include "lutgen_options.h"
#include "ot_avs_lut_generate.h"
#include "rig/calibration_file.h"
#include "rig/rig_query.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace lutgen_cli {

struct lut_request {
    lut_request() = default;
    lut_request(const lut_request&) = delete;
    lut_request& operator=(const lut_request&) = delete;

    // Calls the generator once; its result, unchanged.
    int32_t generate();

    const unsigned char* lut(unsigned camera) const
    {
        return reinterpret_cast<const unsigned char*>(luts[camera].data());
    }

    ot_avs_lut_generate_input input{};
    ot_avs_lut_mask mask{};
    // The rig, when it can size buffers; otherwise the generator refuses it.
    std::optional<avs::rig_geometry> rig;
    // Cameras the generator writes a LUT for, in increasing order.
    std::vector<unsigned> generated;
    // The supplied mask file of each camera entry (empty for drawn masks).
    std::array<std::string, OT_AVS_MAX_CAMERA_NUM> mask_files;
    std::vector<std::vector<uint16_t>> mask_buffers;
    std::array<std::vector<uint64_t>, OT_AVS_MAX_CAMERA_NUM> luts;
    std::array<uint64_t, OT_AVS_MAX_CAMERA_NUM> lut_out{};
};

// Builds the request of the options for the rig. When the calibration did not
// load or cannot size buffers, the request points at no buffer: the generator
// refuses it with its own message before it would look at one. Refuses camera
// indices outside the rig and unusable mask files.
std::variant<std::unique_ptr<lut_request>, usage_error> prepare_request(const lutgen_options& options,
                                                                        const avs::calibration_file& calibration,
                                                                        const std::optional<avs::rig_geometry>& rig);

}  // namespace lutgen_cli
