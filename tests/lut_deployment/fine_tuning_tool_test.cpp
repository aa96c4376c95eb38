// The fine-tuning tool against a stand-in platform and generator: what the
// request carries, which buffers are taken, which LUT file appears.
#include "avs_fine_tuning_tool.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <climits>
#include <cstring>
#include <functional>

#include "fakes.h"
#include "test_support.h"

namespace {

const char* const CALIBRATION = "calibration/4eye_2688x1520.cal";
// The lines of a run that gets as far as the generator, in order: the LUT buffer is taken before
// the mask buffer.
const std::vector<std::string> ALL_BUFFERS_TAKEN = {"mask param is done", "LUT mmz alloc is done",
                                                    "Mask mmz alloc is done"};

// Gives each test fresh fakes and its own directory, since GoogleTest builds a new fixture object
// per test.
class FineTuningToolTest : public ::testing::Test {
protected:
    void SetUp() override { resetFakes(); }

    // Captures only what GenerateLutFile prints; output from the setters called earlier is not
    // part of the returned lines.
    std::vector<std::string> generate(AvsFineTuningTool& tool, int camera)
    {
        CapturedOutput output;
        tool.GenerateLutFile(camera);
        return output.lines();
    }

    WorkingDirectory dir;
};

// Follows one successful run from the settings through the request, the calibration block, the
// buffers and the masks to the file. Camera 2 is tuned because its LUT lies in the middle of the
// buffer, where a wrong offset would be noticed.
TEST_F(FineTuningToolTest, RequestAdjustsAndGeneratesOnlyTheTunedCamera)
{
    const std::string rig = fourCameraRig();
    writeFile(CALIBRATION, rig);
    AvsFineTuningTool tool(4);
    tool.setStitchingDistance(3.0f);
    tool.SetYaw(2, 2);
    tool.SetOffsetX(2, -3);
    tool.setAVSPLUTSavePath("");

    EXPECT_EQ(generate(tool, 2), ALL_BUFFERS_TAKEN);

    const FakeGenerator& generator = fakeGenerator();
    ASSERT_EQ(generator.calls, 1);
    const ot_avs_lut_generate_input& request = generator.request;
    EXPECT_EQ(request.type, AVS_TYPE_AVSP);
    EXPECT_EQ(request.lut_accuracy, AVS_LUT_ACCURACY_HIGH);
    EXPECT_EQ(request.stitch_distance, 3.0f);
    EXPECT_EQ(request.fine_tuning.fine_tuning_en, 1u);
    for (int c = 0; c < OT_AVS_MAX_CAMERA_NUM; ++c) {
        const ot_avs_adjust& adjust = request.fine_tuning.adjust[c];
        // Settings reach the request multiplied by 100: yaw 2 becomes 200 and offset x -3 becomes
        // -300. The bytewise comparison also catches a stray value in any other camera's entry.
        const ot_avs_adjust expected = c == 2 ? ot_avs_adjust{1, 200, 0, 0, -300, 0} : ot_avs_adjust{};
        EXPECT_EQ(std::memcmp(&adjust, &expected, sizeof adjust), 0) << "camera " << c;
    }

    // Calibration text, then zero bytes to the end of the block.
    std::string expected_block = rig;
    expected_block.resize(22528, '\0');
    EXPECT_EQ(std::string(generator.calibration_block.begin(), generator.calibration_block.end()), expected_block);

    const FakePlatform& platform = fakePlatform();
    ASSERT_EQ(platform.buffers.size(), 2u);
    const FakeBuffer& luts = platform.buffers[0];
    const FakeBuffer& mask_buffer = platform.buffers[1];
    EXPECT_EQ(luts.name, "");
    // One buffer holds the LUTs of all four cameras: 4 x 4194304 = 16777216 bytes.
    EXPECT_EQ(luts.bytes.size(), 16777216u);
    EXPECT_EQ(mask_buffer.name, "");
    EXPECT_EQ(mask_buffer.bytes.size(), 2688u * 1520u * 2u);

    const ot_avs_lut_mask& mask = generator.mask;
    EXPECT_EQ(mask.same_mask, 1u);
    EXPECT_EQ(mask.input_yuv_mask_flag, 0u);
    for (int c = 0; c < OT_AVS_MAX_CAMERA_NUM; ++c) {
        const ot_avs_mask_cfg& cfg = mask.mask_cfg[c];
        // The expected 1344 and 760 are half of the 2688 x 1520 image. Entries past the four
        // cameras of the rig must stay zero.
        const ot_avs_mask_cfg expected_cfg = c < 4 ? ot_avs_mask_cfg{0, 0, 0, 1344, 760} : ot_avs_mask_cfg{};
        EXPECT_EQ(std::memcmp(&cfg, &expected_cfg, sizeof cfg), 0) << "camera " << c;
        const uint64_t lut_base = reinterpret_cast<uintptr_t>(luts.bytes.data());
        // All four cameras share one mask buffer, in line with same_mask being 1.
        EXPECT_EQ(mask.mask_vir_addr[c], c < 4 ? reinterpret_cast<uintptr_t>(mask_buffer.bytes.data()) : 0u);
        // Each camera's LUT address is its index times 4194304 past the base, so camera 2 starts
        // at 8388608. All four get an address although only one is adjusted.
        EXPECT_EQ(generator.out[c], c < 4 ? lut_base + static_cast<uint64_t>(c) * 4194304u : 0u);
    }

    EXPECT_EQ(dir.files(), (std::vector<std::string>{"avsp_mesh_out_2.bin", CALIBRATION}));
    const std::string lut = readFile("avsp_mesh_out_2.bin");
    ASSERT_EQ(lut.size(), 4194304u);
    // The file must hold camera 2's slice of the buffer, which the fake generator filled with a
    // pattern that differs per camera.
    EXPECT_EQ(std::memcmp(lut.data(), luts.bytes.data() + 2 * 4194304, lut.size()), 0);
}

// Drives the multiplication by 100 past both ends of the 32-bit range: 3000000000 must become
// INT32_MAX and -4294967300 must become INT32_MIN.
TEST_F(FineTuningToolTest, SettingsBeyondTheRequestRangeSaturateInsteadOfWrapping)
{
    writeFile(CALIBRATION, fourCameraRig());
    AvsFineTuningTool tool(4);
    tool.SetYaw(1, 30000000);     // x 100 wraps to -1294967296 in 32 bits
    tool.SetPitch(1, -42949673);  // x 100 wraps to -4 in 32 bits, a plausible value
    generate(tool, 1);
    ASSERT_EQ(fakeGenerator().calls, 1);
    EXPECT_EQ(fakeGenerator().request.fine_tuning.adjust[1].yaw, INT32_MAX);
    EXPECT_EQ(fakeGenerator().request.fine_tuning.adjust[1].pitch, INT32_MIN);
}

TEST_F(FineTuningToolTest, CameraOutsideTheRigNeverReachesTheSettings)
{
    writeFile(CALIBRATION, fourCameraRig());
    AvsFineTuningTool tool(4);
    // Covers a negative index, the first index past a four-camera rig, and one further out.
    for (int camera : {-1, 4, 8}) {
        tool.SetYaw(camera, 5);
        tool.SetPitch(camera, 5);
        tool.SetRoll(camera, 5);
        tool.SetOffsetX(camera, 5);
        tool.SetOffsetY(camera, 5);
    }
    EXPECT_EQ(generate(tool, 4), std::vector<std::string>{"camera index must be in range 0..3, got: 4"});
    // The index is refused before any buffer is requested, and the single output line shows that
    // not even the mask parameters were set up.
    EXPECT_EQ(fakePlatform().alloc_attempts, 0);

    // A run for a valid camera then exposes the stored settings: a 5 that had landed in any entry
    // would show up in this request.
    generate(tool, 0);
    ASSERT_EQ(fakeGenerator().calls, 1);
    for (const ot_avs_adjust& adjust : fakeGenerator().request.fine_tuning.adjust) {
        // The OR of the five fields is zero only when each of them is zero.
        EXPECT_EQ(adjust.yaw | adjust.pitch | adjust.roll | adjust.offset_x | adjust.offset_y, 0);
    }
}

// One way for a run to fail, with the exact output and the number of calls made by then. The
// alloc_attempts count includes the refused attempt.
struct FailureCase {
    // Also becomes the suffix of the test name, so it has to be unique and made of letters, digits
    // and underscores.
    const char* name;
    std::function<void()> arrange;
    std::vector<std::string> output;
    int alloc_attempts;
    int generator_calls;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class GenerationFailure : public FineTuningToolTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(GenerationFailure, ReportsInOrderAndWritesNoLutFile)
{
    const FailureCase& failure = GetParam();
    // Has to run in the test body: SetUp resets the fakes first and would wipe a failure scripted
    // any earlier.
    failure.arrange();
    AvsFineTuningTool tool(4);
    tool.setStitchingDistance(3.0f);

    EXPECT_EQ(generate(tool, 1), failure.output);
    EXPECT_EQ(fakePlatform().alloc_attempts, failure.alloc_attempts);
    EXPECT_EQ(fakeGenerator().calls, failure.generator_calls);
    for (const std::string& name : dir.files()) {
        EXPECT_EQ(name.find("avsp_mesh_out_"), std::string::npos) << name;
    }
}

// Takes the lines by value, so the shared ALL_BUFFERS_TAKEN list is left unchanged.
std::vector<std::string> plus(std::vector<std::string> lines, const std::string& last)
{
    lines.push_back(last);
    return lines;
}

// The cases are ordered by how far the run gets, so the expected output and the counts grow from
// one to the next. The two size cases sit one past their limit: 22529 bytes against 22528, and
// 1521 rows against 1520.
INSTANTIATE_TEST_SUITE_P(
    , GenerationFailure,
    ::testing::Values(
        FailureCase{"CalibrationMissing", [] {},
                    {"mask param is done", "open file ./calibration/4eye_2688x1520.cal failed", "getCalFileLong failed"},
                    0, 0},
        FailureCase{"CalibrationEmpty", [] { writeFile(CALIBRATION, ""); },
                    {"mask param is done", "getCalFileLong failed"}, 0, 0},
        FailureCase{"CalibrationLargerThanTheBlock",
                    [] { writeFile(CALIBRATION, fourCameraRig() + std::string(22529 - fourCameraRig().size(), '\n')); },
                    {"mask param is done",
                     "calibration file ./calibration/4eye_2688x1520.cal must be at most 22528 bytes, got: 22529"},
                    0, 0},
        FailureCase{"ImagesLargerThanTheMaskBuffer", [] { writeFile(CALIBRATION, fourCameraRig(2688, 1521)); },
                    {"mask param is done", "calibration camera 0 image must be at most 2688 x 1520, got: 2688 x 1521"},
                    0, 0},
        FailureCase{"LutBufferRefused",
                    [] {
                        writeFile(CALIBRATION, fourCameraRig());
                        // Attempt 0 is the LUT buffer, so its message is absent and the mask
                        // buffer is never requested.
                        fakePlatform().fail_alloc_at = 0;
                    },
                    {"mask param is done"}, 1, 0},
        FailureCase{"MaskBufferRefused",
                    [] {
                        writeFile(CALIBRATION, fourCameraRig());
                        // Attempt 1 is the mask buffer, so the LUT message has already been
                        // printed.
                        fakePlatform().fail_alloc_at = 1;
                    },
                    {"mask param is done", "LUT mmz alloc is done"}, 2, 0},
        FailureCase{"GeneratorRefuses",
                    [] {
                        writeFile(CALIBRATION, fourCameraRig());
                        // Any nonzero result makes the fake return before it writes LUT bytes; the
                        // tool must then report the failure and leave no file.
                        fakeGenerator().result = 5;
                    },
                    plus(ALL_BUFFERS_TAKEN, "hi_mpi_avs_lut_generate failed"), 2, 1}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST_F(FineTuningToolTest, CalibrationFillingTheWholeBlockIsTakenWhole)
{
    std::string block = fourCameraRig();
    // Exactly at the limit, which is still accepted. Padding with spaces instead of zeros makes a
    // lost or zeroed last byte visible.
    block.resize(22528, ' ');
    writeFile(CALIBRATION, block);
    AvsFineTuningTool tool(4);
    generate(tool, 0);
    ASSERT_EQ(fakeGenerator().calls, 1);
    EXPECT_EQ(std::string(fakeGenerator().calibration_block.begin(), fakeGenerator().calibration_block.end()), block);
}

// Runs the same tool twice, so anything the first calibration left in memory could reach the
// second request.
TEST_F(FineTuningToolTest, ShorterCalibrationLeavesNothingOfTheLongerOne)
{
    AvsFineTuningTool tool(4);
    std::string longer = fourCameraRig();
    // The '#' bytes reach far beyond the shorter text, so a leftover would differ from the zeros
    // expected there.
    longer.resize(20000, '#');
    writeFile(CALIBRATION, longer);
    generate(tool, 0);
    const std::string shorter = fourCameraRig();
    writeFile(CALIBRATION, shorter);
    generate(tool, 0);

    ASSERT_EQ(fakeGenerator().calls, 2);
    std::string expected = shorter;
    expected.resize(22528, '\0');
    // The fake replaces its copy of the block on each call, so this is the block of the second
    // run.
    EXPECT_EQ(std::string(fakeGenerator().calibration_block.begin(), fakeGenerator().calibration_block.end()), expected);
}

struct SavePathCase {
    const char* name;
    std::string save_path;
    std::vector<std::string> lut_files;
    // Empty by default, so only a case that expects an error has to list one.
    std::vector<std::string> messages = {};  // after the buffers are taken
};

void PrintTo(const SavePathCase& c, std::ostream* os) { *os << c.name; }

class SavePath : public FineTuningToolTest, public ::testing::WithParamInterface<SavePathCase> {};

TEST_P(SavePath, IsAPlainPrefixOfTheFileName)
{
    writeFile(CALIBRATION, fourCameraRig());
    // Exists for every case, so "lut" without a slash shows that the path is joined as text even
    // when a directory of that name is there.
    std::filesystem::create_directory("lut");
    AvsFineTuningTool tool(4);
    tool.setAVSPLUTSavePath(GetParam().save_path);

    std::vector<std::string> expected = ALL_BUFFERS_TAKEN;
    expected.insert(expected.end(), GetParam().messages.begin(), GetParam().messages.end());
    EXPECT_EQ(generate(tool, 1), expected);
    std::vector<std::string> lut_files;
    for (const std::string& name : dir.files()) {
        // The calibration file is the test's own input; whatever else is listed was written by the
        // tool.
        if (name != CALIBRATION) {
            lut_files.push_back(name);
        }
    }
    EXPECT_EQ(lut_files, GetParam().lut_files);
}

// In the missing directory case the buffers are still taken and the generator runs; only the write
// fails, and the directory is not created.
INSTANTIATE_TEST_SUITE_P(, SavePath,
                         ::testing::Values(SavePathCase{"Directory", "lut/", {"lut/avsp_mesh_out_1.bin"}},
                                           SavePathCase{"Empty", "", {"avsp_mesh_out_1.bin"}},
                                           SavePathCase{"NoTrailingSlash", "lut", {"lutavsp_mesh_out_1.bin"}},
                                           SavePathCase{"MissingDirectory", "absent/", {},
                                                        {"write file absent/avsp_mesh_out_1.bin failed"}}),
                         [](const ::testing::TestParamInfo<SavePathCase>& info) { return info.param.name; });

// A return of 0 does not mean that a file was written: camera 2 has a zero address and camera 9
// lies past the eight entries, yet both return 0 and leave the directory empty.
TEST_F(FineTuningToolTest, WriteLutFileWritesOnlyTheNamedCameraWithAnAddress)
{
    std::vector<uint8_t> lut(64, 0x5a);
    unsigned long long addrs[8] = {};
    addrs[3] = reinterpret_cast<uintptr_t>(lut.data());
    EXPECT_EQ(AvsFineTuningTool::writeLutFile(2, "", 64, addrs), 0);
    EXPECT_EQ(AvsFineTuningTool::writeLutFile(9, "", 64, addrs), 0);
    EXPECT_TRUE(dir.files().empty());
    EXPECT_EQ(AvsFineTuningTool::writeLutFile(3, "", 64, addrs), 0);
    EXPECT_EQ(dir.files(), std::vector<std::string>{"avsp_mesh_out_3.bin"});
    EXPECT_EQ(readFile("avsp_mesh_out_3.bin"), std::string(64, '\x5a'));
}

// A disk that fills up part way through must not leave a short LUT file
// where the previous complete one was.
TEST_F(FineTuningToolTest, InterruptedWriteKeepsThePreviousLutFile)
{
    // The old file is filled with 0x11 and the new LUT with 0x22, so any mixture of the two would
    // be seen.
    writeFile("avsp_mesh_out_1.bin", std::string(4194304, '\x11'));
    std::vector<uint8_t> lut(4194304, 0x22);
    unsigned long long addrs[8] = {};
    addrs[1] = reinterpret_cast<uintptr_t>(lut.data());

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    // Caps files at 1048576 bytes, a quarter of the LUT, so the write starts normally and fails
    // part way. Only the soft limit is lowered, which lets the process raise it again afterwards.
    small.rlim_cur = 1 << 20;
    // Exceeding the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write returns an error instead.
    void (*previous_handler)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    int result = 0;
    std::vector<std::string> output;
    {
        CapturedOutput captured;
        result = AvsFineTuningTool::writeLutFile(1, "", 4194304, addrs);
        output = captured.lines();
    }
    // Restored before the checks, because the limit and the signal handling apply to the whole
    // process and would affect later tests.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previous_handler);

    EXPECT_EQ(result, -1);
    EXPECT_EQ(output, std::vector<std::string>{"write file avsp_mesh_out_1.bin failed"});
    // The old name must be the only one left, so a partly written file under another name would
    // fail here as well.
    EXPECT_EQ(dir.files(), std::vector<std::string>{"avsp_mesh_out_1.bin"});
    EXPECT_EQ(readFile("avsp_mesh_out_1.bin"), std::string(4194304, '\x11'));
}

}  // namespace
