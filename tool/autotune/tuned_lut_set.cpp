/*
 * Turns finished LUTs in memory into a set on disk: bytes_of views each LUT as bytes, manifest_of
 * describes the set from those bytes and the making, and write_tuned_set hands both to one
 * replacement call. prepare_write_prefix belongs before the search, so that an unusable directory
 * is found before time is spent. A camera's number is its index in luts throughout.
 */
#include "tuned_lut_set.h"

#include "autotune_search/autotune_error.h"
#include "cli/command_line.h"
#include "durable_file/durable_file.h"
#include "lut_file/lut_file.h"
#include "lut_set/lut_set_replacement.h"
#include "rig/rig_request.h"

#include <span>

namespace autotune {

namespace {

// A view, not a copy: the LUT must stay alive and unchanged while the span is in use. sizeof does
// not evaluate front(), so an empty LUT gives an empty span.
std::span<const std::uint8_t> bytes_of(const lut_words& lut)
{
    return {reinterpret_cast<const std::uint8_t*>(lut.data()), lut.size() * sizeof(lut.front())};
}

avs::lut_set_manifest manifest_of(const std::string& prefix, const std::vector<lut_words>& luts,
                                  const tuned_set_making& making)
{
    avs::lut_set_manifest manifest = avs::manifest_of_calibration(making.calibration);
    manifest.cameras = static_cast<unsigned>(luts.size());
    manifest.width = making.width;
    manifest.height = making.height;
    manifest.accuracy = making.accuracy;
    manifest.stitch_distance = making.stitch_distance;
    // The search's requests: the whole-image rectangle, drawn and shared.
    manifest.mask = avs::mask_description(avs::whole_image_mask(manifest.cameras, making.width, making.height, 0),
                                          manifest.cameras, {});
    for (const auto& [camera, values] : making.tunes) {
        manifest.tunes.push_back({camera, values});
    }
    manifest.program = "avs_autotune";
    manifest.program_version = avs::project_version();
    // Entries are made from the same bytes that write_tuned_set passes on for writing, so manifest
    // and files agree.
    for (std::size_t camera = 0; camera < luts.size(); ++camera) {
        manifest.luts.push_back(avs::lut_set_entry_of(prefix, static_cast<unsigned>(camera), bytes_of(luts[camera])));
    }
    return manifest;
}

} // namespace

std::vector<std::string> prepare_write_prefix(const std::string& prefix)
{
    if (const auto problem = avs::output_directory_problem(prefix)) {
        throw autotune_error("--write " + prefix + ": " + *problem, status_write_failed);
    }
    return avs::sweep_lut_set_leftovers(prefix);
}

written_set write_tuned_set(const std::string& prefix, const std::vector<lut_words>& luts,
                            const tuned_set_making& making, unsigned long generations)
{
    std::vector<avs::lut_set_member> members;
    // The generations value is the caller's count; no LUT is made here.
    written_set written{prefix, {}, generations};
    for (std::size_t camera = 0; camera < luts.size(); ++camera) {
        members.push_back({static_cast<unsigned>(camera), bytes_of(luts[camera])});
        written.files.push_back(avs::lut_file_name(prefix, static_cast<int>(camera)));
    }
    // A returned value means failure; the file names collected above reach the caller only when
    // the replacement succeeded.
    if (const auto failure = avs::replace_lut_set(prefix, members, manifest_of(prefix, luts, making))) {
        throw autotune_error(failure->message, status_write_failed);
    }
    return written;
}

} // namespace autotune
