/* Calls both installed libraries through their public headers from C. */
#include <ot_avs_lut_generate.h>
#include <ot_mpi_avs.h>

#include <stdint.h>
#include <stdio.h>

/* Exits with zero only when the generator returns 6 for a null first argument and the platform
   call returns nonzero for group -1, whatever other values come back. */
int main(void)
{
    const uint64_t lut_out[OT_AVS_MAX_CAMERA_NUM] = {0};
    const int32_t generated = hi_mpi_avs_lut_generate(NULL, lut_out);
    ot_avs_grp_attr attr = {0};
    const int32_t platform = hi_mpi_avs_get_grp_attr(-1, &attr);
    printf("generator answered %d, platform answered %s\n", (int)generated,
           platform != 0 ? "an error" : "success");
    return generated == 6 && platform != 0 ? 0 : 1;
}
