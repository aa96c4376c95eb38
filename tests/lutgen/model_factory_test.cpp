// Each calibration source gets its model.
#include "avs_calibration_model.h"
#include "velorum_cal_mesh.h"
#include "velorum_cal_ptgui.h"

#include <gtest/gtest.h>

TEST(ModelFactory, ChoosesTheModelByType)
{
    // The returned owner lives until the full expression ends, so the raw pointer is still valid
    // during the cast.
    EXPECT_NE(dynamic_cast<velorum_cal_file_for_mesh*>(avs_model_create(AVS_TYPE_AVSP, 2.0f).get()), nullptr);
    EXPECT_NE(dynamic_cast<pt_cal*>(avs_model_create(AVS_TYPE_PTGUI, 2.0f).get()), nullptr);
    EXPECT_NE(dynamic_cast<pt_cal*>(avs_model_create(AVS_TYPE_HUGIN, 2.0f).get()), nullptr);
    // A type without a model yields null.
    EXPECT_EQ(avs_model_create(3, 2.0f), nullptr);
}
