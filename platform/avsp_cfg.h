// Projection configuration of the stitching hardware, derived in the calling process whenever a
// group's attributes are written: six 64-byte blocks, each an orientation matrix with the scale
// and centre of one output projection. Only the output settings of the record and the size of
// output channel 0 enter it; the LUT addresses do not.
#ifndef AVS_AVSP_CFG_H
#define AVS_AVSP_CFG_H

#include "ot_mpi_avs.h"

#include <cstddef>
#include <cstdint>

// Input of the derivation. Angles in hundredths of a degree, sizes and centres in pixels.
struct avsp_cfg_input {
    int32_t width;
    int32_t height;
    int32_t rot2_roll;
    int32_t rot2_pitch;
    int32_t rot2_yaw;
    int32_t rot1_yaw;
    int32_t rot1_pitch;
    int32_t rot1_roll;
    uint32_t fov_x;
    uint32_t fov_y;
    int32_t center_x;
    int32_t center_y;
    int32_t proj_mode; // 0 equirectangular, 1 rectilinear, 2 cylindrical, 3 cube map
};

// One block as the stitching device reads it (64 bytes little-endian, in this field order).
struct avsp_cfg_block {
    int32_t matrix[9];     // orientation, row by row, each element scaled by 2^30
    int32_t center_x;      // pixels scaled by 2^17, less half a unit of 2^17
    int32_t center_y;
    uint32_t scale_x;      // at least 129
    uint32_t scale_y;
    uint32_t part_width;   // the part fields split the output between two engines; 0 for four pipes or fewer
    uint32_t part_height;
    uint32_t part_start;
};

constexpr unsigned AVSP_CFG_BLOCK_NUM = 6;
constexpr std::size_t AVSP_CFG_BLOCK_SIZE = 64;
constexpr std::size_t AVSP_CFG_SIZE = AVSP_CFG_BLOCK_NUM * AVSP_CFG_BLOCK_SIZE;
static_assert(sizeof(avsp_cfg_block) == AVSP_CFG_BLOCK_SIZE);
static_assert(OT_AVS_GRP_ATTR_SIZE + AVSP_CFG_SIZE == OT_AVS_REQUEST_SIZE);

// Builds the input from the record and the channel size, configures, and splits the output in
// two parts when the group has more than four pipes. Always 0.
int32_t avs_firmware_process(const ot_avs_grp_attr* record, uint32_t chn_width, uint32_t chn_height,
                             avsp_cfg_block config[AVSP_CFG_BLOCK_NUM]);

// Fills block 0, or for a cube map one block per face (at most block_num blocks). Always 0.
int32_t avsp_cfg_configure(const avsp_cfg_input* input, avsp_cfg_block* out, unsigned block_num);

// Derives one block from a base orientation.
void avsp_cfg_mainfunction(const double base[3][3], const avsp_cfg_input* input, avsp_cfg_block* block);

// out = in x rotation(yaw a, pitch b, roll c), angles in degrees.
void avsp_cfg_orientation_compute(const double in[3][3], double out[3][3], double a, double b, double c);

// c = a x b, each element accumulated by fused multiply-adds.
void double_matrix_mul(const double a[3][3], const double b[3][3], double c[3][3]);

// The device's byte image of a block, and back.
void avsp_cfg_block_encode(const avsp_cfg_block& block, uint8_t out[AVSP_CFG_BLOCK_SIZE]);
avsp_cfg_block avsp_cfg_block_decode(const uint8_t in[AVSP_CFG_BLOCK_SIZE]);

#endif
