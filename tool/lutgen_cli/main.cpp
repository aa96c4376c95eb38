// avs_lutgen: generates the LUT files of a rig from any calibration source,
// with any mask and fine tuning, for the stitching-group update to load.
//
// Standard output carries the generator's own messages and, with --json, the
// summary as its last line; standard error carries usage errors and, on a
// terminal, progress. LUT files are written only when the generator returned
// 0, so a failed run never leaves a mix of old and new LUTs.
#include "lut_file/lut_file.h"
#include "lut_request.h"
#include "lut_summary.h"
#include "lutgen_options.h"
#include "lutgen_report.h"
#include "rig/calibration_block.h"
#include "rig/rig_query.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <new>
#include <optional>
#include <unistd.h>

namespace {

using namespace lutgen_cli;

constexpr int exit_usage = avs::status_usage;

// A request the command line allowed but the rig or a named file does not.
int usage_failure(const std::string& message)
{
    std::cerr << "avs_lutgen: " << message << '\n';
    return exit_usage;
}

// The generator's result as the exit status; -1 and anything else outside
// 1..255 become 255.
int generator_exit_status(int32_t result)
{
    return result >= 1 && result <= 255 ? result : 255;
}

// Why the calibration cannot be the generator's block, or nothing.
std::optional<std::string> calibration_problem(const std::string& path, const avs::block_read& read)
{
    switch (read.status) {
    case avs::block_read_status::ok: return std::nullopt;
    case avs::block_read_status::cannot_open:
    case avs::block_read_status::cannot_read:
        return "cannot read calibration file '" + path + "': " + std::strerror(read.error);
    case avs::block_read_status::too_large:
        return "calibration file '" + path + "' is " +
               (read.regular_size ? std::to_string(*read.regular_size) + " bytes" : std::string("larger")) +
               ", more than the " + std::to_string(CALIBRATION_BLOCK_SIZE) + "-byte calibration block";
    }
    return std::nullopt;
}

int write_failed(const avs::write_failure& failure)
{
    std::cerr << "avs_lutgen: cannot ";
    switch (failure.step) {
    case avs::write_step::create: std::cerr << "create LUT file"; break;
    case avs::write_step::rename: std::cerr << "rename LUT file into place as"; break;
    default: std::cerr << "write LUT file"; break;
    }
    std::cerr << " '" << failure.file << "': " << std::strerror(failure.error) << '\n';
    return exit_write_failed;
}

int write_luts(const lutgen_options& options, const lut_request& request, bool progress)
{
    // Each LUT is written in full beside its final name before any is renamed
    // into place: a failed write leaves every earlier LUT file as it was.
    avs::staged_lut_files files(options.out_prefix, avs::temporary_name::tagged("part" + std::to_string(getpid())));
    std::vector<written_lut> written;
    const avs::rig_geometry& rig = *request.rig;
    for (std::size_t i = 0; i < request.generated.size(); ++i) {
        const unsigned camera = request.generated[i];
        if (auto failure = files.stage(static_cast<int>(camera), request.lut(camera), OT_AVS_LUT_SIZE)) {
            return write_failed(*failure);
        }
        const std::string name = avs::lut_file_name(options.out_prefix, static_cast<int>(camera));
        if (options.json) {
            written.push_back({camera, name, summarise_lut(request.lut(camera), rig.width, rig.height)});
        }
        if (progress) {
            std::cerr << "avs_lutgen: camera " << camera << " (" << i + 1 << " of " << request.generated.size()
                      << "): " << name << '\n';
        }
    }
    if (auto failure = files.commit()) {
        return write_failed(*failure);
    }
    if (options.json) {
        std::cout << lutgen_report(request, written).dump() << std::endl;
    }
    return 0;
}

int run(const std::vector<std::string>& arguments)
{
    const auto parsed = parse_lutgen_options(arguments);
    if (const auto* error = std::get_if<usage_error>(&parsed)) {
        return avs::report_usage_error("avs_lutgen", *error, std::cerr);
    }
    if (const auto* text = std::get_if<avs::printed_text>(&parsed)) {
        return avs::print_text(*text, std::cout);
    }
    const lutgen_options& options = std::get<lutgen_options>(parsed);

    const auto block = std::make_unique<avs::calibration_block>();
    if (const auto problem = calibration_problem(options.calibration_path,
                                                 avs::read_calibration_block(options.calibration_path, *block))) {
        return usage_failure(*problem);
    }
    const auto rig = avs::query_rig(options.type, *block, options.stitch_distance);
    auto prepared = prepare_request(options, *block, rig);
    if (const auto* error = std::get_if<usage_error>(&prepared)) {
        return usage_failure(error->message);
    }
    lut_request& request = *std::get<std::unique_ptr<lut_request>>(prepared);

    const bool progress = isatty(STDERR_FILENO) == 1;
    if (progress) {
        std::cerr << "avs_lutgen: generating " << request.generated.size() << " LUT(s) from "
                  << options.calibration_path << '\n';
    }
    const int32_t result = request.generate();
    std::cout.flush();
    std::fflush(stdout);
    if (result != 0) {
        return generator_exit_status(result);
    }
    if (!request.rig) {
        std::cerr << "avs_lutgen: the generator accepted a calibration its camera model could not load\n";
        return exit_write_failed;
    }
    return write_luts(options, request, progress);
}

}  // namespace

int main(int argc, char** argv)
{
    try {
        return run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::bad_alloc&) {
        std::cerr << "avs_lutgen: out of memory\n";
        return exit_write_failed;
    }
}
