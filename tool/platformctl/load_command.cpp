// group load: puts a LUT set into service on the road of the device tool's group
// update, so that an integrator can apply LUTs made on a workstation (tunings in
// hundredths, which the device tool's whole degrees cannot carry) with the same
// guarantees: the group held across the update, and a pipe whose file is not
// loaded keeping the LUT it serves.
#include "commands.h"

#include "group_update/avs_update_tuning.h"

#include <stdexcept>

namespace platformctl {

int group_load(int32_t grp, const std::string& prefix, uint32_t wait_seconds)
{
    const std::string group = "group " + std::to_string(grp);
    // Every pipe the record addresses has a LUT file of its own in the set.
    const AvsUpdateSettings settings{wait_seconds * 1000u, OT_AVS_MAX_RECORD_PIPE_NUM};
    try {
        AvsUpdateTuning update(grp, settings);
        update.setPath(prefix);
        if (update.updateGrpAttr() != 0) {
            return fail(group + " keeps its LUTs");
        }
    } catch (const std::runtime_error& error) {
        return fail(group + " not updated: " + error.what());
    }
    return kExitOk;
}

} // namespace platformctl
