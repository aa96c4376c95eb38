#include "autotune_report.h"

#include <nlohmann/json.hpp>

#include <iomanip>
#include <sstream>

namespace autotune {

namespace {

// What a command that needs the set's LUT directory asks for when neither
// option named it.
constexpr const char* lut_prefix_remedy = ": give --luts PREFIX or --lut-dir DIR";

const char* type_name(ot_avs_type type)
{
    return type == AVS_TYPE_PTGUI ? "ptgui" : type == AVS_TYPE_HUGIN ? "hugin" : "avsp";
}

const char* accuracy_name(ot_avs_lut_accuracy accuracy)
{
    return accuracy == AVS_LUT_ACCURACY_LOW ? "low" : "high";
}

// A float in the stream's default format (six significant digits).
std::string number_text(double value)
{
    std::ostringstream text;
    text << value;
    return text.str();
}

// Three significant digits: blur scales.
std::string short_number(double value)
{
    std::ostringstream text;
    text.precision(3);
    text << value;
    return text.str();
}

std::string values_text(const tune_hundredths& values)
{
    return "yaw " + decimal_text(values[0]) + ", pitch " + decimal_text(values[1]) + ", roll " +
           decimal_text(values[2]) + ", offset x " + decimal_text(values[3]) + ", offset y " +
           decimal_text(values[4]);
}

// Pixels with two decimals: a displacement.
std::string pixels_text(double pixels)
{
    std::ostringstream text;
    text << std::fixed;
    text.precision(2);
    text << pixels << " px";
    return text.str();
}

std::string free_list(const free_parameters& free)
{
    std::string list;
    for (int i = 0; i < parameter_count; ++i) {
        if (free[static_cast<std::size_t>(i)]) {
            list += (list.empty() ? "" : ",") + std::string(parameter_name(static_cast<parameter>(i)));
        }
    }
    return list;
}

nlohmann::json values_json(const tune_hundredths& values)
{
    nlohmann::json object;
    for (int i = 0; i < parameter_count; ++i) {
        object[std::string(parameter_name(static_cast<parameter>(i)))] = in_units(values[static_cast<std::size_t>(i)]);
    }
    return object;
}

nlohmann::json band_json(const band& scales)
{
    return nlohmann::json::array({scales.fine, scales.coarse});
}

std::string heading(const run_context& context)
{
    const autotune_options& options = context.options;
    return std::string(type_name(options.type)) + " calibration " + options.calibration_path + ", " +
           std::to_string(context.width) + "x" + std::to_string(context.height) + " cameras, accuracy " +
           accuracy_name(options.accuracy);
}

// The line that says each camera's bands were scaled to its lens, when they were.
std::string lens_line(const run_context& context)
{
    std::string scales;
    bool mixed = false;
    for (const double scale : context.lens_scales) {
        scales += (scales.empty() ? "" : ", ") + short_number(scale);
        mixed = mixed || scale != 1.0;
    }
    return mixed ? "lenses of different scale: each camera's bands scaled by " + scales + "\n" : "";
}

nlohmann::json context_json(const run_context& context)
{
    const autotune_options& options = context.options;
    nlohmann::json document;
    document["type"] = type_name(options.type);
    document["calibration"] = options.calibration_path;
    document["images"] = options.image_pattern;
    document["accuracy"] = accuracy_name(options.accuracy);
    document["width"] = context.width;
    document["height"] = context.height;
    document["lut_prefix"] = context.hand_off.lut_prefix ? nlohmann::json(*context.hand_off.lut_prefix)
                                                         : nlohmann::json(nullptr);
    document["bands"] = nlohmann::json::array();
    for (const band& scales : context.bands) {
        document["bands"].push_back(band_json(scales));
    }
    document["lens_scales"] = context.lens_scales;
    return document;
}

} // namespace

std::string stage_line(const stage_report& stage, const std::vector<band>& bands)
{
    std::string method = "least squares";
    if (!stage.least_squares) {
        method = "steps ";
        if (stage.angle_step > 0) {
            method += number_text(stage.angle_step) + " deg";
        }
        if (stage.offset_step > 0) {
            method += (stage.angle_step > 0 ? ", " : "") + number_text(stage.offset_step) + " px";
        }
    }
    const band& scales = bands.at(stage.band);
    return "stage " + std::to_string(stage.number) + " of 4 (" + std::to_string(stage.of) + " run): " + stage.what +
           ", " + method + ", band " + short_number(scales.fine) + "-" + short_number(scales.coarse) +
           " px: score " + number_text(stage.score) + " at " + values_text(stage.best) + "; " +
           std::to_string(stage.generations) + " LUTs so far";
}

std::string distance_stage_line(const distance_stage& stage)
{
    return "stage " + std::to_string(stage.number) + ": " + stage.what + ": best distance " +
           number_text(stage.best) + ", score " + number_text(stage.score) + "; " +
           std::to_string(stage.generations) + " LUTs so far";
}

namespace {

// The sentence that introduces the hundredths' command on a rig
// avs_fine_tuning cannot tune.
std::string lutgen_hand_off_line(const lut_hand_off& hand_off,
                                 const std::vector<std::pair<unsigned, tune_hundredths>>& tuned)
{
    const auto command = lutgen_command(hand_off, tuned);
    return std::string("a ") + type_name(hand_off.type) +
           " rig is tuned by avs_lutgen, in hundredths (avs_fine_tuning reads only AVSP calibrations): " +
           (command ? *command + "\nthen into service: " + group_load_command(*hand_off.lut_prefix)
                    : missing_lut_prefix("avs_lutgen") + lut_prefix_remedy);
}

void print_written(const std::optional<written_set>& written, std::ostream& out)
{
    if (written) {
        out << "tuned LUT set written: " << written->prefix << " (" << written->files.size() << " LUT files, "
            << written->generations << " made for it); into service: " << group_load_command(written->prefix)
            << "\n";
    }
}

nlohmann::json written_json(const std::optional<written_set>& written)
{
    if (!written) {
        return nullptr;
    }
    return {{"prefix", written->prefix},
            {"files", written->files},
            {"generations", written->generations},
            {"group_load_command", group_load_command(written->prefix)}};
}

nlohmann::json optional_json(const std::optional<std::string>& text)
{
    return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

} // namespace

void print_tuning(const run_context& context, const tune_result& result, std::ostream& out)
{
    const autotune_options& options = context.options;
    const unsigned camera = options.camera.value_or(0);
    out << "camera " << camera << " of the " << heading(context) << ", stitching distance "
        << number_text(options.stitch_distance) << ", searched " << free_list(options.free) << "\n"
        << lens_line(context);
    print_camera_result(context.hand_off, camera, result, out);
    if (!context.hand_off.device_tunes()) {
        out << lutgen_hand_off_line(context.hand_off, {{camera, result.best}}) << "\n";
    }
    print_written(context.written, out);
    out << "LUTs generated: " << result.all_generations() << " of at most " << camera_budget << " (rig "
        << result.rig_generations << ", search " << result.generations - result.whole_generations
        << ", whole numbers " << result.whole_generations << ")" << std::endl;
}

void print_camera_result(const lut_hand_off& hand_off, unsigned camera, const tune_result& result, std::ostream& out)
{
    const whole_number_advice& whole = result.whole;
    out << "score before: " << number_text(result.score_before) << " at " << values_text(result.start) << "\n";
    out << "best: " << values_text(result.best) << "\n";
    out << "score after: " << number_text(result.score_after) << "\n";
    out << "avs_lutgen --tune " << tune_argument(camera, result.best) << "\n";
    if (!hand_off.device_tunes()) {
        return;
    }
    out << "best whole numbers: " << values_text(whole.best.values) << ": samples " << pixels_text(whole.best.displacement)
        << " from the best values' places (rounded values " << pixels_text(whole.rounded.displacement)
        << ", untouched " << pixels_text(whole.untouched.displacement) << "); score " << number_text(whole.best.score)
        << " (best values " << number_text(result.score_after) << ", untouched " << number_text(whole.untouched.score)
        << ")\n";
    if (whole.improves) {
        const auto command = fine_tuning_command(hand_off, camera, whole.best.values);
        out << (command ? *command : missing_lut_prefix("avs_fine_tuning") + lut_prefix_remedy) << "\n";
    } else {
        out << "whole numbers cannot improve on the untouched camera beyond the noise of "
            << pixels_text(whole.noise) << ": leave it, or apply the best values with avs_lutgen --tune\n";
    }
}

nlohmann::json camera_result_json(const lut_hand_off& hand_off, unsigned camera, const std::vector<band>& bands,
                                  const tune_result& result)
{
    const whole_number_advice& whole = result.whole;
    const auto choice_json = [](const whole_number_choice& choice) {
        return nlohmann::json{
            {"values", values_json(choice.values)}, {"displacement", choice.displacement}, {"score", choice.score}};
    };
    nlohmann::json document;
    document["camera"] = camera;
    document["start"] = values_json(result.start);
    document["best"] = values_json(result.best);
    document["uncertainty"] = result.uncertainty;
    document["score_before"] = result.score_before;
    document["score_after"] = result.score_after;
    document["tune_argument"] = tune_argument(camera, result.best);
    document["whole"] = nullptr;
    if (hand_off.device_tunes()) {
        nlohmann::json advice = choice_json(whole.best);
        advice["rounded"] = choice_json(whole.rounded);
        advice["untouched"] = choice_json(whole.untouched);
        advice["noise"] = whole.noise;
        advice["improves"] = whole.improves;
        advice["fine_tuning_command"] = optional_json(fine_tuning_command(hand_off, camera, whole.best.values));
        document["whole"] = advice;
    }
    document["stages"] = nlohmann::json::array();
    for (const stage_report& stage : result.stages) {
        document["stages"].push_back({{"stage", stage.number},
                                      {"what", stage.what},
                                      {"method", stage.least_squares ? "least squares" : "simplex"},
                                      {"band", band_json(bands.at(stage.band))},
                                      {"angle_step", stage.angle_step},
                                      {"offset_step", stage.offset_step},
                                      {"score", stage.score},
                                      {"best", values_json(stage.best)},
                                      {"generations", stage.generations}});
    }
    document["lut_generations"] = result.all_generations();
    document["generations"] = {{"rig", result.rig_generations},
                               {"search", result.generations - result.whole_generations},
                               {"whole_numbers", result.whole_generations},
                               {"budget", camera_budget}};
    return document;
}

void print_tuning_json(const run_context& context, const tune_result& result, std::ostream& out)
{
    const autotune_options& options = context.options;
    const unsigned camera = options.camera.value_or(0);
    nlohmann::json document = context_json(context);
    document.update(camera_result_json(context.hand_off, camera, context.bands, result));
    document["stitch_distance"] = options.stitch_distance;
    document["lutgen_command"] = optional_json(lutgen_command(context.hand_off, {{camera, result.best}}));
    document["written"] = written_json(context.written);
    document["params"] = nlohmann::json::array();
    for (int i = 0; i < parameter_count; ++i) {
        if (options.free[static_cast<std::size_t>(i)]) {
            document["params"].push_back(parameter_name(static_cast<parameter>(i)));
        }
    }
    out << document.dump() << std::endl;
}

namespace {

std::vector<std::pair<unsigned, tune_hundredths>> tuned_values(const rig_tuning_result& result)
{
    std::vector<std::pair<unsigned, tune_hundredths>> tuned;
    for (const camera_tuning& tuning : result.cameras) {
        tuned.emplace_back(tuning.camera, tuning.last.best);
    }
    return tuned;
}

nlohmann::json check_json(const rig_check& check)
{
    nlohmann::json cameras = nlohmann::json::array();
    for (const camera_check& camera : check.cameras) {
        cameras.push_back({{"camera", camera.camera},
                           {"pairs", camera.pairs},
                           {"score", camera.pairs > 0 ? nlohmann::json(camera.score) : nlohmann::json(nullptr)},
                           {"gain", camera.gain},
                           {"moved_to", values_json(camera.moved)},
                           {"out_of_tune", camera.out_of_tune}});
    }
    nlohmann::json seams = nlohmann::json::array();
    for (const seam_check& seam : check.seams) {
        seams.push_back({{"camera_a", seam.camera_a}, {"camera_b", seam.camera_b}, {"pairs", seam.pairs},
                         {"score", seam.score}});
    }
    return {{"cameras", cameras}, {"seams", seams}, {"out_of_tune", check.out_of_tune},
            {"threshold", out_of_tune_gain}};
}

std::string percent_text(double share)
{
    std::ostringstream text;
    text << std::fixed;
    text.precision(1);
    text << 100.0 * share << " %";
    return text.str();
}

void print_check_table(const rig_check& check, std::ostream& out)
{
    out << "camera  pairs     score      gain alone\n";
    for (const camera_check& camera : check.cameras) {
        std::ostringstream row;
        row << std::left << std::setw(8) << camera.camera << std::setw(10) << camera.pairs;
        if (camera.pairs == 0) {
            row << "no overlap";
        } else {
            row << std::setw(11) << number_text(camera.score) << percent_text(camera.gain)
                << (camera.out_of_tune ? "  out of tune" : "");
        }
        out << row.str() << "\n";
    }
    out << "out of tune (its score falls by more than " << percent_text(out_of_tune_gain)
        << " when it moves alone): " << camera_list(check.out_of_tune) << "\n";
}

} // namespace

void print_check(const run_context& context, const rig_check& check, std::ostream& out)
{
    out << "check of the " << heading(context) << ", stitching distance "
        << number_text(context.options.stitch_distance) << "\n"
        << lens_line(context);
    print_check_table(check, out);
    out << "LUTs generated: " << check.generations << std::endl;
}

void print_check_json(const run_context& context, const rig_check& check, std::ostream& out)
{
    nlohmann::json document = context_json(context);
    document.update(check_json(check));
    document["stitch_distance"] = context.options.stitch_distance;
    document["lut_generations"] = check.generations;
    out << document.dump() << std::endl;
}

void print_rig_tuning(const run_context& context, const std::optional<rig_check>& check,
                      const rig_tuning_result& result, std::ostream& out)
{
    const autotune_options& options = context.options;
    out << "cameras of the " << heading(context) << ", stitching distance " << number_text(options.stitch_distance)
        << ", searched " << free_list(options.free) << "\n"
        << lens_line(context);
    if (check) {
        print_check_table(*check, out);
    } else {
        out << "every camera but the reference " << *options.reference << "\n";
    }
    if (result.cameras.empty()) {
        out << "no camera to tune" << std::endl;
        return;
    }
    out << "tuned in " << result.rounds << (result.rounds == 1 ? " round" : " rounds") << "\n";
    for (const camera_tuning& tuning : result.cameras) {
        out << "\ncamera " << tuning.camera << "\n";
        print_camera_result(context.hand_off, tuning.camera, tuning.last, out);
        out << "LUTs generated for camera " << tuning.camera << ": " << tuning.generations << " of at most "
            << camera_budget << " in " << tuning.rounds << (tuning.rounds == 1 ? " round" : " rounds") << "\n";
    }
    if (!context.hand_off.device_tunes()) {
        out << "\n" << lutgen_hand_off_line(context.hand_off, tuned_values(result)) << "\n";
    }
    print_written(context.written, out);
    out.flush();
}

void print_rig_tuning_json(const run_context& context, const std::optional<rig_check>& check,
                           const rig_tuning_result& result, std::ostream& out)
{
    const autotune_options& options = context.options;
    nlohmann::json document = context_json(context);
    document["stitch_distance"] = options.stitch_distance;
    document["check"] = check ? check_json(*check) : nlohmann::json(nullptr);
    document["reference"] = options.reference ? nlohmann::json(*options.reference) : nlohmann::json(nullptr);
    document["rounds"] = result.rounds;
    document["lutgen_command"] = optional_json(lutgen_command(context.hand_off, tuned_values(result)));
    document["written"] = written_json(context.written);
    document["tuned"] = nlohmann::json::array();
    for (const camera_tuning& tuning : result.cameras) {
        nlohmann::json camera = camera_result_json(context.hand_off, tuning.camera, context.bands, tuning.last);
        camera["rounds"] = tuning.rounds;
        camera["lut_generations"] = tuning.generations;
        camera.erase("generations");
        document["tuned"].push_back(camera);
    }
    out << document.dump() << std::endl;
}

void print_distance(const run_context& context, const distance_result& result, std::ostream& out)
{
    const distance_range& range = *context.options.distance_search;
    out << "stitching distance search over " << number_text(range.min) << ".." << number_text(range.max)
        << " of the " << heading(context) << "\n"
        << lens_line(context);
    std::vector<distance_trial> trials = result.trials;
    std::stable_sort(trials.begin(), trials.end(),
                     [](const distance_trial& a, const distance_trial& b) { return a.distance < b.distance; });
    for (const distance_trial& trial : trials) {
        out << "distance " << number_text(trial.distance) << ": summed score " << number_text(trial.per_band.back())
            << "\n";
    }
    out << "best distance: " << number_text(result.best) << ", summed score " << number_text(result.score) << "\n";
    out << "LUTs generated: " << result.generations << std::endl;
}

void print_distance_json(const run_context& context, const distance_result& result, std::ostream& out)
{
    const distance_range& range = *context.options.distance_search;
    nlohmann::json document = context_json(context);
    document["distance_search"] = {{"min", range.min}, {"max", range.max}};
    document["best_distance"] = result.best;
    document["score"] = result.score;
    document["trials"] = nlohmann::json::array();
    for (const distance_trial& trial : result.trials) {
        document["trials"].push_back({{"distance", trial.distance}, {"scores", trial.per_band}});
    }
    document["lut_generations"] = result.generations;
    out << document.dump() << std::endl;
}

} // namespace autotune
