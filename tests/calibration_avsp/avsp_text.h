// Calibration texts for the AVSP model's tests, placed in a zero-filled block
// as the tool hands them over.
#pragma once

#include "cal.h"
#include "velorum_cal_mesh.h"

#include <cstdint>
#include <string>
#include <vector>

// Two cameras back to back at the rig origin: camera 0 looks along +x,
// camera 1 along -x.
inline const std::string TWO_CAMERA_RIG =
    "Width:2688 Height:1520 Hfov:190 Lens:1\n"
    "C_0:0 C_1:0 C_2:0 A_th:1.5707963 A_ph:0 H_0:1344 H_1:-900 H_2:0 V_0:760 V_1:0 V_2:-900 "
    "O_th:1.5707963 O_ph:0 rho_0:0 rho_1:-0.02 rho_2:0 L:0.5\n"
    "Width:2688 Height:1520 Hfov:190 Lens:1\n"
    "C_0:0 C_1:0 C_2:0 A_th:1.5707963 A_ph:3.1415927 H_0:-1344 H_1:900 H_2:0 V_0:-760 V_1:0 V_2:-900 "
    "O_th:1.5707963 O_ph:3.1415927 rho_0:0 rho_1:-0.02 rho_2:0 L:0.5\n";

// The text at the start of a zero-filled calibration block; longer texts are
// cut at the block's end.
inline std::vector<char> calibration_block(const std::string& text)
{
    std::vector<char> block(CALIBRATION_BLOCK_SIZE, '\0');
    std::copy_n(text.begin(), std::min(text.size(), block.size()), block.begin());
    return block;
}

inline unsigned long long address_of(const std::vector<char>& block)
{
    return static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(block.data()));
}

// A model loaded from text; the load's status goes to status.
inline velorum_cal_file_for_mesh loaded_model(const std::string& text, float distance = 1.0f,
                                              velorum_status_t* status = nullptr)
{
    velorum_cal_file_for_mesh model(distance);
    const std::vector<char> block = calibration_block(text);
    const velorum_status_t result = model.load_cal(address_of(block));
    if (status != nullptr) {
        *status = result;
    }
    return model;
}
