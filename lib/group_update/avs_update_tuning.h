// Puts freshly written LUT files into service in a running stitching group:
// loads them into a new media-memory buffer and points the group's pipes at
// it. The buffer the group used before is never written, and the new one is
// complete before the group sees its addresses.
#pragma once

#include <cstdint>
#include <string>

#include "ot_mpi_avs.h"

class AvsUpdateTuning {
public:
    // Reads the group's attributes and allocates the "avs_lut" buffer for
    // all its pipes. Throws std::runtime_error when the group cannot be read,
    // has more pipes than its record can address, or the buffer cannot be
    // allocated; the message is printed on standard output first.
    explicit AvsUpdateTuning(int grp);

    // Prefix of the LUT file names, as given to the fine-tuning tool.
    void setPath(std::string path);

    // Loads the LUT files of cameras 0 to 3 that have a slice and applies
    // the new addresses: 0, or -1 when the platform refuses them or when not
    // one of the files is there (the group then keeps its LUTs).
    int32_t updateGrpAttr();

    // Reads size bytes of the camera's LUT file into dests[camera]; a
    // camera without a destination (0) is skipped. Reports failures only.
    static void readLutFile(int camera, std::string path, unsigned int size, unsigned long long* dests);

private:
    bool anyLutFileFound() const;

    static constexpr int LUT_DESTINATION_COUNT = 8;

    int32_t grp_;
    ot_avs_grp_attr grp_attr_;
    unsigned long long lut_dests_[LUT_DESTINATION_COUNT];
    std::string save_path_;
    uint32_t pipe_num_;
    uint64_t buffer_phys_addr_;
    void* buffer_vir_addr_;
};
