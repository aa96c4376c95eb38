// Name of a camera's LUT file: the save path is a plain prefix, so a
// directory must come with its trailing "/".
#pragma once

#include <string>

inline std::string lutFileName(const std::string& path, int camera)
{
    return path + "avsp_mesh_out_" + std::to_string(camera) + ".bin";
}
