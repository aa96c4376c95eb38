/*
 * Computes chosen LUT words for one camera and adjustment without writing a whole table. Creation
 * runs the pipeline's request checks, builds or reads the masks, and keeps the model, mask
 * description, accuracy and mask maxima. Each query relies on that stored state: it checks its
 * positions and adjustment, prepares a projection of its own, then projects and encodes the
 * positions in chunks. Both steps run under avs_lut_guarded, so failures other than running out of
 * memory come back as result codes.
 */
#include "avs_lut_sampler.h"

#include "avs_calibration_model.h"
#include "avs_face_build.h"
#include "avs_lut_check.h"
#include "avs_lut_pipeline.h"
#include "avs_mask.h"
#include "avs_mesh_layout.h"

#include <algorithm>
#include <cstring>
#include <iostream>

namespace {

constexpr int32_t RESULT_OK = 0;
constexpr int32_t RESULT_INVALID = 5;
constexpr std::size_t LUT_WORDS = AVS_LUT_BYTES / sizeof(uint64_t);
// Directions projected and encoded per pass, as many as a pass of the whole LUT.
constexpr std::size_t CHUNK = AVS_FACE_GRID;

} // namespace

avs_lut_sampler::~avs_lut_sampler() = default;

unsigned long avs_lut_sampler::cameras() const { return model_->num_cams(); }

int32_t avs_lut_sampler::create(const ot_avs_lut_generate_input* lut_input, std::unique_ptr<avs_lut_sampler>& sampler)
{
    return avs_lut_guarded([&] {
        std::unique_ptr<cal> model;
        const int32_t checked = avs_lut_checked_model(lut_input, avs_model_create, model);
        if (checked != RESULT_OK) {
            return checked;
        }
        const ot_avs_lut_mask& mask = *lut_input->mask;
        // Masks drawn from mask_cfg all go into mask_vir_addr[0], so with one per camera each
        // build would overwrite the one before, while later queries may ask for any camera.
        if (mask.same_mask == 0 && mask.input_yuv_mask_flag != 1) {
            std::cout << "Sampled LUT words need one shared mask or a supplied mask per camera" << std::endl;
            return RESULT_INVALID;
        }
        std::unique_ptr<avs_lut_sampler> made(new avs_lut_sampler);
        made->mask_ = mask;
        std::memcpy(&made->accuracy_, &lut_input->lut_accuracy, sizeof made->accuracy_);
        const int32_t width = model->cam_width(0);
        const int32_t height = model->cam_height(0);
        made->mask_maximum_.assign(model->num_cams(), 0.0);
        for (unsigned long camera = 0; camera < model->num_cams(); ++camera) {
            // With a shared mask, camera 0 is built first and the others copy its maximum: three
            // cameras take one build and two copies.
            if (mask.same_mask != 0 && camera > 0) {
                made->mask_maximum_[camera] = made->mask_maximum_[0];
                continue;
            }
            const int32_t built =
                avs_mask_build(mask, width, height, static_cast<int>(camera), made->mask_maximum_[camera]);
            if (built != RESULT_OK) {
                return built;
            }
        }
        // Moved only now because the loop above still reads the model. The caller's sampler is
        // replaced only once everything has succeeded.
        made->model_ = std::move(model);
        sampler = std::move(made);
        return RESULT_OK;
    });
}

int32_t avs_lut_sampler::words(unsigned long camera, const ot_avs_adjust& adjust, const uint32_t* positions,
                               std::size_t count, uint64_t* words) const
{
    return avs_lut_guarded([&] { return checked_words(camera, adjust, positions, count, words); });
}

int32_t avs_lut_sampler::checked_words(unsigned long camera, const ot_avs_adjust& adjust, const uint32_t* positions,
                                       std::size_t count, uint64_t* words) const
{
    // The whole list is checked before anything is written, so one bad position leaves words
    // untouched.
    for (std::size_t i = 0; i < count; ++i) {
        if (positions[i] >= LUT_WORDS) {
            std::cout << "LUT word position should be below " << LUT_WORDS << ", got:" << positions[i] << std::endl;
            return RESULT_INVALID;
        }
    }
    const int32_t width = model_->cam_width(0);
    const int32_t height = model_->cam_height(0);
    if (camera < OT_AVS_MAX_CAMERA_NUM) {
        // A zeroed tuning with this camera alone enabled, so no other camera's adjustment enters
        // the check. The caller's own adjust_enable is overridden. The bound above keeps the index
        // inside the array.
        ot_avs_fine_tuning tuning{};
        tuning.fine_tuning_en = 1;
        tuning.adjust[camera] = adjust;
        tuning.adjust[camera].adjust_enable = 1;
        const int32_t result = avs_finetuning_check(width, height, model_->num_cams(), tuning);
        if (result != RESULT_OK) {
            return result;
        }
    }
    velorum_status_t status = VELORUM_STATUS_OK;
    std::unique_ptr<cal_projection> projection;
    {
        // The lock covers only the preparation on the shared model; the resulting projection is
        // local to this call and is used after the release.
        const std::lock_guard<std::mutex> hold(model_lock_);
        projection = model_->prepare_projection(camera, true, avs_adjustment_vector(adjust), status);
    }
    if (status != VELORUM_STATUS_OK) {
        return velorum_status_to_avs_statues_in_mesh(status);
    }
    const avs_sample_frame frame =
        avs_sample_frame_of(mask_, width, height, static_cast<int32_t>(camera), mask_maximum_[camera]);
    const avs_face_grid grid(accuracy_);
    double x[CHUNK];
    double y[CHUNK];
    double z[CHUNK];
    double u[CHUNK];
    double v[CHUNK];
    uint64_t encoded[CHUNK];
    std::size_t slot[CHUNK];
    for (std::size_t first = 0; first < count; first += CHUNK) {
        const std::size_t end = std::min(count, first + CHUNK);
        std::size_t directions = 0;
        // Zero blocks are answered at once and the rest are packed densely, with slot noting where
        // each came from. If entry 1 of entries 0 to 3 is a zero block, slot holds 0, 2, 3 and
        // encoded[1] goes to words[2].
        for (std::size_t i = first; i < end; ++i) {
            int face = 0;
            int t = 0;
            int m = 0;
            if (!avs_lut_word_sample(positions[i], face, t, m)) {
                words[i] = 0; // a zero block
                continue;
            }
            grid.direction(face, t, m, x[directions], y[directions], z[directions]);
            slot[directions++] = i;
        }
        // A chunk of nothing but zero blocks has no directions to project.
        if (directions == 0) {
            continue;
        }
        projection->project_directions(x, y, z, static_cast<int64_t>(directions), u, v);
        avs_lut_encode_samples(u, v, static_cast<int>(directions), frame, encoded);
        for (std::size_t k = 0; k < directions; ++k) {
            words[slot[k]] = encoded[k];
        }
    }
    return RESULT_OK;
}
