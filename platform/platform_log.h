// Platform messages go to standard error, naming the function and line that refused.
#ifndef AVS_PLATFORM_LOG_H
#define AVS_PLATFORM_LOG_H

#include <cstdio>

#define AVS_PLATFORM_ERR_IN(func, fmt, ...) \
    std::fprintf(stderr, "[Func]:%s [Line]:%d [Info]:" fmt "\n", func, __LINE__ __VA_OPT__(, ) __VA_ARGS__)
#define AVS_PLATFORM_ERR(fmt, ...) AVS_PLATFORM_ERR_IN(__func__, fmt __VA_OPT__(, ) __VA_ARGS__)

#endif
