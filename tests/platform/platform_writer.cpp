// Changes the platform the way the tool does, one step per run, so that a test can stop the
// process in the middle of the step:
//   platform_writer set GRP        rewrites the group's attributes with pipe 0's LUT 4096 bytes on
//   platform_writer alloc LENGTH   allocates a buffer named "writer" and fills it with 0xEE
#include "ot_mpi_avs.h"

#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3) {
        return 2;
    }
    std::string step = argv[1];
    if (step == "set") {
        int32_t grp = std::atoi(argv[2]);
        ot_avs_grp_attr attr{};
        if (hi_mpi_avs_get_grp_attr(grp, &attr) != 0) {
            return 1;
        }
        attr.lut_phys_addr[0] += 4096;
        return hi_mpi_avs_set_grp_attr(grp, &attr) == 0 ? 0 : 1;
    }
    if (step == "alloc") {
        uint64_t phys = 0;
        void* virt = nullptr;
        uint32_t length = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
        if (hi_mpi_sys_mmz_alloc(&phys, &virt, "writer", nullptr, length) != 0) {
            return 1;
        }
        std::memset(virt, 0xEE, length);
        return 0;
    }
    return 2;
}
