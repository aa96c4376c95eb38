/*
 * Media platform operations used by the fine-tuning tool: media memory and
 * stitching-group attributes. Every operation returns 0 on success and a
 * non-zero code on failure.
 */
#ifndef OT_MPI_AVS_H
#define OT_MPI_AVS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define OT_AVS_MAX_GRP_NUM 32
#define OT_AVS_GRP_ATTR_SIZE 232
#define OT_AVS_MAX_RECORD_PIPE_NUM 6 /* LUT addresses of pipes 6 and 7 would overlap the projection fields */
#define OT_AVS_REQUEST_SIZE 616      /* what the stitching device receives: the record, then the configuration */

/* Failure results of the platform operations; 0 is success. */
#define OT_ERR_AVS_INVALID_GRP   ((int32_t)-1)  /* group number outside 0..31 */
#define OT_ERR_AVS_NULL_PTR      ((int32_t)-2)  /* a required pointer is null */
#define OT_ERR_AVS_DEV_OPEN      ((int32_t)-3)  /* the group's stitching device cannot be opened: no such group */
#define OT_ERR_AVS_BAD_STATE     ((int32_t)-4)  /* the platform's stored state is unreadable or damaged */
#define OT_ERR_AVS_UNEXIST_CHN   ((int32_t)-5)  /* the output channel is not configured */
#define OT_ERR_AVS_ILLEGAL_PARAM ((int32_t)-6)  /* the record is refused by the stitching device */
#define OT_ERR_AVS_SYS           ((int32_t)-7)  /* the platform's storage failed while applying a change */
#define OT_ERR_MMZ_DEV_OPEN      ((int32_t)-8)  /* the media memory device cannot be opened */
#define OT_ERR_MMZ_ILLEGAL_PARAM ((int32_t)-9)  /* zero length or an unknown zone */
#define OT_ERR_MMZ_NOMEM         ((int32_t)-10) /* no room left in the zone or in the backing store */
#define OT_ERR_MMZ_BAD_STATE     ((int32_t)-11) /* the allocation table is unreadable or damaged, or does not match the buffer files */
#define OT_ERR_AVS_BUSY          ((int32_t)-12) /* another process held the group's lock for the whole wait (avs_platform_ext.h) */
#define OT_ERR_AVS_LOCK_MISUSE   ((int32_t)-13) /* the group's lock taken twice, or released without being held (avs_platform_ext.h) */

/* Group attribute record: 232 bytes; the bytes without a name are passed back exactly as read. */
typedef struct {
    uint32_t mode;                  /* 0: the projection configuration is derived on writing */
    uint32_t pipe_num;
    uint8_t reserved0[16];
    uint64_t lut_phys_addr[OT_AVS_MAX_RECORD_PIPE_NUM];
    uint8_t reserved1[4];
    int32_t proj_mode;              /* 0 equirectangular, 1 rectilinear, 2 cylindrical, 3 cube map */
    int32_t center_x;
    int32_t center_y;
    uint32_t fov_x;                 /* hundredths of a degree */
    uint32_t fov_y;
    int32_t rot1_yaw, rot1_pitch, rot1_roll; /* hundredths of a degree */
    int32_t rot2_yaw, rot2_pitch, rot2_roll;
    uint8_t reserved2[48];
    uint32_t cube_size;             /* pixels, cube map only */
    uint8_t reserved3[60];
} ot_avs_grp_attr;

/* Output channel attributes; the first two words are the channel size. */
typedef struct {
    uint32_t width;
    uint32_t height;
    uint8_t reserved[56];
} ot_avs_chn_attr;

int32_t hi_mpi_sys_mmz_alloc(uint64_t *phys_addr, void **virt_addr, const char *mmb_name, const char *zone_name, uint32_t length);
int32_t ss_mpi_sys_mmz_alloc(uint64_t *phys_addr, void **virt_addr, const char *mmb_name, const char *zone_name, uint32_t length);
int32_t ot_mpi_sys_mmz_alloc(uint64_t *phys_addr, void **virt_addr, const char *mmb_name, const char *zone_name, uint32_t length);

int32_t hi_mpi_avs_get_grp_attr(int32_t grp, ot_avs_grp_attr *attr);
int32_t ss_mpi_avs_get_grp_attr(int32_t grp, ot_avs_grp_attr *attr);
int32_t ot_mpi_avs_get_grp_attr(int32_t grp, ot_avs_grp_attr *attr);

int32_t hi_mpi_avs_set_grp_attr(int32_t grp, const ot_avs_grp_attr *attr);
int32_t ss_mpi_avs_set_grp_attr(int32_t grp, const ot_avs_grp_attr *attr);
int32_t ot_mpi_avs_set_grp_attr(int32_t grp, const ot_avs_grp_attr *attr);

int32_t ot_mpi_avs_get_chn_attr(int32_t grp, int32_t chn, ot_avs_chn_attr *attr);

#ifdef __cplusplus
#define OT_MPI_AVS_STATIC_ASSERT static_assert
#else
#define OT_MPI_AVS_STATIC_ASSERT _Static_assert
#endif
OT_MPI_AVS_STATIC_ASSERT(sizeof(ot_avs_grp_attr) == OT_AVS_GRP_ATTR_SIZE, "group record layout");
OT_MPI_AVS_STATIC_ASSERT(offsetof(ot_avs_grp_attr, pipe_num) == 4, "group record layout");
OT_MPI_AVS_STATIC_ASSERT(offsetof(ot_avs_grp_attr, lut_phys_addr) == 24, "group record layout");
OT_MPI_AVS_STATIC_ASSERT(offsetof(ot_avs_grp_attr, proj_mode) == 76, "group record layout");
OT_MPI_AVS_STATIC_ASSERT(offsetof(ot_avs_grp_attr, fov_x) == 88, "group record layout");
OT_MPI_AVS_STATIC_ASSERT(offsetof(ot_avs_grp_attr, rot1_yaw) == 96, "group record layout");
OT_MPI_AVS_STATIC_ASSERT(offsetof(ot_avs_grp_attr, rot2_roll) == 116, "group record layout");
OT_MPI_AVS_STATIC_ASSERT(offsetof(ot_avs_grp_attr, cube_size) == 168, "group record layout");
#undef OT_MPI_AVS_STATIC_ASSERT

#ifdef __cplusplus
}
#endif

#endif
