// The bounds-checked fill that clears mask buffers.
#include "compat/avs_securec.h"

#include <gtest/gtest.h>

#include <vector>

TEST(MemsetS, FillsWithinTheDestinationAndRefusesBadSizes)
{
    // filled is the number of leading bytes expected to change, which can differ from count on a
    // refused call.
    struct fill_case {
        const char* name;
        size_t dest_max;
        size_t count;
        bool fails;
        size_t filled;
    };
    // A count beyond the destination still fills all 8 bytes of dest_max before failing. A size of
    // 0 or one that is too large writes nothing.
    const fill_case cases[] = {
        {"whole", 16, 16, false, 16},
        {"part", 16, 5, false, 5},
        {"nothing", 16, 0, false, 0},
        {"count beyond the destination", 8, 12, true, 8},
        {"destination size 0", 0, 0, true, 0},
        {"destination too large", size_t{0x80000000}, 4, true, 0},
    };
    for (const fill_case& each : cases) {
        // Only 16 bytes exist, so the 0x80000000 case must be refused by its size alone.
        std::vector<unsigned char> bytes(16, 0x11);
        const errno_t result = memset_s(bytes.data(), each.dest_max, 0x7F, each.count);
        EXPECT_EQ(result != EOK, each.fails) << each.name;
        for (size_t i = 0; i < bytes.size(); ++i) {
            EXPECT_EQ(bytes[i], i < each.filled ? 0x7F : 0x11) << each.name << " byte " << i;
        }
    }
    EXPECT_NE(memset_s(nullptr, 16, 0, 16), EOK);
}
