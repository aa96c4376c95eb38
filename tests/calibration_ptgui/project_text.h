// Project texts for the tests, loaded the way the generator hands them over:
// at the start of a zero-filled calibration block.
#pragma once

#include "velorum_cal_ptgui.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace pt_test {

inline std::vector<char> calibration_block(const std::string& text)
{
    std::vector<char> block(CALIBRATION_BLOCK_SIZE, '\0');
    text.copy(block.data(), std::min(text.size(), block.size()));
    return block;
}

inline velorum_status_t load(pt_cal& model, const std::string& text)
{
    const std::vector<char> block = calibration_block(text);
    return model.load_cal(reinterpret_cast<std::uintptr_t>(block.data()));
}

// The project texts under examples/.
inline std::string example(const std::string& name)
{
    std::ifstream file(std::string(PT_EXAMPLES_DIR) + "/" + name, std::ios::binary);
    EXPECT_TRUE(file) << name;
    std::ostringstream text;
    text << file.rdbuf();
    EXPECT_LT(text.str().size(), CALIBRATION_BLOCK_SIZE) << name;
    return text.str();
}

// Every field of two cameras is the same.
inline void expect_same_camera(const pt_cal::image_& a, const pt_cal::image_& b, const std::string& what)
{
    EXPECT_EQ(a.size, b.size) << what;
    EXPECT_EQ(a.crop_size, b.crop_size) << what;
    EXPECT_EQ(a.rho, b.rho) << what;
    EXPECT_EQ(a.shear, b.shear) << what;
    EXPECT_EQ(a.pan, b.pan) << what;
    EXPECT_EQ(a.shear_transform, b.shear_transform) << what;
    EXPECT_EQ(a.camera_matrix, b.camera_matrix) << what;
    EXPECT_EQ(a.projection, b.projection) << what;
    EXPECT_EQ(a.fov, b.fov) << what;
    EXPECT_EQ(a.yaw_rad, b.yaw_rad) << what;
    EXPECT_EQ(a.pitch_rad, b.pitch_rad) << what;
    EXPECT_EQ(a.roll_rad, b.roll_rad) << what;
    EXPECT_EQ(a.max_radius, b.max_radius) << what;
}

// The four-fisheye rig in the form PTGui writes: defaults from a dummy image,
// "=0" for "as the defaults", the file size from "#-imgfile".
inline const std::string four_eye_ptgui =
    "p f2 w4000 h2000 v360\n"
    "#-dummyimage\n"
    "o f3 y0 r0 p0 v185 a0 b-0.02 c0 d0 e0 g0 t0\n"
    "#-imgfile 2688 1520\n"
    "o f3 y0 r0 p0 v=0 a=0 b=0 c=0 d4.5 e-2 g0 t0 C0,2688,0,1520\n"
    "#-imgfile 2688 1520\n"
    "o f3 y90 r0 p0 v=0 a=0 b=0 c=0 d-1 e3 g0 t0\n"
    "#-imgfile 2688 1520\n"
    "o f3 y180 r0 p0 v=0 a=0 b=0 c=0 d0 e0 g0 t0\n"
    "#-imgfile 2688 1520\n"
    "o f3 y-90 r0 p0 v=0 a=0 b=0 c=0 d0 e0 g0 t0\n";

// The same rig in the form Hugin writes: "=0" refers to the first camera.
inline const std::string four_eye_hugin =
    "p f2 w4000 h2000 v360\n"
    "i w2688 h1520 f3 v185 y0 p0 r0 a0 b-0.02 c0 d4.5 e-2 g0 t0\n"
    "i w2688 h1520 f3 v=0 y90 p0 r0 a=0 b=0 c=0 d-1 e3 g0 t0\n"
    "i w2688 h1520 f3 v=0 y180 p0 r0 a=0 b=0 c=0 d0 e0 g0 t0\n"
    "i w2688 h1520 f3 v=0 y-90 p0 r0 a=0 b=0 c=0 d0 e0 g0 t0\n";

}  // namespace pt_test
