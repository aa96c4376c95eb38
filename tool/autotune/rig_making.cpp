/*
 * Settles how the rig was made in layers: command-line values or defaults first, then, when the
 * named LUT set has a manifest, the manifest's values over them. options.given keeps what was
 * typed, so a typed value can be told from a default. The calibration's content plays no part
 * until check_set_calibration, which needs the file already read and compares digests.
 */
#include "rig_making.h"

#include "autotune_search/autotune_error.h"
#include "autotune_search/tune_values.h"
#include "cli/option_values.h"
#include "lut_set/lut_set_reading.h"
#include "rig/calibration_kind.h"

namespace autotune {

namespace {

std::string number(float value)
{
    return decimal_text(to_hundredths(value));
}

void take_manifest(autotune_options& options, const avs::lut_set_manifest& manifest, const std::string& file)
{
    // Comparisons use given, not options.accuracy or options.stitch_distance: those already hold
    // defaults, and a manifest at another accuracy would seem contradicted although no accuracy
    // was typed.
    const given_making& given = options.given;
    const auto contradiction = [&](const std::string& option, const std::string& says) {
        return autotune_error(option + " contradicts the LUT set manifest " + file + ": " + says);
    };
    if (given.type && *given.type != manifest.kind) {
        throw contradiction(std::string("--type ") + avs::calibration_type_name(*given.type),
                            std::string("its LUTs were made from the ") + avs::calibration_type_name(manifest.kind) +
                                " calibration " + manifest.calibration_file);
    }
    if (given.accuracy && *given.accuracy != manifest.accuracy) {
        throw contradiction(std::string("--accuracy ") + avs::accuracy_name(*given.accuracy),
                            std::string("its LUTs were made at ") + avs::accuracy_name(manifest.accuracy) +
                                " accuracy");
    }
    // In a distance search a typed distance may differ from the manifest's: with 3 typed and 2 in
    // the manifest it passes here, and the manifest's 2 is taken below.
    if (given.stitch_distance && !options.distance_search && *given.stitch_distance != manifest.stitch_distance) {
        throw contradiction("--distance " + number(*given.stitch_distance),
                            "its LUTs were made at stitching distance " + number(manifest.stitch_distance));
    }
    // A typed --cal stays; whether it is the right file is decided by digest in
    // check_set_calibration, not by name.
    if (options.calibration_path.empty()) {
        options.calibration_path = manifest.calibration_file;
    }
    options.accuracy = manifest.accuracy;
    options.stitch_distance = manifest.stitch_distance;
}

} // namespace

autotune_options settle_making(const autotune_options& options, std::ostream& err)
{
    autotune_options settled = options;
    settled.accuracy = options.given.accuracy.value_or(AVS_LUT_ACCURACY_HIGH);
    settled.stitch_distance = options.given.stitch_distance.value_or(2.0f);
    if (options.given.luts.empty()) {
        return settled;
    }
    const avs::described_lut_set set = avs::read_described_lut_set(options.given.luts);
    // Disagreements are only reported; the run goes on with the set.
    for (const std::string& disagreement : set.disagreements) {
        err << "avs_autotune: " << disagreement << std::endl;
    }
    const std::string file = avs::lut_set_manifest_file(options.given.luts);
    if (set.manifest) {
        take_manifest(settled, *set.manifest, file);
        return settled;
    }
    // Without a manifest, --cal is the sole source of the path.
    if (settled.calibration_path.empty()) {
        throw autotune_error("no LUT set manifest " + file + " to name the calibration: give --cal");
    }
    err << "avs_autotune: no LUT set manifest " << file << ": the search takes the LUTs as made at "
        << avs::accuracy_name(settled.accuracy) << " accuracy ("
        << (options.given.accuracy ? "as --accuracy says" : "the default of --accuracy") << ")";
    if (!options.distance_search) {
        err << " and stitching distance " << number(settled.stitch_distance) << " ("
            << (options.given.stitch_distance ? "as --distance says" : "the default of --distance") << ")";
    }
    err << std::endl;
    return settled;
}

void check_set_calibration(const autotune_options& options, const avs::calibration_file& calibration)
{
    if (options.given.luts.empty()) {
        return;
    }
    // Without a manifest there is no digest to compare, so the calibration is accepted as given.
    const auto manifest = avs::read_lut_set_manifest(options.given.luts);
    if (manifest && manifest->calibration_sha256 != calibration.sha256) {
        throw autotune_error("calibration file '" + calibration.path + "' is not the one the LUT set " +
                             options.given.luts + " was made from: its manifest names " + manifest->calibration_file +
                             " with SHA-256 " + manifest->calibration_sha256);
    }
}

} // namespace autotune
