// A fresh, empty platform directory for every test, named by AVS_PLATFORM_DIR.
#ifndef AVS_TESTS_PLATFORM_FIXTURE_H
#define AVS_TESTS_PLATFORM_FIXTURE_H

#include "ot_mpi_avs.h"
#include "temporary_directory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

class platform_dir_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_dir_ = std::make_unique<avs_test::temporary_directory>("avs_platform_test.");
        root_ = root_dir_->path();
        dir_ = root_ / "platform";
        ::setenv("AVS_PLATFORM_DIR", dir_.c_str(), 1);
    }

    void TearDown() override
    {
        ::unsetenv("AVS_PLATFORM_DIR");
        root_dir_.reset();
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

    std::unique_ptr<avs_test::temporary_directory> root_dir_;
    std::filesystem::path root_;
    std::filesystem::path dir_;
};

#endif
