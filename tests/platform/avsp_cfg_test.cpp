// The projection configuration derived from a group record and the size of output channel 0.
// Expected integers come from the firmware's formulas evaluated by hand or, for the rotated
// matrices, by an independent Python evaluation of the same formulas and constants.
#include "avsp_cfg.h"

#include <gtest/gtest.h>

#include <climits>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

// Checks the derivation of the configuration blocks, their byte form and the matrix product
// against fixed integers. A table case holds a group record, a channel size and a list of block,
// field and value; the parameterised test derives the blocks once and looks up each listed field,
// so a field that is not listed is not checked. Small builders make the records and join the
// lists, which lets one case cover several blocks. The tests after the table cover what it cannot:
// blocks that must stay zero, the byte order, and the product on its own.
constexpr int32_t ONE = 1073741824; // 1.0 in the matrix's fixed point

// M0 to M8 must stay first and in sequence, because matrix entries are reached as M0 + i, and the
// names in field_name follow this same order.
enum field { M0, M1, M2, M3, M4, M5, M6, M7, M8, CX, CY, SX, SY, PW, PH, PS };

struct expect_value {
    unsigned block;
    field what;
    // Wide enough for signed centres down to INT32_MIN and for unsigned scales alike, so no
    // comparison changes a value.
    int64_t value;
};

struct derivation_case {
    const char* name;
    ot_avs_grp_attr record;
    uint32_t width;
    uint32_t height;
    std::vector<expect_value> expected;
};

// GoogleTest finds this overload by the argument's type and prints the case's name on a failure
// instead of a dump of its bytes.
void PrintTo(const derivation_case& c, std::ostream* os) { *os << c.name; }

// Angles are in hundredths of a degree, so 36000 is the full circle. Everything not set here, the
// rotations included, starts at zero, and four pipes keep the case on one engine.
ot_avs_grp_attr record(int32_t mode, uint32_t fov_x, uint32_t fov_y, int32_t cx, int32_t cy)
{
    ot_avs_grp_attr r{};
    r.pipe_num = 4;
    r.proj_mode = mode;
    r.fov_x = fov_x;
    r.fov_y = fov_y;
    r.center_x = cx;
    r.center_y = cy;
    return r;
}

// Both lists are read as yaw, pitch, roll and must hold three values; a shorter one would be read
// past its end.
ot_avs_grp_attr with_rotations(ot_avs_grp_attr r, std::initializer_list<int32_t> rot1, std::initializer_list<int32_t> rot2)
{
    auto a = rot1.begin();
    r.rot1_yaw = a[0];
    r.rot1_pitch = a[1];
    r.rot1_roll = a[2];
    auto b = rot2.begin();
    r.rot2_yaw = b[0];
    r.rot2_pitch = b[1];
    r.rot2_roll = b[2];
    return r;
}

// The field of view of 1 and the centre of 7 are there to be ignored: a face of 1024 has to give
// scale 512 and centre 67043328, whereas a centre of 7 would give 851968.
ot_avs_grp_attr cube(uint32_t size, std::initializer_list<int32_t> rot1 = {0, 0, 0},
                     std::initializer_list<int32_t> rot2 = {0, 0, 0})
{
    ot_avs_grp_attr r = with_rotations(record(3, 1, 1, 7, 7), rot1, rot2);
    r.cube_size = size;
    return r;
}

// More than four pipes split the channel, the left part being half the width rounded up to a
// multiple of 256 and held to the width. For 3840 the half is 1920, which gives 2048 and leaves
// 1792; for 200 the left part would be 256, so it takes all 200 and the right part is 0.
ot_avs_grp_attr pipes(ot_avs_grp_attr r, uint32_t n)
{
    r.pipe_num = n;
    return r;
}

// Takes at most nine values, since a tenth would land on CX.
std::vector<expect_value> matrix(unsigned block, std::initializer_list<int32_t> m)
{
    std::vector<expect_value> out;
    int i = 0;
    for (int32_t v : m) {
        out.push_back({block, static_cast<field>(M0 + i++), v});
    }
    return out;
}

std::vector<expect_value> join(std::initializer_list<std::vector<expect_value>> parts)
{
    std::vector<expect_value> out;
    for (const auto& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

int64_t field_of(const avsp_cfg_block& b, field f)
{
    switch (f) {
    case CX: return b.center_x;
    case CY: return b.center_y;
    case SX: return b.scale_x;
    case SY: return b.scale_y;
    case PW: return b.part_width;
    case PH: return b.part_height;
    case PS: return b.part_start;
    default: return b.matrix[f - M0];
    }
}

const char* field_name(field f)
{
    static const char* names[] = {"m0", "m1", "m2", "m3", "m4", "m5", "m6", "m7", "m8",
                                  "center_x", "center_y", "scale_x", "scale_y", "part_width", "part_height", "part_start"};
    return names[f];
}

// Entry k - 1 belongs to block k, because block 0 holds the group rotation itself and is added
// separately.
const std::vector<int32_t> kFaceMatricesAfterPitch90[5] = {
    // group rotation pitch 90°, then the face yaws -90, 180, 90 and pitches 90, -90
    {0, 0, ONE, ONE, 0, 0, 0, ONE, 0},
    {-ONE, 0, 0, 0, 0, ONE, 0, ONE, 0},
    {0, 0, -ONE, -ONE, 0, 0, 0, ONE, 0},
    {ONE, 0, 0, 0, -ONE, 0, 0, 0, -ONE},
    {ONE, 0, 0, 0, ONE, 0, 0, 0, ONE},
};

// The face rotation is multiplied on the right of the group's. Block 1 shows it: its yaw of -90
// has the rows (0, 0, 1), (0, 1, 0), (-1, 0, 0), and the group's pitch of 90 in front of it gives
// (0, 0, 1), (1, 0, 0), (0, 1, 0). The other order would start with (0, 1, 0).
std::vector<expect_value> cube_faces_after_pitch90()
{
    std::vector<expect_value> out = matrix(0, {ONE, 0, 0, 0, 0, -ONE, 0, ONE, 0});
    for (unsigned k = 1; k < 6; ++k) {
        const auto& m = kFaceMatricesAfterPitch90[k - 1];
        for (int i = 0; i < 9; ++i) {
            out.push_back({k, static_cast<field>(M0 + i), m[i]});
        }
    }
    return out;
}

// The centre is the middle of the face for all six: 512 * 131072 - 65536 = 67043328. The part
// width is 0 because these cases have four pipes.
std::vector<expect_value> every_cube_block(int64_t scale, int64_t centre)
{
    std::vector<expect_value> out;
    for (unsigned k = 0; k < 6; ++k) {
        out.insert(out.end(), {{k, SX, scale}, {k, SY, scale}, {k, CX, centre}, {k, CY, centre}, {k, PW, 0}});
    }
    return out;
}

// A rectilinear scale is half the size over the tangent of half the angle: 960 / tan 45° = 960.
// Half angles are held between 5 and 56 degrees, so a field of 1 degree gives 960 / tan 5° =
// 10973, and no result goes below 129. An equirectangular scale is half the size times the full
// angle over the field, with the field at least 10 degrees: for 500 and a width of 100 that is 50
// * 36000 / 1000 = 1800.
const derivation_case kCases[] = {
    // centres: c * 2^17 - 2^16, clamped outside [-16384, 16384)
    {"centre 960", record(0, 36000, 18000, 960, 0), 3840, 1920, {{0, CX, 125763584}, {0, CY, -65536}}},
    {"centre 16384 clamps high", record(0, 36000, 18000, 16384, 16383), 3840, 1920,
     {{0, CX, 2147418112}, {0, CY, 2147287040}}},
    {"centre -16385 clamps low", record(0, 36000, 18000, -16385, -1), 3840, 1920,
     {{0, CX, INT32_MIN}, {0, CY, -196608}}},
    {"centre -16384 saturates", record(0, 36000, 18000, -16384, 0), 3840, 1920, {{0, CX, INT32_MIN}}},

    // scales
    {"rectilinear 90 degrees", record(1, 9000, 9000, 0, 0), 1920, 1080, {{0, SX, 960}, {0, SY, 540}}},
    {"rectilinear raised to 129", record(1, 9000, 9000, 0, 0), 200, 100, {{0, SX, 129}, {0, SY, 129}}},
    {"rectilinear half angle below 5 degrees", record(1, 100, 100, 0, 0), 1920, 1920, {{0, SX, 10973}, {0, SY, 10973}}},
    {"rectilinear half angle 56 degrees", record(1, 11200, 12000, 0, 0), 1920, 1920, {{0, SX, 648}, {0, SY, 648}}},
    {"equirectangular full sphere", record(0, 36000, 18000, 0, 0), 3840, 1920, {{0, SX, 1920}, {0, SY, 960}}},
    {"equirectangular narrow", record(0, 500, 500, 0, 0), 100, 100, {{0, SX, 1800}, {0, SY, 900}}},
    {"equirectangular beyond the sphere", record(0, 72000, 36000, 0, 0), 3840, 1920, {{0, SX, 960}, {0, SY, 480}}},
    {"cylindrical", record(2, 36000, 9000, 0, 0), 3840, 1080, {{0, SX, 1920}, {0, SY, 540}}},
    {"unknown projection", record(7, 36000, 18000, 0, 0), 3840, 1920, {{0, SX, 129}, {0, SY, 129}}},

    // orientation matrices
    {"no rotation", record(0, 36000, 18000, 0, 0), 3840, 1920, matrix(0, {ONE, 0, 0, 0, ONE, 0, 0, 0, ONE})},
    {"first yaw 90", with_rotations(record(0, 36000, 18000, 0, 0), {9000, 0, 0}, {0, 0, 0}), 3840, 1920,
     matrix(0, {0, 0, -ONE, 0, ONE, 0, ONE, 0, 0})},
    {"both rotations", with_rotations(record(0, 36000, 18000, 0, 0), {3000, 1500, -4500}, {1000, 2000, 3000}), 3840,
     1920,
     matrix(0, {858048109, -564724898, -312667135, 307688854, 815027185, -627678071, 567452656, 411992697, 813130375})},

    // cube map: six rectilinear 90-degree views of the face size, channel size ignored
    {"cube map 1024", cube(1024), 3840, 1920, every_cube_block(512, 67043328)},
    {"cube faces after the group rotation", cube(1024, {0, 9000, 0}), 3840, 1920, cube_faces_after_pitch90()},
    {"cube face turns last", cube(1024, {3000, 0, 0}, {0, 4500, 0}), 3840, 1920,
     join({matrix(0, {929887697, -379625062, -379625062, 0, 759250125, -759250125, 536870912, 657529896, 657529896}),
           matrix(1, {379625062, -379625062, 929887697, 759250125, 759250125, 0, -657529896, 657529896, 536870912})})},

    // two engines for more than four pipes
    {"four pipes leave the parts 0", record(0, 36000, 18000, 0, 0), 3840, 1080,
     {{0, PW, 0}, {0, PH, 0}, {0, PS, 0}, {1, PW, 0}, {1, SX, 0}}},
    {"six pipes split 3840", pipes(with_rotations(record(0, 36000, 18000, 1920, 540), {9000, 0, 0}, {0, 0, 0}), 6),
     3840, 1080,
     join({{{0, PW, 2048}, {0, PH, 1080}, {0, PS, 0}, {1, PW, 1792}, {1, PH, 1080}, {1, PS, 2048}},
           {{1, CX, INT32_MIN}, {1, CY, 70713344}, {1, SX, 1920}, {1, SY, 540}, {0, CX, 251592704}},
           matrix(1, {0, 0, -ONE, 0, ONE, 0, ONE, 0, 0})})},
    {"five pipes split rounds up to 256", pipes(record(0, 36000, 18000, 0, 0), 5), 1000, 500,
     {{0, PW, 512}, {1, PW, 488}, {1, PS, 512}}},
    {"split of a narrow channel leaves the right part empty", pipes(record(0, 36000, 18000, 0, 0), 6), 200, 100,
     {{0, PW, 200}, {1, PW, 0}, {1, PS, 200}}},
};

class derivation : public ::testing::TestWithParam<derivation_case> {};

TEST_P(derivation, GivesTheExpectedBlocks)
{
    const derivation_case& c = GetParam();
    // Zeroed first, since the cases that expect 0 in the second block also hold when the
    // derivation does not write to it.
    avsp_cfg_block config[AVSP_CFG_BLOCK_NUM] = {};
    ASSERT_EQ(avs_firmware_process(&c.record, c.width, c.height, config), 0);
    for (const expect_value& e : c.expected) {
        EXPECT_EQ(field_of(config[e.block], e.what), e.value) << "block " << e.block << " " << field_name(e.what);
    }
}

// GoogleTest accepts only letters, digits and underscores in a test name and needs the names to be
// unique, so two cases must not differ in punctuation alone. The cast is needed because isalnum is
// undefined for a negative char.
std::string case_name(const ::testing::TestParamInfo<derivation_case>& info)
{
    std::string name;
    for (const char* p = info.param.name; *p != '\0'; ++p) {
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(ProjectionConfiguration, derivation, ::testing::ValuesIn(kCases), case_name);

// Uses a rectilinear record with four pipes, so neither cube faces nor a second engine come into
// play. Encoding the blocks lets one loop cover all their fields.
TEST(ProjectionConfiguration, OnlyACubeMapFillsMoreThanTheFirstBlock)
{
    ot_avs_grp_attr r = record(1, 9000, 9000, 0, 0);
    avsp_cfg_block config[AVSP_CFG_BLOCK_NUM] = {};
    avs_firmware_process(&r, 1920, 1080, config);
    uint8_t bytes[AVSP_CFG_BLOCK_SIZE];
    for (unsigned k = 1; k < AVSP_CFG_BLOCK_NUM; ++k) {
        avsp_cfg_block_encode(config[k], bytes);
        for (uint8_t b : bytes) {
            ASSERT_EQ(b, 0) << "block " << k;
        }
    }
}

TEST(ProjectionConfiguration, BlockBytesAreLittleEndianInFieldOrder)
{
    avsp_cfg_block block{};
    for (int i = 0; i < 9; ++i) {
        // Gives -4 to 4, so that negative entries are covered and two swapped entries would
        // differ.
        block.matrix[i] = i - 4;
    }
    block.center_x = INT32_MIN;
    block.center_y = 0x01020304;
    block.scale_x = 129;
    // Four different bytes with the top bit set show both a wrong byte order and a signed
    // conversion.
    block.scale_y = 0xA0B0C0D0u;
    block.part_width = 2048;
    block.part_height = 1080;
    block.part_start = 7;
    uint8_t bytes[AVSP_CFG_BLOCK_SIZE];
    avsp_cfg_block_encode(block, bytes);
    // The seven fields after the matrix, which takes 9 * 4 = 36 bytes. For example 2048 is 0x800
    // and is stored as 00 08 00 00.
    const uint8_t expected_tail[28] = {0x00, 0x00, 0x00, 0x80, 0x04, 0x03, 0x02, 0x01, 0x81, 0, 0, 0, 0xD0, 0xC0,
                                       0xB0, 0xA0, 0x00, 0x08, 0, 0,    0x38, 0x04, 0,    0, 7,    0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4), (std::vector<uint8_t>{0xFC, 0xFF, 0xFF, 0xFF})); // -4
    EXPECT_EQ(std::vector<uint8_t>(bytes + 36, bytes + 64), std::vector<uint8_t>(expected_tail, expected_tail + 28));
    avsp_cfg_block back = avsp_cfg_block_decode(bytes);
    // Compares the structs as raw memory, which works because sixteen fields of 4 bytes fill the
    // 64 bytes without padding. This also covers matrix entries 1 to 8, whose bytes are not
    // compared above.
    EXPECT_EQ(std::vector<uint8_t>(reinterpret_cast<uint8_t*>(&back), reinterpret_cast<uint8_t*>(&back) + 64),
              std::vector<uint8_t>(reinterpret_cast<uint8_t*>(&block), reinterpret_cast<uint8_t*>(&block) + 64));
}

TEST(ProjectionConfiguration, MatrixProductAccumulatesRowTimesColumn)
{
    const double a[3][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    const double b[3][3] = {{9, 8, 7}, {6, 5, 4}, {3, 2, 1}};
    // Left uninitialised, so the product has to start its sums from zero itself.
    double c[3][3];
    double_matrix_mul(a, b, c);
    // The first entry is 1*9 + 2*6 + 3*3 = 30; with the factors swapped it would be 90. Whole
    // numbers this small are exact in a double, so plain equality is enough.
    const double expected[3][3] = {{30, 24, 18}, {84, 69, 54}, {138, 114, 90}};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            EXPECT_EQ(c[i][j], expected[i][j]) << i << "," << j;
        }
    }
}

} // namespace
