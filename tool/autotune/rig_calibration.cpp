/*
 * Reads a calibration file into a fixed-size block, lets the camera model parse that block, and
 * keeps the camera count and common image size the model reports. The model lives only during
 * construction; the block stays, so block() hands out the bytes that were checked. Every failed
 * check throws, so a constructed object has passed them all.
 */
#include "rig_calibration.h"

#include "autotune_error.h"
#include "avs_model_factory.h"
#include "cal.h"
#include "quiet_output.h"

#include <cerrno>
#include <cstring>
#include <fstream>

namespace autotune {

namespace {

std::vector<char> calibration_block(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw autotune_error("cannot read calibration " + path + ": " + std::strerror(errno));
    }
    // One byte more than the limit is asked for: a count of 22529 shows that the file is too
    // large, without asking for its size.
    std::vector<char> block(CALIBRATION_BLOCK_SIZE + 1, '\0');
    file.read(block.data(), static_cast<std::streamsize>(block.size()));
    // A file shorter than the buffer sets eofbit and failbit, which is normal here; only badbit
    // means a read error.
    if (file.bad()) {
        throw autotune_error("cannot read calibration " + path);
    }
    if (static_cast<std::size_t>(file.gcount()) > CALIBRATION_BLOCK_SIZE) {
        throw autotune_error("calibration " + path + " is larger than the " + std::to_string(CALIBRATION_BLOCK_SIZE) +
                             " bytes the generator reads");
    }
    block.resize(CALIBRATION_BLOCK_SIZE);
    return block;
}

} // namespace

rig_calibration::rig_calibration(ot_avs_type type, const std::string& path, float stitch_distance)
    : type_(type), block_(calibration_block(path))
{
    std::unique_ptr<cal> model = avs_model_create(type, stitch_distance);
    if (!model) {
        throw autotune_error("calibration type " + std::to_string(static_cast<int>(type)) + " is not known");
    }
    velorum_status_t status = VELORUM_STATUS_OK;
    {
        // The inner block ends the silence right after the load.
        quiet_standard_output quiet;
        status = model->load_cal(reinterpret_cast<unsigned long long>(block_.data()));
    }
    if (status != VELORUM_STATUS_OK) {
        throw autotune_error("calibration " + path + " was refused by the camera model (status " +
                             std::to_string(status) + ")");
    }
    const unsigned long count = model->num_cams();
    if (count < 1 || count > OT_AVS_MAX_CAMERA_NUM) {
        throw autotune_error("calibration " + path + " describes " + std::to_string(count) +
                             " cameras, a rig has 1 to 8");
    }
    cameras_ = static_cast<unsigned>(count);
    width_ = model->cam_width(0);
    height_ = model->cam_height(0);
    // Camera 0 sets the size; the others must match it, since one width and height stand for the
    // whole rig.
    for (unsigned long camera = 1; camera < count; ++camera) {
        if (model->cam_width(camera) != width_ || model->cam_height(camera) != height_) {
            throw autotune_error("calibration " + path + ": camera " + std::to_string(camera) + " is " +
                                 std::to_string(model->cam_width(camera)) + "x" +
                                 std::to_string(model->cam_height(camera)) + ", camera 0 is " +
                                 std::to_string(width_) + "x" + std::to_string(height_));
        }
    }
    // Checking camera 0's size is enough because the loop has shown the others equal.
    if (width_ < 720 || width_ > 8192 || height_ < 540 || height_ > 8192) {
        throw autotune_error("calibration " + path + ": camera images of " + std::to_string(width_) + "x" +
                             std::to_string(height_) + " pixels, the generator takes 720..8192 x 540..8192");
    }
}

} // namespace autotune
