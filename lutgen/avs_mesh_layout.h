// LUT words and the block layout of one camera's LUT.
//
// A word is X (bits 63..37) and Y (bits 36..10), the sample's image
// coordinates as 27-bit two's complement fixed point with 13 fraction bits,
// and the blend weight 0..1023 (bits 9..0). A LUT holds two halves (faces
// 0-2, faces 3-5); each half is 64 row groups of four rows, one block per
// face and a zero block; a block is 32 tiles of 4 rows x 8 columns. Words are
// stored little-endian.
#pragma once

#include "avs_face_build.h"
#include "cal.h"
#include "ot_avs_lut_generate.h"

#include <array>
#include <cstdint>

// Words of one face: element (t, m) is sample m of matrix t.
using face_lut = Eigen::Array<uint64_t, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
using camera_luts = std::array<face_lut, 6>;

constexpr int AVS_BLOCK_ROWS = 4;
constexpr int AVS_TILE_COLUMNS = 8;
constexpr uint32_t AVS_BLOCK_WORDS = 1024;
constexpr size_t AVS_LUT_BYTES = OT_AVS_LUT_SIZE;

// What the sample encoder needs besides the projected coordinates.
struct mesh_face_in {
    int32_t width;   // of camera 0, which all cameras share
    int32_t height;
    ot_avs_lut_mask mask;
    int32_t camera;
    double mask_maximum;
};

// The image the samples fall on: its size, its mask and the mask maximum.
struct avs_sample_frame {
    int32_t width;
    int32_t height;
    const uint16_t* mask;
    double mask_maximum;
};

// The words of count samples at image coordinates (x[i], y[i]); a coordinate
// that is not a number counts as 0. Samples outside the image weigh 0, and
// all samples do when the maximum is 0.
void avs_lut_encode_samples(const double* x, const double* y, int count, const avs_sample_frame& frame,
                            uint64_t* words);

// Encodes the 256 matrices of a projected face (x, y per row) into a
// 256 x 256 face LUT. Positions a projection leaves out hold 0.
void mesh_cal_for_face(const mesh_face_in& in, face_lut& lut, const face& projected);

// Writes rows first_row..first_row+3 of the face LUT as 32 tiles and sets
// count to the words written.
void block_mesh(int first_row, const face_lut& lut, unsigned char* address, uint32_t& count);

// Writes a block of zero words and sets count to the words written.
void block_mesh_set_zero(unsigned char* address, uint32_t& count);

// The sample whose word lies at position word (0 .. 524287) of a LUT: face,
// matrix t and row m. False for a word of a zero block, which holds no sample.
bool avs_lut_word_sample(size_t word, int& face, int& t, int& m);

// Writes the whole 4 MiB LUT of one camera, front to back.
void avs_lut_layout(const camera_luts& luts, unsigned char* address);

// The image, mask and maximum the encoder of in reads.
avs_sample_frame avs_frame_of(const mesh_face_in& in);

// Writes the whole 4 MiB LUT of one camera straight from its projection:
// the directions of each matrix of the grid projected, encoded and stored in
// place, with no face set, projected faces or face LUTs in between. The same
// bytes as projecting avs_face_build's faces, encoding them with
// mesh_cal_for_face and laying them out with avs_lut_layout.
void avs_lut_write_projected(const cal_projection& projection, avs_face_grid grid, const avs_sample_frame& frame,
                             unsigned char* address);
