/*
 * Two scopes that redirect standard output by swapping its file descriptor and later putting the
 * saved one back: one discards what is written, the other collects it in memory and hands it out
 * as lines. Text sits in buffers above the descriptor, so each swap must come after a flush, or
 * lines would end up on the wrong side of it.
 */
#include "rig/quiet_output.h"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <iostream>
#include <sys/mman.h>
#include <unistd.h>

namespace avs {

namespace {

void flush_standard_output()
{
    std::cout.flush();
    std::fflush(stdout);
}

// Makes the saved descriptor standard output again, after what was written
// meanwhile has gone where it was sent.
void put_back_standard_output(int& saved_descriptor)
{
    // A negative descriptor means there is nothing to restore. It is reset below, so the
    // destructor does nothing more after finish().
    if (saved_descriptor < 0) {
        return;
    }
    flush_standard_output();
    ::dup2(saved_descriptor, STDOUT_FILENO);
    ::close(saved_descriptor);
    saved_descriptor = -1;
}

} // namespace

quiet_standard_output::quiet_standard_output()
{
    flush_standard_output();
    // Swapped as well as the descriptor, since the stream may have been pointed at a buffer that
    // does not lead there.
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
    // The stream gets its own buffer back first, so that the flush in the next step reaches it.
    std::cout.rdbuf(saved_buffer_);
    put_back_standard_output(saved_descriptor_);
}


kept_standard_output::kept_standard_output()
{
    flush_standard_output();
    saved_descriptor_ = ::dup(STDOUT_FILENO);
    if (saved_descriptor_ < 0) {
        return;
    }
    kept_descriptor_ = ::memfd_create("avs_console_lines", MFD_CLOEXEC);
    const int target = kept_descriptor_ >= 0 ? kept_descriptor_ : STDERR_FILENO;
    if (::dup2(target, STDOUT_FILENO) < 0) {
        ::close(saved_descriptor_);
        saved_descriptor_ = -1;
    }
}

kept_standard_output::~kept_standard_output()
{
    put_back_standard_output(saved_descriptor_);
    if (kept_descriptor_ >= 0) {
        ::close(kept_descriptor_);
    }
}

std::vector<std::string> kept_standard_output::finish()
{
    // Flushes into the capture before switching back, so the size taken below includes the last
    // lines.
    put_back_standard_output(saved_descriptor_);
    std::vector<std::string> lines;
    if (kept_descriptor_ < 0) {
        return lines;
    }
    const off_t written = ::lseek(kept_descriptor_, 0, SEEK_END);
    // A failed lseek gives -1, which the clamp turns into an empty text. With 1048676 bytes
    // written, 1048576 are read and the closing line reports 100 more.
    std::string text(static_cast<std::size_t>(std::clamp<off_t>(written, 0, max_kept_bytes)), '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        // May return fewer bytes than asked for, hence the loop; got marks where to go on.
        const ssize_t n = ::pread(kept_descriptor_, text.data() + got, text.size() - got, static_cast<off_t>(got));
        if (n <= 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    text.resize(got);
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        // A text ending in a line end adds no empty last line, but blank lines in between are
        // kept.
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    if (written > static_cast<off_t>(got)) {
        lines.push_back("(" + std::to_string(written - static_cast<off_t>(got)) +
                        " more bytes of console lines not kept)");
    }
    return lines;
}

} // namespace avs
