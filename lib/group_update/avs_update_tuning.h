// Puts freshly written LUT files into service in a running stitching group:
// loads them into a new media-memory buffer and points the group's pipes at
// it. The buffer the group used before is never written, and the new one is
// complete before the group sees its addresses.
//
// The update is one step for the group: from reading its attributes to writing
// them back, the process holds the group on the platform, so no other update
// comes in between. A pipe whose LUT file is missing, unreadable or of the
// wrong size keeps the LUT it uses now (copied from the buffer it reads, which
// is only read); only a pipe that had no LUT yet gets an empty slice.
#pragma once

#include <cstdint>
#include <string>

#include "ot_mpi_avs.h"

// What an update takes beyond the group: how long it waits for another holder
// of the group, and how many LUT files it loads (cameras 0 to lut_files - 1;
// pipes beyond keep their LUTs).
struct AvsUpdateSettings {
    uint32_t hold_wait_ms = 60000;
    int lut_files = 4;
};

class AvsUpdateTuning {
public:
    // Holds the group, reads its attributes and allocates the "avs_lut"
    // buffer for all its pipes. Throws std::runtime_error when the group
    // cannot be held within the wait or read, has more pipes than its record
    // can address, or the buffer cannot be allocated; the message is printed
    // on standard output first.
    explicit AvsUpdateTuning(int grp, AvsUpdateSettings settings = {});

    // Prefix of the LUT file names, as given to the fine-tuning tool.
    void setPath(std::string path);

    // Loads the LUT files that have a slice, keeps the LUT in service of every
    // pipe whose file is not loaded, and applies the new addresses: 0, or -1
    // when the platform refuses them or when not one of the files is there
    // (the group then keeps its LUTs).
    int32_t updateGrpAttr();

    enum class LutFileRead { loaded, not_found, not_whole };

    // Reads size bytes of the camera's LUT file into dests[camera]; a camera
    // without a destination (0) is skipped (not_found). Reports failures.
    static LutFileRead readLutFile(int camera, std::string path, unsigned int size, unsigned long long* dests);

private:
    // The platform's hold of the group, for as long as the update lives.
    class GroupHold {
    public:
        GroupHold(int32_t grp, uint32_t wait_ms);
        ~GroupHold();
        GroupHold(const GroupHold&) = delete;
        GroupHold& operator=(const GroupHold&) = delete;

    private:
        int32_t grp_;
    };

    void keepLutInService(uint32_t pipe, const std::string& why);

    static constexpr int LUT_DESTINATION_COUNT = 8;

    int32_t grp_;
    AvsUpdateSettings settings_;
    GroupHold hold_;
    ot_avs_grp_attr grp_attr_;
    unsigned long long lut_dests_[LUT_DESTINATION_COUNT];
    std::string save_path_;
    uint32_t pipe_num_;
    uint64_t buffer_phys_addr_;
    void* buffer_vir_addr_;
};
