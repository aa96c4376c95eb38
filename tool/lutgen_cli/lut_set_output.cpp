/*
 * Describes a finished generation run as a manifest and hands the LUT bytes with that manifest to
 * the set replacement. The manifest is built first, from the calibration, the request as it was
 * run, the generated LUTs and the tuning; writing then takes it unchanged. Both steps walk the
 * same list of generated cameras, so the files and their entries cover the same cameras. The LUT
 * bytes are views into the request, which must outlive both calls.
 */
#include "lut_set_output.h"

#include "cli/command_line.h"
#include "lut_set/lut_set_replacement.h"

#include <algorithm>

namespace lutgen_cli {
namespace {

std::span<const std::uint8_t> lut_bytes(const lut_request& request, unsigned camera)
{
    return {request.lut(camera), OT_AVS_LUT_SIZE};
}

}  // namespace

avs::lut_set_manifest run_manifest(const lutgen_options& options, const avs::calibration_file& calibration,
                                   const lut_request& request, const std::optional<avs::lut_set_manifest>& previous)
{
    // Needs a request that was prepared with a rig and whose generation has filled the LUTs: an
    // empty rig must not be dereferenced, and the entries are made from the bytes as they are now.
    const avs::rig_geometry& rig = *request.rig;
    avs::lut_set_manifest manifest = avs::manifest_of_calibration(calibration);
    manifest.cameras = static_cast<unsigned>(rig.cameras);
    manifest.width = rig.width;
    manifest.height = rig.height;
    manifest.accuracy = request.input.lut_accuracy;
    manifest.stitch_distance = request.input.stitch_distance;
    manifest.mask = avs::mask_description(request.mask, manifest.cameras, request.mask_files);
    manifest.program = "avs_lutgen";
    manifest.program_version = avs::project_version();
    for (const unsigned camera : request.generated) {
        manifest.luts.push_back(avs::lut_set_entry_of(options.out_prefix, camera, lut_bytes(request, camera)));
    }
    for (const auto& tuning : options.tuning) {
        manifest.tunes.push_back({tuning.camera, tuning.values});
    }
    // Tuning arrives in command-line order; sorting makes "--tune 5:..." before "--tune 2:..."
    // give the same manifest as the reverse.
    std::sort(manifest.tunes.begin(), manifest.tunes.end(),
              [](const auto& a, const auto& b) { return a.camera < b.camera; });
    // Comes last, because it joins the old manifest to a complete description of this run and is
    // told which cameras were generated anew.
    if (previous) {
        avs::carry_over(manifest, *previous, options.out_prefix, request.generated);
    }
    return manifest;
}

std::optional<std::string> write_lut_set(const std::string& prefix, const lut_request& request,
                                         const avs::lut_set_manifest& manifest)
{
    std::vector<avs::lut_set_member> luts;
    for (const unsigned camera : request.generated) {
        luts.push_back({camera, lut_bytes(request, camera)});
    }
    if (const auto failure = avs::replace_lut_set(prefix, luts, manifest)) {
        return failure->message;
    }
    return std::nullopt;
}

}  // namespace lutgen_cli
