/* Compiled as C: the public header must stay valid C, and C must lay the
 * records out as C++ does. */
#include "ot_avs_lut_generate.h"

#include "c_header_probe.h"

size_t c_request_size(void) { return sizeof(ot_avs_lut_generate_input); }
size_t c_mask_record_size(void) { return sizeof(ot_avs_lut_mask); }
size_t c_fine_tuning_offset(void) { return offsetof(ot_avs_lut_generate_input, fine_tuning); }
size_t c_mask_addresses_offset(void) { return offsetof(ot_avs_lut_mask, mask_vir_addr); }
size_t c_adjust_roll_offset(void) { return offsetof(ot_avs_adjust, roll); }
size_t c_mask_cfg_half_minor_offset(void) { return offsetof(ot_avs_mask_cfg, half_minor_axis); }

/* The entry point is callable from C with the declared types. */
int32_t c_generate_without_request(void)
{
    const uint64_t out[OT_AVS_MAX_CAMERA_NUM] = {0};
    return hi_mpi_avs_lut_generate(NULL, out);
}
