// Emulated media memory: one zone of physical address space, an allocation table in the platform
// directory, and one file per buffer that every process maps shared, so that a buffer outlives the
// process that allocated it and any process can read what the stitching hardware would read.
//
// A buffer stays allocated while the process that took it runs, and after that while a group
// holds it: while one of the group's pipes reads from it, or when the group read from it until
// its last update. Whoever allocates or inspects next releases the others.
#include "mmz_memory.h"

#include "avs_group.h"
#include "avs_platform_ext.h"
#include "mmz_table.h"
#include "platform_log.h"
#include "platform_state_view.h"
#include "process_identity.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace avs_platform {

namespace {

std::string mmz_dir() { return platform_dir_path() + "/mmz"; }
std::string table_path() { return mmz_dir() + "/table"; }
std::string lock_path() { return mmz_dir() + "/lock"; }
std::string buffer_path(uint64_t phys_addr) { return mmz_dir() + "/" + buffer_file_name(phys_addr); }

std::string table_damaged(const std::string& why)
{
    return "media memory allocation table " + table_path() + " is damaged: " + why;
}

std::string zone_damaged(const std::string& why) { return "media memory in " + mmz_dir() + " is damaged: " + why; }

// The table as stored; missing when there is none.
bool read_table(mmz_zone& zone, bool& missing, std::string& error)
{
    std::vector<uint8_t> bytes;
    std::string why;
    missing = false;
    switch (read_whole_file(table_path(), mmz_table_max_size(), bytes, why)) {
    case read_result::ok:
        break;
    case read_result::missing:
        missing = true;
        zone = mmz_zone{};
        return true;
    case read_result::not_regular:
    case read_result::too_large:
        error = table_damaged(why);
        return false;
    case read_result::failed:
        error = "cannot read media memory allocation table " + table_path() + ": " + why;
        return false;
    }
    if (!decode_zone(bytes, zone, why)) {
        error = table_damaged(why);
        return false;
    }
    return true;
}

// The buffer files in the zone's directory, by address.
bool scan_buffer_files(std::map<uint64_t, std::string>& files, std::string& error)
{
    DIR* dir = ::opendir(mmz_dir().c_str());
    if (dir == nullptr) {
        error = "cannot list " + mmz_dir() + ": " + std::strerror(errno);
        return false;
    }
    while (const dirent* entry = ::readdir(dir)) {
        uint64_t phys_addr = 0;
        if (parse_buffer_file_name(entry->d_name, phys_addr)) {
            files.emplace(phys_addr, mmz_dir() + "/" + entry->d_name);
        }
    }
    ::closedir(dir);
    return true;
}

// The table and the buffer files must agree: a table that lost buffers, or that names buffers
// whose bytes are gone, is never taken for the truth about which addresses are free.
bool check_files(const mmz_zone& zone, bool table_missing, std::string& error)
{
    std::map<uint64_t, std::string> files;
    if (!scan_buffer_files(files, error)) {
        return false;
    }
    if (table_missing) {
        if (!files.empty()) {
            error = table_damaged("it is missing while buffer file " + files.begin()->second + " exists");
            return false;
        }
        return true;
    }
    for (const mmz_buffer& buffer : zone.buffers) {
        struct stat st {};
        if (::lstat(buffer.file.c_str(), &st) != 0) {
            error = zone_damaged("the allocation table lists buffer " + hex(buffer.phys_addr) + ", whose file " +
                                 buffer.file + " is missing");
            return false;
        }
        if (!S_ISREG(st.st_mode)) {
            error = zone_damaged("buffer file " + buffer.file + " is " + file_kind(st.st_mode) +
                                 ", not a regular file");
            return false;
        }
        if (static_cast<uint64_t>(st.st_size) != buffer.extent) {
            error = zone_damaged("buffer file " + buffer.file + " holds " + std::to_string(st.st_size) +
                                 " bytes, the allocation table gives its buffer " + std::to_string(buffer.extent));
            return false;
        }
        files.erase(buffer.phys_addr);
    }
    for (const mmz_buffer& buffer : zone.pending) {
        files.erase(buffer.phys_addr);
    }
    if (!files.empty()) {
        error = zone_damaged("buffer file " + files.begin()->second + " is not listed in the allocation table " +
                             table_path());
        return false;
    }
    return true;
}

// Under the zone's lock: the zone as stored, checked against its files.
bool load_zone(mmz_zone& zone, std::string& error)
{
    bool missing = false;
    if (!read_table(zone, missing, error)) {
        return false;
    }
    for (auto* list : {&zone.buffers, &zone.pending}) {
        for (mmz_buffer& buffer : *list) {
            buffer.file = buffer_path(buffer.phys_addr);
        }
    }
    return check_files(zone, missing, error);
}

bool store_zone(const mmz_zone& zone, std::string& error)
{
    std::vector<uint8_t> bytes = encode_zone(zone);
    return write_file_atomically(table_path(), bytes.data(), bytes.size(), error);
}

// Finishes the allocations and releases that were under way: their files are removed, then
// their entries.
bool settle_zone(mmz_zone& zone, std::string& error)
{
    if (zone.pending.empty()) {
        return true;
    }
    for (const mmz_buffer& buffer : zone.pending) {
        if (::unlink(buffer.file.c_str()) != 0 && errno != ENOENT) {
            error = "cannot remove " + buffer.file + ": " + std::strerror(errno);
            return false;
        }
    }
    zone.pending.clear();
    return store_zone(zone, error);
}

// Releases the buffers at the indices. They are stored as pending first, so that a process that
// dies midway leaves the table naming every file that is left.
bool release(mmz_zone& zone, const std::vector<std::size_t>& indices, std::string& error)
{
    std::vector<mmz_buffer> kept;
    for (std::size_t i = 0; i < zone.buffers.size(); ++i) {
        bool released = std::find(indices.begin(), indices.end(), i) != indices.end();
        (released ? zone.pending : kept).push_back(std::move(zone.buffers[i]));
    }
    zone.buffers = std::move(kept);
    return store_zone(zone, error) && settle_zone(zone, error);
}

// A LUT address a group holds.
struct lut_hold {
    uint64_t phys_addr = 0;
    int32_t grp = 0;
    uint32_t pipe = 0;
    bool current = false; // a pipe reads from it now; else the group read from it until its last update
};

// What every group holds. False when a group cannot be read, so that what it holds is not known;
// the holds of the others are still given.
bool collect_holds(std::vector<lut_hold>& holds, std::string& error)
{
    std::vector<int32_t> groups;
    if (!group_list(groups, error)) {
        return false;
    }
    bool complete = true;
    for (int32_t grp : groups) {
        group_state state;
        std::string group_error;
        switch (group_read(grp, state, group_error)) {
        case group_read_result::ok:
            break;
        case group_read_result::missing:
            continue; // destroyed since it was listed
        case group_read_result::damaged:
        case group_read_result::failed:
            error = group_error;
            complete = false;
            continue;
        }
        const uint32_t pipes = std::min<uint32_t>(state.attr.pipe_num, OT_AVS_MAX_RECORD_PIPE_NUM);
        for (uint32_t pipe = 0; pipe < pipes; ++pipe) {
            holds.push_back({state.attr.lut_phys_addr[pipe], grp, pipe, true});
        }
        for (uint32_t pipe = 0; pipe < state.previous_lut_phys_addr.size(); ++pipe) {
            if (state.previous_lut_phys_addr[pipe] != 0) {
                holds.push_back({state.previous_lut_phys_addr[pipe], grp, pipe, false});
            }
        }
    }
    return complete;
}

std::vector<const lut_hold*> holds_in(const mmz_buffer& buffer, const std::vector<lut_hold>& holds)
{
    std::vector<const lut_hold*> in;
    for (const lut_hold& hold : holds) {
        if (hold.phys_addr >= buffer.phys_addr && hold.phys_addr - buffer.phys_addr < buffer.extent) {
            in.push_back(&hold);
        }
    }
    return in;
}

process_identity owner_of(const mmz_buffer& buffer) { return {buffer.owner_pid, buffer.owner_start}; }

// Releases every buffer whose process has ended and that no group holds.
bool reclaim(mmz_zone& zone, std::string& error)
{
    std::vector<std::size_t> ended;
    for (std::size_t i = 0; i < zone.buffers.size(); ++i) {
        if (state_of(owner_of(zone.buffers[i])) == process_state::ended) {
            ended.push_back(i);
        }
    }
    if (ended.empty()) {
        return true;
    }
    // The groups are read after the owners were found ended: a group that an owner pointed at
    // one of its buffers before it ended shows that now.
    std::vector<lut_hold> holds;
    std::string unknown_holds;
    if (!collect_holds(holds, unknown_holds)) {
        return true; // what some group holds is not known: nothing is released
    }
    std::vector<std::size_t> unheld;
    for (std::size_t i : ended) {
        if (holds_in(zone.buffers[i], holds).empty()) {
            unheld.push_back(i);
        }
    }
    return unheld.empty() || release(zone, unheld, error);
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
    if (MMZ_ZONE_BASE + MMZ_ZONE_SIZE - cursor >= extent && buffers.size() < MMZ_ZONE_SIZE / MMZ_PAGE_SIZE) {
        phys_addr = cursor;
        return buffers.size();
    }
    return std::nullopt;
}

// Creates the buffer's file, which must not exist yet, zero-filled with its storage reserved,
// and maps it shared. On failure nothing of it is left.
int32_t create_backing(const mmz_buffer& buffer, void*& mapping)
{
    int fd = ::open(buffer.file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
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
bool open_memory_device(exclusive_lock& lock)
{
    std::string error;
    if (lock_zone(lock, error)) {
        return true;
    }
    std::fprintf(stderr, "open mmz_userdev\n");
    AVS_PLATFORM_ERR("mmz: %s", error.c_str());
    return false;
}

// The zone as stored, whole and settled, for a platform operation: prints the platform's message
// and returns the failure code, or 0.
int32_t open_zone(mmz_zone& zone)
{
    std::string error;
    if (!load_zone(zone, error)) {
        AVS_PLATFORM_ERR("mmz: %s", error.c_str());
        return OT_ERR_MMZ_BAD_STATE;
    }
    if (!settle_zone(zone, error)) {
        AVS_PLATFORM_ERR("mmz: %s", error.c_str());
        return OT_ERR_MMZ_NOMEM;
    }
    return 0;
}

// Copies bytes of a buffer from its file; never follows a link planted at its name.
bool read_buffer_bytes(const mmz_buffer& buffer, uint64_t offset, uint64_t length, uint8_t* dest,
                       std::string& error)
{
    int fd = ::open(buffer.file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open the bytes of buffer " + hex(buffer.phys_addr) + " (" + buffer.file +
                "): " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) < offset + length) {
        ::close(fd);
        error = "the bytes of buffer " + hex(buffer.phys_addr) + " (" + buffer.file + ") are damaged: the file is " +
                (S_ISREG(st.st_mode) ? std::to_string(st.st_size) + " bytes, the buffer " + std::to_string(buffer.length)
                                     : file_kind(st.st_mode));
        return false;
    }
    uint64_t done = 0;
    while (done < length) {
        ssize_t n = ::pread(fd, dest + done, length - done, static_cast<off_t>(offset + done));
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

// Why a group keeps the buffer, for a refused release.
std::string hold_text(const mmz_buffer& buffer, const lut_hold& hold)
{
    if (hold.current) {
        return "buffer " + hex(buffer.phys_addr) + " is in use by group " + std::to_string(hold.grp) + " pipe " +
               std::to_string(hold.pipe);
    }
    return "buffer " + hex(buffer.phys_addr) + " was read by group " + std::to_string(hold.grp) + " pipe " +
           std::to_string(hold.pipe) + " until its last update and stays until the group's next update";
}

} // namespace

bool lock_zone(exclusive_lock& lock, std::string& error)
{
    // No one waits for the zone with a bound, so no one asks who holds it.
    return open_device_dir("mmz", error) && take_lock(lock_path(), lock, error, avs::holder_record::left_out);
}

bool mmz_list(std::vector<mmz_buffer>& buffers, std::string& error)
{
    exclusive_lock lock;
    mmz_zone zone;
    if (!lock_zone(lock, error) || !load_zone(zone, error) || !settle_zone(zone, error) || !reclaim(zone, error)) {
        return false;
    }
    std::vector<lut_hold> holds;
    std::string unknown_holds;
    collect_holds(holds, unknown_holds);
    for (mmz_buffer& buffer : zone.buffers) {
        switch (state_of(owner_of(buffer))) {
        case process_state::running:
            buffer.owner = mmz_owner_state::running;
            break;
        case process_state::ended:
            buffer.owner = mmz_owner_state::ended;
            break;
        case process_state::unknown:
            buffer.owner = mmz_owner_state::unknown;
            break;
        }
        for (const lut_hold* hold : holds_in(buffer, holds)) {
            mmz_hold seen{hold->grp, hold->current};
            bool known = std::any_of(buffer.held_by.begin(), buffer.held_by.end(), [&](const mmz_hold& h) {
                return h.grp == seen.grp && h.current == seen.current;
            });
            if (!known) {
                buffer.held_by.push_back(seen);
            }
        }
    }
    buffers = std::move(zone.buffers);
    return true;
}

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
    out.resize(length);
    return read_buffer_bytes(buffer, offset, length, out.data(), error);
}

bool mmz_free(uint64_t phys_addr, std::string& error)
{
    exclusive_lock lock;
    mmz_zone zone;
    if (!lock_zone(lock, error) || !load_zone(zone, error) || !settle_zone(zone, error)) {
        return false;
    }
    auto it = std::find_if(zone.buffers.begin(), zone.buffers.end(),
                           [&](const mmz_buffer& buffer) { return buffer.phys_addr == phys_addr; });
    if (it == zone.buffers.end()) {
        error = "no buffer starts at " + hex(phys_addr);
        return false;
    }
    std::vector<lut_hold> holds;
    std::string unknown_holds;
    if (!collect_holds(holds, unknown_holds)) {
        error = "cannot tell whether a group holds buffer " + hex(phys_addr) + ": " + unknown_holds;
        return false;
    }
    const std::vector<const lut_hold*> in = holds_in(*it, holds);
    if (!in.empty()) {
        // A pipe that reads from the buffer now is named before one that read from it until the last update.
        const lut_hold* first = *std::min_element(in.begin(), in.end(), [](const lut_hold* a, const lut_hold* b) {
            return a->current > b->current;
        });
        error = hold_text(*it, *first);
        return false;
    }
    return release(zone, {static_cast<std::size_t>(it - zone.buffers.begin())}, error);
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
    exclusive_lock lock;
    if (!open_memory_device(lock)) {
        return OT_ERR_MMZ_DEV_OPEN;
    }
    mmz_zone zone;
    ret = open_zone(zone);
    if (ret != 0) {
        return ret;
    }
    std::string error;
    if (!reclaim(zone, error)) {
        AVS_PLATFORM_ERR("mmz: %s", error.c_str());
        return OT_ERR_MMZ_NOMEM;
    }
    mmz_buffer buffer;
    buffer.length = length;
    buffer.extent = page_round_up(length);
    if (mmb_name != nullptr) {
        buffer.name.assign(mmb_name, strnlen(mmb_name, MMZ_NAME_MAX));
    }
    const process_identity self = this_process();
    buffer.owner_pid = self.pid;
    buffer.owner_start = self.start;
    std::optional<std::size_t> slot = find_gap(zone.buffers, buffer.extent, buffer.phys_addr);
    if (!slot) {
        AVS_PLATFORM_ERR("mmz: no room for %u bytes in zone \"%s\"", length, MMZ_ZONE_NAME);
        return OT_ERR_MMZ_NOMEM;
    }
    buffer.file = buffer_path(buffer.phys_addr);

    // The table names the buffer as pending before its file exists: a process that dies before
    // the buffer is whole leaves an entry that tells the next holder of the lock to remove it.
    zone.pending.push_back(buffer);
    if (!store_zone(zone, error)) {
        AVS_PLATFORM_ERR("mmz: %s", error.c_str());
        return OT_ERR_MMZ_NOMEM;
    }
    void* mapping = nullptr;
    ret = create_backing(buffer, mapping);
    if (ret != 0) {
        zone.pending.clear();
        store_zone(zone, error); // when this fails too, the pending entry is settled by the next holder
        return ret;
    }
    zone.pending.clear();
    zone.buffers.insert(zone.buffers.begin() + static_cast<std::ptrdiff_t>(*slot), buffer);
    if (!store_zone(zone, error)) {
        ::munmap(mapping, buffer.extent);
        ::unlink(buffer.file.c_str());
        AVS_PLATFORM_ERR("mmz: %s", error.c_str());
        return OT_ERR_MMZ_NOMEM;
    }
    *phys_addr = buffer.phys_addr;
    *virt_addr = mapping;
    return 0;
}

extern "C" int32_t avs_platform_mmz_read(uint64_t phys_addr, void* dest, uint32_t length)
{
    if (dest == nullptr || length == 0) {
        AVS_PLATFORM_ERR("mmz: %s", dest == nullptr ? "null destination" : "cannot read 0 bytes");
        return OT_ERR_MMZ_ILLEGAL_PARAM;
    }
    exclusive_lock lock;
    if (!open_memory_device(lock)) {
        return OT_ERR_MMZ_DEV_OPEN;
    }
    mmz_zone zone;
    std::string error;
    if (!load_zone(zone, error)) {
        AVS_PLATFORM_ERR("mmz: %s", error.c_str());
        return OT_ERR_MMZ_BAD_STATE;
    }
    std::optional<mmz_location> at = mmz_find(zone.buffers, phys_addr);
    if (!at || length > at->buffer.length - at->offset) {
        AVS_PLATFORM_ERR("mmz: %u bytes at %s do not lie within one buffer", length, hex(phys_addr).c_str());
        return OT_ERR_MMZ_ILLEGAL_PARAM;
    }
    if (!read_buffer_bytes(at->buffer, at->offset, length, static_cast<uint8_t*>(dest), error)) {
        AVS_PLATFORM_ERR("mmz: %s", error.c_str());
        return OT_ERR_MMZ_BAD_STATE;
    }
    return 0;
}
