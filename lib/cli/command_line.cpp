/*
 * Sets up CLI11 commands with shared help, version and error behaviour, and turns the outcome of a
 * parse into values. Programs first define their options and commands; read_command_line then
 * parses, and option callbacks hand each value to its taker or throw CLI11 exceptions to stop.
 * Those exceptions end in read_command_line, which consults the parse state CLI11 keeps in the App
 * to find the chosen command and any leftover words. Writing to a stream is left to the two
 * printing functions at the end.
 */
#include "cli/command_line.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <memory>
#include <ostream>
#include <sstream>

namespace avs {
namespace {

// Both are in characters. Descriptions beside the option column get the difference, 90 - 32 = 58.
constexpr std::size_t help_width = 90;
constexpr std::size_t option_column = 32;

// The words of text in lines of at most width characters.
std::string wrapped(const std::string& text, std::size_t width)
{
    std::string lines;
    std::size_t line = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        // The last word has no space after it; find then gives npos, which min cuts to the end of
        // the text.
        const std::size_t end = std::min(text.find(' ', start), text.size());
        const std::size_t length = end - start;
        // The 1 is the space before the word. With width 10 and 6 characters on the line, a word
        // of 3 still fits (6 + 1 + 3 = 10) and one of 4 starts a new line. A word longer than
        // width is never split and overruns its line.
        if (line > 0 && line + 1 + length > width) {
            lines += '\n';
            line = 0;
        } else if (line > 0) {
            lines += ' ';
            ++line;
        }
        lines.append(text, start, length);
        line += length;
        start = end + 1;
    }
    return lines;
}

// The help as a manual page would have it: the usage lines ("Usage:", then
// "or:") first, the description under them, descriptions wrapped.
class conventions_formatter : public CLI::Formatter {
public:
    explicit conventions_formatter(std::vector<std::string> usage) : usage_(std::move(usage))
    {
        column_width(option_column);
    }

    // Empty because make_usage prints the description itself; CLI11 would otherwise put it above
    // the usage lines as well.
    std::string make_description(const CLI::App*) const override { return {}; }

    std::string make_usage(const CLI::App* app, std::string name) const override
    {
        std::string text;
        for (std::size_t i = 0; i < usage_.size(); ++i) {
            text += (i == 0 ? "Usage: " : "   or: ") + usage_[i] + "\n";
        }
        // Only this fallback uses the name that help_of passes in; given usage lines already carry
        // the program's name.
        if (usage_.empty()) {
            text = CLI::Formatter::make_usage(app, std::move(name));
        }
        if (!app->get_description().empty()) {
            text += "\n" + wrapped(app->get_description(), help_width) + "\n";
        }
        return text;
    }

    std::string make_option_desc(const CLI::Option* option) const override
    {
        return wrapped(option->get_description(), help_width - option_column);
    }

    std::string make_subcommand(const CLI::App* command) const override
    {
        std::stringstream out;
        // format_help starts the description at option_column and indents what follows a line
        // break to the same column, so the text is wrapped to the width left beside it.
        CLI::detail::format_help(out, command->get_name(), wrapped(command->get_description(), help_width - option_column),
                                 option_column);
        return out.str();
    }

private:
    std::vector<std::string> usage_;
};

const CLI::App& program_of(const CLI::App& command)
{
    const CLI::App* app = &command;
    while (app->get_parent() != nullptr) {
        app = app->get_parent();
    }
    return *app;
}

// "group create" for avs_platformctl group create; empty for the program.
std::string command_path(const CLI::App& command)
{
    std::string path;
    // Walks upward and puts each parent's name in front. The loop ends at the App without a
    // parent, so the program's own name is left out.
    for (const CLI::App* app = &command; app->get_parent() != nullptr; app = app->get_parent()) {
        path = path.empty() ? app->get_name() : app->get_name() + " " + path;
    }
    return path;
}

std::vector<const CLI::App*> commands_of(const CLI::App& command)
{
    // With a filter, get_subcommands looks through the defined commands, not the parsed ones. An
    // empty group marks a hidden command, such as the one add_help_command makes, and keeps it out
    // of help and error lists.
    return command.get_subcommands(
        [](const CLI::App* sub) { return !sub->get_name().empty() && !sub->get_group().empty(); });
}

// "a, b or c".
std::string listed(const std::vector<const CLI::App*>& commands)
{
    std::string text;
    for (std::size_t i = 0; i < commands.size(); ++i) {
        text += (i == 0 ? "" : i + 1 == commands.size() ? " or " : ", ") + commands[i]->get_name();
    }
    return text;
}

void set_help_text(CLI::App& command, const command_help& help)
{
    command.formatter(std::make_shared<conventions_formatter>(help.usage));
    std::string footer = help.notes;
    if (!help.statuses.empty()) {
        footer += std::string(footer.empty() ? "" : "\n\n") + "Exit status:";
        for (const exit_status& status : help.statuses) {
            const std::string number = std::to_string(status.status);
            // The text starts after 7 columns: two spaces and the number padded to five. The wrap
            // leaves room for them and the loop below indents the continuation lines to match. A
            // number may have at most five characters, since the padding is an unsigned
            // difference.
            std::string meaning = wrapped(status.meaning, help_width - 7);
            for (std::size_t at = meaning.find('\n'); at != std::string::npos; at = meaning.find('\n', at + 1)) {
                meaning.insert(at + 1, 7, ' ');
            }
            footer += "\n  " + number + std::string(5 - number.size(), ' ') + meaning;
        }
    }
    command.footer(footer);
}

// -h/--help ends the reading where it stands: the options before it must be
// usable, those after it are not looked at.
void add_help(CLI::App& command)
{
    // Removes CLI11's built-in help flag, whose names would clash with the one added next.
    command.set_help_flag();
    // trigger_on_parse runs the callback as soon as the flag is read. Without it the callback
    // would wait for the end of the line, and a mistake after --help would win over the help.
    command
        .add_flag_callback(
            "-h,--help",
            [&command] {
                // Asks from the program downward, because a stray word may have been left at a
                // level above this command.
                if (!program_of(command).remaining(true).empty()) {
                    throw CLI::ExtrasError(program_of(command).remaining(true));
                }
                throw CLI::CallForHelp();
            },
            "print this help and exit")
        ->trigger_on_parse();
}

bool looks_like_option(const std::string& word)
{
    // Negative numbers such as "-5" and "-.5" count as plain words, and so does a lone "-".
    return word.size() > 1 && word[0] == '-' && !(word[1] >= '0' && word[1] <= '9') && word[1] != '.';
}

// The first word no option or command took, said where it stands.
std::string extra_word_message(const CLI::App& program)
{
    // Each level reports only its own leftovers here, so the search goes from the deepest chosen
    // command up to the program and names the first word of the first level that has some.
    for (const CLI::App* command = &chosen_command(program); command != nullptr; command = command->get_parent()) {
        const std::vector<std::string> words = command->remaining();
        if (words.empty()) {
            continue;
        }
        const std::string& word = words.front();
        if (looks_like_option(word)) {
            return "unknown option " + avs::quoted(word);
        }
        const auto commands = commands_of(*command);
        // Only at the deepest command can the word stand where a command name was expected.
        // Further up a command was already chosen, so the word is merely unexpected.
        if (!commands.empty() && command == &chosen_command(program)) {
            return "unknown command " + avs::quoted(word) + " (" + listed(commands) + ")";
        }
        return "unexpected argument " + avs::quoted(word);
    }
    return "unexpected arguments";
}

std::string usage_message(const CLI::App& program, const CLI::ParseError& error)
{
    const std::string what = error.what();
    if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
        return extra_word_message(program);
    }
    // CLI11's message begins with the option's name and a colon, so the part before the first
    // colon is the name.
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
        // Values are read as they come, so the only mismatch left is an
        // option at the end without its value.
        return "option " + what.substr(0, what.find(':')) + " needs a value";
    }
    // Messages from takers arrive here as ValidationError and pass through unchanged, which is why
    // a taker has to supply the whole sentence.
    return what;
}

// The help of the command alone, named after its parent: CLI11's own help
// would give that of a command chosen below it.
std::string help_of(const CLI::App& command, const std::string& parent)
{
    return command.get_formatter()->make_help(&command, parent.empty() ? command.get_name() : parent + " " + command.get_name(),
                                              CLI::AppFormatMode::Normal);
}

// The help of every command below this one, each after its parent's.
std::string every_command_help(const CLI::App& command, const std::string& parent)
{
    std::string text;
    for (const CLI::App* sub : commands_of(command)) {
        // Depth first: a command's own help, then that of the commands below it, with the parent's
        // name growing by one word at each level.
        text += "\n" + help_of(*sub, parent) + every_command_help(*sub, parent + " " + sub->get_name());
    }
    return text;
}

std::string help_text(const CLI::App& program)
{
    const CLI::App* command = &chosen_command(program);
    if (command->get_group().empty()) {
        // The hidden "help" command asks for the help of its parent.
        command = command->get_parent();
    }
    // A command gets its own help alone, while the program gets its help followed by that of its
    // visible commands. For "group create" the parent path is "group", so the heading name is the
    // program's name, "group" and "create".
    if (command != &program) {
        const std::string parent = command_path(*command->get_parent());
        return help_of(*command, program.get_name() + (parent.empty() ? "" : " " + parent));
    }
    return help_of(program, "") + every_command_help(program, program.get_name());
}

} // namespace

const char* project_version() { return AVS_PROJECT_VERSION; }

void follow_conventions(CLI::App& program, const command_help& help)
{
    add_help(program);
    // The name is read now and the text is copied into the callback, so the program must be named
    // before this call.
    const std::string version = program.get_name() + " " + project_version();
    program
        .add_flag_callback(
            "--version", [version] { throw CLI::CallForVersion(version, 0); }, "print the version and exit")
        ->trigger_on_parse();
    set_help_text(program, help);
}

void add_help_command(CLI::App& program)
{
    CLI::App* help = program.add_subcommand("help", "print this help and exit");
    // The empty group hides the command and is also the mark by which help_text knows to move up
    // to the parent.
    help->group("");
    // Throws as soon as the word is read, so words after "help" are not looked at.
    help->preparse_callback([](std::size_t) { throw CLI::CallForHelp(); });
}

CLI::App* add_command(CLI::App& parent, const std::string& name, const std::string& description,
                      const command_help& help)
{
    CLI::App* command = parent.add_subcommand(name, description);
    // The group must not be empty, or the command would count as hidden in commands_of and
    // help_text.
    command->group("Commands");
    add_help(*command);
    set_help_text(*command, help);
    return command;
}

CLI::Option* add_valued(CLI::App& command, const std::string& name, const std::string& value_name,
                        const std::string& description, value_taker take, repeats repeat)
{
    // Shared, so that copies of the callback see the same flag and it outlives this function.
    // Nothing clears it, so an App set up this way reads one command line only.
    auto given = std::make_shared<bool>(false);
    CLI::Option* option = command.add_option_function<std::string>(
        name,
        [name, take, repeat, given](const std::string& value) {
            if (repeat == repeats::no && *given) {
                throw CLI::ValidationError("option " + name + " given twice");
            }
            *given = true;
            if (auto problem = take(value)) {
                throw CLI::ValidationError(*problem);
            }
        },
        description);
    // Runs take at each occurrence, in command-line order. Otherwise CLI11 would gather the values
    // first and call back after the whole line is read.
    option->type_name(value_name)->trigger_on_parse();
    return option;
}

CLI::Option* add_switch(CLI::App& command, const std::string& name, const std::string& description, bool& target)
{
    // target is bound by reference and must outlive the reading. It is set after the whole line is
    // read, so a taker cannot rely on it.
    return command.add_flag(name, target, description);
}

CLI::Option* add_word(CLI::App& command, const std::string& name, const std::string& description, value_taker take)
{
    CLI::Option* word = command.add_option_function<std::string>(
        name,
        [take](const std::string& value) {
            if (auto problem = take(value)) {
                throw CLI::ValidationError(*problem);
            }
        },
        description);
    // When the word is missing CLI11 throws RequiredError, which read_command_line handles apart
    // from other errors. The empty type name keeps a value type out of the help.
    word->type_name("")->required()->trigger_on_parse();
    return word;
}

std::optional<std::variant<printed_text, usage_error>> read_command_line(CLI::App& program,
                                                                          std::span<const std::string> arguments)
{
    // CLI11 takes the arguments last first.
    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
    // The specific exceptions all derive from ParseError, so their handlers must stay above the
    // general one.
    try {
        program.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        return printed_text{help_text(program)};
    } catch (const CLI::CallForVersion& version) {
        return printed_text{std::string(version.what()) + "\n"};
    } catch (const CLI::RequiredError& error) {
        // A word that belongs to no option is the first thing wrong.
        if (!program.remaining(true).empty()) {
            return usage_error_in(chosen_command(program), extra_word_message(program));
        }
        return usage_error_in(chosen_command(program), error.what());
    } catch (const CLI::ParseError& error) {
        return usage_error_in(chosen_command(program), usage_message(program, error));
    }
    return std::nullopt;
}

const CLI::App& chosen_command(const CLI::App& program)
{
    const CLI::App* command = &program;
    // Without a filter get_subcommands gives the commands the last parse chose, so before a parse
    // this returns the program itself.
    while (!command->get_subcommands().empty()) {
        command = command->get_subcommands().front();
    }
    return *command;
}

usage_error usage_error_in(const CLI::App& command, const std::string& message)
{
    const std::string path = command_path(command);
    // The path is kept beside the message too, because report_usage_error needs it to build the
    // --help hint.
    return {path.empty() ? message : path + ": " + message, path};
}

usage_error missing_command(const CLI::App& command)
{
    return usage_error_in(command, "missing command (" + listed(commands_of(command)) + ")");
}

int report_usage_error(const std::string& program, const usage_error& error, std::ostream& err)
{
    err << program << ": " << error.message << '\n'
        << program << ": try '" << program << (error.command.empty() ? "" : " " + error.command)
        << " --help' for more information\n";
    return status_usage;
}

int print_text(const printed_text& text, std::ostream& out)
{
    // Adds no line break; the text must bring its own, as read_command_line gives the version one.
    out << text.text;
    return 0;
}

} // namespace avs
