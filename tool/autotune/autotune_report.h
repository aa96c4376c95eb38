// What avs_autotune prints: the result as text for the operator, or as one
// JSON document (keys sorted) for scripts; the progress lines of the stages.
#pragma once

#include "autotune_options.h"
#include "autotune_search/distance_search.h"
#include "autotune_search/lut_hand_off.h"
#include "autotune_search/rig_check.h"
#include "autotune_search/rig_tuning.h"
#include "autotune_search/tune_search.h"
#include "tuned_lut_set.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace autotune {

// What was searched, for the report's heading, and where its values go.
struct run_context {
    const autotune_options& options;
    int width;
    int height;
    std::vector<band> bands;
    lut_hand_off hand_off;
    std::optional<written_set> written;
    std::vector<double> lens_scales; // each camera's bands scaled by (lens_band_scales)
};

void print_tuning(const run_context& context, const tune_result& result, std::ostream& out);
// One camera's result, without the heading and the LUT count: the scores,
// the values, the whole-number advice and the avs_fine_tuning command.
void print_camera_result(const lut_hand_off& hand_off, unsigned camera, const tune_result& result,
                         std::ostream& out);
nlohmann::json camera_result_json(const lut_hand_off& hand_off, unsigned camera, const std::vector<band>& bands,
                                  const tune_result& result);
void print_tuning_json(const run_context& context, const tune_result& result, std::ostream& out);
void print_check(const run_context& context, const rig_check& check, std::ostream& out);
void print_check_json(const run_context& context, const rig_check& check, std::ostream& out);
// check: absent when a reference camera was named instead.
void print_rig_tuning(const run_context& context, const std::optional<rig_check>& check,
                      const rig_tuning_result& result, std::ostream& out);
void print_rig_tuning_json(const run_context& context, const std::optional<rig_check>& check,
                           const rig_tuning_result& result, std::ostream& out);
void print_distance(const run_context& context, const distance_result& result, std::ostream& out);
void print_distance_json(const run_context& context, const distance_result& result, std::ostream& out);

std::string stage_line(const stage_report& stage, const std::vector<band>& bands);
std::string distance_stage_line(const distance_stage& stage);

} // namespace autotune
