// The working directory the offline programs' input tests run in: the four
// camera 720 x 540 test rig with everything the programs read, each program
// run under a deadline with its peak memory measured.
#pragma once

#include "non_regular_files.h"

#include "image/image_io.h"
#include "program_launch.h"
#include "temporary_directory.h"

#include <gtest/gtest.h>

#include <fstream>

namespace offline_inputs {

constexpr double deadline_seconds = 60;
// Far below what reading the giants would take (gigabytes), far above what a
// program needs for a small rig, sanitizers included.
constexpr long memory_bound_kb = 384 * 1024;

inline void write_bytes(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string read_text(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A working directory with everything the programs need for the four-camera
// 720 x 540 test rig: its calibration, LUT files, camera images, a mask, a
// record, and the directory of an emulated platform.
class program_inputs : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::copy_file(AVS_TEST_RIG, d("rig.cal"));
        fs::create_directories(d("luts"));
        fs::create_directories(d("lut"));
        fs::create_directories(d("out"));
        for (int camera = 0; camera < 4; ++camera) {
            const std::string name = "avsp_mesh_out_" + std::to_string(camera) + ".bin";
            write_bytes(d("luts/" + name), std::string(4194304, '\0'));
            write_bytes(d("lut/" + name), std::string(4194304, '\0'));
            avs::write_image(d("cam_" + std::to_string(camera) + ".png"), avs::rgb_image(720, 540));
        }
        write_bytes(d("mask.raw"), std::string(720 * 540 * 2, '\1'));
        fs::copy_file(AVS_EXAMPLE_RECORD, d("fineTuningRecord.json"));
    }

    std::string d(const std::string& name) const { return (dir_.path() / name).string(); }

    avs_test::bounded_run run(const std::string& program, const std::vector<std::string>& args) const
    {
        return avs_test::run_bounded(program, args, dir_.path().string(), deadline_seconds,
                                     {dir_.path().string(), {"AVS_PLATFORM_DIR=" + d("platform")}});
    }

    avs_test::temporary_directory dir_;
};


} // namespace offline_inputs
