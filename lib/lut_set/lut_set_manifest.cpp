/*
 * Keeps the JSON record of a LUT set: which calibration and settings made it, and the SHA-256 of
 * each LUT file. A manifest is started from a calibration, completed by the caller, joined by
 * carry_over with the still valid entries of the previous one, and turned into JSON by
 * manifest_json. Reading goes the other way, from a size-limited file through the JSON parser to
 * manifest_from_json, which checks members as it fills the structure. The helpers throw
 * std::invalid_argument, and manifest_from_json turns that into an input_error naming the file.
 */
#include "lut_set/lut_set_manifest.h"

#include "cli/option_values.h"
#include "rig/calibration_kind.h"
#include "durable_file/durable_file.h"
#include "input_error/input_error.h"
#include "lut_file/lut_file.h"
#include "sha256/sha256.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

namespace avs {

namespace {

constexpr std::string_view format_name = "avs_lut_set";
// Compared for equality on reading, so a changed number makes manifests written before unreadable.
constexpr int format_version = 1;
// A manifest lists a few files; anything larger is not one.
constexpr std::size_t max_manifest_bytes = 1u << 20;

// The frame follows from the kind alone. It is written for readers of the file and checked against
// the kind when read back.
const char* frame_name(ot_avs_type kind)
{
    return kind == AVS_TYPE_AVSP ? "avsp" : "panorama";
}

// "out/a.bin" gives "a.bin"; a path without a slash is returned whole.
std::string base_name(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

nlohmann::json tune_json(const lut_set_tune& tune)
{
    // The order is yaw, pitch, roll, offset_x, offset_y; read_tunes fills the array in the same
    // order, so the two must change together.
    const auto& v = tune.hundredths;
    return {{"camera", tune.camera}, {"yaw", v[0]}, {"pitch", v[1]}, {"roll", v[2]},
            {"offset_x", v[3]}, {"offset_y", v[4]}};
}

// A member that must be there, of the type asked for.
template <class Value>
Value member(const nlohmann::json& object, const char* key)
{
    // is_object comes first so that an array or a number in the wrong place is reported as a
    // missing member.
    if (!object.is_object() || !object.contains(key)) {
        throw std::invalid_argument(std::string("no member \"") + key + "\"");
    }
    try {
        return object.at(key).get<Value>();
    } catch (const nlohmann::json::exception&) {
        throw std::invalid_argument(std::string("member \"") + key + "\" is not of its type");
    }
}

// Upper case is refused because carry_over compares the digest as text with the result of
// sha256_hex.
bool is_sha256(const std::string& text)
{
    return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Has to run before read_luts, which checks camera numbers against the count stored here.
void read_calibration(const nlohmann::json& calibration, lut_set_manifest& manifest)
{
    const auto kind = parse_calibration_type(member<std::string>(calibration, "kind"));
    if (!kind) {
        throw std::invalid_argument("calibration kind is not avsp, ptgui or hugin");
    }
    manifest.kind = *kind;
    manifest.calibration_file = member<std::string>(calibration, "file");
    manifest.calibration_sha256 = member<std::string>(calibration, "sha256");
    manifest.calibration_size = member<std::uint64_t>(calibration, "size");
    manifest.cameras = member<unsigned>(calibration, "cameras");
    manifest.width = member<int>(calibration, "width");
    manifest.height = member<int>(calibration, "height");
    if (manifest.cameras < 1 || manifest.cameras > OT_AVS_MAX_CAMERA_NUM || manifest.width < 1 || manifest.height < 1) {
        throw std::invalid_argument("calibration cameras or image size out of range");
    }
    // The trim is optional as a whole, but once it is there all four numbers are required.
    if (calibration.contains("trimmed")) {
        const nlohmann::json& trimmed = calibration.at("trimmed");
        manifest.calibration_trim = project_trim{member<std::size_t>(trimmed, "kept_lines"),
                                                 member<std::size_t>(trimmed, "kept_bytes"),
                                                 member<std::size_t>(trimmed, "left_out_lines"),
                                                 member<std::size_t>(trimmed, "left_out_bytes")};
    }
}

void read_luts(const nlohmann::json& document, lut_set_manifest& manifest)
{
    for (const nlohmann::json& entry : member<std::vector<nlohmann::json>>(document, "luts")) {
        lut_set_entry lut{member<unsigned>(entry, "camera"), member<std::string>(entry, "file"),
                          member<std::string>(entry, "sha256")};
        // The lookup sees the entries already added, so a second entry for one camera is refused.
        // With 4 cameras the numbers 0 to 3 pass. The file must be a bare name, as
        // lut_set_entry_of writes it.
        if (lut.camera >= manifest.cameras || manifest.lut(lut.camera) || !is_sha256(lut.sha256) ||
            lut.file.empty() || lut.file.find('/') != std::string::npos) {
            throw std::invalid_argument("LUT entry of camera " + std::to_string(lut.camera) + " is not usable");
        }
        manifest.luts.push_back(std::move(lut));
    }
}

void read_tunes(const nlohmann::json& document, lut_set_manifest& manifest)
{
    for (const nlohmann::json& entry : member<std::vector<nlohmann::json>>(document, "tunes")) {
        // The values stay whole hundredths, as tune_json writes them, so nothing is rounded on the
        // way through the file.
        manifest.tunes.push_back({member<unsigned>(entry, "camera"),
                                  {member<int32_t>(entry, "yaw"), member<int32_t>(entry, "pitch"),
                                   member<int32_t>(entry, "roll"), member<int32_t>(entry, "offset_x"),
                                   member<int32_t>(entry, "offset_y")}});
    }
}

} // namespace

std::string lut_set_manifest_file(const std::string& prefix)
{
    return prefix + std::string(lut_set_manifest_name);
}

// The result points into luts and is valid only until that vector changes; null means the set has
// no LUT for the camera.
const lut_set_entry* lut_set_manifest::lut(unsigned camera) const
{
    for (const lut_set_entry& entry : luts) {
        if (entry.camera == camera) {
            return &entry;
        }
    }
    return nullptr;
}

// Fills only what the calibration file itself tells. The camera count, image size, accuracy,
// stitch distance and mask are left for the caller, and carry_over depends on most of them.
lut_set_manifest manifest_of_calibration(const calibration_file& calibration)
{
    lut_set_manifest manifest;
    manifest.kind = calibration.type;
    manifest.calibration_file = calibration.path;
    manifest.calibration_sha256 = calibration.sha256;
    manifest.calibration_size = calibration.size;
    manifest.calibration_trim = calibration.trim;
    return manifest;
}

// The digest is taken from the bytes in memory, while carry_over later takes it from the file, so
// lut must be exactly what is written.
lut_set_entry lut_set_entry_of(const std::string& prefix, unsigned camera, std::span<const std::uint8_t> lut)
{
    return {camera, base_name(lut_file_name(prefix, static_cast<int>(camera))), sha256_hex(lut)};
}

nlohmann::json mask_description(const ot_avs_lut_mask& mask, unsigned cameras, std::span<const std::string> mask_files)
{
    // A shared mask is described once, as camera 0's.
    const unsigned entries = mask.same_mask ? 1 : cameras;
    nlohmann::json json = {{"same_mask", mask.same_mask == 1}, {"input_yuv_mask_flag", mask.input_yuv_mask_flag == 1}};
    nlohmann::json list = nlohmann::json::array();
    for (unsigned camera = 0; camera < entries && camera < OT_AVS_MAX_CAMERA_NUM; ++camera) {
        if (mask.input_yuv_mask_flag) {
            // A camera without a mask file gets no entry, so the position in the list is not the
            // camera number; that is why each entry carries its own.
            if (camera < mask_files.size() && !mask_files[camera].empty()) {
                list.push_back({{"camera", camera}, {"file", mask_files[camera]}});
            }
            continue;
        }
        const ot_avs_mask_cfg& shape = mask.mask_cfg[camera];
        list.push_back({{"camera", camera},
                        {"mask_shape", shape.mask_shape == 0 ? "rect" : "ellipse"},
                        {"half_major_axis", shape.half_major_axis},
                        {"half_minor_axis", shape.half_minor_axis},
                        {"offset_h", shape.offset_h},
                        {"offset_v", shape.offset_v}});
    }
    // The member's name tells which kind of entries the list holds.
    json[mask.input_yuv_mask_flag ? "mask_files" : "mask_cfg"] = list;
    return json;
}

// The names must match those read_calibration asks for under "trimmed".
nlohmann::json trim_description(const project_trim& trim)
{
    return {{"kept_lines", trim.kept_lines},
            {"kept_bytes", trim.kept_bytes},
            {"left_out_lines", trim.left_out_lines},
            {"left_out_bytes", trim.left_out_bytes}};
}

// Widening 0.1f directly would put 0.10000000149011612 in the file. Going through the shortest
// text that identifies the float, "0.1", gives the double that prints as 0.1.
double shortest_decimal(float value)
{
    char text[32];
    // to_chars writes no terminator, so one byte is held back for the zero that strtod needs.
    const auto end = std::to_chars(text, text + sizeof text - 1, value).ptr;
    *end = '\0';
    return std::strtod(text, nullptr);
}

// Expects next to have its calibration, camera count and settings already filled in, since they
// decide whether anything is kept. If the previous set lists cameras 0, 1 and 2, camera 1 was just
// written and the file of camera 2 has changed, only the entry of camera 0 is taken over.
void carry_over(lut_set_manifest& next, const lut_set_manifest& previous, const std::string& prefix,
                std::span<const unsigned> written)
{
    // The calibration is compared by content, so a renamed file still matches. The stitch distance
    // is compared exactly, which works because its decimal form reads back as the same float.
    const bool same_making = previous.kind == next.kind && previous.calibration_sha256 == next.calibration_sha256 &&
                             previous.cameras == next.cameras && previous.accuracy == next.accuracy &&
                             previous.stitch_distance == next.stitch_distance && previous.mask == next.mask;
    if (!same_making) {
        return;
    }
    for (const lut_set_entry& entry : previous.luts) {
        // A camera just written has a new LUT, so its old digest and tunes no longer apply.
        if (std::find(written.begin(), written.end(), entry.camera) != written.end()) {
            continue;
        }
        try {
            const std::vector<std::uint8_t> bytes =
                read_lut_bytes(lut_file_name(prefix, static_cast<int>(entry.camera)));
            // A file replaced since the previous manifest was written no longer has the recorded
            // making, even if its size is right.
            if (sha256_hex(bytes) != entry.sha256) {
                continue;
            }
        } catch (const input_error&) {
            continue; // gone or unusable: not part of the set any more
        }
        next.luts.push_back(entry);
        // Tunes go along only with the LUT they shaped; those of a dropped LUT are dropped too.
        for (const lut_set_tune& tune : previous.tunes) {
            if (tune.camera == entry.camera) {
                next.tunes.push_back(tune);
            }
        }
    }
    // Entries were appended after the ones next already had: a set holding camera 1 that takes
    // over 0 and 2 stands as 1, 0, 2 until sorted.
    std::sort(next.luts.begin(), next.luts.end(), [](const auto& a, const auto& b) { return a.camera < b.camera; });
    std::sort(next.tunes.begin(), next.tunes.end(), [](const auto& a, const auto& b) { return a.camera < b.camera; });
}

nlohmann::json manifest_json(const lut_set_manifest& manifest)
{
    nlohmann::json calibration = {{"kind", calibration_type_name(manifest.kind)},
                                  {"file", manifest.calibration_file},
                                  {"sha256", manifest.calibration_sha256},
                                  {"size", manifest.calibration_size},
                                  {"cameras", manifest.cameras},
                                  {"width", manifest.width},
                                  {"height", manifest.height}};
    // Left out altogether when nothing was trimmed, which read_calibration accepts.
    if (manifest.calibration_trim) {
        calibration["trimmed"] = trim_description(*manifest.calibration_trim);
    }
    // Made an array explicitly so that an empty set is written as [] and not null, which member
    // would refuse as a list.
    nlohmann::json luts = nlohmann::json::array();
    for (const lut_set_entry& lut : manifest.luts) {
        luts.push_back({{"camera", lut.camera}, {"file", lut.file}, {"sha256", lut.sha256}});
    }
    nlohmann::json tunes = nlohmann::json::array();
    for (const lut_set_tune& tune : manifest.tunes) {
        tunes.push_back(tune_json(tune));
    }
    return {{"format", format_name},
            {"format_version", format_version},
            {"program", manifest.program},
            {"program_version", manifest.program_version},
            {"calibration", calibration},
            {"frame", frame_name(manifest.kind)},
            {"accuracy", accuracy_name(manifest.accuracy)},
            {"stitch_distance", shortest_decimal(manifest.stitch_distance)},
            {"mask", manifest.mask},
            {"tunes", tunes},
            {"luts", luts}};
}

lut_set_manifest manifest_from_json(const nlohmann::json& document, const std::string& file)
{
    try {
        // Format and version are checked before anything else, so a foreign JSON file is reported
        // as such and not by the first member it lacks.
        if (member<std::string>(document, "format") != format_name ||
            member<int>(document, "format_version") != format_version) {
            throw std::invalid_argument("not an avs_lut_set of format version 1");
        }
        lut_set_manifest manifest;
        manifest.program = member<std::string>(document, "program");
        manifest.program_version = member<std::string>(document, "program_version");
        // The kind must be known for the frame check below, and the camera count for read_luts.
        read_calibration(member<nlohmann::json>(document, "calibration"), manifest);
        if (member<std::string>(document, "frame") != frame_name(manifest.kind)) {
            throw std::invalid_argument("frame does not belong to the calibration kind");
        }
        const auto accuracy = parse_accuracy(member<std::string>(document, "accuracy"));
        if (!accuracy) {
            throw std::invalid_argument("accuracy is not high or low");
        }
        manifest.accuracy = *accuracy;
        // The decimal becomes the same float again: 0.1 in the file gives 0.1f.
        manifest.stitch_distance = member<float>(document, "stitch_distance");
        manifest.mask = member<nlohmann::json>(document, "mask");
        read_tunes(document, manifest);
        read_luts(document, manifest);
        return manifest;
    } catch (const std::invalid_argument& why) {
        throw input_error("LUT set manifest " + file + " is not usable: " + why.what());
    }
}

// Only a manifest that does not exist gives nullopt. One that is there but cannot be used throws,
// so a caller cannot mistake a damaged record for a fresh start.
std::optional<lut_set_manifest> read_lut_set_manifest(const std::string& prefix)
{
    const std::string file = lut_set_manifest_file(prefix);
    std::string text;
    const read_outcome read = read_whole_file(file, max_manifest_bytes, text);
    switch (read.status) {
    case read_status::ok: break;
    case read_status::cannot_open:
        if (read.error == ENOENT) {
            return std::nullopt;
        }
        throw input_error("cannot read LUT set manifest " + file + ": " + std::strerror(read.error));
    case read_status::cannot_read:
        throw input_error("cannot read LUT set manifest " + file + ": " + std::strerror(read.error));
    case read_status::not_regular:
        throw input_error("LUT set manifest " + file + " is " + file_kind(read.type) + ", not a regular file");
    case read_status::too_large:
        throw input_error("LUT set manifest " + file + " is larger than " + std::to_string(max_manifest_bytes) +
                          " bytes");
    }
    // The false turns parser exceptions off; bad text then comes back as a discarded value, tested
    // next.
    const nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
    if (document.is_discarded()) {
        throw input_error("LUT set manifest " + file + " is not JSON");
    }
    return manifest_from_json(document, file);
}

} // namespace avs
