// A rig's calibration file, loaded into the camera model the generator uses
// for its source: the block the generator reads, the camera count and the
// image size, and the model itself for projecting scene points.
#pragma once

#include "cal.h"
#include "image/image.h"
#include "ot_avs_lut_generate.h"
#include "rig/calibration_file.h"

#include <memory>
#include <optional>
#include <string>

namespace avs {

enum class model_messages { shown, silenced };

class calibration_rig {
public:
    // Reads the file as read_calibration_file does (type, when given, must
    // agree with the content) and loads it into the model of its source;
    // distance is the stitching distance (used by the AVSP model only); the
    // model's own lines about the text are shown or silenced (the generator
    // repeats them when it reads the same block). Throws input_error for a
    // distance outside 0.5..10000, a file read_calibration_file refuses, a
    // model that refuses the text, 0 or more than 8 cameras, or unequal image
    // sizes. Which image sizes a use can take is the caller's to check.
    calibration_rig(std::optional<ot_avs_type> type, const std::string& path, float distance,
                    model_messages messages = model_messages::shown);

    ot_avs_type type() const { return file_.type; }
    // The file as read: its path, what it looks like, its digest, what
    // trimming it left out.
    const calibration_file& file() const { return file_; }
    const char* block() const { return file_.block->data(); }
    cal& model() { return *model_; }
    unsigned cameras() const { return cameras_; }
    int width() const { return width_; }
    int height() const { return height_; }

private:
    calibration_file file_;
    std::unique_ptr<cal> model_;
    unsigned cameras_ = 0;
    int width_ = 0;
    int height_ = 0;
};

// Loads the block (22528 bytes) into the model; the model's status.
velorum_status_t load_calibration(cal& model, const char* block, model_messages messages);

// The generator's range of stitching distances, 0.5 to 10000.
bool valid_stitch_distance(double distance);

// Where the model of a calibration source puts pixel centres in the
// positions of its LUTs: the AVSP model at i + 0.5 (its positions read as
// the generator reads them, column trunc(x)), the PTGui/Hugin model at whole
// numbers (it subtracts half a pixel, as the panorama tools' own remappers
// read images). Camera images of the rig are sampled in that convention.
pixel_centres pixel_centres_of(ot_avs_type type);

} // namespace avs
