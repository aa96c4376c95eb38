// Camera file names from a pattern.
#include "cli/camera_pattern.h"

#include <gtest/gtest.h>

using namespace avs;

TEST(CameraPattern, CameraFileNames)
{
    EXPECT_EQ(camera_file_name("cam_%d.png", 3), "cam_3.png");
    EXPECT_EQ(camera_file_name("100%%/cam%d.jpg", 0), "100%/cam0.jpg");
}
