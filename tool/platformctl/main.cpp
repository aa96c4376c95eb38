// avs_platformctl: sets up and inspects the emulated media platform, standing in for the
// application that runs the stitcher on the device.
#include "commands.h"

#include "cli/json_output.h"

#include <CLI/CLI.hpp>

#include <iostream>

namespace {

// The statuses listed in the help are the same constants the commands return, so the text and the
// behaviour cannot drift apart in their numbers.
const avs::command_help help = {
    {"avs_platformctl COMMAND ..."},
    "State lives in the platform directory: AVS_PLATFORM_DIR when set and not empty,\n"
    "otherwise /dev/shm/avs_platform-UID.",
    {{platformctl::kExitOk, "done"},
     {platformctl::kExitFailed, "the platform refused (a missing or existing group, a pipe the group does not have, "
                                "a buffer in use, ...), its state is unusable, or an output file could not be "
                                "written"},
     {platformctl::kExitUsage, "usage error: a bad command line (the message names the offending word)"}},
};

} // namespace

// Registers the commands, reads the words, then looks up and runs the chosen command. Registration
// has to come first, since reading matches the words against what program knows by then.
int main(int argc, char** argv)
{
    using namespace platformctl;
    CLI::App program("Sets up and inspects the emulated media platform: stitching groups, their LUTs and "
                     "requests, media memory.",
                     "avs_platformctl");
    avs::follow_conventions(program, help);
    avs::add_help_command(program);
    command_table table;
    add_group_commands(program, table);
    add_mmz_commands(program, table);

    const std::vector<std::string> words(argv + 1, argv + argc);
    // A value here means that no command is to run: it holds either text to print, such as help,
    // or a usage error. No value means the words were accepted.
    if (auto stop = avs::read_command_line(program, words)) {
        if (const auto* text = std::get_if<avs::printed_text>(&*stop)) {
            return avs::print_text(*text, std::cout);
        }
        return avs::report_usage_error("avs_platformctl", std::get<usage_error>(*stop), words, std::cout, std::cerr);
    }
    const CLI::App& chosen = avs::chosen_command(program);
    const auto* run = table.run_of(chosen);
    // A command that merely groups others has no run function, so "avs_platformctl group" by
    // itself ends here as a usage error.
    if (run == nullptr) {
        return avs::report_usage_error("avs_platformctl", avs::missing_command(chosen), words, std::cout, std::cerr);
    }
    try {
        // The run function can still throw usage_error, as group create does when --pipes is
        // missing; the handler below reports it just like an error found while reading.
        const int status = (*run)();
        // A command asked for JSON prints its one document on success; a
        // failure's is the error object.
        if (status != kExitOk && avs::asks_for_json(words)) {
            // fail has already written the message to standard error; this repeats it on standard
            // output for a program that reads JSON there.
            std::cout << avs::error_document(status, last_failure()).dump() << std::endl;
        }
        return status;
    } catch (const usage_error& error) {
        return avs::report_usage_error("avs_platformctl", error, words, std::cout, std::cerr);
    }
}
