// avs_autotune: finds a camera's fine-tuning values, or the rig's stitching
// distance, from the rig's own captured images.
#include "autotune_options.h"
#include "autotune_run.h"
#include "cli/json_output.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const autotune::parse_result parsed = autotune::parse_autotune_options(arguments);
    if (const auto* error = std::get_if<autotune::usage_error>(&parsed)) {
        return avs::report_usage_error("avs_autotune", *error, arguments, std::cout, std::cerr);
    }
    if (const auto* text = std::get_if<avs::printed_text>(&parsed)) {
        return avs::print_text(*text, std::cout);
    }
    return autotune::run_autotune(std::get<autotune::autotune_options>(parsed), std::cout, std::cerr);
}
