// The rig of every robustness case: the example rig, four cameras.
#pragma once

namespace robustness {

constexpr int kRigCameras = 4;

} // namespace robustness
