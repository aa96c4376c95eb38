// Records used by the front end's tests: the four-camera rig's record in the
// layout the program writes, and a fresh directory to keep it in.
#pragma once

#include "temporary_directory.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace frontend_test {

// INDEX, YAW, PITCH, ROLL, OFFSETX, OFFSETY, DISTANCE.
using Entry = std::array<int32_t, 7>;

// Camera 1 tuned with yaw 2, pitch -1 and distance 3, as the operator's manual shows it.
inline const char* const kTunedRigRecord = R"({
    "FineTuning": [
        {
            "DISTANCE": 3,
            "INDEX": 0,
            "OFFSETX": 0,
            "OFFSETY": 0,
            "PITCH": 0,
            "ROLL": 0,
            "YAW": 0
        },
        {
            "DISTANCE": 3,
            "INDEX": 1,
            "OFFSETX": 0,
            "OFFSETY": 0,
            "PITCH": -1,
            "ROLL": 0,
            "YAW": 2
        },
        {
            "DISTANCE": 3,
            "INDEX": 2,
            "OFFSETX": 0,
            "OFFSETY": 0,
            "PITCH": 0,
            "ROLL": 0,
            "YAW": 0
        },
        {
            "DISTANCE": 3,
            "INDEX": 3,
            "OFFSETX": 0,
            "OFFSETY": 0,
            "PITCH": 0,
            "ROLL": 0,
            "YAW": 0
        }
    ]
})";

// The same rig before camera 1 was tuned, as an operator might type it: one line,
// members in no particular order.
inline const char* const kUntunedRigRecord =
    R"({"FineTuning":[{"INDEX":0,"YAW":0,"PITCH":0,"ROLL":0,"OFFSETX":0,"OFFSETY":0,"DISTANCE":3},)"
    R"({"YAW":0,"INDEX":1,"PITCH":0,"ROLL":0,"OFFSETX":0,"OFFSETY":0,"DISTANCE":3},)"
    R"({"INDEX":2,"YAW":0,"PITCH":0,"ROLL":0,"OFFSETX":0,"OFFSETY":0,"DISTANCE":3},)"
    R"({"DISTANCE":3,"INDEX":3,"YAW":0,"PITCH":0,"ROLL":0,"OFFSETX":0,"OFFSETY":0}]})";

// The untuned rig (every camera at zero, distance 3) with one entry replaced by
// update, in the program's layout.
inline std::string rigRecord(const Entry& update)
{
    std::string text = "{\n    \"FineTuning\": [\n";
    for (int32_t camera = 0; camera < 4; ++camera) {
        const Entry e = update[0] == camera ? update : Entry{camera, 0, 0, 0, 0, 0, 3};
        text += "        {\n";
        text += "            \"DISTANCE\": " + std::to_string(e[6]) + ",\n";
        text += "            \"INDEX\": " + std::to_string(e[0]) + ",\n";
        text += "            \"OFFSETX\": " + std::to_string(e[4]) + ",\n";
        text += "            \"OFFSETY\": " + std::to_string(e[5]) + ",\n";
        text += "            \"PITCH\": " + std::to_string(e[2]) + ",\n";
        text += "            \"ROLL\": " + std::to_string(e[3]) + ",\n";
        text += "            \"YAW\": " + std::to_string(e[1]) + "\n";
        text += camera < 3 ? "        },\n" : "        }\n";
    }
    return text + "    ]\n}";
}

// How the program shows one entry.
inline std::string shownEntry(const Entry& e)
{
    std::ostringstream text;
    text << "*********************CUT OFF LINE*********************\n"
         << "INDEX: " << e[0] << "\nYAW: " << e[1] << "\nPITCH: " << e[2] << "\nROLL: " << e[3] << "\nOFFSETX: " << e[4]
         << "\nOFFSETY: " << e[5] << "\nDISTANCE: " << e[6] << "\n";
    return text.str();
}

// How the program shows the untuned rig before updating it.
inline std::string shownUntunedRig()
{
    std::string text = "Before update Fine Show...\n";
    for (int32_t camera = 0; camera < 4; ++camera)
        text += shownEntry({camera, 0, 0, 0, 0, 0, 3});
    return text;
}

inline std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeFile(const std::filesystem::path& path, const std::string& content)
{
    std::ofstream(path, std::ios::binary) << content;
}

} // namespace frontend_test
