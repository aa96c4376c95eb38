// Emulated media memory: one zone of physical address space, an allocation table in the platform
// directory, and one file per buffer that every process maps shared, so that a buffer outlives the
// process that allocated it and any process can read what the stitching hardware would read.
#include "avs_group.h"
#include "platform_dir.h"
#include "platform_state_view.h"
#include "platform_log.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace avs_platform {

namespace {

// Allocation table: magic, entry count, then one entry per buffer in address order.
constexpr char kTableMagic[8] = {'A', 'V', 'S', 'M', 'M', 'Z', 'T', '1'};
constexpr std::size_t kTableHeaderSize = 16;
constexpr std::size_t kEntrySize = 64;
constexpr std::size_t kEntryNameOffset = 24;
constexpr std::size_t kEntryNameSize = MMZ_NAME_MAX + 1;
constexpr std::size_t kMaxEntries = MMZ_ZONE_SIZE / MMZ_PAGE_SIZE;

std::string mmz_dir() { return platform_dir_path() + "/mmz"; }
std::string table_path() { return mmz_dir() + "/table"; }
std::string lock_path() { return mmz_dir() + "/lock"; }

std::string buffer_file(uint64_t phys_addr)
{
    char name[32];
    std::snprintf(name, sizeof name, "/%016" PRIx64 ".buf", phys_addr);
    return mmz_dir() + name;
}

std::string hex(uint64_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%" PRIx64, value);
    return text;
}

uint64_t page_round_up(uint64_t length) { return (length + MMZ_PAGE_SIZE - 1) / MMZ_PAGE_SIZE * MMZ_PAGE_SIZE; }

std::vector<uint8_t> encode_table(const std::vector<mmz_buffer>& buffers)
{
    std::vector<uint8_t> bytes(kTableHeaderSize + kEntrySize * buffers.size(), 0);
    std::memcpy(bytes.data(), kTableMagic, sizeof kTableMagic);
    put_le32(bytes.data() + 8, static_cast<uint32_t>(buffers.size()));
    uint8_t* entry = bytes.data() + kTableHeaderSize;
    for (const mmz_buffer& buffer : buffers) {
        put_le64(entry, buffer.phys_addr);
        put_le64(entry + 8, buffer.extent);
        put_le32(entry + 16, buffer.length);
        std::memcpy(entry + kEntryNameOffset, buffer.name.data(), buffer.name.size());
        entry += kEntrySize;
    }
    return bytes;
}

bool decode_entry(const uint8_t* entry, uint64_t previous_end, mmz_buffer& buffer, std::string& why)
{
    buffer.phys_addr = get_le64(entry);
    buffer.extent = get_le64(entry + 8);
    buffer.length = get_le32(entry + 16);
    const char* name = reinterpret_cast<const char*>(entry + kEntryNameOffset);
    std::size_t name_length = strnlen(name, kEntryNameSize);
    if (name_length == kEntryNameSize) {
        why = "a buffer name is not terminated";
        return false;
    }
    buffer.name.assign(name, name_length);
    buffer.file = buffer_file(buffer.phys_addr);
    std::string at = " (buffer at " + hex(buffer.phys_addr) + ")";
    if (buffer.length == 0 || buffer.extent != page_round_up(buffer.length)) {
        why = "a buffer's length and extent disagree" + at;
        return false;
    }
    if (buffer.phys_addr % MMZ_PAGE_SIZE != 0 || buffer.phys_addr < MMZ_ZONE_BASE ||
        buffer.phys_addr - MMZ_ZONE_BASE > MMZ_ZONE_SIZE - buffer.extent) {
        why = "a buffer lies outside the zone or off a page boundary" + at;
        return false;
    }
    if (buffer.phys_addr < previous_end) {
        why = "buffers overlap or are out of order" + at;
        return false;
    }
    return true;
}

bool decode_table(const std::vector<uint8_t>& bytes, std::vector<mmz_buffer>& buffers, std::string& why)
{
    if (bytes.size() < kTableHeaderSize || std::memcmp(bytes.data(), kTableMagic, sizeof kTableMagic) != 0) {
        why = "it is not an allocation table";
        return false;
    }
    std::size_t count = get_le32(bytes.data() + 8);
    if (bytes.size() != kTableHeaderSize + kEntrySize * count) {
        why = "it has " + std::to_string(bytes.size()) + " bytes, " + std::to_string(count) + " entries need " +
              std::to_string(kTableHeaderSize + kEntrySize * count);
        return false;
    }
    buffers.clear();
    uint64_t previous_end = 0;
    for (std::size_t i = 0; i < count; ++i) {
        mmz_buffer buffer;
        if (!decode_entry(bytes.data() + kTableHeaderSize + i * kEntrySize, previous_end, buffer, why)) {
            return false;
        }
        previous_end = buffer.phys_addr + buffer.extent;
        buffers.push_back(std::move(buffer));
    }
    return true;
}

// Reads the table; a zone where nothing was ever allocated has none.
bool load_table(std::vector<mmz_buffer>& buffers, std::string& error)
{
    std::vector<uint8_t> bytes;
    int err = 0;
    switch (read_whole_file(table_path(), kTableHeaderSize + kEntrySize * kMaxEntries, bytes, err)) {
    case read_result::ok:
        break;
    case read_result::missing:
        buffers.clear();
        return true;
    case read_result::too_large:
        error = "media memory allocation table " + table_path() + " is damaged: it is too large";
        return false;
    case read_result::failed:
        error = "cannot read media memory allocation table " + table_path() + ": " + std::strerror(err);
        return false;
    }
    std::string why;
    if (!decode_table(bytes, buffers, why)) {
        error = "media memory allocation table " + table_path() + " is damaged: " + why;
        return false;
    }
    return true;
}

bool store_table(const std::vector<mmz_buffer>& buffers, std::string& error)
{
    std::vector<uint8_t> bytes = encode_table(buffers);
    return write_file_atomically(table_path(), bytes.data(), bytes.size(), error);
}

// First fit in address order; returns the index the new buffer takes in the table.
std::optional<std::size_t> find_gap(const std::vector<mmz_buffer>& buffers, uint64_t extent, uint64_t& phys_addr)
{
    uint64_t cursor = MMZ_ZONE_BASE;
    for (std::size_t i = 0; i < buffers.size(); ++i) {
        if (buffers[i].phys_addr - cursor >= extent) {
            phys_addr = cursor;
            return i;
        }
        cursor = buffers[i].phys_addr + buffers[i].extent;
    }
    if (MMZ_ZONE_BASE + MMZ_ZONE_SIZE - cursor >= extent && buffers.size() < kMaxEntries) {
        phys_addr = cursor;
        return buffers.size();
    }
    return std::nullopt;
}

// Creates the buffer's file, zero-filled with its storage reserved, and maps it shared.
int32_t create_backing(const mmz_buffer& buffer, void*& mapping)
{
    int fd = ::open(buffer.file.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        AVS_PLATFORM_ERR("mmz: cannot create %s: %s", buffer.file.c_str(), std::strerror(errno));
        return OT_ERR_MMZ_NOMEM;
    }
    int err = ::posix_fallocate(fd, 0, static_cast<off_t>(buffer.extent));
    if (err != 0) {
        ::close(fd);
        ::unlink(buffer.file.c_str());
        AVS_PLATFORM_ERR("mmz: cannot reserve %" PRIu64 " bytes for %s: %s", buffer.extent, buffer.file.c_str(),
                         std::strerror(err));
        return OT_ERR_MMZ_NOMEM;
    }
    void* at = ::mmap(nullptr, buffer.extent, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    err = errno;
    ::close(fd);
    if (at == MAP_FAILED) {
        ::unlink(buffer.file.c_str());
        AVS_PLATFORM_ERR("mmz: cannot map %s: %s", buffer.file.c_str(), std::strerror(err));
        return OT_ERR_MMZ_NOMEM;
    }
    mapping = at;
    return 0;
}

int32_t check_alloc_request(uint64_t* phys_addr, void** virt_addr, const char* zone_name, uint32_t length)
{
    if (phys_addr == nullptr || virt_addr == nullptr) {
        AVS_PLATFORM_ERR("mmz: null address pointer");
        return OT_ERR_MMZ_ILLEGAL_PARAM;
    }
    if (zone_name != nullptr && zone_name[0] != '\0' && std::strcmp(zone_name, MMZ_ZONE_NAME) != 0) {
        AVS_PLATFORM_ERR("mmz: no zone named \"%.64s\", the only zone is \"%s\"", zone_name, MMZ_ZONE_NAME);
        return OT_ERR_MMZ_ILLEGAL_PARAM;
    }
    if (length == 0) {
        AVS_PLATFORM_ERR("mmz: cannot allocate 0 bytes");
        return OT_ERR_MMZ_ILLEGAL_PARAM;
    }
    return 0;
}

// The memory device: the zone's directory and its lock. Prints the platform's message on failure.
bool open_memory_device(file_lock& lock)
{
    int err = 0;
    if (make_dirs(mmz_dir(), err) && lock.acquire(lock_path(), err)) {
        return true;
    }
    std::fprintf(stderr, "open mmz_userdev\n");
    AVS_PLATFORM_ERR("mmz: cannot open %s: %s", mmz_dir().c_str(), std::strerror(err));
    return false;
}

} // namespace

bool mmz_list(std::vector<mmz_buffer>& buffers, std::string& error) { return load_table(buffers, error); }

std::optional<mmz_location> mmz_find(const std::vector<mmz_buffer>& buffers, uint64_t phys_addr)
{
    for (const mmz_buffer& buffer : buffers) {
        if (phys_addr >= buffer.phys_addr && phys_addr - buffer.phys_addr < buffer.length) {
            return mmz_location{buffer, phys_addr - buffer.phys_addr};
        }
    }
    return std::nullopt;
}

bool mmz_read(const mmz_buffer& buffer, uint64_t offset, uint64_t length, std::vector<uint8_t>& out,
              std::string& error)
{
    if (offset > buffer.length || length > buffer.length - offset) {
        error = std::to_string(length) + " bytes at offset " + std::to_string(offset) + " do not lie within buffer " +
                hex(buffer.phys_addr) + " of " + std::to_string(buffer.length) + " bytes";
        return false;
    }
    int fd = ::open(buffer.file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open the bytes of buffer " + hex(buffer.phys_addr) + " (" + buffer.file +
                "): " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || static_cast<uint64_t>(st.st_size) < offset + length) {
        ::close(fd);
        error = "the bytes of buffer " + hex(buffer.phys_addr) + " (" + buffer.file + ") are damaged: the file is " +
                std::to_string(st.st_size) + " bytes, the buffer " + std::to_string(buffer.length);
        return false;
    }
    out.resize(length);
    uint64_t done = 0;
    while (done < length) {
        ssize_t n = ::pread(fd, out.data() + done, length - done, static_cast<off_t>(offset + done));
        if (n <= 0) {
            if (n < 0 && errno == EINTR) {
                continue;
            }
            ::close(fd);
            error = "cannot read buffer " + hex(buffer.phys_addr) + " (" + buffer.file + ")";
            return false;
        }
        done += static_cast<uint64_t>(n);
    }
    ::close(fd);
    return true;
}

bool mmz_free(uint64_t phys_addr, std::string& error)
{
    file_lock lock;
    int err = 0;
    if (!make_dirs(mmz_dir(), err) || !lock.acquire(lock_path(), err)) {
        error = "cannot open " + mmz_dir() + ": " + std::strerror(err);
        return false;
    }
    std::vector<mmz_buffer> buffers;
    if (!load_table(buffers, error)) {
        return false;
    }
    auto it = std::find_if(buffers.begin(), buffers.end(),
                           [&](const mmz_buffer& buffer) { return buffer.phys_addr == phys_addr; });
    if (it == buffers.end()) {
        error = "no buffer starts at " + hex(phys_addr);
        return false;
    }
    // Hold every group still while checking, so that none is pointed at the buffer meanwhile.
    std::vector<file_lock> group_locks;
    for (int32_t grp : group_list()) {
        file_lock group_lock;
        if (!group_lock.acquire(group_lock_path(grp), err)) {
            error = "cannot lock group " + std::to_string(grp) + ": " + std::strerror(err);
            return false;
        }
        group_locks.push_back(std::move(group_lock));
        group_state state;
        std::string group_error;
        if (group_read(grp, state, group_error) != group_read_result::ok) {
            continue;
        }
        uint32_t pipes = std::min<uint32_t>(state.attr.pipe_num, OT_AVS_MAX_RECORD_PIPE_NUM);
        for (uint32_t pipe = 0; pipe < pipes; ++pipe) {
            uint64_t lut = state.attr.lut_phys_addr[pipe];
            if (lut >= it->phys_addr && lut - it->phys_addr < it->extent) {
                error = "buffer " + hex(phys_addr) + " is in use by group " + std::to_string(grp) + " pipe " +
                        std::to_string(pipe);
                return false;
            }
        }
    }
    std::string file = it->file;
    buffers.erase(it);
    if (!store_table(buffers, error)) {
        return false;
    }
    ::unlink(file.c_str());
    return true;
}

} // namespace avs_platform

using namespace avs_platform;

extern "C" int32_t ot_mpi_sys_mmz_alloc(uint64_t* phys_addr, void** virt_addr, const char* mmb_name,
                                        const char* zone_name, uint32_t length)
{
    int32_t ret = check_alloc_request(phys_addr, virt_addr, zone_name, length);
    if (ret != 0) {
        return ret;
    }
    file_lock lock;
    if (!open_memory_device(lock)) {
        return OT_ERR_MMZ_DEV_OPEN;
    }
    std::vector<mmz_buffer> buffers;
    std::string error;
    if (!load_table(buffers, error)) {
        AVS_PLATFORM_ERR("mmz: %s", error.c_str());
        return OT_ERR_MMZ_BAD_STATE;
    }
    mmz_buffer buffer;
    buffer.length = length;
    buffer.extent = page_round_up(length);
    if (mmb_name != nullptr) {
        buffer.name.assign(mmb_name, strnlen(mmb_name, MMZ_NAME_MAX));
    }
    std::optional<std::size_t> slot = find_gap(buffers, buffer.extent, buffer.phys_addr);
    if (!slot) {
        AVS_PLATFORM_ERR("mmz: no room for %u bytes in zone \"%s\"", length, MMZ_ZONE_NAME);
        return OT_ERR_MMZ_NOMEM;
    }
    buffer.file = buffer_file(buffer.phys_addr);

    // The bytes exist before the table names them: a crash in between leaves only an unnamed file,
    // which the next allocation of that address truncates.
    void* mapping = nullptr;
    ret = create_backing(buffer, mapping);
    if (ret != 0) {
        return ret;
    }
    buffers.insert(buffers.begin() + static_cast<std::ptrdiff_t>(*slot), buffer);
    if (!store_table(buffers, error)) {
        ::munmap(mapping, buffer.extent);
        ::unlink(buffer.file.c_str());
        AVS_PLATFORM_ERR("mmz: %s", error.c_str());
        return OT_ERR_MMZ_NOMEM;
    }
    *phys_addr = buffer.phys_addr;
    *virt_addr = mapping;
    return 0;
}
