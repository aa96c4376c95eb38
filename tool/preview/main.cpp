// avs_preview: the panorama a rig's LUTs make of its camera images, synthetic
// camera images of a scene, the seam score and pictures of the LUTs.
//
// Results (score tables, help) go to standard output; usage errors, failures
// and, on a terminal, progress to standard error. Exit status 0 done, 1 an
// unusable input or an output that could not be written, 2 a usage error.
#include "preview_commands.h"
#include "preview_options.h"

#include "cli/json_output.h"

#include <iostream>
#include <unistd.h>

int main(int argc, char** argv)
{
    using namespace avs_preview;
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const auto parsed = parse_preview_options(arguments);
    if (const auto* error = std::get_if<usage_error>(&parsed)) {
        return avs::report_usage_error("avs_preview", *error, arguments, std::cout, std::cerr);
    }
    if (const auto* text = std::get_if<avs::printed_text>(&parsed)) {
        return avs::print_text(*text, std::cout);
    }
    return run_preview_command(std::get<preview_command>(parsed), std::cout, std::cerr, ::isatty(2) == 1);
}
