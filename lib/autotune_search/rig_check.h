// Which cameras of a rig are out of tune, from one capture.
//
// A camera in tune sits at the lowest seam score it can reach by itself; a
// camera out of tune can lower its score by moving. So every camera is
// tuned on its own by the least-squares stage, coarse to fine (a wide band
// on every eighth sample, a middle one, the narrowest on every second), from
// its values as they are and against the others as they are; the share by
// which its narrowest-band score falls is what it gains. The camera that
// lowers the rig's summed differences most is named out of tune when it
// gains more than out_of_tune_gain of its score. It is then left out (it
// covers nothing any more), and the others are tried again without it, until
// none gains that much. Leaving it out matters: the neighbours of a camera
// that moved gain too (halfway towards it lowers the seam they share), but
// not once its seams are gone; and a second camera that moved still gains
// against the cameras in tune. Which of two cameras that share their only
// seam moved cannot be told; a rig of three with two moved is such a case.
//
// Score ratios alone (a camera's score against the others') do not tell:
// seams of an untouched rig differ by a factor of two among themselves, and
// the neighbours of a moved camera share its bad seams.
#pragma once

#include "autotune_search/lut_generation.h"
#include "seam_score/camera_seam.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace autotune {

// Measured on synthetic captures with per-camera gain, white balance,
// vignetting and noise (README: the check's threshold).
constexpr double out_of_tune_gain = 0.12;
// A camera with one seam left can move to fit it alone, misfit of the images
// and all: it must gain more.
constexpr double single_seam_gain = 0.3;

struct camera_check {
    unsigned camera = 0;
    std::int64_t pairs = 0;
    double score = 0.0; // narrowest band, as the rig stands; infinite when it overlaps no other
    // The share of its score it gains by moving alone, when last tried (0
    // without overlap), and the values it moved to.
    double gain = 0.0;
    tune_hundredths moved{};
    bool out_of_tune = false;
};

// The seam of two cameras as the rig stands: its pairs, the mean of their
// squared differences.
struct seam_check {
    unsigned camera_a = 0;
    unsigned camera_b = 0;
    std::int64_t pairs = 0;
    double score = 0.0;
};

struct rig_check {
    std::vector<camera_check> cameras;
    std::vector<seam_check> seams; // a < b, with pairs
    std::vector<unsigned> out_of_tune; // in the order they were named
    unsigned long generations = 0;     // LUTs, the rig's included
};

// Called after every round of tries with the check as it stands (the
// cameras named so far, their gains when last tried).
using check_progress = std::function<void(const rig_check&)>;

// band_images as for camera_seam, with the four search_bands; luts: the
// rig's LUTs at stitch_distance (counted in rig_generations). The cameras are
// tried on several threads; the result does not depend on how many.
rig_check check_rig(const lut_generator& generator, std::vector<lut_words> luts, unsigned long rig_generations,
                    const std::vector<std::vector<plane>>& band_images, float stitch_distance, unsigned threads,
                    const check_progress& progress = {});

// The cameras as the reports name them: "1, 3", or "none".
std::string camera_list(const std::vector<unsigned>& cameras);

} // namespace autotune
