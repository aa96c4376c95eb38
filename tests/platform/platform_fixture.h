// A fresh, empty platform directory for every test, named by AVS_PLATFORM_DIR.
#ifndef AVS_TESTS_PLATFORM_FIXTURE_H
#define AVS_TESTS_PLATFORM_FIXTURE_H

#include "ot_mpi_avs.h"
#include "temporary_directory.h"
#include "platform_state_view.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

// One camera's LUT, and the "avs_lut" buffer of a four-pipe group.
constexpr uint32_t kLutSize = 4194304;
constexpr uint32_t kGroupBuffer = 4 * kLutSize;

// Stitching group grp as the application sets it up: its pipes read one LUT after another from
// first_lut (0: no LUT yet), output channel 0 is 3840 x 1920.
inline void create_running_group(int32_t grp, uint32_t pipes, uint64_t first_lut = 0)
{
    avs_platform::group_state s;
    s.attr.pipe_num = pipes;
    for (uint32_t pipe = 0; first_lut != 0 && pipe < pipes; ++pipe) {
        s.attr.lut_phys_addr[pipe] = first_lut + pipe * avs_platform::AVS_LUT_SIZE;
    }
    s.has_channel = true;
    s.channel.width = 3840;
    s.channel.height = 1920;
    std::string error;
    ASSERT_TRUE(avs_platform::group_create(grp, s, error)) << error;
}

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
