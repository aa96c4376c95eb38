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

#include <cstdint>

constexpr int AVS_BLOCK_ROWS = 4;
constexpr int AVS_TILE_COLUMNS = 8;
constexpr uint32_t AVS_BLOCK_WORDS = 1024;
constexpr size_t AVS_LUT_BYTES = OT_AVS_LUT_SIZE;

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

// Writes a block of zero words and sets count to the words written.
void block_mesh_set_zero(unsigned char* address, uint32_t& count);

// The frame of camera's samples: the mask buffer the request gives it (its
// own supplied mask, else buffer 0, where drawn and shared masks live).
avs_sample_frame avs_sample_frame_of(const ot_avs_lut_mask& mask, int32_t width, int32_t height, int32_t camera,
                                     double mask_maximum);

// The sample whose word lies at position word (0 .. 524287) of a LUT: face,
// matrix t and row m. False for a word of a zero block, which holds no sample.
bool avs_lut_word_sample(size_t word, int& face, int& t, int& m);

// Writes the whole 4 MiB LUT of one camera straight from its projection:
// the directions of each matrix of the grid projected, encoded and stored in
// place, with no face set, projected faces or face LUTs in between. Word
// (t, m) of face f is that of direction m of matrix t of avs_face_build's
// face f.
void avs_lut_write_projected(const cal_projection& projection, avs_face_grid grid, const avs_sample_frame& frame,
                             unsigned char* address);
