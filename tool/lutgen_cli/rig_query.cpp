#include "rig_query.h"

#include "velorum_cal_mesh.h"
#include "velorum_cal_ptgui.h"

#include <cstdio>
#include <fcntl.h>
#include <iostream>
#include <memory>
#include <new>
#include <unistd.h>

namespace lutgen_cli {
namespace {

// The generator refuses images larger than this on either side.
constexpr int32_t largest_image_side = 8192;

// Sends standard output to /dev/null for its lifetime, at the descriptor, so
// that both C and C++ streams of the models are caught.
class silenced_stdout {
public:
    silenced_stdout()
    {
        flush();
        saved_ = dup(STDOUT_FILENO);
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && null >= 0) {
            dup2(null, STDOUT_FILENO);
        }
        if (null >= 0) {
            close(null);
        }
    }
    ~silenced_stdout()
    {
        flush();
        if (saved_ >= 0) {
            dup2(saved_, STDOUT_FILENO);
            close(saved_);
        }
    }
    silenced_stdout(const silenced_stdout&) = delete;
    silenced_stdout& operator=(const silenced_stdout&) = delete;

private:
    static void flush()
    {
        std::cout.flush();
        std::fflush(stdout);
    }
    int saved_ = -1;
};

std::unique_ptr<cal> model_for(ot_avs_type type, float stitch_distance)
{
    if (type == AVS_TYPE_AVSP) {
        return std::make_unique<velorum_cal_file_for_mesh>(stitch_distance);
    }
    return std::make_unique<pt_cal>();
}

std::optional<rig_geometry> loaded_geometry(ot_avs_type type, const calibration_block& block, float stitch_distance)
{
    const auto model = model_for(type, stitch_distance);
    if (model->load_cal(reinterpret_cast<unsigned long long>(block.data())) != VELORUM_STATUS_OK) {
        return std::nullopt;
    }
    const unsigned long cameras = model->num_cams();
    if (cameras == 0) {
        return rig_geometry{0, 0, 0};
    }
    return rig_geometry{cameras, model->cam_width(0), model->cam_height(0)};
}

}  // namespace

std::optional<rig_geometry> query_rig(ot_avs_type type, const calibration_block& block, float stitch_distance)
{
    silenced_stdout quiet;
    // A model that throws on this calibration throws in the generator too,
    // which turns it into a failed request with its own message.
    try {
        return loaded_geometry(type, block, stitch_distance);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        return std::nullopt;
    }
}

bool sizes_buffers(const rig_geometry& rig)
{
    return rig.cameras >= 1 && rig.cameras <= OT_AVS_MAX_CAMERA_NUM && rig.width >= 1 &&
           rig.width <= largest_image_side && rig.height >= 1 && rig.height <= largest_image_side;
}

}  // namespace lutgen_cli
