// What every fuzz target needs: a quiet console, since the code under test reports
// every refused value there, and a way to stop the run on a broken promise.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <iostream>
#include <unistd.h>

namespace avs_fuzz {

// Standard output goes nowhere: messages cost time and would bury the fuzzer's own
// report, which goes to standard error.
inline void silence_standard_output()
{
    std::cout.rdbuf(nullptr);
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) {
        ::dup2(null, STDOUT_FILENO);
        ::close(null);
    }
}

// A broken promise of the code under test: stops the run like a sanitizer report.
#define AVS_FUZZ_REQUIRE(condition)                                                      \
    do {                                                                                 \
        if (!(condition)) {                                                              \
            std::fprintf(stderr, "%s:%d: broken: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                \
        }                                                                                \
    } while (0)

} // namespace avs_fuzz
