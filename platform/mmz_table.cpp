/*
 * Converts a zone's buffers to the bytes of its allocation table and back, and buffer addresses to
 * file names and back. encode_zone merges the allocated and pending lists into one run of
 * fixed-size entries in address order. decode_zone checks the header and the exact size first,
 * then gives each entry to decode_entry with the end of the one before, and puts it back in its
 * list by the pending flag. The code keeps no state and touches no file, so loading, storing and
 * locking are left to the caller.
 */
#include "mmz_table.h"

#include "platform_dir.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace avs_platform {

namespace {

constexpr char kTableMagic[8] = {'A', 'V', 'S', 'M', 'M', 'Z', 'T', '2'};
constexpr char kEarlierTableMagic[8] = {'A', 'V', 'S', 'M', 'M', 'Z', 'T', '1'};
constexpr std::size_t kTableHeaderSize = 16;
constexpr std::size_t kEntrySize = 72;
constexpr std::size_t kEntryNameOffset = 40;
constexpr std::size_t kEntryNameSize = MMZ_NAME_MAX + 1;
constexpr std::size_t kMaxEntries = MMZ_ZONE_SIZE / MMZ_PAGE_SIZE;
constexpr uint32_t kPending = 1u << 0;
constexpr std::size_t kFileNameDigits = 16;
constexpr const char* kFileSuffix = ".buf";

// The entry must point at kEntrySize zeroed bytes: bytes 28 to 31 and the rest of the name field
// are not written here, and decode_entry insists on zeros in the former and a NUL in the latter.
void encode_entry(const mmz_buffer& buffer, bool pending, uint8_t* entry)
{
    put_le64(entry, buffer.phys_addr);
    put_le64(entry + 8, buffer.extent);
    put_le32(entry + 16, buffer.length);
    put_le32(entry + 20, pending ? kPending : 0);
    put_le32(entry + 24, static_cast<uint32_t>(buffer.owner_pid));
    put_le64(entry + 32, buffer.owner_start);
    // A name longer than MMZ_NAME_MAX is cut there, which leaves the field's last byte as the
    // terminator.
    std::memcpy(entry + kEntryNameOffset, buffer.name.data(), std::min(buffer.name.size(), MMZ_NAME_MAX));
}

// Fills buffer as it goes, so its contents count only when this returns true. previous_end is the
// first address past the preceding entry, or 0 for the first one.
bool decode_entry(const uint8_t* entry, uint64_t previous_end, mmz_buffer& buffer, bool& pending, std::string& why)
{
    buffer.phys_addr = get_le64(entry);
    buffer.extent = get_le64(entry + 8);
    buffer.length = get_le32(entry + 16);
    const uint32_t flags = get_le32(entry + 20);
    buffer.owner_pid = static_cast<int32_t>(get_le32(entry + 24));
    buffer.owner_start = get_le64(entry + 32);
    const std::string at = " (buffer at " + hex(buffer.phys_addr) + ")";
    if ((flags & ~kPending) != 0 || get_le32(entry + 28) != 0 || buffer.owner_pid < 0) {
        why = "an entry holds unknown flags or a bad owner" + at;
        return false;
    }
    pending = (flags & kPending) != 0;
    const char* name = reinterpret_cast<const char*>(entry + kEntryNameOffset);
    // The search stops at the end of the field, so a result of the full field size means that no
    // NUL was found.
    std::size_t name_length = strnlen(name, kEntryNameSize);
    if (name_length == kEntryNameSize) {
        why = "a buffer name is not terminated" + at;
        return false;
    }
    buffer.name.assign(name, name_length);
    // The extent follows from the length, so storing both lets a damaged entry show itself. A
    // length of 0 would agree with an extent of 0 and has to be refused separately.
    if (buffer.length == 0 || buffer.extent != page_round_up(buffer.length)) {
        why = "a buffer's length and extent disagree" + at;
        return false;
    }
    // The comparison with the base comes before the subtraction because the values are unsigned:
    // an address below the base would wrap to a huge offset.
    if (buffer.phys_addr % MMZ_PAGE_SIZE != 0 || buffer.phys_addr < MMZ_ZONE_BASE ||
        buffer.phys_addr - MMZ_ZONE_BASE > MMZ_ZONE_SIZE - buffer.extent) {
        why = "a buffer lies outside the zone or off a page boundary" + at;
        return false;
    }
    // Buffers may touch, so starting exactly at previous_end is allowed. Pending and allocated
    // entries share this one check.
    if (buffer.phys_addr < previous_end) {
        why = "buffers overlap or are out of order" + at;
        return false;
    }
    return true;
}

} // namespace

std::size_t mmz_table_max_size() { return kTableHeaderSize + kEntrySize * kMaxEntries; }

std::vector<uint8_t> encode_zone(const mmz_zone& zone)
{
    std::vector<std::pair<const mmz_buffer*, bool>> entries;
    for (const mmz_buffer& buffer : zone.buffers) {
        entries.emplace_back(&buffer, false);
    }
    for (const mmz_buffer& buffer : zone.pending) {
        entries.emplace_back(&buffer, true);
    }
    // Each list is ordered only within itself: a pending buffer may lie between two allocated
    // ones, and decode_entry would refuse the table if it came after both.
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.first->phys_addr < b.first->phys_addr; });
    std::vector<uint8_t> bytes(kTableHeaderSize + kEntrySize * entries.size(), 0);
    std::memcpy(bytes.data(), kTableMagic, sizeof kTableMagic);
    put_le32(bytes.data() + 8, static_cast<uint32_t>(entries.size()));
    uint8_t* entry = bytes.data() + kTableHeaderSize;
    for (const auto& [buffer, pending] : entries) {
        encode_entry(*buffer, pending, entry);
        entry += kEntrySize;
    }
    return bytes;
}

// A refused header leaves zone as it was, but a refused entry leaves it holding the entries before
// it, so use zone only after true.
bool decode_zone(const std::vector<uint8_t>& bytes, mmz_zone& zone, std::string& why)
{
    if (bytes.size() >= sizeof kEarlierTableMagic &&
        std::memcmp(bytes.data(), kEarlierTableMagic, sizeof kEarlierTableMagic) == 0) {
        why = "it is a table of an earlier format (AVSMMZT1) that records no owners; remove the platform "
              "directory to start afresh";
        return false;
    }
    if (bytes.size() < kTableHeaderSize || std::memcmp(bytes.data(), kTableMagic, sizeof kTableMagic) != 0) {
        why = "it is not an allocation table";
        return false;
    }
    std::size_t count = get_le32(bytes.data() + 8);
    // The count is bounded before it is multiplied, and the exact size test that follows keeps
    // every entry read inside bytes.
    if (get_le32(bytes.data() + 12) != 0 || count > kMaxEntries) {
        why = "its header is not one of an allocation table";
        return false;
    }
    if (bytes.size() != kTableHeaderSize + kEntrySize * count) {
        why = "it has " + std::to_string(bytes.size()) + " bytes, " + std::to_string(count) + " entries need " +
              std::to_string(kTableHeaderSize + kEntrySize * count);
        return false;
    }
    zone = mmz_zone{};
    uint64_t previous_end = 0;
    for (std::size_t i = 0; i < count; ++i) {
        mmz_buffer buffer;
        bool pending = false;
        if (!decode_entry(bytes.data() + kTableHeaderSize + i * kEntrySize, previous_end, buffer, pending, why)) {
            return false;
        }
        previous_end = buffer.phys_addr + buffer.extent;
        (pending ? zone.pending : zone.buffers).push_back(std::move(buffer));
    }
    return true;
}

std::string buffer_file_name(uint64_t phys_addr)
{
    char name[32];
    std::snprintf(name, sizeof name, "%016" PRIx64 "%s", phys_addr, kFileSuffix);
    return name;
}

// Takes only the spelling buffer_file_name produces, 16 lowercase digits and the suffix, so one
// address never answers to two names. phys_addr is set only on success.
bool parse_buffer_file_name(const std::string& name, uint64_t& phys_addr)
{
    if (name.size() != kFileNameDigits + std::strlen(kFileSuffix) ||
        name.compare(kFileNameDigits, std::string::npos, kFileSuffix) != 0) {
        return false;
    }
    uint64_t value = 0;
    for (std::size_t i = 0; i < kFileNameDigits; ++i) {
        const char c = name[i];
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0) {
            return false;
        }
        // Sixteen digits of 4 bits fill the 64-bit value exactly, so nothing is shifted out. The
        // shift binds tighter than the or: 0x1 followed by digit f gives 0x1f.
        value = value << 4 | static_cast<uint64_t>(digit);
    }
    phys_addr = value;
    return true;
}

// With a page of P bytes, lengths 1 and P both give P, P + 1 gives 2P, and 0 stays 0.
uint64_t page_round_up(uint64_t length) { return (length + MMZ_PAGE_SIZE - 1) / MMZ_PAGE_SIZE * MMZ_PAGE_SIZE; }

std::string hex(uint64_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%" PRIx64, value);
    return text;
}

} // namespace avs_platform
