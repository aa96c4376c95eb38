// Inspection and administration of the emulated platform's stored state, for the control
// program and the tests: what the devices hold, read without going through the tool's road.
// Not part of the public interface.
#ifndef AVS_PLATFORM_INSPECT_H
#define AVS_PLATFORM_INSPECT_H

#include "ot_mpi_avs.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace avs_platform {

std::string platform_dir_path();

// Bytes a pipe reads from its LUT address.
constexpr uint64_t AVS_LUT_SIZE = 4194304;

// ---- media memory ----

// Base and size of the one emulated media memory zone, and its name.
constexpr uint64_t MMZ_ZONE_BASE = 0x100000000ull;
constexpr uint64_t MMZ_ZONE_SIZE = 0x100000000ull;
constexpr uint64_t MMZ_PAGE_SIZE = 4096;
constexpr const char* MMZ_ZONE_NAME = "media";
constexpr std::size_t MMZ_NAME_MAX = 31;

// A group that keeps a buffer allocated: one of its pipes reads from it now (current), or the
// group read from it until its last update (the engine may still read it until its next frame).
struct mmz_hold {
    int32_t grp = 0;
    bool current = false;
};

enum class mmz_owner_state { running, ended, unknown };

struct mmz_buffer {
    uint64_t phys_addr = 0;
    uint32_t length = 0;  // bytes asked for
    uint64_t extent = 0;  // bytes reserved: length rounded up to whole pages
    std::string name;     // empty when allocated without a name
    std::string file;     // the file that holds the buffer's bytes
    int32_t owner_pid = 0;     // the process that allocated it; 0 when unknown
    uint64_t owner_start = 0;  // when that process started (clock ticks after boot); 0 when unknown
    // Filled by mmz_list only:
    mmz_owner_state owner = mmz_owner_state::unknown;
    std::vector<mmz_hold> held_by;
};

struct mmz_location {
    mmz_buffer buffer;
    uint64_t offset = 0;
};

// Every buffer, in address order, with its owner's state and the groups that hold it. This is an
// inspection: buffers whose process has ended and that no group holds are released first.
// A missing table is an empty zone when no buffer file exists.
bool mmz_list(std::vector<mmz_buffer>& buffers, std::string& error);

// The buffer whose allocated bytes contain the address.
std::optional<mmz_location> mmz_find(const std::vector<mmz_buffer>& buffers, uint64_t phys_addr);

// Copies length bytes at the offset of a buffer; refused when they do not all lie in it.
bool mmz_read(const mmz_buffer& buffer, uint64_t offset, uint64_t length, std::vector<uint8_t>& out,
              std::string& error);

// Releases the buffer that starts at the address; refused while a group holds it.
bool mmz_free(uint64_t phys_addr, std::string& error);

// ---- stitching groups ----

struct group_state {
    ot_avs_grp_attr attr{};
    bool has_channel = false;          // output channel 0 is configured
    ot_avs_chn_attr channel{};
    bool has_request = false;          // the device has received a request since the group was made
    std::array<uint8_t, OT_AVS_REQUEST_SIZE> request{};
    // The LUT addresses the pipes read until the last attribute write; 0 where there was none.
    std::array<uint64_t, OT_AVS_MAX_RECORD_PIPE_NUM> previous_lut_phys_addr{};
};

enum class group_read_result { ok, missing, damaged, failed };

group_read_result group_read(int32_t grp, group_state& state, std::string& error);

// Makes a new group; refused when the group exists.
bool group_create(int32_t grp, const group_state& state, std::string& error);

// Removes the group; refused when it does not exist.
bool group_destroy(int32_t grp, std::string& error);

} // namespace avs_platform

#endif
