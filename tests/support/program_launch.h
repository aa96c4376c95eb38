// Starting the programs under test from a test program. A native build runs them
// directly; a cross build runs them through the user-mode emulator, exactly as CTest
// runs the test programs themselves. Every test that spawns a built program goes
// through these helpers, so the same test passes in both builds.
#pragma once

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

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

// What a run under a deadline left: as program_run, whether the deadline
// ended it, the signal that ended it (0 when it exited) and the most memory
// it held (kilobytes).
struct bounded_run {
    int status = -1;
    bool timed_out = false;
    int signal = 0;
    long max_rss_kb = 0;
    std::string out;
    std::string err;
};

// How a bounded run is started: its working directory (the test's own when
// empty) and extra environment entries.
struct run_setting {
    std::string cwd;
    std::vector<std::string> environment;
};

// Starts program with args (standard input /dev/null, the two streams caught in
// capture_dir) and waits for it at most seconds: a program that must never block
// is killed then and the run says so, so that its test fails instead of hanging.
inline bounded_run run_bounded(const std::string& program, const std::vector<std::string>& args,
                               const std::string& capture_dir, double seconds, const run_setting& setting = {})
{
    const auto contents = [](const std::string& path) {
        std::ifstream file(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    };
    const std::vector<std::string> words = program_argv(program, args);
    std::vector<char*> argv;
    for (const std::string& word : words)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> environment_words;
    for (char** entry = environ; *entry != nullptr; ++entry)
        environment_words.emplace_back(*entry);
    environment_words.insert(environment_words.end(), setting.environment.begin(), setting.environment.end());
    std::vector<char*> envp;
    for (const std::string& word : environment_words)
        envp.push_back(const_cast<char*>(word.c_str()));
    envp.push_back(nullptr);
    const std::string out = capture_dir + "/bounded_stdout.txt";
    const std::string err = capture_dir + "/bounded_stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!setting.cwd.empty())
        posix_spawn_file_actions_addchdir_np(&actions, setting.cwd.c_str());
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    bounded_run run;
    if (spawned != 0)
        return run;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int status = 0;
    rusage usage{};
    for (;;) {
        const pid_t done = ::wait4(child, &status, WNOHANG, &usage);
        if (done == child)
            break;
        if (std::chrono::steady_clock::now() > deadline) {
            run.timed_out = true;
            ::kill(child, SIGKILL);
            ::wait4(child, &status, 0, &usage);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    run.max_rss_kb = usage.ru_maxrss;
    run.out = contents(out);
    run.err = contents(err);
    return run;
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
