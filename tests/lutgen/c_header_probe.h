/* Layout of the public records as a C compiler sees them. */
#ifndef C_HEADER_PROBE_H
#define C_HEADER_PROBE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

size_t c_request_size(void);
size_t c_mask_record_size(void);
size_t c_fine_tuning_offset(void);
size_t c_mask_addresses_offset(void);
size_t c_adjust_roll_offset(void);
size_t c_mask_cfg_half_minor_offset(void);
int32_t c_generate_without_request(void);

#ifdef __cplusplus
}
#endif

#endif
