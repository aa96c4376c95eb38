// The fine-tuning record: a JSON document that keeps, per camera, the adjustment
// last applied to it, for the operator to read.
//
// The root object's member "FineTuning" holds one entry object per camera with
// the whole numbers "INDEX", "YAW", "PITCH", "ROLL" (degrees), "OFFSETX",
// "OFFSETY" (pixels) and "DISTANCE". Other members are kept as they are. The
// file is written with four spaces per level, members sorted by key, non-ASCII
// text verbatim and no end of line after the last brace.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

// Where the front end keeps the record, relative to the working directory.
inline constexpr const char* kFineTuningRecordPath = "./fineTuningRecord.json";

// The record cannot be read, is not JSON, does not have the record's shape, or is
// larger (1 MiB) or more deeply nested (16 levels of arrays and objects) than any record.
// The message names the file and, where there is one, carries the JSON reader's text.
class FineTuningRecordError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Parses the record at path into document and shows every entry on standard
// output. The whole document is checked before anything is shown; throws
// FineTuningRecordError when it is unusable.
void readJsonFineTuningRecord(const std::string& path, nlohmann::json& document);

// Reads the record at path again, sets the adjustment of the first entry whose
// "INDEX" equals index (no entry changes when none does) and writes the whole
// document back in the record's layout. Throws FineTuningRecordError when the
// record is unusable, and when the record laid out would be larger than the bound
// it is read within (nothing is written then). When the new record cannot be
// written, says so on standard error and returns with the old record intact.
void writeJsonFileToRecordFineTuning(int32_t index, int32_t yaw, int32_t pitch, int32_t roll, int32_t offset_x,
                                     int32_t offset_y, int32_t distance, const std::string& path);
