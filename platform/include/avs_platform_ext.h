/*
 * Operations the emulated platform offers beside the media platform's programming interface,
 * for a group update that must be one step: hold a stitching group while its attributes are
 * read, its new LUTs loaded and its attributes written back, and read the LUT a pipe uses now.
 * Results are 0 or one of the failure codes of ot_mpi_avs.h, each with a message on standard
 * error.
 */
#ifndef AVS_PLATFORM_EXT_H
#define AVS_PLATFORM_EXT_H

#include "ot_mpi_avs.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Holds stitching group grp for the calling process until avs_platform_unlock_grp or the end of
 * the process. Meanwhile no other process changes the group (its attribute writes wait), while
 * the platform operations of the holding process on that group run as usual, inside the hold.
 * Another holder is waited for at most timeout_ms milliseconds (0: not at all); past that the
 * result is OT_ERR_AVS_BUSY, the message names the holding process, and holder_pid, when not
 * null, receives its process id (0 when it is not known). The group need not exist.
 * OT_ERR_AVS_INVALID_GRP: grp outside 0..31; OT_ERR_AVS_LOCK_MISUSE: this process holds grp
 * already; OT_ERR_AVS_DEV_OPEN: the group's lock cannot be opened.
 * The hold belongs to the open lock file: a child made by fork shares it until both let go.
 */
int32_t avs_platform_lock_grp(int32_t grp, uint32_t timeout_ms, int32_t *holder_pid);

/* Ends the hold of avs_platform_lock_grp. OT_ERR_AVS_LOCK_MISUSE when this process does not hold grp. */
int32_t avs_platform_unlock_grp(int32_t grp);

/*
 * Copies length bytes of media memory at physical address phys_addr into dest, never writing the
 * buffer: the way to read the LUT a pipe uses now. The bytes must all lie in one buffer
 * (OT_ERR_MMZ_ILLEGAL_PARAM otherwise); OT_ERR_MMZ_BAD_STATE when the allocation table or the
 * buffer's file is damaged; OT_ERR_MMZ_DEV_OPEN when the memory device cannot be opened.
 */
int32_t avs_platform_mmz_read(uint64_t phys_addr, void *dest, uint32_t length);

#ifdef __cplusplus
}
#endif

#endif
