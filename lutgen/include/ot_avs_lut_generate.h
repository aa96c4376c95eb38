/*
 * LUT generation request records and entry points.
 *
 * The caller fills an ot_avs_lut_generate_input and an array of eight
 * output addresses, each of a 4194304-byte LUT buffer, and calls
 * hi_mpi_avs_lut_generate. Results: 0 success, 5 invalid request or failed
 * step, 6 missing request or mask record, 3 or 5 mapped from a calibration
 * model status.
 *
 * Units: angles in hundredths of a degree, offsets in hundredths of a pixel,
 * mask geometry in pixels. Boolean fields are 32-bit, 0 FALSE and 1 TRUE.
 */
#ifndef OT_AVS_LUT_GENERATE_H
#define OT_AVS_LUT_GENERATE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define OT_AVS_MAX_CAMERA_NUM 8
#define OT_AVS_LUT_SIZE 4194304u

typedef enum {
    AVS_TYPE_AVSP = 0,
    AVS_TYPE_PTGUI = 1,
    AVS_TYPE_HUGIN = 2
} ot_avs_type;

typedef enum {
    AVS_LUT_ACCURACY_HIGH = 0,
    AVS_LUT_ACCURACY_LOW = 1
} ot_avs_lut_accuracy;

typedef struct {
    int32_t mask_shape;        /* 0 rectangle, 1 ellipse (circle when the half axes are equal) */
    int32_t offset_h;          /* shape centre from the image centre, pixels */
    int32_t offset_v;
    uint32_t half_major_axis;  /* half size along the rows, pixels */
    uint32_t half_minor_axis;  /* half size along the columns, pixels */
} ot_avs_mask_cfg;

typedef struct {
    uint32_t same_mask;            /* one mask (entry 0, buffer 0) for every camera */
    uint32_t input_yuv_mask_flag;  /* masks supplied by the caller instead of drawn */
    ot_avs_mask_cfg mask_cfg[OT_AVS_MAX_CAMERA_NUM];
    uint64_t mask_vir_addr[OT_AVS_MAX_CAMERA_NUM];  /* W x H uint16 weights, row order */
} ot_avs_lut_mask;

typedef struct {
    int32_t adjust_enable;
    int32_t yaw;       /* hundredths of a degree, -18000..18000 */
    int32_t pitch;
    int32_t roll;
    int32_t offset_x;  /* hundredths of a pixel, within +-(W/2)*100 */
    int32_t offset_y;  /* hundredths of a pixel, within +-(H/2)*100 */
} ot_avs_adjust;

typedef struct {
    uint32_t fine_tuning_en;
    ot_avs_adjust adjust[OT_AVS_MAX_CAMERA_NUM];
} ot_avs_fine_tuning;

typedef struct {
    ot_avs_type type;
    uint64_t file_input_vir_addr;  /* calibration text in a zero-filled 22528-byte block */
    ot_avs_lut_mask *mask;
    float stitch_distance;         /* 0.5..10000 */
    ot_avs_lut_accuracy lut_accuracy;
    ot_avs_fine_tuning fine_tuning;
} ot_avs_lut_generate_input;

int32_t hi_mpi_avs_lut_generate(const ot_avs_lut_generate_input *lut_input, const uint64_t lut_out_vir_addr[OT_AVS_MAX_CAMERA_NUM]);
int32_t ss_mpi_avs_lut_generate(const ot_avs_lut_generate_input *lut_input, const uint64_t lut_out_vir_addr[OT_AVS_MAX_CAMERA_NUM]);
int32_t ot_mpi_avs_lut_generate(const ot_avs_lut_generate_input *lut_input, const uint64_t lut_out_vir_addr[OT_AVS_MAX_CAMERA_NUM]);

#if defined(__LP64__)
#ifdef __cplusplus
#define OT_AVS_STATIC_ASSERT static_assert
#else
#define OT_AVS_STATIC_ASSERT _Static_assert
#endif
OT_AVS_STATIC_ASSERT(sizeof(ot_avs_mask_cfg) == 20, "mask settings layout");
OT_AVS_STATIC_ASSERT(sizeof(ot_avs_lut_mask) == 232, "mask record layout");
OT_AVS_STATIC_ASSERT(offsetof(ot_avs_lut_mask, mask_cfg) == 8, "mask record layout");
OT_AVS_STATIC_ASSERT(offsetof(ot_avs_lut_mask, mask_vir_addr) == 168, "mask record layout");
OT_AVS_STATIC_ASSERT(sizeof(ot_avs_adjust) == 24, "adjustment layout");
OT_AVS_STATIC_ASSERT(sizeof(ot_avs_fine_tuning) == 196, "fine-tuning layout");
OT_AVS_STATIC_ASSERT(offsetof(ot_avs_lut_generate_input, file_input_vir_addr) == 8, "request layout");
OT_AVS_STATIC_ASSERT(offsetof(ot_avs_lut_generate_input, mask) == 16, "request layout");
OT_AVS_STATIC_ASSERT(offsetof(ot_avs_lut_generate_input, stitch_distance) == 24, "request layout");
OT_AVS_STATIC_ASSERT(offsetof(ot_avs_lut_generate_input, lut_accuracy) == 28, "request layout");
OT_AVS_STATIC_ASSERT(offsetof(ot_avs_lut_generate_input, fine_tuning) == 32, "request layout");
OT_AVS_STATIC_ASSERT(sizeof(ot_avs_lut_generate_input) == 232, "request layout");
#undef OT_AVS_STATIC_ASSERT
#endif

#ifdef __cplusplus
}
#endif

#endif
