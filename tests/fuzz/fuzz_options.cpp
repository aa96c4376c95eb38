// The front end's command line: the arguments after the program name, cut from the
// input at NUL bytes. Whatever they hold, the parser either refuses them with a
// status and a message, or hands over values the record and the tool can take.
#include "command_line.h"
#include "fuzz_support.h"

#include <cmath>
#include <sstream>

namespace {

bool fits_whole(double value)
{
    return std::isfinite(value) && std::trunc(value) >= INT32_MIN && std::trunc(value) <= INT32_MAX;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    std::vector<std::string> arguments;
    if (size > 0) {
        arguments.emplace_back();
        for (std::size_t i = 0; i < size; ++i) {
            if (data[i] == '\0')
                arguments.emplace_back();
            else
                arguments.back().push_back(static_cast<char>(data[i]));
        }
    }
    std::ostringstream echo;
    const CommandLineResult result = parseCommandLine(arguments, echo);

    if (const CommandLineError* error = std::get_if<CommandLineError>(&result)) {
        AVS_FUZZ_REQUIRE(error->status == kStatusNoParameters || error->status == kStatusBadParameter);
        AVS_FUZZ_REQUIRE(!error->message.empty());
        return 0;
    }
    const FineTuningOptions& options = std::get<FineTuningOptions>(result);
    AVS_FUZZ_REQUIRE(options.index >= 0 && options.index < kTunableCameraCount);
    // A run without "-DISTANCE" passes 0 on, for the generator to refuse.
    AVS_FUZZ_REQUIRE(options.distance == 0 || (options.distance > 0.5 && options.distance < 10000));
    for (double value : {options.yaw, options.pitch, options.roll, options.offset_x, options.offset_y})
        AVS_FUZZ_REQUIRE(fits_whole(value));
    return 0;
}
