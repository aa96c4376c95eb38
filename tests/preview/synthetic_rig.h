// Synthetic rigs for the tests: the small four-camera test calibrations, the
// test pattern as the scene, camera images made through the rig's own models.
#pragma once

#include "image/image.h"
#include "lut_generation.h"
#include "rig/calibration_rig.h"
#include "stitch_view/camera_synth.h"

#include <map>
#include <string>
#include <vector>

namespace preview_test {

// A file of the tests' own data directory.
std::string test_data(const std::string& name);

struct rig_source {
    ot_avs_type type;
    std::string calibration;
};

// rig_720x540.cal: four fisheyes, centres 30 units off the origin.
rig_source avsp_test_rig();
// rig_720x540.pts: four fisheyes of a PTGui project (pure rotation).
rig_source ptgui_test_rig();

constexpr float test_distance = 2.0f;

// The scene every synthetic rig looks at: the test pattern, 1024 x 512.
const avs::rgb_image& test_scene();

// Every camera's image of the scene at test_distance, cameras in turns
// rendered physically turned.
std::vector<avs::rgb_image> synthesize_rig(const rig_source& rig,
                                                   const std::map<int, avs::camera_turn>& turns = {});

// One camera's image, possibly turned.
avs::rgb_image synthesize_one(const rig_source& rig, unsigned camera,
                                      const avs::camera_turn& turn = {});

} // namespace preview_test
