// avs_autotune: finds a camera's fine-tuning values, or the rig's stitching
// distance, from the rig's own captured images.
#include "autotune_options.h"
#include "autotune_run.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const autotune::parse_result parsed = autotune::parse_autotune_options(arguments);
    if (const auto* error = std::get_if<autotune::usage_error>(&parsed)) {
        std::cerr << "avs_autotune: " << error->message << "\n" << "try avs_autotune --help" << std::endl;
        return autotune::status_usage_error;
    }
    const auto& options = std::get<autotune::autotune_options>(parsed);
    if (options.help) {
        std::cout << autotune::autotune_usage_text();
        return 0;
    }
    return autotune::run_autotune(options, std::cout, std::cerr);
}
