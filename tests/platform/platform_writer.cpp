// Changes the platform the way the tool does, one step per run, so that a test can stop the
// process in the middle of the step or run many at once:
//   platform_writer set GRP        rewrites the group's attributes with pipe 0's LUT 4096 bytes on
//   platform_writer alloc LENGTH   allocates a buffer named "writer" and fills it with 0xEE
//   platform_writer tool-run GRP MARK
//                                  allocates as one run of the fine-tuning tool does: a LUT buffer
//                                  of 4 LUTs and a mask buffer, then, holding the group, a new
//                                  "avs_lut" buffer for every pipe, pipe i's LUT starting with the
//                                  byte MARK + i, and points the group at it
//   platform_writer hold GRP       holds the group, says "held" on standard output and keeps it
//                                  until its standard input ends
//   platform_writer bump GRP TIMEOUT_MS
//                                  holds the group (waiting at most TIMEOUT_MS) while it moves
//                                  pipe 0's LUT 4096 bytes on; exit status 3 when the wait ran out
#include "avs_platform_ext.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

constexpr uint32_t kLutSize = 4194304;
constexpr uint32_t kRigCameras = 4;
constexpr uint32_t kMaskSize = 2688 * 1520 * 2;

int set_step(int32_t grp)
{
    ot_avs_grp_attr attr{};
    if (hi_mpi_avs_get_grp_attr(grp, &attr) != 0) {
        return 1;
    }
    attr.lut_phys_addr[0] += 4096;
    return hi_mpi_avs_set_grp_attr(grp, &attr) == 0 ? 0 : 1;
}

int alloc_step(uint32_t length)
{
    uint64_t phys = 0;
    void* virt = nullptr;
    if (hi_mpi_sys_mmz_alloc(&phys, &virt, "writer", nullptr, length) != 0) {
        return 1;
    }
    std::memset(virt, 0xEE, length);
    return 0;
}

// The group update of one run: under the group's hold from the read to the write.
int update_group(int32_t grp, uint8_t mark)
{
    ot_avs_grp_attr attr{};
    if (hi_mpi_avs_get_grp_attr(grp, &attr) != 0 || attr.pipe_num > OT_AVS_MAX_RECORD_PIPE_NUM) {
        return 1;
    }
    uint64_t phys = 0;
    void* virt = nullptr;
    if (hi_mpi_sys_mmz_alloc(&phys, &virt, "avs_lut", nullptr, attr.pipe_num * kLutSize) != 0) {
        return 1;
    }
    for (uint32_t pipe = 0; pipe < attr.pipe_num; ++pipe) {
        static_cast<uint8_t*>(virt)[pipe * kLutSize] = static_cast<uint8_t>(mark + pipe);
        attr.lut_phys_addr[pipe] = phys + pipe * static_cast<uint64_t>(kLutSize);
    }
    return hi_mpi_avs_set_grp_attr(grp, &attr) == 0 ? 0 : 1;
}

int tool_run_step(int32_t grp, uint8_t mark)
{
    uint64_t phys = 0;
    void* luts = nullptr;
    void* mask = nullptr;
    if (hi_mpi_sys_mmz_alloc(&phys, &luts, nullptr, nullptr, kRigCameras * kLutSize) != 0 ||
        hi_mpi_sys_mmz_alloc(&phys, &mask, nullptr, nullptr, kMaskSize) != 0 ||
        avs_platform_lock_grp(grp, 10000, nullptr) != 0) {
        return 1;
    }
    int status = update_group(grp, mark);
    return avs_platform_unlock_grp(grp) == 0 ? status : 1;
}

int hold_step(int32_t grp)
{
    if (avs_platform_lock_grp(grp, 10000, nullptr) != 0) {
        return 1;
    }
    std::printf("held\n");
    std::fflush(stdout);
    char ignored[64];
    while (::read(0, ignored, sizeof ignored) > 0) {
    }
    return avs_platform_unlock_grp(grp) == 0 ? 0 : 1;
}

int bump_step(int32_t grp, uint32_t timeout_ms)
{
    int32_t ret = avs_platform_lock_grp(grp, timeout_ms, nullptr);
    if (ret != 0) {
        return ret == OT_ERR_AVS_BUSY ? 3 : 1;
    }
    int status = set_step(grp);
    return avs_platform_unlock_grp(grp) == 0 ? status : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        return 2;
    }
    const std::string step = argv[1];
    const int32_t grp = std::atoi(argv[2]);
    if (step == "set" && argc == 3) {
        return set_step(grp);
    }
    if (step == "alloc" && argc == 3) {
        return alloc_step(static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10)));
    }
    if (step == "tool-run" && argc == 4) {
        return tool_run_step(grp, static_cast<uint8_t>(std::atoi(argv[3])));
    }
    if (step == "hold" && argc == 3) {
        return hold_step(grp);
    }
    if (step == "bump" && argc == 4) {
        return bump_step(grp, static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10)));
    }
    return 2;
}
