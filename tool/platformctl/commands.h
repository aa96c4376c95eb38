// The commands of the platform control program. Each command's words and
// options are read into its own record while the command line is read; the
// command runs once the whole line was usable and returns the exit status. A
// command line found unusable only then (options that need each other) is
// thrown as usage_error.
#ifndef AVS_PLATFORMCTL_COMMANDS_H
#define AVS_PLATFORMCTL_COMMANDS_H

#include "ctl_args.h"

#include <functional>
#include <vector>

namespace platformctl {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = avs::status_usage;

// What each command runs, by the command the line chose.
class command_table {
public:
    void add(const CLI::App* command, std::function<int()> run) { runs_.push_back({command, std::move(run)}); }
    // The run of the command; nothing for a command that only holds others.
    const std::function<int()>* run_of(const CLI::App& command) const
    {
        for (const entry& e : runs_) {
            if (e.command == &command) {
                return &e.run;
            }
        }
        return nullptr;
    }

private:
    struct entry {
        const CLI::App* command;
        std::function<int()> run;
    };
    std::vector<entry> runs_;
};

// group create / show / destroy / load, lut dump, request dump.
void add_group_commands(CLI::App& program, command_table& table);
// mmz list / free.
void add_mmz_commands(CLI::App& program, command_table& table);

// group load: the LUT set PREFIX + "avsp_mesh_out_N.bin" into service in a group.
void add_load_command(CLI::App& group, command_table& table);

// Prints "avs_platformctl: message" to standard error and returns kExitFailed.
int fail(const std::string& message);

// The message of the last fail, for the error object of a command asked for JSON.
const std::string& last_failure();

// Writes the bytes to the file whole or not at all.
int write_output(const std::string& path, const std::vector<uint8_t>& bytes, const std::string& what);

} // namespace platformctl

#endif
