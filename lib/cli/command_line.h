// The conventions every free-form program's command line follows, on top of
// CLI11: -h/--help prints every option and command and the exit statuses,
// --version the project's version, "--opt value" and "--opt=value" are the
// same, options are read in the order given, and a command line that cannot
// be used is one message and a line that points at --help, status 2.
//
// Reading never prints, exits or touches a file: help, version and usage
// errors come back as values, so that parsers built on it can be fuzzed.
#pragma once

#include "cli/option_text.h"

#include <functional>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

// CLI11's command line and option (CLI/CLI.hpp), for the code that defines options.
namespace CLI {
class App;
class Option;
} // namespace CLI

namespace avs {

// The exit status of a command line that cannot be used, in every program.
constexpr int status_usage = 2;

// The project's version, as --version prints it after the program's name.
const char* project_version();

// One line of the exit status table at the foot of a program's help.
struct exit_status {
    int status;
    std::string meaning;
};

// What a command's help says besides its options: its usage lines, each a
// whole form of the command starting with the program's name (as help2man
// reads them), then after the options the notes (examples, defaults) and, for
// a program, its exit statuses.
struct command_help {
    std::vector<std::string> usage;
    std::string notes;
    std::vector<exit_status> statuses;
};

// Gives a program's command line the conventions: -h/--help, --version and
// the help text. Commands are added with add_command.
void follow_conventions(CLI::App& program, const command_help& help);

// The word "help" as a command, which prints the program's help.
void add_help_command(CLI::App& program);

// A command of the program or of another command (avs_preview render,
// avs_platformctl group create), with its own -h/--help and help text.
CLI::App* add_command(CLI::App& parent, const std::string& name, const std::string& description,
                      const command_help& help = {});

// Reads one option value: nothing when the value is taken, otherwise the
// whole message that refuses it (naming the option and the value).
using value_taker = std::function<std::optional<std::string>(const std::string& value)>;

// How often an option may be given.
enum class repeats { no, allowed };

// Adds "--name VALUE": take sees each value in command-line order, as it is
// read. An option that does not repeat is refused when given twice.
CLI::Option* add_valued(CLI::App& command, const std::string& name, const std::string& value_name,
                        const std::string& description, value_taker take, repeats repeat = repeats::no);

// Adds the flag "--name" that sets target.
CLI::Option* add_switch(CLI::App& command, const std::string& name, const std::string& description, bool& target);

// Adds the positional NAME, read by take like an option value.
CLI::Option* add_word(CLI::App& command, const std::string& name, const std::string& description, value_taker take);

// A text the program prints on standard output with status 0: its help or
// its version.
struct printed_text {
    std::string text;
};

// Reads the arguments after the program's name. Nothing when the program is
// to run; otherwise its help or version, or the usage error. A usage error
// of a command names the command ("render: ...").
std::optional<std::variant<printed_text, usage_error>> read_command_line(CLI::App& program,
                                                                          std::span<const std::string> arguments);

// The command the arguments chose, the deepest one (the program itself when
// they chose none).
const CLI::App& chosen_command(const CLI::App& program);

// A usage error found in a command after reading: the message as a usage
// error of that command.
usage_error usage_error_in(const CLI::App& command, const std::string& message);

// The usage error that the command needs one of its own commands:
// "missing command (a, b or c)".
usage_error missing_command(const CLI::App& command);

// Prints "PROGRAM: MESSAGE" and the line that points at the help of the
// command the error belongs to; returns status_usage.
int report_usage_error(const std::string& program, const usage_error& error, std::ostream& err);

// Prints the help or the version on out; returns 0.
int print_text(const printed_text& text, std::ostream& out);

// The outcome of a program's command line: its options, or what to print.
template <class Options>
using read_result = std::variant<Options, printed_text, usage_error>;

// What to print instead of a run, as the outcome of a program's command line.
template <class Options>
read_result<Options> stopped(const std::variant<printed_text, usage_error>& stop)
{
    return std::visit([](const auto& text) -> read_result<Options> { return text; }, stop);
}

} // namespace avs
