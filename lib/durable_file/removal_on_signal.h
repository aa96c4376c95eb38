// Temporary files that must not outlive a run stopped by SIGINT, SIGTERM or
// SIGHUP, and steps that a signal must not cut in two.
//
// The handler only unlinks names prepared beforehand and then lets the signal
// end the process as it would have: unlink, sigaction and raise are all it
// calls, each safe in a signal handler. A SIGKILL leaves the files behind;
// whoever names them recognisably sweeps them at the next run.
#pragma once

#include <csignal>
#include <string>

namespace avs {

// While one lives, the stopping signals remove the files added to it. One at
// a time per process.
class removal_on_signal {
public:
    // Names longer than this, or more than max_files of them, are refused.
    static constexpr std::size_t max_files = 32;
    static constexpr std::size_t max_path = 4096;

    removal_on_signal();
    ~removal_on_signal(); // the handlers before it are back; the names are forgotten
    removal_on_signal(const removal_on_signal&) = delete;
    removal_on_signal& operator=(const removal_on_signal&) = delete;

    // Adds a name to remove, before the file is created; false when it
    // cannot be kept (too long, too many).
    bool add(const std::string& path);

private:
    struct sigaction previous_[3];
};

// Holds the stopping signals back while it lives; one that arrives meanwhile
// is taken when the scope ends.
class signals_held {
public:
    signals_held();
    ~signals_held();
    signals_held(const signals_held&) = delete;
    signals_held& operator=(const signals_held&) = delete;

private:
    sigset_t previous_;
};

} // namespace avs
