// Feeds the option parser argument lists cut from arbitrary bytes (NUL
// separates arguments). The parser must return, never crash or hang.
#include "lutgen_options.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    std::vector<std::string> arguments(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == '\0') {
            arguments.emplace_back();
        } else {
            arguments.back().push_back(static_cast<char>(data[i]));
        }
    }
    const auto result = lutgen_cli::parse_lutgen_options(arguments);
    if (const auto* options = std::get_if<lutgen_cli::lutgen_options>(&result)) {
        for (const auto& tuning : options->tuning) {
            if (tuning.camera >= OT_AVS_MAX_CAMERA_NUM) {
                __builtin_trap();
            }
        }
    }
    return 0;
}
