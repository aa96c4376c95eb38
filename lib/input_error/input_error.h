// The one failure the shared libraries throw: an input they cannot use (a file,
// a picture, a LUT, a calibration, a value) or an output they cannot write.
// The message names the file or value and says why; programs print it after
// their own name.
#pragma once

#include <stdexcept>
#include <string>

namespace avs {

class input_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace avs
