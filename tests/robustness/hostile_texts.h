// Calibration texts that a damaged or hostile file could hold, AVSP and project
// texts alike.
#pragma once

#include "cal.h"

#include <string>

namespace robustness {

// Camera k of a rig around the origin: one camera line, one parameter line.
inline std::string avspCamera(int k, const std::string& size, const std::string& extra = "")
{
    static const char* const kAxes[] = {
        "A_th:1.5707963 A_ph:0 H_0:1344 H_1:-900 H_2:0 V_0:760 V_1:0 V_2:-900 O_th:1.5707963 O_ph:0",
        "A_th:1.5707963 A_ph:1.5707963 H_0:900 H_1:1344 H_2:0 V_0:0 V_1:760 V_2:-900 O_th:1.5707963 O_ph:1.5707963",
        "A_th:1.5707963 A_ph:3.1415927 H_0:-1344 H_1:900 H_2:0 V_0:-760 V_1:0 V_2:-900 O_th:1.5707963 O_ph:3.1415927",
        "A_th:1.5707963 A_ph:-1.5707963 H_0:-900 H_1:-1344 H_2:0 V_0:0 V_1:-760 V_2:-900 O_th:1.5707963 O_ph:-1.5707963",
    };
    return size + " Hfov:190 Lens:1\nC_0:0 C_1:0 C_2:0 " + kAxes[k % 4] + " rho_0:0 rho_1:-0.02 rho_2:0 L:0.5" +
           extra + "\n";
}

inline std::string avspRig(int cameras, const std::string& size = "Width:2688 Height:1520")
{
    std::string text;
    for (int k = 0; k < cameras; ++k)
        text += avspCamera(k, size);
    return text;
}

// The four-camera rig filling the whole block: the last parameter line runs on to
// the block's last byte, with no line end and no zero byte after it.
inline std::string avspRigFillingTheBlock()
{
    std::string text = avspRig(3) + avspCamera(3, "Width:2688 Height:1520");
    text.pop_back();
    const std::string last = " L:0.5";
    text.append(CALIBRATION_BLOCK_SIZE - text.size() - last.size(), ' ');
    return text + last;
}

// The four-camera rig with extra values on camera 1's parameter line; a key given
// twice keeps its last value.
inline std::string avspRigWithCamera1(const std::string& extra)
{
    const std::string size = "Width:2688 Height:1520";
    return avspCamera(0, size) + avspCamera(1, size, extra) + avspCamera(2, size) + avspCamera(3, size);
}

// Camera 1's parameters beyond what a double holds: the reader saturates them at
// the largest double, and the projection overflows into infinities and NaN.
inline std::string avspRigBeyondDouble()
{
    return avspRigWithCamera1(" C_0:-1e999 H_0:1e999 V_1:-1e999 rho_2:1e999 L:1e999");
}

// Names of numbers the reader does not know read as 0.
inline std::string avspRigWithNanAndInfWritten()
{
    return avspRigWithCamera1(" C_0:nan H_0:inf V_1:-inf rho_1:NaN L:infinity");
}

// A project text: the head, then as many copies of line as fit in bytes.
inline std::string projectLines(const std::string& head, const std::string& line, std::size_t bytes)
{
    std::string text = head;
    while (text.size() + line.size() <= bytes)
        text += line;
    return text;
}

// A Hugin project of four fisheye cameras; the second one's line is given.
inline std::string projectRig(const std::string& second_camera)
{
    return "p f2 w4000 h2000 v360\n"
           "i w2688 h1520 f3 v185 y0 p0 r0 a0 b-0.02 c0 d0 e0 g0 t0\n" +
           second_camera +
           "i w2688 h1520 f3 v=0 y180 p0 r0 a=0 b=0 c=0 d0 e0 g0 t0\n"
           "i w2688 h1520 f3 v=0 y-90 p0 r0 a=0 b=0 c=0 d0 e0 g0 t0\n";
}

} // namespace robustness
