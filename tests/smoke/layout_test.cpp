// The public records compile as C++ with the pinned LP64 layout.
#include "ot_avs_lut_generate.h"
#include "ot_mpi_avs.h"
#include <gtest/gtest.h>

TEST(PublicRecords, SizesMatchThePlatform)
{
    EXPECT_EQ(sizeof(ot_avs_lut_generate_input), 232u);
    EXPECT_EQ(sizeof(ot_avs_grp_attr), 232u);
}
