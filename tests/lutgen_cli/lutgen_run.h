// Running avs_lutgen from a test: a fresh directory per test, the program
// started as the build runs programs, its streams and status captured, and
// the generator called directly for the LUTs a request should produce.
#pragma once

#include "ot_avs_lut_generate.h"
#include "program_launch.h"
#include "rig/calibration_block.h"
#include "temporary_directory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace lutgen_test {

namespace fs = std::filesystem;

// The two-camera AVSP rig of the calibration format's own example.
inline const std::string avsp_rig =
    "Width:2688 Height:1520 Hfov:190 Lens:1\n"
    "C_0:0 C_1:0 C_2:0 A_th:1.5707963 A_ph:0 H_0:1344 H_1:-900 H_2:0 V_0:760 V_1:0 V_2:-900 O_th:1.5707963 "
    "O_ph:0 rho_0:0 rho_1:-0.02 rho_2:0 L:0.5\n"
    "Width:2688 Height:1520 Hfov:190 Lens:1\n"
    "C_0:0 C_1:0 C_2:0 A_th:1.5707963 A_ph:3.1415927 H_0:-1344 H_1:900 H_2:0 V_0:-760 V_1:0 V_2:-900 "
    "O_th:1.5707963 O_ph:3.1415927 rho_0:0 rho_1:-0.02 rho_2:0 L:0.5\n";

// The same rig with the smallest images the generator takes, for mask files
// of a reasonable size.
inline const std::string small_avsp_rig =
    "Width:720 Height:540 Hfov:190 Lens:1\n"
    "C_0:0 C_1:0 C_2:0 A_th:1.5707963 A_ph:0 H_0:360 H_1:-300 H_2:0 V_0:270 V_1:0 V_2:-300 O_th:1.5707963 "
    "O_ph:0 rho_0:0 rho_1:-0.02 rho_2:0 L:0.5\n"
    "Width:720 Height:540 Hfov:190 Lens:1\n"
    "C_0:0 C_1:0 C_2:0 A_th:1.5707963 A_ph:3.1415927 H_0:-360 H_1:300 H_2:0 V_0:-270 V_1:0 V_2:-300 "
    "O_th:1.5707963 O_ph:3.1415927 rho_0:0 rho_1:-0.02 rho_2:0 L:0.5\n";

inline const std::string avsp_bad_lens =
    "Width:2688 Height:1520 Hfov:190 Lens:3\n"
    "C_0:0 C_1:0 C_2:0 A_th:1.5707963 A_ph:0 H_0:1344 H_1:-900 H_2:0 V_0:760 V_1:0 V_2:-900 O_th:1.5707963 "
    "O_ph:0 rho_0:0 rho_1:-0.02 rho_2:0 L:0.5\n";

// Four fisheye cameras, 90 degrees apart, in the form PTGui writes.
inline const std::string ptgui_rig =
    "p f2 w4000 h2000 v360\n"
    "#-dummyimage\n"
    "o f3 y0 r0 p0 v185 a0 b-0.02 c0 d0 e0 g0 t0\n"
    "#-imgfile 2688 1520\n"
    "o f3 y0 r0 p0 v=0 a=0 b=0 c=0 d4.5 e-2 g0 t0 C0,2688,0,1520\n"
    "#-imgfile 2688 1520\n"
    "o f3 y90 r0 p0 v=0 a=0 b=0 c=0 d-1 e3 g0 t0\n"
    "#-imgfile 2688 1520\n"
    "o f3 y180 r0 p0 v=0 a=0 b=0 c=0 d0 e0 g0 t0\n"
    "#-imgfile 2688 1520\n"
    "o f3 y-90 r0 p0 v=0 a=0 b=0 c=0 d0 e0 g0 t0\n";

// An image of projection 1, which the panorama model does not support.
inline const std::string ptgui_cylindrical =
    "p f2 w4000 h2000 v360\n"
    "#-imgfile 2688 1520\n"
    "o f1 y0 r0 p0 v185 a0 b-0.02 c0 d0 e0 g0 t0\n";

// The first two cameras of the same rig in the form Hugin writes.
inline const std::string hugin_rig =
    "p f2 w4000 h2000 v360\n"
    "i w2688 h1520 f3 v185 y0 p0 r0 a0 b-0.02 c0 d4.5 e-2 g0 t0\n"
    "i w2688 h1520 f3 v=0 y90 p0 r0 a=0 b=0 c=0 d-1 e3 g0 t0\n";

struct run_result {
    int status;
    std::string out;
    std::string err;
};

inline std::string read_text(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

inline void write_text(const fs::path& path, const std::string& content)
{
    std::ofstream(path, std::ios::binary) << content;
}

// A fresh directory for each test, removed afterwards.
class lutgen_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        temporary_ = std::make_unique<avs_test::temporary_directory>("avs_lutgen_test_");
        dir_ = temporary_->path();
        fs::create_directory(dir_ / "out");
    }
    void TearDown() override { temporary_.reset(); }

    fs::path dir() const { return dir_; }
    // Where runs write their LUTs: the prefix is this directory.
    fs::path out_dir() const { return dir_ / "out"; }
    std::string out_prefix() const { return (dir_ / "out").string() + "/"; }

    std::string fixture(const std::string& name, const std::string& content) const
    {
        write_text(dir_ / name, content);
        return (dir_ / name).string();
    }

    // Runs the program in the working directory cwd (the test's own when empty).
    run_result run(const std::vector<std::string>& args, const fs::path& cwd = {}) const
    {
        const auto argv_words = avs_test::program_argv(AVS_LUTGEN_PROGRAM, args);
        std::vector<char*> argv;
        for (const auto& word : argv_words) {
            argv.push_back(const_cast<char*>(word.c_str()));
        }
        argv.push_back(nullptr);
        const std::string out_file = (dir_ / "stdout").string();
        const std::string err_file = (dir_ / "stderr").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (!cwd.empty()) {
            posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
        }
        pid_t child = 0;
        const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            ADD_FAILURE() << "cannot start " << argv[0];
            return {-1, "", ""};
        }
        int status = 0;
        waitpid(child, &status, 0);
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_text(out_file), read_text(err_file)};
    }

    // Names of the files in the output directory, sorted.
    std::vector<std::string> out_files() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(out_dir())) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string lut_file(unsigned camera) const
    {
        return read_text(out_dir() / ("avsp_mesh_out_" + std::to_string(camera) + ".bin"));
    }

private:
    std::unique_ptr<avs_test::temporary_directory> temporary_;
    fs::path dir_;
};

// The request the command should send, built by hand; the rectangle over the
// whole image shared by all cameras unless the test changes the mask.
struct expected_request {
    ot_avs_lut_generate_input input{};
    ot_avs_lut_mask mask{};
    std::vector<std::vector<uint16_t>> mask_buffers;

    expected_request(ot_avs_type type, unsigned cameras, int32_t width, int32_t height)
        : mask_buffers(1, std::vector<uint16_t>(static_cast<std::size_t>(width) * height))
    {
        input.type = type;
        input.mask = &mask;
        input.stitch_distance = 2.0f;
        input.lut_accuracy = AVS_LUT_ACCURACY_HIGH;
        mask.same_mask = 1;
        for (unsigned camera = 0; camera < cameras; ++camera) {
            mask.mask_cfg[camera] = {0, 0, 0, static_cast<uint32_t>(width / 2), static_cast<uint32_t>(height / 2)};
            mask.mask_vir_addr[camera] = reinterpret_cast<uint64_t>(mask_buffers[0].data());
        }
    }
    expected_request(const expected_request&) = delete;

    // Makes camera's mask the supplied values.
    void supply(unsigned camera, std::vector<uint16_t> values)
    {
        mask.input_yuv_mask_flag = 1;
        mask_buffers.push_back(std::move(values));
        mask.mask_vir_addr[camera] = reinterpret_cast<uint64_t>(mask_buffers.back().data());
    }

    // The LUT of each camera as the generator writes it for this request
    // (empty strings for cameras it does not write).
    std::vector<std::string> luts(const std::string& calibration, unsigned cameras)
    {
        avs::calibration_block block{};
        std::copy(calibration.begin(), calibration.end(), block.begin());
        input.file_input_vir_addr = reinterpret_cast<uint64_t>(block.data());
        std::vector<std::string> buffers(cameras, std::string(OT_AVS_LUT_SIZE, '\0'));
        uint64_t out[OT_AVS_MAX_CAMERA_NUM] = {};
        for (unsigned camera = 0; camera < cameras; ++camera) {
            out[camera] = reinterpret_cast<uint64_t>(buffers[camera].data());
        }
        EXPECT_EQ(hi_mpi_avs_lut_generate(&input, out), 0);
        for (unsigned camera = 0; camera < cameras; ++camera) {
            const bool generated = !input.fine_tuning.fine_tuning_en || input.fine_tuning.adjust[camera].adjust_enable;
            if (!generated) {
                buffers[camera].clear();
            }
        }
        return buffers;
    }
};

inline std::string raw_mask(const std::vector<uint16_t>& values)
{
    std::string bytes;
    for (const uint16_t value : values) {
        bytes.push_back(static_cast<char>(value & 0xFF));
        bytes.push_back(static_cast<char>(value >> 8));
    }
    return bytes;
}

// A mask that tells its pixels apart: every value distinct within a row,
// rows differing too, largest value not at the centre.
inline std::vector<uint16_t> patterned_mask(int32_t width, int32_t height, uint16_t seed)
{
    std::vector<uint16_t> values(static_cast<std::size_t>(width) * height);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            values[static_cast<std::size_t>(y) * width + x] = static_cast<uint16_t>(seed + x * 37 + y * 101);
        }
    }
    return values;
}

}  // namespace lutgen_test
