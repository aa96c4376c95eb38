/*
 * Points descriptor 1 at /dev/null for the object's lifetime and puts the saved descriptor back
 * afterwards; saved_ stays -1 when nothing was redirected.
 */
#include "quiet_output.h"

#include <cstdio>
#include <fcntl.h>
#include <iostream>
#include <unistd.h>

namespace autotune {

quiet_standard_output::quiet_standard_output()
{
    std::cout.flush();
    std::fflush(stdout);
    const int sink = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (sink < 0) {
        return; // nothing to silence with: the lines stay visible, nothing is lost
    }
    saved_ = ::dup(STDOUT_FILENO);
    if (saved_ >= 0 && ::dup2(sink, STDOUT_FILENO) < 0) {
        ::close(saved_);
        saved_ = -1;
    }
    ::close(sink);
}

quiet_standard_output::~quiet_standard_output()
{
    if (saved_ < 0) {
        return;
    }
    // Text still buffered goes to the sink here; flushed after the restore, it would appear on the
    // real output.
    std::cout.flush();
    std::fflush(stdout);
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
}

} // namespace autotune
