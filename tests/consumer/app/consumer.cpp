// Calls both installed libraries through their public C headers from C++.
#include <ot_avs_lut_generate.h>
#include <ot_mpi_avs.h>

#include <cstdint>
#include <cstdio>

int main()
{
    const std::uint64_t lut_out[OT_AVS_MAX_CAMERA_NUM] = {};
    const std::int32_t generated = hi_mpi_avs_lut_generate(nullptr, lut_out);
    ot_avs_grp_attr attr{};
    const std::int32_t platform = hi_mpi_avs_get_grp_attr(-1, &attr);
    std::printf("generator answered %d, platform answered %s\n", static_cast<int>(generated),
                platform != 0 ? "an error" : "success");
    return generated == 6 && platform != 0 ? 0 : 1;
}
