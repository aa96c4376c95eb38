/*
 * Writes a session's LUTs to disk as a set with its manifest, then asks the platform to make a
 * stitching group use them. It also reports what a group's pipes really serve, by reading the LUT
 * bytes back from memory and comparing them with the set's files. Applying replaces the files
 * first and updates the group from them afterwards, so a failed update leaves the new files in
 * place, and the answer says so.
 */
#include "group_apply.h"

#include "avs_platform_ext.h"
#include "cli/command_line.h"
#include "durable_file/durable_file.h"
#include "group_update/avs_update_tuning.h"
#include "input_error/input_error.h"
#include "lut_file/lut_file.h"
#include "lut_set/lut_set_manifest.h"
#include "lut_set/lut_set_replacement.h"
#include "rig/rig_request.h"
#include "ot_mpi_avs.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace studio {

namespace {

using nlohmann::json;

// The span views the session's buffer without copying it, so the session has to keep its LUTs
// unchanged while the span is in use.
std::span<const std::uint8_t> lut_bytes(const rig_session& session, unsigned camera)
{
    return {reinterpret_cast<const std::uint8_t*>(session.luts()[camera].data()), avs::lut_byte_count};
}

// How long Apply waits for another process that holds the group: the page
// waits for the answer meanwhile.
constexpr uint32_t hold_wait_ms = 10000;

std::string hex(std::uint64_t value)
{
    // The longest result is 0x, 16 digits and the final null, 19 characters, which fits. For
    // example, 4096 gives 0x1000.
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

// What the set is, as avs_lutgen's manifests say it: every camera generated
// with its tune, the whole-image rectangle mask shared by all.
avs::lut_set_manifest set_manifest(const rig_session& session, const std::string& prefix)
{
    const avs::calibration_rig& rig = session.rig();
    avs::lut_set_manifest manifest;
    manifest.kind = rig.type();
    manifest.calibration_file = rig.file().path;
    manifest.calibration_sha256 = rig.file().sha256;
    manifest.calibration_size = rig.file().size;
    manifest.calibration_trim = rig.file().trim;
    manifest.cameras = rig.cameras();
    manifest.width = rig.width();
    manifest.height = rig.height();
    manifest.accuracy = session.accuracy();
    manifest.stitch_distance = session.values().distance;
    manifest.mask = avs::mask_description(avs::whole_image_mask(rig.cameras(), rig.width(), rig.height(), 0),
                                          rig.cameras(), {});
    manifest.program = "avs_studio";
    manifest.program_version = avs::project_version();
    for (unsigned camera = 0; camera < rig.cameras(); ++camera) {
        manifest.tunes.push_back({camera, session.values().cameras[camera]});
        manifest.luts.push_back(avs::lut_set_entry_of(prefix, camera, lut_bytes(session, camera)));
    }
    return manifest;
}

// What one pipe serves, told by its bytes against the set's file.
json pipe_service(const std::string& prefix, unsigned pipe, std::uint64_t address)
{
    json entry{{"pipe", pipe}, {"lut_phys_addr", hex(address)}};
    if (address == 0) {
        entry["serves"] = "no LUT (address 0)";
        return entry;
    }
    std::vector<std::uint8_t> served(avs::lut_byte_count);
    const int32_t read = avs_platform_mmz_read(address, served.data(), static_cast<uint32_t>(served.size()));
    if (read != 0) {
        entry["serves"] = "a LUT the platform cannot read (" + std::to_string(read) + ")";
        return entry;
    }
    // This test comes before the file comparison, so a blank LUT is named as such. As with the
    // earlier returns, the entry then has no matches_file, which is present only when a comparison
    // was made.
    if (std::all_of(served.begin(), served.end(), [](std::uint8_t byte) { return byte == 0; })) {
        entry["serves"] = "an all-zero LUT";
        return entry;
    }
    const std::string file = avs::lut_file_name(prefix, static_cast<int>(pipe));
    std::vector<std::uint8_t> stored(avs::lut_byte_count);
    const avs::start_read stored_read = avs::read_file_start(file, stored.data(), stored.size());
    // The file has to hold exactly one LUT's bytes: longer rules out extra bytes, and the count
    // rules out a short file.
    const bool same = stored_read.opened && !stored_read.read_failed && !stored_read.longer &&
                      stored_read.got == stored.size() && stored == served;
    entry["matches_file"] = same;
    entry["serves"] = same ? "the LUT of " + file : "a LUT other than that of " + file;
    return entry;
}

} // namespace

// Throws input_error if the group cannot be read; trouble with a single pipe is described in that
// pipe's entry instead.
json group_pipes(const std::string& prefix, int group)
{
    ot_avs_grp_attr attributes{};
    const int32_t read = hi_mpi_avs_get_grp_attr(group, &attributes);
    if (read != 0) {
        throw avs::input_error("stitching group " + std::to_string(group) + " cannot be read (result " +
                               std::to_string(read) + ")");
    }
    json pipes = json::array();
    // The cap keeps the loop within the platform's pipe limit, whatever pipe_num says.
    const unsigned count = std::min<unsigned>(attributes.pipe_num, OT_AVS_MAX_RECORD_PIPE_NUM);
    for (unsigned pipe = 0; pipe < count; ++pipe) {
        pipes.push_back(pipe_service(prefix, pipe, attributes.lut_phys_addr[pipe]));
    }
    return {{"group", group}, {"pipes", pipes}};
}

json apply_lut_set(const rig_session& session, const std::string& prefix, int group)
{
    json outcome{{"group", group}, {"applied", false}};
    const auto& luts = session.luts();
    std::vector<avs::lut_set_member> members;
    json written = json::array();
    for (unsigned camera = 0; camera < luts.size(); ++camera) {
        members.push_back({camera, lut_bytes(session, camera)});
        written.push_back(avs::lut_file_name(prefix, static_cast<int>(camera)));
    }
    // A failure here throws before the group is touched.
    if (const auto failure = avs::replace_lut_set(prefix, members, set_manifest(session, prefix))) {
        throw avs::input_error(failure->message);
    }
    written.push_back(avs::lut_set_manifest_file(prefix));
    outcome["written"] = written;
    try {
        // One file per camera of the rig; pipes beyond keep what they serve.
        AvsUpdateTuning update(group, {hold_wait_ms, static_cast<int>(luts.size())});
        update.setPath(prefix);
        // From here on the files are written, so a refusal or a runtime_error becomes a message in
        // the outcome, with applied still false, and does not hide that they were replaced.
        if (update.updateGrpAttr() == 0) {
            outcome["applied"] = true;
        } else {
            outcome["message"] = "the platform kept the group's LUTs: it refused the new addresses";
        }
    } catch (const std::runtime_error& failure) {
        outcome["message"] = failure.what();
    }
    // The pipes are read back after success and failure alike, so the caller sees what is served
    // now. This call is outside the try block, so an unreadable group still throws.
    outcome["pipes"] = group_pipes(prefix, group)["pipes"];
    return outcome;
}

} // namespace studio
