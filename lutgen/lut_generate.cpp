// Placeholder until the generator lands: refuses every request.
#include "ot_avs_lut_generate.h"

extern "C" int32_t ot_mpi_avs_lut_generate(const ot_avs_lut_generate_input *, const uint64_t *) { return 5; }
extern "C" int32_t ss_mpi_avs_lut_generate(const ot_avs_lut_generate_input *in, const uint64_t *out) { return ot_mpi_avs_lut_generate(in, out); }
extern "C" int32_t hi_mpi_avs_lut_generate(const ot_avs_lut_generate_input *in, const uint64_t *out) { return ss_mpi_avs_lut_generate(in, out); }
