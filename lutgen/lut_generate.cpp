// Entry points of the LUT generator.
#include "ot_avs_lut_generate.h"

#include "avs_lut_pipeline.h"
#include "avs_calibration_model.h"

// Hands avs_model_create to the pipeline as its model factory, so the choice of camera model stays
// out of the pipeline. The other two entry points end here, so a change made here reaches all
// three.
extern "C" int32_t ot_mpi_avs_lut_generate(const ot_avs_lut_generate_input* lut_input,
                                           const uint64_t lut_out_vir_addr[OT_AVS_MAX_CAMERA_NUM])
{
    return avs_lut_generate_with(lut_input, lut_out_vir_addr, avs_model_create);
}

// Forwards to the ot_ entry and returns its result unchanged.
extern "C" int32_t ss_mpi_avs_lut_generate(const ot_avs_lut_generate_input* lut_input,
                                           const uint64_t lut_out_vir_addr[OT_AVS_MAX_CAMERA_NUM])
{
    return ot_mpi_avs_lut_generate(lut_input, lut_out_vir_addr);
}

extern "C" int32_t hi_mpi_avs_lut_generate(const ot_avs_lut_generate_input* lut_input,
                                           const uint64_t lut_out_vir_addr[OT_AVS_MAX_CAMERA_NUM])
{
    return ss_mpi_avs_lut_generate(lut_input, lut_out_vir_addr);
}
