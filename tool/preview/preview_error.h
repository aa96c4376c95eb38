// The one failure the preview library reports: an input it cannot use or an
// output it cannot write. The message names the file or value and says why.
#pragma once

#include <stdexcept>
#include <string>

namespace avs_preview {

class preview_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace avs_preview
