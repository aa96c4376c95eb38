/*
 * A memset that refuses impossible destinations, testing the size before the pointer: a null dest
 * with destMax 0 gives ERANGE, not EINVAL.
 */
#include "avs_securec.h"

#include <cstring>

extern "C" errno_t memset_s(void* dest, std::size_t destMax, int c, std::size_t count)
{
    if (destMax == 0 || destMax > SECUREC_MEM_MAX_LEN) {
        return ERANGE;
    }
    if (dest == nullptr) {
        return EINVAL;
    }
    if (count > destMax) {
        std::memset(dest, c, destMax);
        return ERANGE_AND_RESET;
    }
    std::memset(dest, c, count);
    return EOK;
}
