// The operator's road from a camera out of tune to the running group, end to
// end on the emulated platform: the demo's working directory (its calibration
// where avs_fine_tuning reads it, the record, the LUT set in lut/, group 0 with
// four pipes), camera 2 knocked out of tune in the captured images, avs_autotune
// on them, and the device command it prints run there as printed.
#include "lut_file/lut_words.h"
#include "program_launch.h"
#include "temporary_directory.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

namespace fs = std::filesystem;

constexpr std::size_t lut_bytes = 4194304;

std::string file_bytes(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

class demo_directory {
public:
    demo_directory()
    {
        fs::create_directories(work() / "calibration");
        fs::create_directories(work() / "lut");
        fs::copy_file(AVS_EXAMPLES_DIR "/calibration/4eye_2688x1520.cal", work() / "calibration/4eye_2688x1520.cal");
        fs::copy_file(AVS_EXAMPLES_DIR "/fineTuningRecord.json", work() / "fineTuningRecord.json");
    }

    fs::path work() const { return root_.path() / "work"; }

    // A shell command line run in the working directory with the demo's
    // platform; its streams are kept.
    avs_test::program_run shell(const std::string& line) const
    {
        const std::string out = (root_.path() / "stdout.txt").string();
        const std::string err = (root_.path() / "stderr.txt").string();
        const std::string whole = "cd " + avs_test::shell_quote(work().string()) +
                                  " && AVS_PLATFORM_DIR=" + avs_test::shell_quote((root_.path() / "platform").string()) +
                                  " " + line + " >" + avs_test::shell_quote(out) + " 2>" + avs_test::shell_quote(err);
        const int status = std::system(whole.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, file_bytes(out), file_bytes(err)};
    }

    avs_test::program_run run(const std::string& program, const std::vector<std::string>& args) const
    {
        return shell(avs_test::program_command_line(program, args));
    }

private:
    avs_test::temporary_directory root_;
};

// The rms distance in pixels between the places two LUTs give the samples the
// first one weighs.
double rms_displacement(const std::string& lut, const std::string& reference)
{
    double sum = 0.0;
    std::size_t samples = 0;
    const auto* a = reinterpret_cast<const unsigned char*>(lut.data());
    const auto* b = reinterpret_cast<const unsigned char*>(reference.data());
    for (std::size_t i = 0; i < lut_bytes / 8; ++i) {
        const avs::lut_word one = avs::decode_lut_word(avs::lut_word_at(b, i));
        if (one.weight == 0) {
            continue;
        }
        const avs::lut_word other = avs::decode_lut_word(avs::lut_word_at(a, i));
        sum += (one.x - other.x) * (one.x - other.x) + (one.y - other.y) * (one.y - other.y);
        ++samples;
    }
    return samples > 0 ? std::sqrt(sum / static_cast<double>(samples)) : INFINITY;
}

TEST(DeviceHandOff, PrintedCommandPutsTheTunedCameraIntoServiceBesideTheOthers)
{
    if (!avs_test::program_launcher().empty()) {
        GTEST_SKIP() << "four synthetic 2688x1520 cameras and a search: minutes under emulation";
    }
    const demo_directory demo;
    const std::string calibration = "calibration/4eye_2688x1520.cal";
    ASSERT_EQ(demo.run(AVS_PLATFORMCTL_PROGRAM, {"group", "create", "0", "--pipes", "4", "--width", "3840",
                                                 "--height", "1920"})
                  .status,
              0);
    ASSERT_EQ(demo.run(AVS_LUTGEN_PROGRAM, {"--type", "avsp", "--cal", calibration, "--out", "lut/"}).status, 0);
    // Camera 2 turned 2 degrees right and 1 down, its image 3 px to the right;
    // cameras of their own gain, vignetting, noise.
    ASSERT_EQ(demo.run(AVS_PREVIEW_PROGRAM, {"pattern", "--out", "scene.png"}).status, 0);
    const avs_test::program_run synth = demo.run(
        AVS_PREVIEW_PROGRAM, {"synth", "--type", "avsp", "--cal", calibration, "--scene", "scene.png", "--out",
                              "cam_%d.png", "--turn", "2:2,-1,0,3,0", "--gain", "2:1.2,1.1,0.95", "--gain", "0:0.9",
                              "--vignetting", "0.25", "--noise", "2"});
    ASSERT_EQ(synth.status, 0) << synth.err;

    const avs_test::program_run tuned =
        demo.run(AVS_AUTOTUNE_PROGRAM, {"--type", "avsp", "--cal", calibration, "--images", "cam_%d.png", "--camera",
                                        "2", "--luts", "lut/", "--write", "tuned_", "--json"});
    ASSERT_EQ(tuned.status, 0) << tuned.err;
    const auto result = nlohmann::json::parse(tuned.out);
    const std::string command = result["whole"]["fine_tuning_command"].get<std::string>();
    ASSERT_EQ(command.rfind("avs_fine_tuning ", 0), 0u) << command;
    EXPECT_NE(command.find(" -PATH lut/"), std::string::npos) << command;

    // As printed, the program name standing for the built one.
    const std::string launch = avs_test::program_command_line(AVS_FINE_TUNING_PROGRAM, {});
    const avs_test::program_run applied = demo.shell(launch + command.substr(std::string("avs_fine_tuning").size()));
    ASSERT_EQ(applied.status, 0) << applied.out << applied.err;
    EXPECT_EQ(applied.out.find("failed"), std::string::npos) << applied.out;

    const auto group =
        nlohmann::json::parse(demo.run(AVS_PLATFORMCTL_PROGRAM, {"group", "show", "0", "--json"}).out);
    const avs_test::program_run truth =
        demo.run(AVS_LUTGEN_PROGRAM, {"--type", "avsp", "--cal", calibration, "--out", "truth_", "--tune",
                                      "2:-2,1,0,3,0"});
    ASSERT_EQ(truth.status, 0) << truth.err;
    for (int pipe = 0; pipe < 4; ++pipe) {
        EXPECT_FALSE(group["pipes"][pipe]["empty"].get<bool>()) << "pipe " << pipe;
        const std::string dump = "pipe" + std::to_string(pipe) + ".lut";
        ASSERT_EQ(demo.run(AVS_PLATFORMCTL_PROGRAM, {"lut", "dump", "0", std::to_string(pipe), dump}).status, 0);
        const std::string served = file_bytes(demo.work() / dump);
        ASSERT_EQ(served.size(), lut_bytes);
        EXPECT_NE(served, std::string(lut_bytes, '\0')) << "pipe " << pipe;
        EXPECT_EQ(served, file_bytes(demo.work() / ("lut/avsp_mesh_out_" + std::to_string(pipe) + ".bin")))
            << "pipe " << pipe;
        if (pipe == 2) {
            EXPECT_LT(rms_displacement(served, file_bytes(demo.work() / "truth_avsp_mesh_out_2.bin")), 0.25);
        }
    }

    // The tuned set in hundredths, put into service as printed: camera 2's
    // pipe serves the found values' LUT, the others theirs as before.
    const std::string load = result["written"]["group_load_command"].get<std::string>();
    ASSERT_EQ(load, "avs_platformctl group load 0 tuned_");
    const avs_test::program_run loaded =
        demo.shell(avs_test::program_command_line(AVS_PLATFORMCTL_PROGRAM, {}) +
                   load.substr(std::string("avs_platformctl").size()));
    ASSERT_EQ(loaded.status, 0) << loaded.err;
    for (int pipe = 0; pipe < 4; ++pipe) {
        const std::string dump = "loaded" + std::to_string(pipe) + ".lut";
        ASSERT_EQ(demo.run(AVS_PLATFORMCTL_PROGRAM, {"lut", "dump", "0", std::to_string(pipe), dump}).status, 0);
        const std::string file = (pipe == 2 ? "tuned_" : "lut/") + std::string("avsp_mesh_out_") +
                                 std::to_string(pipe) + ".bin";
        EXPECT_EQ(file_bytes(demo.work() / dump), file_bytes(demo.work() / file)) << "pipe " << pipe;
    }
    EXPECT_LT(rms_displacement(file_bytes(demo.work() / "tuned_avsp_mesh_out_2.bin"),
                               file_bytes(demo.work() / "truth_avsp_mesh_out_2.bin")),
              0.25);
}

} // namespace
