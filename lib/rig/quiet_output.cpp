#include "rig/quiet_output.h"

#include <cstdio>
#include <fcntl.h>
#include <iostream>
#include <unistd.h>

namespace avs {

quiet_standard_output::quiet_standard_output()
{
    std::cout.flush();
    std::fflush(stdout);
    saved_buffer_ = std::cout.rdbuf(&discard_);
    const int sink = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (sink < 0) {
        return; // C streams stay visible: nothing is lost
    }
    saved_descriptor_ = ::dup(STDOUT_FILENO);
    if (saved_descriptor_ >= 0 && ::dup2(sink, STDOUT_FILENO) < 0) {
        ::close(saved_descriptor_);
        saved_descriptor_ = -1;
    }
    ::close(sink);
}

quiet_standard_output::~quiet_standard_output()
{
    std::cout.rdbuf(saved_buffer_);
    if (saved_descriptor_ < 0) {
        return;
    }
    std::cout.flush();
    std::fflush(stdout);
    ::dup2(saved_descriptor_, STDOUT_FILENO);
    ::close(saved_descriptor_);
}

} // namespace avs
