// Keeps the generator's and the models' console lines off standard output
// while a search runs: every trial would print a bypass line for each camera
// not tuned, and standard output is for the result.
//
// Works on the file descriptor, so it covers every writer and every thread;
// scopes nest. Standard output is flushed on entry and on exit.
#pragma once

namespace autotune {

class quiet_standard_output {
public:
    quiet_standard_output();
    ~quiet_standard_output();
    quiet_standard_output(const quiet_standard_output&) = delete;
    quiet_standard_output& operator=(const quiet_standard_output&) = delete;

private:
    int saved_ = -1;
};

} // namespace autotune
