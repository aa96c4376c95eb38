/*
 * Turns one LUT request into a table per camera, and holds the checks and exception guard that the
 * sampler shares. The request is validated while its calibration is loaded into a model; then each
 * camera in turn has its projection prepared, its mask built and its table written to the caller's
 * address. The mask must come before the sample frame, because the frame takes the maximum that
 * the build stores in the shared request_state. The first result other than 0 ends the request.
 */
#include "avs_lut_pipeline.h"

#include "avs_face_build.h"
#include "avs_lut_check.h"
#include "avs_mask.h"
#include "avs_mesh_layout.h"

#include <cstring>
#include <exception>
#include <iostream>
#include <new>

namespace {

constexpr int32_t RESULT_OK = 0;
constexpr int32_t RESULT_INVALID = 5;
constexpr int32_t RESULT_NO_REQUEST = 6;

// Enumerations arrive from C callers as any 32-bit value; read the stored
// value itself rather than trust it to be one of the enumerators.
template <typename Enum>
int32_t stored_value(const Enum& field)
{
    static_assert(sizeof(Enum) == sizeof(int32_t));
    int32_t value = 0;
    std::memcpy(&value, &field, sizeof value);
    return value;
}

} // namespace

Eigen::VectorXd avs_adjustment_vector(const ot_avs_adjust& adjust)
{
    Eigen::VectorXd params(5);
    // The fields hold hundredths: a pitch of 250 becomes -2.5, while an offset_x of 250 becomes
    // 2.5. Dividing by 100.0 keeps the fraction.
    params << -(adjust.pitch / 100.0), -(adjust.yaw / 100.0), -(adjust.roll / 100.0), adjust.offset_x / 100.0,
        adjust.offset_y / 100.0;
    return params;
}

namespace {

// State shared by the cameras of one request. It holds model and input by reference, so both must
// outlive it.
struct request_state {
    cal& model;
    const ot_avs_lut_generate_input& input;
    const avs_face_grid grid;
    const uint64_t* lut_out_vir_addr;
    // Replaced by each successful mask build; with a shared mask the first build's value stays for
    // the later cameras.
    double mask_maximum = 1.0;
    bool shared_mask_built = false;
};

// With one shared mask it is built for the first camera that gets here and
// reused, with its maximum, by the later ones.
int32_t prepare_mask(request_state& state, unsigned long camera, int32_t width, int32_t height)
{
    const ot_avs_lut_mask& mask = *state.input.mask;
    if (mask.same_mask == 0) {
        return avs_mask_build(mask, width, height, static_cast<int>(camera), state.mask_maximum);
    }
    if (state.shared_mask_built) {
        return RESULT_OK;
    }
    // Index 0 is passed whichever camera comes first: if camera 0 is bypassed and camera 1 gets
    // here, the shape still comes from mask_cfg[0], or a supplied mask from mask_vir_addr[0].
    const int32_t result = avs_mask_build(mask, width, height, 0, state.mask_maximum);
    state.shared_mask_built = result == RESULT_OK;
    return result;
}

int32_t generate_camera(request_state& state, unsigned long camera)
{
    const ot_avs_fine_tuning& tuning = state.input.fine_tuning;
    const ot_avs_adjust& adjust = tuning.adjust[camera];
    // With fine tuning on, a camera without adjust_enable counts as a success and needs no output
    // address. With it off, no camera is bypassed and fine is false below.
    if (tuning.fine_tuning_en != 0 && adjust.adjust_enable == 0) {
        std::cout << "Bypass lut generation and fine tuning for camera: " << camera << std::endl;
        return RESULT_OK;
    }
    Eigen::VectorXd params = avs_adjustment_vector(adjust);
    const bool fine = tuning.fine_tuning_en != 0 && adjust.adjust_enable != 0;
    // The camera's projection is refused, or set up here and run matrix by
    // matrix of directions as the LUT is written.
    velorum_status_t status = VELORUM_STATUS_OK;
    const std::unique_ptr<cal_projection> projection = state.model.prepare_projection(camera, fine, params, status);
    if (status != VELORUM_STATUS_OK) {
        return velorum_status_to_avs_statues_in_mesh(status);
    }
    // Camera 0's size serves for the mask and frame of every camera.
    const int32_t width = state.model.cam_width(0);
    const int32_t height = state.model.cam_height(0);
    const int32_t result = prepare_mask(state, camera, width, height);
    if (result != RESULT_OK) {
        return result;
    }
    // A null array is treated like a zero entry, and both end in result 5. The mask is already
    // built by now, so its buffer may have changed although no LUT is written.
    const uint64_t address = state.lut_out_vir_addr == nullptr ? 0 : state.lut_out_vir_addr[camera];
    if (address == 0) {
        std::cout << "lut_out_vir_addr[" << camera
                  << "] should not be NULL, got:" << reinterpret_cast<const void*>(static_cast<uintptr_t>(address))
                  << std::endl;
        return RESULT_INVALID;
    }
    const avs_sample_frame frame = avs_sample_frame_of(*state.input.mask, width, height,
                                                       static_cast<int32_t>(camera), state.mask_maximum);
    avs_lut_write_projected(*projection, state.grid, frame, reinterpret_cast<unsigned char*>(address));
    return RESULT_OK;
}

} // namespace

// A failed check returns at once and leaves checked as the caller had it; a model created by then
// is freed with the local pointer.
int32_t avs_lut_checked_model(const ot_avs_lut_generate_input* lut_input, const avs_model_factory& create_model,
                              std::unique_ptr<cal>& checked)
{
    if (lut_input == nullptr || lut_input->mask == nullptr) {
        std::cout << "lut_input/lut_input.mask should not be NULL " << std::endl;
        return RESULT_NO_REQUEST;
    }
    if (lut_input->file_input_vir_addr == 0) {
        std::cout << "file_input_vir_addr should not be NULL " << std::endl;
        return RESULT_INVALID;
    }
    const int32_t type = stored_value(lut_input->type);
    if (type != AVS_TYPE_AVSP && type != AVS_TYPE_PTGUI && type != AVS_TYPE_HUGIN) {
        std::cout << "type must be AVS_TYPE_AVSP, AVS_TYPE_PTGUI, AVS_TYPE_HUGIN, got:" << type << std::endl;
        return RESULT_INVALID;
    }
    std::unique_ptr<cal> model = create_model(type, lut_input->stitch_distance);
    const int32_t loaded = velorum_status_to_avs_statues_in_mesh(model->load_cal(lut_input->file_input_vir_addr));
    // Both sides are translated before comparing, so a failed load is returned already in this
    // interface's result codes.
    if (loaded != velorum_status_to_avs_statues_in_mesh(VELORUM_STATUS_OK)) {
        std::cout << "Loading Calibration data failed" << std::endl;
        return loaded;
    }
    const unsigned long count = model->num_cams();
    if (count == 0 || count > OT_AVS_MAX_CAMERA_NUM) {
        std::cout << "Number of cameras must be in range 1..8, got: " << count << std::endl;
        return RESULT_INVALID;
    }
    int32_t result = avs_lut_input_check(*model, *lut_input->mask, lut_input);
    if (result != RESULT_OK) {
        return result;
    }
    // The generator and the sampler later construct an avs_face_grid from this value, so it has to
    // be accepted first.
    result = avs_face_accuracy_check(stored_value(lut_input->lut_accuracy));
    if (result != RESULT_OK) {
        return result;
    }
    checked = std::move(model);
    return RESULT_OK;
}

namespace {

int32_t generate_request(const ot_avs_lut_generate_input* lut_input, const uint64_t* lut_out_vir_addr,
                         const avs_model_factory& create_model)
{
    std::unique_ptr<cal> model;
    int32_t result = avs_lut_checked_model(lut_input, create_model, model);
    if (result != RESULT_OK) {
        return result;
    }
    // The model is declared before the state that refers to it, so it is destroyed after it.
    request_state state{*model, *lut_input, avs_face_grid(stored_value(lut_input->lut_accuracy)), lut_out_vir_addr};
    // The arrays of the request bound the loop whatever the model reports.
    for (unsigned long camera = 0; camera < model->num_cams() && camera < OT_AVS_MAX_CAMERA_NUM; ++camera) {
        result = generate_camera(state, camera);
        if (result != RESULT_OK) {
            // LUTs written for earlier cameras stay in their buffers, and later cameras are not
            // attempted.
            return result;
        }
    }
    return RESULT_OK;
}

} // namespace

int32_t avs_lut_guarded(const std::function<int32_t()>& call)
{
    try {
        return call();
    } catch (const std::bad_alloc&) {
        // std::bad_alloc derives from std::exception, so this handler has to come first; placed
        // after the next one, running out of memory would become result 5.
        throw;
    } catch (const std::exception& error) {
        std::cout << "LUT generation failed: " << error.what() << std::endl;
        return RESULT_INVALID;
    } catch (...) {
        std::cout << "LUT generation failed" << std::endl;
        return RESULT_INVALID;
    }
}

int32_t avs_lut_generate_with(const ot_avs_lut_generate_input* lut_input, const uint64_t* lut_out_vir_addr,
                              const avs_model_factory& create_model)
{
    return avs_lut_guarded([&] { return generate_request(lut_input, lut_out_vir_addr, create_model); });
}
