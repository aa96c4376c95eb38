/*
 * Checks the mapping from velorum statuses to results: 0 stays 0, 3 to 7 become 1 to 5, and the
 * others tried, negative and extreme values included, give -1.
 */
#include "cal.h"

#include <gtest/gtest.h>

#include <climits>

TEST(StatusMapping, EveryStatusHasItsResult)
{
    struct mapping {
        velorum_status_t status;
        int32_t result;
    };
    const mapping table[] = {{0, 0},  {1, -1}, {2, -1},  {3, 1},       {4, 2},       {5, 3},
                             {6, 4},  {7, 5},  {8, -1},  {-1, -1},     {INT_MAX, -1}, {INT_MIN, -1}};
    for (const mapping& each : table) {
        EXPECT_EQ(velorum_status_to_avs_statues_in_mesh(each.status), each.result) << "status " << each.status;
    }
}
