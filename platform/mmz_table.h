// The allocation table of the emulated media memory zone ("mmz/table") and the names of the
// files that hold the buffers' bytes.
//
// Table: a 16-byte header (magic "AVSMMZT2", entry count, 4 zero bytes), then one 72-byte entry
// per buffer in address order, all little-endian:
//    0  physical address            8  extent (length rounded up to pages)
//   16  length                     20  flags: bit 0, pending
//   24  owner's process id         28  zero
//   32  owner's start time (clock ticks after boot; 0 unknown)
//   40  name, NUL-terminated, 32 bytes
// A pending entry is an allocation or a release that was under way: its file may be missing or
// partly made, and whoever takes the zone's lock next removes both.
#ifndef AVS_MMZ_TABLE_H
#define AVS_MMZ_TABLE_H

#include "platform_state_view.h"

#include <cstdint>
#include <string>
#include <vector>

namespace avs_platform {

struct mmz_zone {
    std::vector<mmz_buffer> buffers; // allocated, in address order
    std::vector<mmz_buffer> pending; // being allocated or released, in address order
};

// The largest table a zone can have: an entry for every page.
std::size_t mmz_table_max_size();

std::vector<uint8_t> encode_zone(const mmz_zone& zone);

// Fails with why when the bytes are not a whole, consistent table. The buffers' file members
// are left empty.
bool decode_zone(const std::vector<uint8_t>& bytes, mmz_zone& zone, std::string& why);

// "0000000100000000.buf": the file of the buffer at that address, in the zone's directory.
std::string buffer_file_name(uint64_t phys_addr);

// The address a buffer file's name stands for; false for any other name.
bool parse_buffer_file_name(const std::string& name, uint64_t& phys_addr);

uint64_t page_round_up(uint64_t length);

std::string hex(uint64_t value);

} // namespace avs_platform

#endif
