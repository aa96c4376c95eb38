/*
 * Loads a calibration file into a camera model and accepts it only if the model reports 1 to 8
 * cameras sharing one image size of 1 to 8192 pixels per side. The constructor does all the work
 * in a fixed order: it checks the distance, reads the file into a zero-filled block, creates the
 * model for the type, hands it the block and then checks what the model reports. A failed check
 * throws preview_error, so a rig that exists has passed them all.
 */
#include "calibration_rig.h"

#include "preview_error.h"
#include "velorum_cal_mesh.h"
#include "velorum_cal_ptgui.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <vector>

namespace avs_preview {
namespace {

std::vector<char> calibration_block(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw preview_error("cannot read calibration " + path + ": " + std::strerror(errno));
    }
    // One byte more than a calibration may hold, so that an oversized file shows in gcount. The
    // zeros stay wherever the file does not reach.
    std::vector<char> block(CALIBRATION_BLOCK_SIZE + 1, '\0');
    file.read(block.data(), static_cast<std::streamsize>(block.size()));
    // A file that fits runs into end of file, which sets the fail bit as well; only the bad bit
    // tells of a real read error. An empty file therefore passes as a block of zeros.
    if (file.bad()) {
        throw preview_error("cannot read calibration " + path);
    }
    if (static_cast<std::size_t>(file.gcount()) > CALIBRATION_BLOCK_SIZE) {
        throw preview_error("calibration " + path + " is larger than the " + std::to_string(CALIBRATION_BLOCK_SIZE) +
                            " bytes a calibration may hold");
    }
    block.resize(CALIBRATION_BLOCK_SIZE);
    return block;
}

std::unique_ptr<cal> create_model(calibration_type type, float distance)
{
    // Only this model takes the distance; ptgui and hugin share the other one.
    if (type == calibration_type::avsp) {
        return std::make_unique<velorum_cal_file_for_mesh>(distance);
    }
    return std::make_unique<pt_cal>();
}

} // namespace

rig_frame frame_of(calibration_type type)
{
    return type == calibration_type::avsp ? rig_frame::avsp : rig_frame::panorama;
}

calibration_rig::calibration_rig(calibration_type type, const std::string& path, float distance) : type_(type)
{
    // Written as a negated range so that NaN, which fails every comparison, is refused too.
    if (!(distance >= 0.5f && distance <= 10000.0f)) {
        throw preview_error("stitching distance must lie in 0.5..10000, got " + std::to_string(distance));
    }
    std::vector<char> block = calibration_block(path);
    model_ = create_model(type, distance);
    // The block's address travels as an integer, so the compiler checks neither its type nor its
    // size. The block is local and is freed when the constructor ends.
    const velorum_status_t status = model_->load_cal(reinterpret_cast<unsigned long long>(block.data()));
    if (status != VELORUM_STATUS_OK) {
        throw preview_error("calibration " + path + " was refused by the camera model (status " +
                            std::to_string(status) + ")");
    }
    const unsigned long count = model_->num_cams();
    // Checked before camera 0 is asked for its size, and before the count is narrowed to unsigned.
    if (count < 1 || count > 8) {
        throw preview_error("calibration " + path + " describes " + std::to_string(count) +
                            " cameras, a rig has 1 to 8");
    }
    cameras_ = static_cast<unsigned>(count);
    width_ = model_->cam_width(0);
    height_ = model_->cam_height(0);
    for (unsigned long camera = 0; camera < count; ++camera) {
        const int width = model_->cam_width(camera);
        const int height = model_->cam_height(camera);
        if (width != width_ || height != height_) {
            throw preview_error("calibration " + path + ": camera " + std::to_string(camera) + " is " +
                                std::to_string(width) + "x" + std::to_string(height) + ", camera 0 is " +
                                std::to_string(width_) + "x" + std::to_string(height_));
        }
    }
    // The loop has shown that all cameras match camera 0, so testing one size covers them all.
    if (width_ < 1 || height_ < 1 || width_ > 8192 || height_ > 8192) {
        throw preview_error("calibration " + path + ": camera images of " + std::to_string(width_) + "x" +
                            std::to_string(height_) + " pixels (1 to 8192 per side)");
    }
}

} // namespace avs_preview
