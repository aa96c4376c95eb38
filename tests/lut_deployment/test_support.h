// Temporary working directories, captured console output and small file
// helpers for the tests of the tool.
#pragma once

#include "temporary_directory.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

// A fresh directory that is the working directory for the life of the object.
class WorkingDirectory : public avs_test::temporary_directory {
public:
    WorkingDirectory() : previous_(std::filesystem::current_path()) { std::filesystem::current_path(path()); }
    ~WorkingDirectory() { std::filesystem::current_path(previous_); }

private:
    std::filesystem::path previous_;
};

// Collects what is printed on std::cout while it lives.
class CapturedOutput {
public:
    CapturedOutput() : saved_(std::cout.rdbuf(text_.rdbuf())) {}
    ~CapturedOutput() { std::cout.rdbuf(saved_); }
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;

    std::vector<std::string> lines() const
    {
        std::vector<std::string> result;
        std::istringstream stream(text_.str());
        for (std::string line; std::getline(stream, line);) {
            result.push_back(line);
        }
        return result;
    }

private:
    std::ostringstream text_;
    std::streambuf* saved_;
};

inline void writeFile(const std::filesystem::path& path, const std::string& content)
{
    if (path.has_parent_path()) {
        std::filesystem::create_directories(path.parent_path());
    }
    std::ofstream(path, std::ios::binary) << content;
}

inline std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Four cameras looking along +x, +y, -x and -y, 2688 x 1520 each, unless
// another image size is asked for.
inline std::string fourCameraRig(int width = 2688, int height = 1520)
{
    const std::string size = "Width:" + std::to_string(width) + " Height:" + std::to_string(height) + " Hfov:190 Lens:1\n";
    const char* const cameras[] = {
        "C_0:0 C_1:0 C_2:0 A_th:1.5707963 A_ph:0 H_0:1344 H_1:-900 H_2:0 V_0:760 V_1:0 V_2:-900 "
        "O_th:1.5707963 O_ph:0 rho_0:0 rho_1:-0.02 rho_2:0 L:0.5\n",
        "C_0:0 C_1:0 C_2:0 A_th:1.5707963 A_ph:1.5707963 H_0:900 H_1:1344 H_2:0 V_0:0 V_1:760 V_2:-900 "
        "O_th:1.5707963 O_ph:1.5707963 rho_0:0 rho_1:-0.02 rho_2:0 L:0.5\n",
        "C_0:0 C_1:0 C_2:0 A_th:1.5707963 A_ph:3.1415927 H_0:-1344 H_1:900 H_2:0 V_0:-760 V_1:0 V_2:-900 "
        "O_th:1.5707963 O_ph:3.1415927 rho_0:0 rho_1:-0.02 rho_2:0 L:0.5\n",
        "C_0:0 C_1:0 C_2:0 A_th:1.5707963 A_ph:4.712389 H_0:-900 H_1:-1344 H_2:0 V_0:0 V_1:-760 V_2:-900 "
        "O_th:1.5707963 O_ph:4.712389 rho_0:0 rho_1:-0.02 rho_2:0 L:0.5\n",
    };
    std::string text;
    for (const char* camera : cameras) {
        text += size;
        text += camera;
    }
    return text;
}
