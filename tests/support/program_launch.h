// Starting the programs under test from a test program. A native build runs them
// directly; a cross build runs them through the user-mode emulator, exactly as CTest
// runs the test programs themselves. Every test that spawns a built program goes
// through these helpers, so the same test passes in both builds.
#pragma once

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "program_launcher_words.h"

namespace avs_test {

// The words that precede a program on its command line: empty in a native build.
inline std::vector<std::string> program_launcher()
{
    return {AVS_TEST_LAUNCHER_WORDS};
}

// The argument vector (for execv and posix_spawn) that runs program with args.
inline std::vector<std::string> program_argv(const std::string& program, const std::vector<std::string>& args)
{
    std::vector<std::string> argv = program_launcher();
    argv.push_back(program);
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

// One word for a POSIX shell, taken literally whatever it holds.
inline std::string shell_quote(const std::string& word)
{
    std::string quoted = "'";
    for (char c : word) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

// The shell command line (for std::system and popen) that runs program with args.
inline std::string program_command_line(const std::string& program, const std::vector<std::string>& args)
{
    std::string line;
    for (const std::string& word : program_argv(program, args)) {
        if (!line.empty())
            line += ' ';
        line += shell_quote(word);
    }
    return line;
}

// What a finished program left: its exit status (-1 when a signal ended it)
// and everything it wrote to standard output and standard error.
struct program_run {
    int status;
    std::string out;
    std::string err;
};

// Runs program with args through the shell, its two streams caught in the files
// "stdout.txt" and "stderr.txt" of capture_dir.
inline program_run run_captured(const std::string& program, const std::vector<std::string>& args,
                                const std::string& capture_dir)
{
    const auto contents = [](const std::string& path) {
        std::ifstream file(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    };
    const std::string out = capture_dir + "/stdout.txt";
    const std::string err = capture_dir + "/stderr.txt";
    const std::string line =
        program_command_line(program, args) + " >" + shell_quote(out) + " 2>" + shell_quote(err);
    const int status = std::system(line.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, contents(out), contents(err)};
}

// Options for strace that keep a sanitized program from failing only because it is
// traced: its leak check at exit cannot run in a process under ptrace.
inline std::vector<std::string> tracer_environment()
{
    std::string options = "ASAN_OPTIONS=";
    if (const char* current = std::getenv("ASAN_OPTIONS"); current != nullptr && *current != '\0')
        options += std::string(current) + ":";
    return {"-E", options + "detect_leaks=0"};
}

} // namespace avs_test
