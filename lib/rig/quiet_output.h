// Keeps the generator's and the models' console lines off standard output
// while the scope lives: a look at a calibration before the generator reads
// it, whose messages the generator repeats; the many bypass lines of a search.
//
// Works on the file descriptor, so it covers every writer and every thread,
// and on std::cout's buffer, so it covers the stream wherever it was sent.
// Scopes nest. Standard output is flushed on entry and on exit.
#pragma once

#include <streambuf>

namespace avs {

class quiet_standard_output {
public:
    quiet_standard_output();
    ~quiet_standard_output();
    quiet_standard_output(const quiet_standard_output&) = delete;
    quiet_standard_output& operator=(const quiet_standard_output&) = delete;

private:
    // Takes every character and keeps none; holds no state, so any number of
    // threads may write to it at once.
    class discarding_buffer : public std::streambuf {
    protected:
        int_type overflow(int_type c) override { return traits_type::not_eof(c); }
    };

    discarding_buffer discard_;
    std::streambuf* saved_buffer_ = nullptr;
    int saved_descriptor_ = -1;
};

} // namespace avs
