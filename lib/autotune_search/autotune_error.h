// The one failure avs_autotune reports: an input it cannot use, or a
// generation the generator refused. The message names the file or value and
// says why; the status is the program's exit status for it.
#pragma once

#include "input_error/input_error.h"

#include <exception>
#include <string>

namespace autotune {

// Exit status of an unusable input (options, files, images, camera index).
constexpr int status_unusable_input = 2;

class autotune_error : public avs::input_error {
public:
    explicit autotune_error(const std::string& message, int status = status_unusable_input)
        : avs::input_error(message), status_(status)
    {
    }

    int status() const { return status_; }

private:
    int status_;
};

// Thrown through a search by a watch that stops it (cancel_when).
class search_cancelled : public std::exception {
public:
    const char* what() const noexcept override { return "the search was cancelled"; }
};

} // namespace autotune
