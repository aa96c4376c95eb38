// Placeholder until the emulated platform lands: every operation fails.
#include "ot_mpi_avs.h"

extern "C" {
// Three name prefixes form a chain here: an hi_ entry calls its ss_ twin, which calls the ot_ one,
// and that returns -1 without reading its arguments or writing through its pointers. Addresses,
// mappings and attributes in the caller's hands keep their old contents, so the result must be
// checked before they are used.
int32_t ot_mpi_sys_mmz_alloc(uint64_t *, void **, const char *, const char *, uint32_t) { return -1; }
int32_t ss_mpi_sys_mmz_alloc(uint64_t *p, void **v, const char *m, const char *z, uint32_t l) { return ot_mpi_sys_mmz_alloc(p, v, m, z, l); }
int32_t hi_mpi_sys_mmz_alloc(uint64_t *p, void **v, const char *m, const char *z, uint32_t l) { return ss_mpi_sys_mmz_alloc(p, v, m, z, l); }
int32_t ot_mpi_avs_get_grp_attr(int32_t, ot_avs_grp_attr *) { return -1; }
int32_t ss_mpi_avs_get_grp_attr(int32_t g, ot_avs_grp_attr *a) { return ot_mpi_avs_get_grp_attr(g, a); }
int32_t hi_mpi_avs_get_grp_attr(int32_t g, ot_avs_grp_attr *a) { return ss_mpi_avs_get_grp_attr(g, a); }
int32_t ot_mpi_avs_set_grp_attr(int32_t, const ot_avs_grp_attr *) { return -1; }
int32_t ss_mpi_avs_set_grp_attr(int32_t g, const ot_avs_grp_attr *a) { return ot_mpi_avs_set_grp_attr(g, a); }
int32_t hi_mpi_avs_set_grp_attr(int32_t g, const ot_avs_grp_attr *a) { return ss_mpi_avs_set_grp_attr(g, a); }
int32_t ot_mpi_avs_get_chn_attr(int32_t, int32_t, ot_avs_chn_attr *) { return -1; }
}
