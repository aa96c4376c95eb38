// A fresh directory for a test, never the working directory, removed with
// everything in it when the object goes.
#pragma once

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <stdlib.h>

namespace avs_test {

class temporary_directory {
public:
    // A directory named prefix and six random characters, under base (the
    // system's temporary directory unless given). Throws when none can be made.
    explicit temporary_directory(const std::string& prefix = "avs_test_",
                                 const std::filesystem::path& base = std::filesystem::temp_directory_path())
    {
        std::string pattern = (base / (prefix + "XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot create a temporary directory under " + base.string());
        }
        path_ = pattern;
    }
    ~temporary_directory()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    temporary_directory(const temporary_directory&) = delete;
    temporary_directory& operator=(const temporary_directory&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Every regular file below the directory, relative to it, sorted.
    std::vector<std::string> files() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(path_)) {
            if (entry.is_regular_file()) {
                names.push_back(std::filesystem::relative(entry.path(), path_).string());
            }
        }
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::filesystem::path path_;
};

} // namespace avs_test
