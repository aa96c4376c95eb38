// A fresh, empty platform directory for every test, named by AVS_PLATFORM_DIR.
#ifndef AVS_TESTS_PLATFORM_FIXTURE_H
#define AVS_TESTS_PLATFORM_FIXTURE_H

#include "ot_mpi_avs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

class platform_dir_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/avs_platform_test.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        dir_ = root_ / "platform";
        ::setenv("AVS_PLATFORM_DIR", dir_.c_str(), 1);
    }

    void TearDown() override
    {
        ::unsetenv("AVS_PLATFORM_DIR");
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

    static std::vector<uint8_t> read_file(const std::filesystem::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    static void write_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    std::filesystem::path root_;
    std::filesystem::path dir_;
};

#endif
