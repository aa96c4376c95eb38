/*
 * Turns tuning values into JSON with the numbers as text, building the rig's document from one
 * object per camera plus the distance.
 */
#include "values_json.h"

#include <cstdio>

namespace studio {

nlohmann::json camera_values_json(const tune_hundredths& values)
{
    nlohmann::json document;
    for (int i = 0; i < autotune::parameter_count; ++i) {
        document[std::string(autotune::parameter_name(static_cast<parameter>(i)))] =
            autotune::decimal_text(values[static_cast<std::size_t>(i)]);
    }
    return document;
}

nlohmann::json rig_values_json(const rig_values& values)
{
    char distance[32];
    // Rounds to two decimals, so 1.5 goes out as "1.50".
    std::snprintf(distance, sizeof distance, "%.2f", static_cast<double>(values.distance));
    // Made an array up front, so a rig with no cameras gives [] and not null.
    nlohmann::json cameras = nlohmann::json::array();
    for (unsigned camera = 0; camera < values.cameras.size(); ++camera) {
        nlohmann::json entry = camera_values_json(values.cameras[camera]);
        entry["camera"] = camera;
        cameras.push_back(entry);
    }
    return {{"distance", distance}, {"cameras", cameras}};
}

} // namespace studio
