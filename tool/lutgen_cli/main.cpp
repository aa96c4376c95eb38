// avs_lutgen: generates the LUT files of a rig from any calibration source,
// with any mask and fine tuning, for the stitching-group update to load.
//
// Standard output carries the generator's own messages, or with --json one
// JSON document (the summary, or the error object) with the generator's
// lines inside it; standard error carries every refusal and notice and, on a
// terminal, progress. The LUT files and their manifest are written only when
// the generator returned 0, and as one set: a failed run leaves the previous
// set as it was.
#include "cli/json_output.h"
#include "durable_file/durable_file.h"
#include "input_error/input_error.h"
#include "lut_file/lut_file.h"
#include "lut_request.h"
#include "lut_set/lut_set_replacement.h"
#include "lut_set_output.h"
#include "lut_summary.h"
#include "lutgen_options.h"
#include "lutgen_report.h"
#include "rig/calibration_file.h"
#include "rig/quiet_output.h"
#include "rig/rig_query.h"

#include <cstdio>
#include <iostream>
#include <memory>
#include <new>
#include <optional>
#include <unistd.h>

namespace {

using namespace lutgen_cli;

constexpr int exit_usage = avs::status_usage;

// How a run ended: its status, and for a failure the message.
struct run_end {
    int status = 0;
    std::string message;
};

// The generator's result as the exit status; -1 and anything else outside
// 1..255 become 255.
int generator_exit_status(int32_t result)
{
    return result >= 1 && result <= 255 ? result : 255;
}

class lutgen_run {
public:
    explicit lutgen_run(const lutgen_options& options) : options_(options) {}

    run_end run()
    {
        if (const auto problem = avs::output_directory_problem(options_.out_prefix)) {
            return {exit_write_failed, *problem};
        }
        for (const std::string& removed : avs::sweep_lut_set_leftovers(options_.out_prefix)) {
            notice("removed " + removed + ", left by a run that was killed");
        }
        try {
            calibration_ = avs::read_calibration_file(options_.calibration_path, options_.type);
        } catch (const avs::input_error& refusal) {
            return {exit_usage, refusal.what()};
        }
        if (const std::string trimmed = avs::trim_notice(calibration_); !trimmed.empty()) {
            notice(trimmed);
        }
        const auto rig = avs::query_rig(calibration_.type, *calibration_.block, options_.stitch_distance);
        auto prepared = prepare_request(options_, calibration_, rig);
        if (const auto* error = std::get_if<usage_error>(&prepared)) {
            return {exit_usage, error->message};
        }
        request_ = std::move(std::get<std::unique_ptr<lut_request>>(prepared));
        if (const int32_t result = generate(); result != 0) {
            return {generator_exit_status(result),
                    "the generator refused the request (result " + std::to_string(result) + ")"};
        }
        if (!request_->rig) {
            return {exit_write_failed, "the generator accepted a calibration its camera model could not load"};
        }
        return write();
    }

    // The JSON document of the run: the summary, or the error object, with
    // the generator's lines and the notices.
    nlohmann::json document(const run_end& end) const
    {
        nlohmann::json json = end.status == 0 ? lutgen_report(*request_, calibration_, written_, manifest_file_)
                                              : avs::error_document(end.status, end.message);
        json["generator_messages"] = generator_lines_;
        json["notices"] = notices_;
        return json;
    }

private:
    void notice(const std::string& text)
    {
        std::cerr << "avs_lutgen: " << text << '\n';
        notices_.push_back(text);
    }

    int32_t generate()
    {
        const bool progress = isatty(STDERR_FILENO) == 1;
        if (progress) {
            std::cerr << "avs_lutgen: generating " << request_->generated.size() << " LUT(s) from "
                      << options_.calibration_path << '\n';
        }
        if (!options_.json) {
            const int32_t result = request_->generate();
            std::cout.flush();
            std::fflush(stdout);
            return result;
        }
        avs::kept_standard_output kept;
        const int32_t result = request_->generate();
        generator_lines_ = kept.finish();
        return result;
    }

    run_end write()
    {
        std::optional<avs::lut_set_manifest> previous;
        try {
            previous = avs::read_lut_set_manifest(options_.out_prefix);
        } catch (const avs::input_error& unusable) {
            notice(std::string(unusable.what()) + "; it is replaced");
        }
        const avs::lut_set_manifest manifest = run_manifest(options_, calibration_, *request_, previous);
        if (const auto failure = write_lut_set(options_.out_prefix, *request_, manifest)) {
            return {exit_write_failed, *failure};
        }
        manifest_file_ = avs::lut_set_manifest_file(options_.out_prefix);
        const avs::rig_geometry& rig = *request_->rig;
        const bool progress = isatty(STDERR_FILENO) == 1;
        for (std::size_t i = 0; i < request_->generated.size(); ++i) {
            const unsigned camera = request_->generated[i];
            const std::string name = avs::lut_file_name(options_.out_prefix, static_cast<int>(camera));
            if (options_.json) {
                written_.push_back({camera, name, summarise_lut(request_->lut(camera), rig.width, rig.height)});
            }
            if (progress) {
                std::cerr << "avs_lutgen: camera " << camera << " (" << i + 1 << " of " << request_->generated.size()
                          << "): " << name << '\n';
            }
        }
        return {};
    }

    const lutgen_options& options_;
    avs::calibration_file calibration_;
    std::unique_ptr<lut_request> request_;
    std::vector<written_lut> written_;
    std::string manifest_file_;
    std::vector<std::string> generator_lines_;
    std::vector<std::string> notices_;
};

int run(const std::vector<std::string>& arguments)
{
    const auto parsed = parse_lutgen_options(arguments);
    if (const auto* error = std::get_if<usage_error>(&parsed)) {
        return avs::report_usage_error("avs_lutgen", *error, arguments, std::cout, std::cerr);
    }
    if (const auto* text = std::get_if<avs::printed_text>(&parsed)) {
        return avs::print_text(*text, std::cout);
    }
    const lutgen_options& options = std::get<lutgen_options>(parsed);
    lutgen_run run(options);
    const run_end end = run.run();
    if (end.status != 0) {
        std::cerr << "avs_lutgen: " << end.message << '\n';
    }
    if (options.json) {
        std::cout << run.document(end).dump() << std::endl;
    }
    return end.status;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    try {
        return run(arguments);
    } catch (const std::bad_alloc&) {
        avs::report_failure("avs_lutgen", exit_write_failed, "out of memory", avs::asks_for_json(arguments), std::cout,
                            std::cerr);
        return exit_write_failed;
    }
}
