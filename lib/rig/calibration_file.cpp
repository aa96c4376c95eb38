/*
 * Turns a path into a calibration block, or throws an input_error that names the file. The text is
 * read whole, hashed, and identified by its content before its size is held against the block,
 * because only a project text may be cut down to fit. The size and digest in the result therefore
 * describe the file on disk, while the block may hold just a part of it. When that happens the
 * trim counts are set, and the notice is built from them alone.
 */
#include "rig/calibration_file.h"

#include "durable_file/durable_file.h"
#include "input_error/input_error.h"
#include "rig/calibration_kind.h"
#include "sha256/sha256.h"

#include <algorithm>
#include <cstring>

namespace avs {

namespace {

// The first words of the lines the project reader acts on; it skips all others.
bool read_by_project_reader(std::string_view line)
{
    // The whole word is compared, so a line starting with "image" does not pass for an "i" line,
    // while leading white space is allowed.
    const std::string_view word = first_word(line);
    return word == "p" || word == "o" || word == "i" || word == "#-dummyimage" || word == "#-viewpoint" ||
           word == "#-imgfile";
}

std::string named(const std::string& path)
{
    return "calibration file '" + path + "'";
}

std::string block_size_text()
{
    return std::to_string(CALIBRATION_BLOCK_SIZE) + "-byte calibration block";
}

std::string read_whole(const std::string& path, std::uint64_t& size)
{
    std::string text;
    const read_outcome read = read_whole_file(path, calibration_file_limit, text);
    // Set before the status is looked at, because the too_large message prints it; where the
    // reader gives no file size, the bytes actually read stand in.
    size = read.size.value_or(text.size());
    switch (read.status) {
    case read_status::ok: return text;
    case read_status::cannot_open:
    case read_status::cannot_read:
        throw input_error("cannot read " + named(path) + ": " + std::strerror(read.error));
    case read_status::not_regular:
        throw input_error(named(path) + " is " + file_kind(read.type) + ", not a regular file");
    case read_status::too_large:
        throw input_error(named(path) + " is " + std::to_string(size) + " bytes, more than the " +
                          std::to_string(calibration_file_limit) + " bytes a calibration is read to");
    }
    return text;
}

std::string article(ot_avs_type type)
{
    switch (type) {
    case AVS_TYPE_AVSP: return "an AVSP calibration";
    case AVS_TYPE_PTGUI: return "a PTGui project";
    case AVS_TYPE_HUGIN: return "a Hugin project";
    }
    return "an unknown source";
}

ot_avs_type resolved_type(const std::string& path, std::string_view text, std::optional<ot_avs_type> given,
                          std::string& looks_like)
{
    // The content is examined even when a type is given: the given type can only confirm the
    // finding, never replace it.
    const calibration_finding finding = detect_calibration(text);
    looks_like = finding.looks_like;
    if (!finding.type) {
        if (text.empty()) {
            throw input_error(named(path) + " is empty");
        }
        throw input_error(named(path) + " is none of an AVSP calibration, a PTGui project or a Hugin project: it "
                          "looks like " + finding.looks_like);
    }
    if (given && *given != *finding.type) {
        throw input_error(named(path) + " looks like " + finding.looks_like + ", not like " + article(*given) +
                          " (--type " + calibration_type_name(*given) + ")");
    }
    return *finding.type;
}

} // namespace

// Cuts the text line by line, each line taken with its line end. For "p a", "c x" and a last "o b"
// without a line end, it keeps 2 lines of 4 + 3 = 7 bytes and leaves out 1 line of 4 bytes. The
// kept and left-out bytes add up to the text's size.
std::string project_reader_lines(std::string_view text, project_trim& trim)
{
    trim = {};
    std::string kept;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::size_t length = end == std::string_view::npos ? text.size() : end + 1;
        const std::string_view line = text.substr(0, length);
        if (read_by_project_reader(line)) {
            kept.append(line);
            ++trim.kept_lines;
        } else {
            ++trim.left_out_lines;
            trim.left_out_bytes += line.size();
        }
        text.remove_prefix(length);
    }
    trim.kept_bytes = kept.size();
    return kept;
}

calibration_file read_calibration_file(const std::string& path, std::optional<ot_avs_type> type)
{
    calibration_file file;
    file.path = path;
    std::string text = read_whole(path, file.size);
    // Hashed before any trimming, so the digest can be compared with that of the file itself.
    file.sha256 = sha256_hex(text);
    file.type = resolved_type(path, text, type, file.looks_like);
    // A text of exactly the block's size still goes in untouched.
    if (text.size() > CALIBRATION_BLOCK_SIZE) {
        if (file.type == AVS_TYPE_AVSP) {
            throw input_error(named(path) + " is " + std::to_string(text.size()) + " bytes, more than the " +
                              block_size_text());
        }
        project_trim trim;
        text = project_reader_lines(text, trim);
        if (text.size() > CALIBRATION_BLOCK_SIZE) {
            throw input_error(named(path) + " is " + std::to_string(file.size) + " bytes, more than the " +
                              block_size_text() + ", and its " + std::to_string(trim.kept_lines) +
                              " lines that the camera model reads are still " + std::to_string(text.size()) +
                              " bytes");
        }
        // Set only on this path; an empty trim means that the block holds the whole file.
        file.trim = trim;
    }
    file.block = std::make_unique<calibration_block>();
    file.block->fill(0);
    // Cannot run past the block: a longer text has either been trimmed to fit or thrown by now.
    // What follows the text stays zero.
    std::copy(text.begin(), text.end(), file.block->begin());
    return file;
}

std::string trim_notice(const calibration_file& file)
{
    if (!file.trim) {
        return "";
    }
    const project_trim& trim = *file.trim;
    return named(file.path) + " is " + std::to_string(file.size) + " bytes, more than the " + block_size_text() +
           ": kept the " + std::to_string(trim.kept_lines) + " lines the camera model reads (" +
           std::to_string(trim.kept_bytes) + " bytes), left out " + std::to_string(trim.left_out_lines) +
           " other lines (" + std::to_string(trim.left_out_bytes) + " bytes)";
}

} // namespace avs
