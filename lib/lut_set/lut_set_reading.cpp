/*
 * Reads a LUT set from disk and settles how its LUTs were made. The manifest, when present, fixes
 * the number of cameras and is checked against each file's hash; without one, the files themselves
 * are counted. Mismatches are collected as text while the LUTs still load, so the caller has to
 * look at the disagreements before relying on the set. making_of then takes that result and weighs
 * its manifest against the command line options.
 */
#include "lut_set/lut_set_reading.h"

#include "cli/option_values.h"
#include "input_error/input_error.h"
#include "lut_file/lut_file.h"
#include "rig/calibration_kind.h"
#include "sha256/sha256.h"

namespace avs {

namespace {

// Why the file is not the manifest's, or nothing.
std::optional<std::string> disagreement(const lut_set_manifest& manifest, const std::string& manifest_file,
                                        unsigned camera, const std::string& file,
                                        const std::vector<std::uint8_t>& bytes)
{
    // A null entry is possible for a camera below the manifest's count, since the count and the
    // list of LUT entries are separate fields.
    const lut_set_entry* entry = manifest.lut(camera);
    if (!entry) {
        return "LUT file " + file + " is not one that the manifest " + manifest_file + " describes";
    }
    if (entry->sha256 != sha256_hex(bytes)) {
        return "LUT file " + file + " is not the one that the manifest " + manifest_file +
               " describes: rewritten since, or the set was left mixed by a run that was killed";
    }
    return std::nullopt;
}

} // namespace

described_lut_set read_described_lut_set(const std::string& prefix)
{
    described_lut_set set;
    set.manifest = read_lut_set_manifest(prefix);
    // The manifest's count wins over what is on disk, so with cameras 4 and three files present,
    // the loop still asks for camera 3.
    const int cameras = set.manifest ? static_cast<int>(set.manifest->cameras) : lut_set_size(prefix);
    for (int camera = 0; camera < cameras; ++camera) {
        const std::string file = lut_file_name(prefix, camera);
        // The file is read once, and the same bytes are hashed and parsed, so the verdict applies
        // to exactly the data that ends up in luts.
        const std::vector<std::uint8_t> bytes = read_lut_bytes(file);
        if (set.manifest) {
            if (auto why = disagreement(*set.manifest, lut_set_manifest_file(prefix), static_cast<unsigned>(camera),
                                        file, bytes)) {
                set.disagreements.push_back(std::move(*why));
            }
        }
        // Pushed even after a disagreement, which keeps the index in luts equal to the camera
        // number.
        set.luts.push_back(camera_lut::from_bytes(bytes));
    }
    return set;
}

namespace {

// "an avsp calibration", "a hugin calibration".
std::string calibration_of(ot_avs_type kind)
{
    return std::string(kind == AVS_TYPE_AVSP ? "an " : "a ") + calibration_type_name(kind) + " calibration";
}

} // namespace

lut_set_making making_of(const described_lut_set& set, const std::string& prefix, std::optional<ot_avs_type> type,
                         std::optional<ot_avs_lut_accuracy> accuracy)
{
    const std::string manifest_file = lut_set_manifest_file(prefix);
    if (const auto& manifest = set.manifest) {
        // An option that was not given cannot contradict; one that repeats the manifest's value
        // passes.
        if (type && *type != manifest->kind) {
            throw input_error(std::string("--type ") + calibration_type_name(*type) +
                              " contradicts the LUT set manifest " + manifest_file + ": its LUTs were made from " +
                              calibration_of(manifest->kind) + " (" + manifest->calibration_file + ")");
        }
        if (accuracy && *accuracy != manifest->accuracy) {
            throw input_error(std::string("--accuracy ") + accuracy_name(*accuracy) +
                              " contradicts the LUT set manifest " + manifest_file + ": its LUTs were made at " +
                              accuracy_name(manifest->accuracy) + " accuracy");
        }
        return {manifest->kind, manifest->accuracy, ""};
    }
    lut_set_making making{type.value_or(AVS_TYPE_AVSP), accuracy.value_or(AVS_LUT_ACCURACY_HIGH), ""};
    // Built after making because the text quotes the resolved values. With type ptgui given and no
    // accuracy, it says ptgui "as --type says" and high as "the default of --accuracy". It is
    // filled even when both options were given, as nothing on disk confirms them.
    making.assumed = "no LUT set manifest " + manifest_file + ": the LUTs are taken as made from " +
                     calibration_of(making.kind) + " (" +
                     (type ? "as --type says" : "the default of --type") + ") at " + accuracy_name(making.accuracy) +
                     " accuracy (" + (accuracy ? "as --accuracy says" : "the default of --accuracy") + ")";
    return making;
}

} // namespace avs
