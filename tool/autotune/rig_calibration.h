// A rig's calibration as the generator reads it: the file at the start of a
// zero-filled 22528-byte block, and what the generator's own camera model
// reports of it (camera count, image size).
#pragma once

#include "ot_avs_lut_generate.h"

#include <string>
#include <vector>

namespace autotune {

class rig_calibration {
public:
    // Reads and loads the calibration; the model's own messages about the
    // text are kept off the console (the generator repeats them when it
    // reads the same block). Throws autotune_error for a file that cannot be
    // read or is larger than the block, a text the model refuses, a rig of 0
    // or more than 8 cameras, or cameras of unequal image size.
    rig_calibration(ot_avs_type type, const std::string& path, float stitch_distance);

    ot_avs_type type() const { return type_; }
    const char* block() const { return block_.data(); }
    unsigned cameras() const { return cameras_; }
    int width() const { return width_; }
    int height() const { return height_; }

private:
    ot_avs_type type_;
    std::vector<char> block_;
    unsigned cameras_ = 0;
    int width_ = 0;
    int height_ = 0;
};

} // namespace autotune
