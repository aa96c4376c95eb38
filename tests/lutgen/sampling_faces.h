// The generator's sampling faces at high accuracy, built once for a test
// program: the directions whose words a LUT holds, in face order.
#pragma once

#include "avs_face_build.h"

inline const face_set& sampling_faces()
{
    static const face_set faces = [] {
        face_set built;
        avs_face_build(built, AVS_LUT_ACCURACY_HIGH);
        return built;
    }();
    return faces;
}
