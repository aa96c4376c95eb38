// The two outer layers of the programming interface: each passes its arguments and result
// through unchanged to the layer below.
#include "ot_mpi_avs.h"

extern "C" {

int32_t ss_mpi_sys_mmz_alloc(uint64_t* phys_addr, void** virt_addr, const char* mmb_name, const char* zone_name,
                             uint32_t length)
{
    return ot_mpi_sys_mmz_alloc(phys_addr, virt_addr, mmb_name, zone_name, length);
}

int32_t hi_mpi_sys_mmz_alloc(uint64_t* phys_addr, void** virt_addr, const char* mmb_name, const char* zone_name,
                             uint32_t length)
{
    return ss_mpi_sys_mmz_alloc(phys_addr, virt_addr, mmb_name, zone_name, length);
}

int32_t ss_mpi_avs_get_grp_attr(int32_t grp, ot_avs_grp_attr* attr) { return ot_mpi_avs_get_grp_attr(grp, attr); }

int32_t hi_mpi_avs_get_grp_attr(int32_t grp, ot_avs_grp_attr* attr) { return ss_mpi_avs_get_grp_attr(grp, attr); }

int32_t ss_mpi_avs_set_grp_attr(int32_t grp, const ot_avs_grp_attr* attr) { return ot_mpi_avs_set_grp_attr(grp, attr); }

int32_t hi_mpi_avs_set_grp_attr(int32_t grp, const ot_avs_grp_attr* attr) { return ss_mpi_avs_set_grp_attr(grp, attr); }

} // extern "C"
