/*
 * Turns projected sample positions into LUT words and puts each word in its place in one camera's
 * LUT. The encoder works in chunks: non-numbers become 0, positions are located in the image, the
 * mask is looked up and the three fields are packed, each step using what the one before left in
 * chunk_fields. The writer feeds it one row of one face at a time and scatters the result over the
 * tiles. Blocks that hold no face are zeroed at the end. The reverse lookup from word position to
 * sample mirrors the same index arithmetic, so a change to one needs the same change in the other.
 */
#include "avs_mesh_layout.h"

#include "avs_face_build.h"
#include "avs_vector_clones.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace {

// The limits keep a scaled coordinate within 27 signed bits: -8192 * 8192 is -2^26, and 8191 *
// 8192 is 67100672, just below 2^26.
constexpr double COORDINATE_MIN = -8192.0;
constexpr double COORDINATE_MAX = 8191.0;
constexpr double FIXED_POINT_ONE = 8192.0;
constexpr int X_SHIFT = 37;
constexpr int Y_SHIFT = 10;
constexpr uint64_t Y_MASK = (uint64_t{1} << 27) - 1;
constexpr uint64_t WEIGHT_MASK = (uint64_t{1} << 10) - 1;
constexpr double WEIGHT_MAX = 1023.0;
constexpr int ROW_GROUPS = AVS_FACE_GRID / AVS_BLOCK_ROWS;
constexpr int TILES = AVS_FACE_GRID / AVS_TILE_COLUMNS;

// Samples encoded per pass; one projected matrix holds this many.
constexpr int SAMPLE_CHUNK = 256;

// Coordinates, fixed-point coordinates and mask indices of a chunk; -1 for
// a sample outside the image.
struct chunk_fields {
    double x[SAMPLE_CHUNK];
    double y[SAMPLE_CHUNK];
    int32_t fixed_x[SAMPLE_CHUNK];
    int32_t fixed_y[SAMPLE_CHUNK];
    int32_t index[SAMPLE_CHUNK];
    double value[SAMPLE_CHUNK];
};

// Kept apart from the other steps so that each loop stays simple enough to
// vectorise.
AVS_VECTOR_CLONES void number_or_zero(const double* in, int count, double* out)
{
    // Runs before any comparison or integer conversion, because converting a non-number to int32_t
    // is undefined. Infinities pass through here and are caught by the clamp in locate_samples.
    for (int i = 0; i < count; ++i) {
        out[i] = std::isnan(in[i]) ? 0.0 : in[i];
    }
}

AVS_VECTOR_CLONES void locate_samples(int count, int32_t width, int32_t height, chunk_fields& fields)
{
    const double right = width;
    const double bottom = height;
    for (int i = 0; i < count; ++i) {
        const double x = fields.x[i];
        const double y = fields.y[i];
        // 0 <= trunc(x) < width exactly when -1 < x < width.
        const bool inside = (x > -1.0) & (x < right) & (y > -1.0) & (y < bottom);
        const double clamped_x = std::min(std::max(x, COORDINATE_MIN), COORDINATE_MAX);
        const double clamped_y = std::min(std::max(y, COORDINATE_MIN), COORDINATE_MAX);
        // The clamped values fit 32 bits; inside the image they truncate
        // to the same pixel as the coordinates themselves.
        fields.fixed_x[i] = static_cast<int32_t>(clamped_x * FIXED_POINT_ONE + 0.5);
        fields.fixed_y[i] = static_cast<int32_t>(clamped_y * FIXED_POINT_ONE + 0.5);
        // Worked out for outside samples too, so the loop has no branch, and then replaced by -1.
        // With width 1920, (5.9, 2.7) gives 2 * 1920 + 5 = 3845.
        const int32_t pixel = static_cast<int32_t>(clamped_y) * width + static_cast<int32_t>(clamped_x);
        fields.index[i] = inside ? pixel : -1;
    }
}

void read_mask(const uint16_t* mask, int count, chunk_fields& fields)
{
    for (int i = 0; i < count; ++i) {
        // The sign test has to come before the lookup: an outside sample has index -1 and must not
        // touch the mask.
        fields.value[i] = fields.index[i] < 0 ? 0.0 : mask[fields.index[i]];
    }
}

AVS_VECTOR_CLONES void pack_words(const chunk_fields& fields, int count, double mask_maximum, uint64_t* words)
{
    // With a maximum of 0 every weight is 0; the divisor only keeps the
    // unused quotients finite.
    const uint64_t weighed = mask_maximum > 0.0 ? WEIGHT_MASK : 0;
    const double divisor = mask_maximum > 0.0 ? mask_maximum : 1.0;
    for (int i = 0; i < count; ++i) {
        // Adding 0.5 before truncation rounds to nearest: 32768 with a maximum of 65535 gives
        // 511.51, hence 512, and the maximum itself gives exactly 1023. The maximum must be at
        // least as large as every weight, or the result would outgrow its 10 bits.
        const int32_t scaled = static_cast<int32_t>(fields.value[i] * WEIGHT_MAX / divisor + 0.5);
        const uint64_t weight = static_cast<uint64_t>(static_cast<uint32_t>(scaled)) & weighed;
        // Sign-extended, then shifted so that only the low 27 bits remain. Y needs an explicit
        // mask instead, since the upper bits of a negative Y would otherwise spill into X.
        const uint64_t fixed_x = static_cast<uint64_t>(static_cast<int64_t>(fields.fixed_x[i]));
        const uint64_t fixed_y = static_cast<uint64_t>(static_cast<uint32_t>(fields.fixed_y[i]));
        words[i] = (fixed_x << X_SHIFT) | ((fixed_y & Y_MASK) << Y_SHIFT) | weight;
    }
}

void store_le64(unsigned char* address, uint64_t word)
{
    if constexpr (std::endian::native == std::endian::big) {
        word = __builtin_bswap64(word);
    }
    // A byte copy puts no alignment demand on the LUT address.
    std::memcpy(address, &word, sizeof word);
}

} // namespace

void avs_lut_encode_samples(const double* x, const double* y, int count, const avs_sample_frame& frame,
                            uint64_t* words)
{
    chunk_fields fields;
    // The fields are overwritten by each pass, and words advances in step with x and y. A count of
    // 0 writes nothing.
    for (int first = 0; first < count; first += SAMPLE_CHUNK) {
        const int chunk = std::min(SAMPLE_CHUNK, count - first);
        number_or_zero(x + first, chunk, fields.x);
        number_or_zero(y + first, chunk, fields.y);
        locate_samples(chunk, frame.width, frame.height, fields);
        read_mask(frame.mask, chunk, fields);
        pack_words(fields, chunk, frame.mask_maximum, words + first);
    }
}

void block_mesh_set_zero(unsigned char* address, uint32_t& count)
{
    std::memset(address, 0, AVS_BLOCK_WORDS * sizeof(uint64_t));
    count = AVS_BLOCK_WORDS;
}

avs_sample_frame avs_sample_frame_of(const ot_avs_lut_mask& mask, int32_t width, int32_t height, int32_t camera,
                                     double mask_maximum)
{
    // The mask maximum passed in must come from the buffer chosen here, because the weights read
    // from it are divided by that maximum. The frame borrows the buffer, which has to outlive it.
    const bool own = mask.input_yuv_mask_flag == 1 && mask.same_mask == 0;
    const uint64_t address = mask.mask_vir_addr[own ? camera : 0];
    const auto* weights = reinterpret_cast<const uint16_t*>(static_cast<uintptr_t>(address));
    return {width, height, weights, mask_maximum};
}

namespace {

constexpr int FACES_PER_HALF = 3;
// 64 row groups * 4 blocks * 1024 words = 262144 words; the fourth block of a group is the zero
// block.
constexpr size_t HALF_WORDS = size_t{ROW_GROUPS} * (FACES_PER_HALF + 1) * AVS_BLOCK_WORDS;

// Row t of face f goes, tile by tile, to tile row t mod 4 of the face's block
// in row group t div 4 of its half.
void store_row(int f, int t, const uint64_t* words, unsigned char* address)
{
    // Face 4, row 6 starts at 262144 (half 1) + 4096 (group 1) + 1024 (block 1) + 16 (tile row 2)
    // = 267280.
    const size_t first = size_t(f / FACES_PER_HALF) * HALF_WORDS +
                         size_t(t / AVS_BLOCK_ROWS) * (FACES_PER_HALF + 1) * AVS_BLOCK_WORDS +
                         size_t(f % FACES_PER_HALF) * AVS_BLOCK_WORDS + size_t(t % AVS_BLOCK_ROWS) * AVS_TILE_COLUMNS;
    unsigned char* row = address + first * sizeof(uint64_t);
    for (int tile = 0; tile < TILES; ++tile) {
        // Neighbouring tiles of a row lie 32 words apart, so the row is stored as separate runs of
        // 8 words.
        unsigned char* out = row + size_t(tile) * AVS_BLOCK_ROWS * AVS_TILE_COLUMNS * sizeof(uint64_t);
        for (int column = 0; column < AVS_TILE_COLUMNS; ++column) {
            store_le64(out + column * sizeof(uint64_t), words[tile * AVS_TILE_COLUMNS + column]);
        }
    }
}

} // namespace

bool avs_lut_word_sample(size_t word, int& face, int& t, int& m)
{
    // Undoes store_row: word 267280 gives half 1 and remainder 5136, then group 1, block 1 and
    // in_block 16, which is face 4, t 6, m 0.
    const size_t half = word / HALF_WORDS;
    const size_t in_half = word % HALF_WORDS;
    const size_t group = in_half / ((FACES_PER_HALF + 1) * AVS_BLOCK_WORDS);
    const size_t block = in_half / AVS_BLOCK_WORDS % (FACES_PER_HALF + 1);
    const size_t in_block = in_half % AVS_BLOCK_WORDS;
    // Positions past the second half are refused as well; the outputs are left untouched on
    // refusal.
    if (half > 1 || block == FACES_PER_HALF) {
        return false;
    }
    const size_t tile = in_block / (AVS_BLOCK_ROWS * AVS_TILE_COLUMNS);
    face = static_cast<int>(half * FACES_PER_HALF + block);
    t = static_cast<int>(group * AVS_BLOCK_ROWS + in_block / AVS_TILE_COLUMNS % AVS_BLOCK_ROWS);
    m = static_cast<int>(tile * AVS_TILE_COLUMNS + in_block % AVS_TILE_COLUMNS);
    return true;
}

void avs_lut_write_projected(const cal_projection& projection, avs_face_grid grid, const avs_sample_frame& frame,
                             unsigned char* address)
{
    double x[AVS_FACE_GRID];
    double y[AVS_FACE_GRID];
    double z[AVS_FACE_GRID];
    double u[AVS_FACE_GRID];
    double v[AVS_FACE_GRID];
    uint64_t words[AVS_FACE_GRID];
    for (int t = 0; t < AVS_FACE_GRID; ++t) {
        // Selected once per t, before the directions of any face are asked for.
        grid.select_matrix(t);
        for (int f = 0; f < AVS_FACE_COUNT; ++f) {
            grid.directions(f, x, y, z);
            projection.project_directions(x, y, z, AVS_FACE_GRID, u, v);
            avs_lut_encode_samples(u, v, AVS_FACE_GRID, frame, words);
            store_row(f, t, words, address);
        }
    }
    uint32_t count = 0;
    for (int half = 0; half < 2; ++half) {
        for (int group = 0; group < ROW_GROUPS; ++group) {
            // store_row skips these blocks, so without this loop they would keep whatever the
            // memory held before.
            const size_t zero_block = size_t(half) * HALF_WORDS + size_t(group) * (FACES_PER_HALF + 1) * AVS_BLOCK_WORDS +
                                      size_t(FACES_PER_HALF) * AVS_BLOCK_WORDS;
            block_mesh_set_zero(address + zero_block * sizeof(uint64_t), count);
        }
    }
}
