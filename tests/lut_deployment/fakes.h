// Stand-ins for the media platform and the LUT generator, so that the tool
// can be watched at the points where it hands buffers and records over.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "ot_avs_lut_generate.h"
#include "ot_mpi_avs.h"

struct FakeBuffer {
    std::string name;
    uint64_t phys_addr;
    std::vector<uint8_t> bytes;
};

struct FakePlatform {
    std::deque<FakeBuffer> buffers;  // deque: buffers keep their place as more are added
    int alloc_attempts = 0;
    int fail_alloc_at = -1;          // index of the allocation attempt that fails
    bool group_exists = true;
    ot_avs_grp_attr group{};
    bool refuse_set = false;
    int set_calls = 0;
    std::vector<std::vector<uint8_t>> pipe_luts_at_set;  // what each pipe would read when the record arrived
    // The group hold: whether this process holds it, and whether another one does.
    bool held = false;
    int32_t other_holder = 0;  // a process id: the group is busy for this process
    bool held_at_get = false;
    bool held_at_set = false;
    int mmz_reads = 0;

    FakeBuffer& allocateDirect(const std::string& name, std::size_t size);
    const FakeBuffer* bufferAt(uint64_t phys_addr) const;
};

struct FakeGenerator {
    int calls = 0;
    int32_t result = 0;
    ot_avs_lut_generate_input request{};
    ot_avs_lut_mask mask{};
    uint64_t out[OT_AVS_MAX_CAMERA_NUM] = {};
    std::vector<uint8_t> calibration_block;
};

FakePlatform& fakePlatform();
FakeGenerator& fakeGenerator();
void resetFakes();

// The bytes the fake generator writes into camera i's LUT.
uint8_t fakeLutByte(std::size_t offset, int camera);
