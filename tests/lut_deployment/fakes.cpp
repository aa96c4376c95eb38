/*
 * Implements the platform's memory, group and LUT generation calls on two process-wide objects,
 * which both script the outcome of a call and record what it was given. Allocated buffers are kept
 * in one list, where reads and group updates find them again by physical address. Since that state
 * outlives a test, resetFakes has to run before each one, or counters, buffers and scripted
 * failures carry over.
 */
#include "fakes.h"

#include <algorithm>
#include <cstring>

#include "avs_platform_ext.h"
#include "cal.h"

static FakePlatform g_platform;
static FakeGenerator g_generator;

FakePlatform& fakePlatform() { return g_platform; }
FakeGenerator& fakeGenerator() { return g_generator; }

void resetFakes()
{
    g_platform = FakePlatform{};
    g_generator = FakeGenerator{};
}

uint8_t fakeLutByte(std::size_t offset, int camera)
{
    // The page term keeps the pattern from repeating every 256 bytes, so a misplaced 4096-byte
    // page shows up: for camera 2, offset 0 gives 62 and offset 4096 gives 63.
    return static_cast<uint8_t>(offset * 7 + offset / 4096 + static_cast<std::size_t>(camera) * 31);
}

FakeBuffer& FakePlatform::allocateDirect(const std::string& name, std::size_t size)
{
    uint64_t phys = 0x80000000ull;
    if (!buffers.empty()) {
        // The 0x1000 gap keeps an address just past one buffer from falling into the next: after
        // 16777216 bytes at 0x80000000, the next starts at 0x81001000.
        phys = buffers.back().phys_addr + buffers.back().bytes.size() + 0x1000;
    }
    buffers.push_back(FakeBuffer{name, phys, std::vector<uint8_t>(size)});
    return buffers.back();
}

const FakeBuffer* FakePlatform::bufferAt(uint64_t phys_addr) const
{
    for (const FakeBuffer& buffer : buffers) {
        if (phys_addr >= buffer.phys_addr && phys_addr < buffer.phys_addr + buffer.bytes.size()) {
            return &buffer;
        }
    }
    return nullptr;
}

extern "C" {

int32_t hi_mpi_sys_mmz_alloc(uint64_t* phys_addr, void** virt_addr, const char* mmb_name, const char*, uint32_t length)
{
    // The attempt counts even when it is refused. Counting starts at 0, so fail_alloc_at = 1
    // refuses the second attempt and -1 refuses none.
    if (g_platform.alloc_attempts++ == g_platform.fail_alloc_at || length == 0) {
        return -1;
    }
    FakeBuffer& buffer = g_platform.allocateDirect(mmb_name == nullptr ? "" : mmb_name, length);
    *phys_addr = buffer.phys_addr;
    *virt_addr = buffer.bytes.data();
    return 0;
}

int32_t avs_platform_lock_grp(int32_t grp, uint32_t, int32_t* holder_pid)
{
    if (grp != 0) {
        return OT_ERR_AVS_INVALID_GRP;
    }
    if (g_platform.other_holder != 0) {
        *holder_pid = g_platform.other_holder;
        return OT_ERR_AVS_BUSY;
    }
    g_platform.held = true;
    return 0;
}

int32_t avs_platform_unlock_grp(int32_t)
{
    g_platform.held = false;
    return 0;
}

int32_t avs_platform_mmz_read(uint64_t phys_addr, void* dest, uint32_t length)
{
    ++g_platform.mmz_reads;
    const FakeBuffer* buffer = g_platform.bufferAt(phys_addr);
    // A read has to end inside the buffer it starts in; one that runs past the end is refused
    // whole, with nothing copied.
    if (buffer == nullptr || phys_addr + length > buffer->phys_addr + buffer->bytes.size()) {
        return OT_ERR_MMZ_ILLEGAL_PARAM;
    }
    std::memcpy(dest, buffer->bytes.data() + (phys_addr - buffer->phys_addr), length);
    return 0;
}

int32_t hi_mpi_avs_get_grp_attr(int32_t grp, ot_avs_grp_attr* attr)
{
    g_platform.held_at_get = g_platform.held;
    if (grp != 0 || !g_platform.group_exists) {
        return -1;
    }
    *attr = g_platform.group;
    return 0;
}

int32_t hi_mpi_avs_set_grp_attr(int32_t grp, const ot_avs_grp_attr* attr)
{
    ++g_platform.set_calls;
    // Recorded before any refusal, so a test can check the hold for a rejected record too.
    g_platform.held_at_set = g_platform.held;
    if (grp != 0 || !g_platform.group_exists || g_platform.refuse_set) {
        return -1;
    }
    g_platform.pipe_luts_at_set.clear();
    for (uint32_t i = 0; i < attr->pipe_num && i < OT_AVS_MAX_RECORD_PIPE_NUM; ++i) {
        const FakeBuffer* buffer = g_platform.bufferAt(attr->lut_phys_addr[i]);
        std::vector<uint8_t> lut;
        if (buffer != nullptr) {
            const auto start = buffer->bytes.begin() + static_cast<std::ptrdiff_t>(attr->lut_phys_addr[i] - buffer->phys_addr);
            lut.assign(start, start + std::min<std::ptrdiff_t>(OT_AVS_LUT_SIZE, buffer->bytes.end() - start));
        }
        // An address outside the buffers adds an empty entry, which keeps list positions equal to
        // pipe numbers.
        g_platform.pipe_luts_at_set.push_back(std::move(lut));
    }
    g_platform.group = *attr;
    return 0;
}

int32_t hi_mpi_avs_lut_generate(const ot_avs_lut_generate_input* lut_input, const uint64_t lut_out_vir_addr[OT_AVS_MAX_CAMERA_NUM])
{
    ++g_generator.calls;
    g_generator.request = *lut_input;
    // The request only points at its mask, so the mask is copied for tests to read after the
    // caller has finished.
    g_generator.mask = *lut_input->mask;
    std::copy(lut_out_vir_addr, lut_out_vir_addr + OT_AVS_MAX_CAMERA_NUM, g_generator.out);
    const auto* block = reinterpret_cast<const uint8_t*>(lut_input->file_input_vir_addr);
    g_generator.calibration_block.assign(block, block + CALIBRATION_BLOCK_SIZE);
    // A scripted failure returns after the recording but before any LUT byte is written.
    if (g_generator.result != 0) {
        return g_generator.result;
    }
    for (int i = 0; i < OT_AVS_MAX_CAMERA_NUM; ++i) {
        if (lut_input->fine_tuning.adjust[i].adjust_enable == 1 && lut_out_vir_addr[i] != 0) {
            auto* lut = reinterpret_cast<uint8_t*>(lut_out_vir_addr[i]);
            for (std::size_t k = 0; k < OT_AVS_LUT_SIZE; ++k) {
                lut[k] = fakeLutByte(k, i);
            }
        }
    }
    return 0;
}
}
