// Processes a platform test starts: the platform writer with its standard streams on pipes, and
// an operation run in a forked child with a time bound, so that a call that would block for ever
// fails the test instead of hanging it.
#ifndef AVS_TESTS_PLATFORM_CHILD_PROCESS_H
#define AVS_TESTS_PLATFORM_CHILD_PROCESS_H

#include "program_launch.h"

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace platform_test {

using namespace std::chrono_literals;

// The exit status of the child, or nothing when it did not end within the bound (it is killed).
inline std::optional<int> wait_for_exit(pid_t child, std::chrono::milliseconds bound)
{
    if (child <= 0) {
        return std::nullopt;
    }
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        int status = 0;
        pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child) {
            return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
        }
        if (done < 0 || std::chrono::steady_clock::now() >= deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return std::nullopt;
        }
        std::this_thread::sleep_for(5ms);
    }
}

// The platform writer (PLATFORM_WRITER_PATH) running with its standard input and output on pipes.
class writer_process {
public:
    explicit writer_process(const std::vector<std::string>& args)
    {
        int in[2];
        int out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
            return;
        }
        std::vector<std::string> words = avs_test::program_argv(PLATFORM_WRITER_PATH, args);
        pid_ = ::fork();
        if (pid_ == 0) {
            std::vector<char*> argv;
            for (std::string& word : words) {
                argv.push_back(word.data());
            }
            argv.push_back(nullptr);
            if (::dup2(in[0], 0) < 0 || ::dup2(out[1], 1) < 0) {
                ::_exit(127);
            }
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        stdin_ = in[1];
        stdout_ = out[0];
    }
    writer_process(const writer_process&) = delete;
    writer_process& operator=(const writer_process&) = delete;
    ~writer_process()
    {
        end_input();
        if (stdout_ >= 0) {
            ::close(stdout_);
        }
        if (pid_ > 0 && !exited_) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }

    pid_t pid() const { return pid_; }

    // The next line the writer prints, or nothing when none comes within the bound.
    std::optional<std::string> line(std::chrono::milliseconds bound)
    {
        std::string text;
        const auto deadline = std::chrono::steady_clock::now() + bound;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                     std::chrono::steady_clock::now());
            pollfd p{stdout_, POLLIN, 0};
            char c = 0;
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0 || ::read(stdout_, &c, 1) != 1) {
                return std::nullopt;
            }
            if (c == '\n') {
                return text;
            }
            text += c;
        }
    }

    void end_input()
    {
        if (stdin_ >= 0) {
            ::close(stdin_);
            stdin_ = -1;
        }
    }

    // Whether the writer is still running, without waiting for it.
    bool running()
    {
        int status = 0;
        if (exited_) {
            return false;
        }
        if (::waitpid(pid_, &status, WNOHANG) != pid_) {
            return true;
        }
        exited_ = true;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
        return false;
    }

    std::optional<int> wait(std::chrono::milliseconds bound)
    {
        if (!exited_) {
            std::optional<int> status = wait_for_exit(pid_, bound);
            exited_ = true;
            status_ = status.value_or(-SIGKILL);
            return status;
        }
        return status_;
    }

private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
    bool exited_ = false;
    int status_ = 0;
};

// What an operation run in a forked child returned, and what it wrote to standard error.
struct bounded_result {
    bool ended = false; // false: it was still running at the bound
    int32_t result = 0;
    std::string err;
};

inline bounded_result run_bounded(const std::function<int32_t()>& operation, const std::string& err_file,
                                  std::chrono::milliseconds bound = 5000ms)
{
    int result_pipe[2];
    bounded_result r;
    if (::pipe(result_pipe) != 0) {
        return r;
    }
    std::fflush(nullptr);
    pid_t child = ::fork();
    if (child == 0) {
        ::close(result_pipe[0]);
        int err = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (err < 0 || ::dup2(err, 2) < 0) {
            ::_exit(127);
        }
        int32_t result = operation();
        ::_exit(::write(result_pipe[1], &result, sizeof result) == sizeof result ? 0 : 1);
    }
    ::close(result_pipe[1]);
    std::optional<int> status = wait_for_exit(child, bound);
    r.ended = status.has_value();
    if (r.ended && ::read(result_pipe[0], &r.result, sizeof r.result) != sizeof r.result) {
        r.ended = false;
    }
    ::close(result_pipe[0]);
    std::FILE* in = std::fopen(err_file.c_str(), "rb");
    if (in != nullptr) {
        char chunk[4096];
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, in)) > 0;) {
            r.err.append(chunk, n);
        }
        std::fclose(in);
    }
    return r;
}

} // namespace platform_test

#endif
