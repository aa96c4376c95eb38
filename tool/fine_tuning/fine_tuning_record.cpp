#include "fine_tuning_record.h"

#include "durable_file/durable_file.h"

#include <cmath>
#include <cstring>
#include <iostream>
#include <optional>
#include <vector>

namespace {

constexpr const char* kCutOffLine = "*********************CUT OFF LINE*********************";
constexpr const char* kEntriesKey = "FineTuning";

// One entry as shown: every member truncated to a whole number.
struct RecordEntry {
    int32_t index;
    int32_t yaw;
    int32_t pitch;
    int32_t roll;
    int32_t offset_x;
    int32_t offset_y;
    int32_t distance;
};

// A record holds a few entries of a few numbers. These bounds keep a damaged or
// hostile file from exhausting memory while it is read, and the stack while it is
// written back (the writer descends one call per level; every level also indents
// each line written below it by four more spaces).
constexpr std::size_t kMaxRecordBytes = 1048576;
// Levels of arrays and objects; the record itself needs three (root, entries, entry).
constexpr int kMaxNesting = 16;

// Stops the JSON reader at the first array or object beyond kMaxNesting.
struct NestedTooDeeply {};

[[noreturn]] void refuse(const std::string& path, const std::string& reason)
{
    throw FineTuningRecordError("Unusable fine-tuning record " + path + ": " + reason);
}

// Why the record's bytes cannot be had, or nothing when they are in content.
std::optional<std::string> readRecordBytes(const std::string& path, std::string& content)
{
    using avs::read_status;
    const avs::read_outcome read = avs::read_whole_file(path, kMaxRecordBytes, content);
    switch (read.status) {
    case read_status::ok: return std::nullopt;
    case read_status::cannot_open: return "cannot open " + path + " for reading: " + std::strerror(read.error);
    case read_status::not_regular: return path + " is " + avs::file_kind(read.type) + ", not a regular file";
    case read_status::cannot_read: return "cannot read " + path + ": " + std::strerror(read.error);
    case read_status::too_large: return path + " is larger than " + std::to_string(kMaxRecordBytes) + " bytes";
    }
    return std::nullopt;
}

nlohmann::json parseRecord(const std::string& path)
{
    std::string content;
    if (const std::optional<std::string> failure = readRecordBytes(path, content))
        refuse(path, *failure);
    const auto limitNesting = [](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
        const bool opens = event == nlohmann::json::parse_event_t::object_start ||
                           event == nlohmann::json::parse_event_t::array_start;
        if (opens && depth >= kMaxNesting)
            throw NestedTooDeeply{};
        return true;
    };
    try {
        return nlohmann::json::parse(content, limitNesting);
    } catch (const nlohmann::json::exception& error) {
        refuse(path, error.what());
    } catch (const NestedTooDeeply&) {
        refuse(path, "arrays and objects are nested more than " + std::to_string(kMaxNesting) + " levels deep");
    }
}

// A member as a signed 32-bit integer, truncated toward zero; true and false
// count as 1 and 0. Numbers whose whole part does not fit are refused rather
// than wrapped.
int32_t wholeMember(const nlohmann::json& entry, const char* key)
{
    const nlohmann::json& value = entry.at(key);
    bool fits = true;
    if (value.is_number_unsigned())
        fits = value.get<uint64_t>() <= INT32_MAX;
    else if (value.is_number_integer())
        fits = value.get<int64_t>() >= INT32_MIN && value.get<int64_t>() <= INT32_MAX;
    else if (value.is_number_float()) {
        const double whole = std::trunc(value.get<double>());
        fits = whole >= INT32_MIN && whole <= INT32_MAX;
    }
    if (!fits)
        throw std::out_of_range(value.dump() + " does not fit a 32-bit integer");
    return value.get<int32_t>();
}

RecordEntry readEntry(const nlohmann::json& entry, const std::string& path, std::size_t position)
{
    const auto member = [&](const char* key) {
        try {
            return wholeMember(entry, key);
        } catch (const std::exception& error) {
            refuse(path, std::string(kEntriesKey) + "[" + std::to_string(position) + "]." + key + ": " + error.what());
        }
    };
    return {member("INDEX"), member("YAW"),     member("PITCH"),   member("ROLL"),
            member("OFFSETX"), member("OFFSETY"), member("DISTANCE")};
}

// Checks the whole document and reads every entry, in order. A root without
// entries gets "FineTuning" as null, which holds none.
std::vector<RecordEntry> readEntries(nlohmann::json& document, const std::string& path)
{
    if (!document.is_object() && !document.is_null())
        refuse(path, std::string("the top level is ") + document.type_name() + ", not an object");
    std::vector<RecordEntry> entries;
    for (const nlohmann::json& entry : document[kEntriesKey])
        entries.push_back(readEntry(entry, path, entries.size()));
    return entries;
}

void showEntry(const RecordEntry& entry)
{
    std::cout << kCutOffLine << '\n'
              << "INDEX: " << entry.index << '\n'
              << "YAW: " << entry.yaw << '\n'
              << "PITCH: " << entry.pitch << '\n'
              << "ROLL: " << entry.roll << '\n'
              << "OFFSETX: " << entry.offset_x << '\n'
              << "OFFSETY: " << entry.offset_y << '\n'
              << "DISTANCE: " << entry.distance << '\n';
}

// Updates the first entry whose "INDEX" equals the new entry's, compared as JSON
// values (2.0 equals 2, "2" does not).
void updateFirstMatch(nlohmann::json& entries, const RecordEntry& update)
{
    for (nlohmann::json& entry : entries) {
        if (entry.at("INDEX") != update.index)
            continue;
        entry["YAW"] = update.yaw;
        entry["PITCH"] = update.pitch;
        entry["ROLL"] = update.roll;
        entry["OFFSETX"] = update.offset_x;
        entry["OFFSETY"] = update.offset_y;
        entry["DISTANCE"] = update.distance;
        return;
    }
}

} // namespace

void readJsonFineTuningRecord(const std::string& path, nlohmann::json& document)
{
    document = parseRecord(path);
    const std::vector<RecordEntry> entries = readEntries(document, path);
    std::cout << "Before update Fine Show..." << '\n';
    for (const RecordEntry& entry : entries)
        showEntry(entry);
}

void writeJsonFileToRecordFineTuning(int32_t index, int32_t yaw, int32_t pitch, int32_t roll, int32_t offset_x,
                                     int32_t offset_y, int32_t distance, const std::string& path)
{
    nlohmann::json document = parseRecord(path);
    readEntries(document, path);
    updateFirstMatch(document[kEntriesKey], {index, yaw, pitch, roll, offset_x, offset_y, distance});
    const std::string serialised = document.dump(4, ' ', false);
    // Laid out, a record grows (9000 entries written in one line more than double):
    // one that the next run would refuse to read is not written at all.
    if (serialised.size() > kMaxRecordBytes)
        refuse(path, "rewritten in the record's layout it would hold " + std::to_string(serialised.size()) +
                         " bytes, more than the " + std::to_string(kMaxRecordBytes) + " a record is read within");
    std::string failure;
    if (!avs::replace_existing_file(path, serialised, failure))
        std::cerr << "Fine-tuning record " << path << " not updated, the previous record is kept: " << failure
                  << std::endl;
}
