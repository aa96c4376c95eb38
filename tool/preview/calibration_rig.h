// A rig's calibration file, loaded into the camera model the generator would
// use for it, for rendering what its cameras see.
#pragma once

#include "cal.h"
#include "panorama_view.h"

#include <memory>
#include <string>

namespace avs_preview {

enum class calibration_type { avsp, ptgui, hugin };

// The frame a calibration source puts its cameras in.
rig_frame frame_of(calibration_type type);

class calibration_rig {
public:
    // Reads the file into a zero-filled 22528-byte block, as the tools hand it
    // to the generator, and loads it; distance is the stitching distance (used
    // by the AVSP model only). Throws preview_error for a file that cannot be
    // read or is larger than the block, a distance outside 0.5..10000, a model
    // that refuses the text, 0 or more than 8 cameras, or unequal image sizes.
    calibration_rig(calibration_type type, const std::string& path, float distance);

    calibration_type type() const { return type_; }
    cal& model() { return *model_; }
    unsigned cameras() const { return cameras_; }
    int width() const { return width_; }
    int height() const { return height_; }

private:
    calibration_type type_;
    std::unique_ptr<cal> model_;
    unsigned cameras_ = 0;
    int width_ = 0;
    int height_ = 0;
};

} // namespace avs_preview
