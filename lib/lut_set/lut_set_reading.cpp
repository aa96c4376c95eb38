#include "lut_set/lut_set_reading.h"

#include "lut_file/lut_file.h"
#include "sha256/sha256.h"

namespace avs {

namespace {

// Why the file is not the manifest's, or nothing.
std::optional<std::string> disagreement(const lut_set_manifest& manifest, const std::string& manifest_file,
                                        unsigned camera, const std::string& file,
                                        const std::vector<std::uint8_t>& bytes)
{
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
    const int cameras = set.manifest ? static_cast<int>(set.manifest->cameras) : lut_set_size(prefix);
    for (int camera = 0; camera < cameras; ++camera) {
        const std::string file = lut_file_name(prefix, camera);
        const std::vector<std::uint8_t> bytes = read_lut_bytes(file);
        if (set.manifest) {
            if (auto why = disagreement(*set.manifest, lut_set_manifest_file(prefix), static_cast<unsigned>(camera),
                                        file, bytes)) {
                set.disagreements.push_back(std::move(*why));
            }
        }
        set.luts.push_back(camera_lut::from_bytes(bytes));
    }
    return set;
}

} // namespace avs
