// Reading AVSP calibration texts: which lines make cameras, which tokens count,
// how values are read, and what a bad lens code does.
#include "avsp_text.h"

#include <gtest/gtest.h>

#include <limits>
#include <ostream>

namespace {

// Expected rows fill this by position, so the order is width, height, hfov, lens: {2688, 1520,
// 190, 1} has hfov 190 and lens 1. Reordering the fields would silently change the meaning of the
// table below.
struct camera_record {
    int32_t width;
    int32_t height;
    float hfov;
    int32_t lens;

    // Compares hfov exactly, without tolerance, so expected values must be the very float the
    // reader stores, as 190.5f is.
    bool operator==(const camera_record&) const = default;
};

std::ostream& operator<<(std::ostream& stream, const camera_record& record)
{
    return stream << "{" << record.width << ", " << record.height << ", " << record.hfov << ", " << record.lens
                  << "}";
}

// Walks model.cameras itself rather than counting to num_cams(), so a record beyond the last
// usable camera shows up in the comparison too.
std::vector<camera_record> records_of(const velorum_cal_file_for_mesh& model)
{
    std::vector<camera_record> records;
    for (const velorum_camera_struct& camera : model.cameras) {
        records.push_back({camera.width, camera.height, camera.hfov, camera.lens});
    }
    return records;
}

std::string describe(const std::vector<parameter_map_for_mesh>& maps)
{
    std::ostringstream text;
    // 17 significant digits tell any two different doubles apart, so a failed exact comparison
    // never prints two equal-looking numbers.
    text.precision(17);
    for (const parameter_map_for_mesh& map : maps) {
        text << "{";
        for (const auto& [name, value] : map) {
            text << " " << param_strings[name] << "=" << value;
        }
        text << " }";
    }
    return text.str();
}

// One row of the table: the text to load, then the status, the printed output and the model
// contents it must give. parameters holds one map per parameter line, in the order of the lines.
struct reader_case {
    const char* name;
    std::string text;
    velorum_status_t status;
    std::string output;
    std::vector<parameter_map_for_mesh> parameters;
    // Every camera record, the one of a final line of NUL bytes included.
    std::vector<camera_record> cameras;
};

// GoogleTest prints a failing parameter through this operator; without it the report would show
// the raw bytes of the struct.
std::ostream& operator<<(std::ostream& stream, const reader_case& c) { return stream << c.name; }

constexpr double DOUBLE_MAX = std::numeric_limits<double>::max();

// The text sits in a fixed-size block padded with NUL bytes. After a final newline the padding
// forms one more line, which counts as a camera line and repeats the running record: the first row
// has two Width lines, a blank line and the NUL line, hence four records. Without a final newline
// the padding joins the last line and adds no record. Fields a line does not set carry over from
// the line before.
const reader_case READER_CASES[] = {
    {"blank line counts as a camera line and shifts later cameras",
     "Width:2688 Height:1520\nC_0:1\n\nWidth:1920 Height:1080\nC_0:2\n",
     0,
     "",
     {{{PARAM_C_0, 1}}, {{PARAM_C_0, 2}}},
     {{2688, 1520, 0, 0}, {2688, 1520, 0, 0}, {1920, 1080, 0, 0}, {1920, 1080, 0, 0}}},
    {"unrecognised key ends the line, which stays a camera line",
     "Width:1920 Gain:3 Height:1080\nC_0:1\n",
     0,
     "",
     {{{PARAM_C_0, 1}}},
     {{1920, 0, 0, 0}, {1920, 0, 0, 0}}},
    {"unrecognised first key hides the parameters after it",
     "Gain:3 C_0:1\nC_0:2\n",
     0,
     "",
     {{{PARAM_C_0, 2}}},
     {{0, 0, 0, 0}, {0, 0, 0, 0}}},
    {"mixed line is a parameter line whose camera keys still count",
     "Width:1920 C_0:1 Height:1080\n",
     0,
     "",
     {{{PARAM_C_0, 1}}},
     {{1920, 1080, 0, 0}}},
    {"parameter and camera lines pair by their own order",
     "C_0:1\nC_0:2\nWidth:100\nWidth:200 Height:50\n",
     0,
     "",
     {{{PARAM_C_0, 1}}, {{PARAM_C_0, 2}}},
     {{100, 0, 0, 0}, {200, 50, 0, 0}, {200, 50, 0, 0}}},
    {"camera line naming only the lens keeps the other fields",
     "Width:2688 Height:1520 Hfov:190 Lens:1\nC_0:1\nLens:0\nC_0:2\n",
     0,
     "",
     {{{PARAM_C_0, 1}}, {{PARAM_C_0, 2}}},
     {{2688, 1520, 190, 1}, {2688, 1520, 190, 0}, {2688, 1520, 190, 0}}},
    {"key without colon is its own value",
     "Width:2688 Height:1520\nWidth L\n",
     0,
     "",
     {{{PARAM_L, 0}}},
     {{2688, 1520, 0, 0}, {0, 1520, 0, 0}}},
    {"bad lens code is reported once per line and the load fails",
     "Lens:3\nC_0:1\nLens:1\nC_0:2\n",
     5,
     "Lens expects 0, 1 or 2, got: '3', in value: 3\n",
     {{{PARAM_C_0, 1}}, {{PARAM_C_0, 2}}},
     {{0, 0, 0, 3}, {0, 0, 0, 1}, {0, 0, 0, 1}}},
    {"negative lens code shows its sign and the whole value",
     "Lens:-1x\n",
     5,
     "Lens expects 0, 1 or 2, got: '-1', in value: -1x\n",
     {},
     {{0, 0, 0, -1}, {0, 0, 0, -1}}},
    {"empty lens value reads 0, other empty values leave the field",
     "Width:2688 Height:1520 Hfov:190 Lens:2\nWidth: Height: Hfov: Lens:\n",
     0,
     "",
     {},
     {{2688, 1520, 190, 2}, {2688, 1520, 190, 0}, {2688, 1520, 190, 0}}},
    {"repeated key keeps the last value, an empty repeat keeps the earlier",
     "C_0:1 C_0:2 C_1:3 C_1: Width:10 Width:20\n",
     0,
     "",
     {{{PARAM_C_0, 2}, {PARAM_C_1, 3}}},
     {{20, 0, 0, 0}}},
    {"values are read from their longest leading number",
     "C_0:1.5e-3x C_1: C_2:-.5 A_th:+2 A_ph:1e H_0:1e+ H_1:7. H_2:abc V_0:0x10 V_1:inf V_2:nan\n"
     "Width:2688px Height:+1520.9 Hfov:190.5deg\n",
     0,
     "",
     {{{PARAM_C_0, 1.5e-3},
       {PARAM_C_1, 0},
       {PARAM_C_2, -0.5},
       {PARAM_A_TH, 2},
       {PARAM_A_PH, 1},
       {PARAM_H_0, 1},
       {PARAM_H_1, 7},
       {PARAM_H_2, 0},
       {PARAM_V_0, 0},
       {PARAM_V_1, 0},
       {PARAM_V_2, 0}}},
     {{2688, 1520, 190.5f, 0}, {2688, 1520, 190.5f, 0}}},
    {"numbers beyond their type saturate",
     "C_0:1e999 C_1:-1e999 C_2:1e-999 Width:99999999999 Height:-99999999999 Hfov:1e39\n",
     0,
     "",
     {{{PARAM_C_0, DOUBLE_MAX}, {PARAM_C_1, -DOUBLE_MAX}, {PARAM_C_2, 0}}},
     {{std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min(),
       std::numeric_limits<float>::max(), 0}}},
    {"tab, vertical tab, form feed and carriage return separate tokens",
     "Width:2688\tHeight:1520\vHfov:190\fLens:1\r\nC_0:1\r\n",
     0,
     "",
     {{{PARAM_C_0, 1}}},
     {{2688, 1520, 190, 1}, {2688, 1520, 190, 1}}},
    {"LAMBDA is kept",
     "LAMBDA:0.25\n",
     0,
     "",
     {{{PARAM_LAMBDA, 0.25}}},
     {{0, 0, 0, 0}}},
    {"last parameter line without newline still reads its number",
     "Width:2688\nC_0:1 L:0.5",
     0,
     "",
     {{{PARAM_C_0, 1}, {PARAM_L, 0.5}}},
     {{2688, 0, 0, 0}}},
    {"last camera line without newline still reads its number",
     "C_0:1\nWidth:2688",
     0,
     "",
     {{{PARAM_C_0, 1}}},
     {{2688, 0, 0, 0}}},
    {"empty text has no cameras",
     "",
     0,
     "",
     {},
     {{0, 0, 0, 0}}},
    {"text beyond the block is never seen",
     "C_0:1\n" + std::string(CALIBRATION_BLOCK_SIZE, ' ') + "\nC_0:2\n",
     0,
     "",
     {{{PARAM_C_0, 1}}},
     {{0, 0, 0, 0}}},
};

// Adds no state of its own; TEST_P needs a fixture class that carries the parameter type.
class Reader : public testing::TestWithParam<reader_case> {};

TEST_P(Reader, ReadsLinesTokensAndValues)
{
    const reader_case& c = GetParam();
    // No row expects -1, so a load that never sets the status fails the check instead of passing
    // by luck.
    velorum_status_t status = -1;
    // The lens message goes to standard output, so the capture has to start before the load and
    // end before the checks.
    testing::internal::CaptureStdout();
    const velorum_cal_file_for_mesh model = loaded_model(c.text, 1.0f, &status);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output);
    EXPECT_EQ(status, c.status);
    // The number of cameras follows the parameter lines, not the camera records: a row with two
    // maps and three records still has num_cams() 2.
    EXPECT_EQ(model.num_cams(), c.parameters.size());
    EXPECT_EQ(model.camera_params, c.parameters) << describe(model.camera_params);
    EXPECT_EQ(records_of(model), c.cameras);
}

INSTANTIATE_TEST_SUITE_P(Texts, Reader, testing::ValuesIn(READER_CASES));

TEST(ReaderExample, LoadsTheTwoCameraRig)
{
    velorum_status_t status = -1;
    const velorum_cal_file_for_mesh model = loaded_model(TWO_CAMERA_RIG, 1.0f, &status);
    EXPECT_EQ(status, 0);
    // Stops the test here on a wrong count, since camera_params[1] below would otherwise be read
    // out of range.
    ASSERT_EQ(model.num_cams(), 2u);
    for (unsigned long camera = 0; camera < 2; ++camera) {
        EXPECT_EQ(model.cam_width(camera), 2688);
        EXPECT_EQ(model.cam_height(camera), 1520);
    }
    // Maps are compared whole, so a missing key fails as much as an extra one, and the parsed
    // doubles must equal these literals exactly.
    const parameter_map_for_mesh expected = {
        {PARAM_C_0, 0},      {PARAM_C_1, 0},         {PARAM_C_2, 0},   {PARAM_A_TH, 1.5707963},
        {PARAM_A_PH, 3.1415927}, {PARAM_H_0, -1344}, {PARAM_H_1, 900}, {PARAM_H_2, 0},
        {PARAM_V_0, -760},   {PARAM_V_1, 0},         {PARAM_V_2, -900}, {PARAM_O_TH, 1.5707963},
        {PARAM_O_PH, 3.1415927}, {PARAM_RHO_0, 0},   {PARAM_RHO_1, -0.02}, {PARAM_RHO_2, 0},
        {PARAM_L, 0.5},
    };
    EXPECT_EQ(model.camera_params[1], expected) << describe(model.camera_params);
    EXPECT_EQ(model.stitch_distance, 1.0f);
}

TEST(ReaderExample, SizeQueriesRejectIndicesBeyondTheCameras)
{
    const velorum_cal_file_for_mesh model = loaded_model(TWO_CAMERA_RIG);
    // The final NUL line left a third camera record that no query may reach.
    ASSERT_EQ(model.cameras.size(), 3u);
    // The capture starts after the load, so it holds nothing but the messages of the two queries.
    testing::internal::CaptureStdout();
    // Index 2 does have a record in model.cameras but no parameter line, which shows that the
    // record count alone is not the limit. Index 7 is beyond both.
    EXPECT_EQ(model.cam_width(2), -1);
    EXPECT_EQ(model.cam_height(7), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "invalid camera id: 2\ninvalid camera id: 7\n");
}

TEST(ReaderExample, SizeQueryNeedsACameraLineToo)
{
    const velorum_cal_file_for_mesh model = loaded_model("C_0:1\nC_0:2\nWidth:100\n");
    // Two parameter lines; the second camera line is the NUL line after the
    // final newline, so both cameras answer.
    EXPECT_EQ(model.cam_width(1), 100);
    // Here the NUL padding joins "C_0:2", leaving one camera record for two parameter lines. Index
    // 1 passes the parameter count but has no record, so the query prints its message and gives
    // -1.
    const velorum_cal_file_for_mesh short_rig = loaded_model("Width:100\nC_0:1\nC_0:2");
    testing::internal::CaptureStdout();
    EXPECT_EQ(short_rig.cam_width(1), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "invalid camera id: 1\n");
}

TEST(ReaderExample, SecondLoadReplacesTheFirst)
{
    velorum_cal_file_for_mesh model(2.5f);
    // Both blocks are named variables because load_cal gets only an address; the bytes must stay
    // alive until the call returns.
    const std::vector<char> first = calibration_block(TWO_CAMERA_RIG);
    const std::vector<char> second = calibration_block("Width:1920 Height:1080 Lens:3\nC_0:7\n");
    ASSERT_EQ(model.load_cal(address_of(first)), 0);
    testing::internal::CaptureStdout();
    // Lens:3 makes this load return 5, yet the checks below find the new contents: a bad lens code
    // does not stop the reading or bring the first rig back.
    EXPECT_EQ(model.load_cal(address_of(second)), 5);
    // Ends the capture and drops the text, whose wording the table above already checks.
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(model.num_cams(), 1u);
    EXPECT_EQ(model.camera_params[0], (parameter_map_for_mesh{{PARAM_C_0, 7}}));
    EXPECT_EQ(model.cam_width(0), 1920);
    // The running record starts afresh: nothing of the first rig leaks in.
    EXPECT_EQ(model.cameras[0].hfov, 0.0f);
    // One camera line and the NUL line. Had the second load appended to the first rig's three
    // records, there would be five.
    EXPECT_EQ(model.cameras.size(), 2u);
    // The distance comes from the constructor and survives both loads.
    EXPECT_EQ(model.stitch_distance, 2.5f);
}

TEST(ReaderExample, LensCheckReadsItsValueStream)
{
    const struct {
        const char* value;
        int32_t lens;
        velorum_status_t status;
    } cases[] = {{"0", 0, 0}, {"2", 2, 0}, {"", 0, 0}, {"x", 0, 0}, {"3", 3, 5}, {"-1", -1, 5}};
    for (const auto& c : cases) {
        // Lens starts at 9, a value no case expects, so the 0 for "" and "x" must have been
        // written by the check. Width 1 shows that a neighbouring field is left alone.
        velorum_camera_struct camera{1, 2, 3.0f, 9};
        std::istringstream value{std::string(c.value)};
        testing::internal::CaptureStdout();
        EXPECT_EQ(lens_type_check(camera, value), c.status) << c.value;
        const std::string output = testing::internal::GetCapturedStdout();
        EXPECT_EQ(camera.lens, c.lens) << c.value;
        EXPECT_EQ(camera.width, 1);
        // Output must appear exactly when the status is not 0: a silent failure and a message on
        // success both fail here.
        EXPECT_EQ(output.empty(), c.status == 0) << output;
    }
}

TEST(ReaderExample, BlockIsCopiedWhole)
{
    std::vector<char> block = calibration_block("Width:1");
    // Marks the very last byte, so a copy that stops at the first NUL or one byte short is
    // noticed.
    block.back() = 'z';
    std::stringstream stream;
    // Text already in the stream shows that the block is appended rather than replacing it.
    stream << "head";
    load_cal_file(address_of(block), stream);
    const std::string copied = stream.str();
    ASSERT_EQ(copied.size(), 4 + CALIBRATION_BLOCK_SIZE);
    // "head" and "Width:1" take 4 + 7 = 11 characters, so index 11 is the first padding byte.
    EXPECT_EQ(copied.substr(0, 11), "headWidth:1");
    EXPECT_EQ(copied[11], '\0');
    EXPECT_EQ(copied.back(), 'z');
}

} // namespace
