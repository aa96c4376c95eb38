#include "program_launch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace {

// Runs a command line and returns what it printed; the exit status goes to status.
std::string run(const std::string& command_line, int& status)
{
    std::string output;
    FILE* pipe = popen(command_line.c_str(), "r");
    if (pipe == nullptr)
        return output;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr)
        output += buffer;
    status = pclose(pipe);
    return output;
}

TEST(ProgramLaunch, ArgumentsReachTheProgramUnchanged)
{
    // Words that a shell would split, expand or end early if quoted carelessly.
    const std::vector<std::string> args = {"-YAW", "1.5", "two words", "it's", "$HOME", "*", ""};
    int status = -1;
    const std::string output = run(avs_test::program_command_line(AVS_TEST_ECHO_ARGS, args), status);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(output, "-YAW\n1.5\ntwo words\nit's\n$HOME\n*\n\n");
}

} // namespace
