// Keeps the generator's and the models' console lines off standard output
// while the scope lives: a look at a calibration before the generator reads
// it, whose messages the generator repeats; the many bypass lines of a search.
//
// Works on the file descriptor, so it covers every writer and every thread,
// and on std::cout's buffer, so it covers the stream wherever it was sent.
// Scopes nest. Standard output is flushed on entry and on exit.
#pragma once

#include <cstddef>
#include <streambuf>
#include <string>
#include <vector>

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

// Keeps the console lines written while the scope lives instead of showing
// them: the generator's lines of a run whose standard output carries one JSON
// document. Works on the file descriptor (std::cout, synchronised with C's
// streams, writes through it in order). Where no capture can be set up the
// lines go to standard error instead.
class kept_standard_output {
public:
    // The most bytes of lines kept; the rest is counted, not kept.
    static constexpr std::size_t max_kept_bytes = 1u << 20;

    kept_standard_output();
    ~kept_standard_output();
    kept_standard_output(const kept_standard_output&) = delete;
    kept_standard_output& operator=(const kept_standard_output&) = delete;

    // Ends the capture (standard output is itself again) and gives the lines
    // written, without their line ends; a last line cut at max_kept_bytes
    // says so.
    std::vector<std::string> finish();

private:
    int saved_descriptor_ = -1;
    int kept_descriptor_ = -1;
};

} // namespace avs
