/*
 * Turns parsed options into a request the generator can run: first the record and its flags, then,
 * for a rig that can size buffers, the list of cameras to generate, the mask buffers and the LUT
 * buffers. The generator receives buffers as 64-bit addresses, so the request must stay alive
 * until its results have been read. Camera indices are checked against the rig before they select
 * a mask or LUT entry, and the list of generated cameras decides which LUT buffers are allocated.
 */
#include "lut_request.h"

#include "lut_file/lut_words.h"
#include "mask_file.h"
#include "rig/rig_request.h"

#include <algorithm>

namespace lutgen_cli {
namespace {

uint64_t address_of(const void* buffer)
{
    return reinterpret_cast<uint64_t>(buffer);
}

// Indices count from 0: with 4 cameras, 3 passes and 4 gives the message.
std::optional<usage_error> outside_rig(const char* option, unsigned camera, unsigned long cameras)
{
    if (camera < cameras) {
        return std::nullopt;
    }
    return usage_error{std::string(option) + " names camera " + std::to_string(camera) + ", but the calibration has " +
                       std::to_string(cameras) + (cameras == 1 ? " camera" : " cameras")};
}

std::optional<usage_error> check_cameras(const lutgen_options& options, unsigned long cameras)
{
    for (const auto& tuning : options.tuning) {
        if (auto error = outside_rig("--tune", tuning.camera, cameras)) {
            return error;
        }
    }
    for (const auto& mask : options.camera_masks) {
        if (auto error = outside_rig("--mask-cam", mask.camera, cameras)) {
            return error;
        }
    }
    for (const auto& file : options.camera_mask_files) {
        if (auto error = outside_rig("--mask-file", file.camera, cameras)) {
            return error;
        }
    }
    return std::nullopt;
}

// Without tuning this is the whole rig, 0 to cameras - 1. With tuning for cameras 5 and 2, in that
// order, it is {2, 5}; the option parser has already refused a camera tuned twice, so no index
// repeats.
std::vector<unsigned> generated_cameras(const lutgen_options& options, unsigned long cameras)
{
    std::vector<unsigned> generated;
    if (options.tuning.empty()) {
        for (unsigned camera = 0; camera < cameras; ++camera) {
            generated.push_back(camera);
        }
        return generated;
    }
    for (const auto& tuning : options.tuning) {
        generated.push_back(tuning.camera);
    }
    std::sort(generated.begin(), generated.end());
    return generated;
}

// Only the tuned cameras are generated, when any is tuned.
void tune_cameras(const lutgen_options& options, ot_avs_lut_generate_input& input)
{
    for (const auto& tuning : options.tuning) {
        const avs::tune_values& v = tuning.values;
        avs::tune_camera(input, tuning.camera, {1, v[0], v[1], v[2], v[3], v[4]});
    }
}

// Drawn masks: the generator draws each one into buffer 0 in turn.
void draw_masks(const lutgen_options& options, lut_request& request)
{
    const avs::rig_geometry& rig = *request.rig;
    // One 16-bit element per pixel. Both factors are widened before the multiplication, so the
    // product is not formed in the narrower type of the image sizes.
    request.mask_buffers.emplace_back(static_cast<std::size_t>(rig.width) * static_cast<std::size_t>(rig.height));
    for (unsigned camera = 0; camera < rig.cameras; ++camera) {
        // Each camera first gets the shared shape or the whole image; the loop below then replaces
        // the shape of the cameras that have their own. The order matters, since the other way
        // round the defaults would overwrite them.
        request.mask.mask_cfg[camera] =
            options.shared_mask ? *options.shared_mask : avs::whole_image_shape(rig.width, rig.height);
        request.mask.mask_vir_addr[camera] = address_of(request.mask_buffers[0].data());
    }
    for (const auto& camera_mask : options.camera_masks) {
        request.mask.mask_cfg[camera_mask.camera] = camera_mask.shape;
    }
}

// Supplied masks: one buffer per file. A camera without a file of its own is
// not generated (refused otherwise) and its buffer is never read; it points
// at the first buffer so that no entry is null.
std::optional<usage_error> supply_masks(const lutgen_options& options, lut_request& request)
{
    const avs::rig_geometry& rig = *request.rig;
    // The parser does not let a shared file and camera files meet, so this list holds either the
    // camera files in command-line order or the one shared file. The loading loop keeps that
    // order, which makes files[i] the source of mask_buffers[i].
    std::vector<camera_mask_file> files = options.camera_mask_files;
    if (options.shared_mask_file) {
        files.push_back({0, *options.shared_mask_file});
        std::fill_n(request.mask_files.begin(), rig.cameras, *options.shared_mask_file);
    }
    for (const auto& file : options.camera_mask_files) {
        request.mask_files[file.camera] = file.path;
    }
    // Checked before any file is loaded, so a missing assignment is reported ahead of an
    // unreadable file. An empty path means no mask file, which is why the parser refuses empty
    // names.
    for (const unsigned camera : request.generated) {
        if (request.mask_files[camera].empty()) {
            return usage_error{"--mask-file: camera " + std::to_string(camera) + " is generated but has no mask file"};
        }
    }
    for (const auto& file : files) {
        auto loaded = load_mask_file(file.path, rig.width, rig.height);
        if (auto* error = std::get_if<mask_file_error>(&loaded)) {
            return usage_error{error->message};
        }
        request.mask_buffers.push_back(std::move(std::get<std::vector<uint16_t>>(loaded)));
    }
    for (unsigned camera = 0; camera < rig.cameras; ++camera) {
        request.mask.mask_vir_addr[camera] = address_of(request.mask_buffers[0].data());
    }
    // For "2:a" and "0:b" all cameras point at buffer 0 after the loop above; here camera 2 gets
    // buffer 0 (a) and camera 0 gets buffer 1 (b). A shared file leaves this loop empty, and all
    // cameras keep buffer 0.
    for (std::size_t i = 0; i < options.camera_mask_files.size(); ++i) {
        request.mask.mask_vir_addr[files[i].camera] = address_of(request.mask_buffers[i].data());
    }
    return std::nullopt;
}

}  // namespace

int32_t lut_request::generate()
{
    return hi_mpi_avs_lut_generate(&input, lut_out.data());
}

std::variant<std::unique_ptr<lut_request>, usage_error> prepare_request(const lutgen_options& options,
                                                                        const avs::calibration_file& calibration,
                                                                        const std::optional<avs::rig_geometry>& rig)
{
    // On the heap from the start, so the mask pointer and the buffer addresses stored below stay
    // valid when the owner is returned.
    auto request = std::make_unique<lut_request>();
    request->input = avs::rig_request(calibration.type, calibration.block->data(), options.stitch_distance,
                                      options.accuracy);
    request->input.mask = &request->mask;
    tune_cameras(options, request->input);
    // Without any mask option both are false: the cameras share one drawn mask, the whole-image
    // rectangle.
    const bool per_camera = !options.camera_masks.empty() || !options.camera_mask_files.empty();
    const bool supplied = options.shared_mask_file || !options.camera_mask_files.empty();
    request->mask.same_mask = per_camera ? 0 : 1;
    request->mask.input_yuv_mask_flag = supplied ? 1 : 0;

    // The tuning and the mask flags are already in the record here, so the generator judges them
    // too. rig and generated stay empty in such a request, which callers must check before they
    // use either.
    if (!rig || !avs::sizes_buffers(*rig)) {
        return request;
    }
    if (auto error = check_cameras(options, rig->cameras)) {
        return *error;
    }
    request->rig = rig;
    request->generated = generated_cameras(options, rig->cameras);
    if (supplied) {
        if (auto error = supply_masks(options, *request)) {
            return *error;
        }
    } else {
        draw_masks(options, *request);
    }
    // Entries of cameras that are not generated keep address 0 and an empty buffer, so lut() gives
    // no usable bytes for them.
    for (const unsigned camera : request->generated) {
        request->luts[camera].assign(avs::lut_word_count, 0);
        request->lut_out[camera] = address_of(request->luts[camera].data());
    }
    return request;
}

}  // namespace lutgen_cli
