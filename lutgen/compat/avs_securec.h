// Bounds-checked memory fill: the library's when the build found it,
// otherwise the generator's own with the same contract.
#pragma once

#if defined(AVS_HAVE_LIBBOUNDSCHECK)
#include <securec.h>
#else
#include <cerrno>
#include <cstddef>

typedef int errno_t;

#ifndef EOK
#define EOK 0
#endif
// count > destMax: destMax bytes are filled and this is returned.
#define ERANGE_AND_RESET (ERANGE | 0x80)

// Largest destination the fill accepts, as the library defines it.
constexpr std::size_t SECUREC_MEM_MAX_LEN = 0x7fffffffUL;

// Fills count bytes of dest with c. Errors: ERANGE when destMax is 0 or
// above SECUREC_MEM_MAX_LEN, EINVAL when dest is null, ERANGE_AND_RESET
// when count exceeds destMax (the first destMax bytes are filled).
extern "C" errno_t memset_s(void* dest, std::size_t destMax, int c, std::size_t count);
#endif
