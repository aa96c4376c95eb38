// A fine-tuning record file, shown and updated as one run of the front end does.
// An unusable record is refused with the record's own error and left as it was, as
// is one that would outgrow the size bound once laid out; a usable one is written
// back parseable, still usable, with nothing changed but the
// tuned camera's entry, and the same update written twice gives the same bytes.
#include "fine_tuning_record.h"
#include "fuzz_support.h"
#include "temporary_directory.h"

#include <fstream>
#include <iterator>
#include <string>

namespace {

constexpr int32_t kIndex = 1;
constexpr int32_t kValues[6] = {2, -1, 0, 7, -7, 3}; // yaw, pitch, roll, offset x, offset y, distance
const char* const kUpdated[6] = {"YAW", "PITCH", "ROLL", "OFFSETX", "OFFSETY", "DISTANCE"};

std::string record_path;

// Memory-backed where there is /dev/shm: the record is flushed to disk on every update.
// The directory goes with the process.
void make_work_directory()
{
    static const avs_test::temporary_directory work_directory(
        "avs_fuzz_record.", ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
    record_path = (work_directory.path() / "fineTuningRecord.json").string();
}

std::string file_bytes()
{
    std::ifstream in(record_path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void put_file(const uint8_t* data, std::size_t size)
{
    std::ofstream out(record_path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    AVS_FUZZ_REQUIRE(out.good());
}

void update()
{
    writeJsonFileToRecordFineTuning(kIndex, kValues[0], kValues[1], kValues[2], kValues[3], kValues[4], kValues[5],
                                    record_path);
}

// The updated entry is the first whose "INDEX" equals kIndex; it keeps its other members.
void require_only_tuned_entry_changed(const nlohmann::json& before, const nlohmann::json& after)
{
    AVS_FUZZ_REQUIRE(after.is_object() && after.size() == before.size());
    for (auto member = before.begin(); member != before.end(); ++member) {
        if (member.key() != "FineTuning")
            AVS_FUZZ_REQUIRE(after.contains(member.key()) && after.at(member.key()) == member.value());
    }
    const nlohmann::json& old_entries = before.at("FineTuning");
    const nlohmann::json& new_entries = after.at("FineTuning");
    if (!old_entries.is_array()) {
        AVS_FUZZ_REQUIRE(new_entries == old_entries);
        return;
    }
    AVS_FUZZ_REQUIRE(new_entries.is_array() && new_entries.size() == old_entries.size());
    bool updated = false;
    for (std::size_t i = 0; i < old_entries.size(); ++i) {
        nlohmann::json expected = old_entries[i];
        if (!updated && expected.at("INDEX") == kIndex) {
            updated = true;
            for (int k = 0; k < 6; ++k)
                expected[kUpdated[k]] = kValues[k];
        }
        AVS_FUZZ_REQUIRE(new_entries[i] == expected);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    avs_fuzz::silence_standard_output();
    make_work_directory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    put_file(data, size);
    nlohmann::json before;
    try {
        readJsonFineTuningRecord(record_path, before);
    } catch (const FineTuningRecordError&) {
        AVS_FUZZ_REQUIRE(file_bytes() == std::string(reinterpret_cast<const char*>(data), size));
        return 0;
    }
    try {
        update();
    } catch (const FineTuningRecordError& error) {
        // Laid out, the record would outgrow what the next run reads: it is kept.
        AVS_FUZZ_REQUIRE(std::string(error.what()).find("rewritten in the record's layout") != std::string::npos);
        AVS_FUZZ_REQUIRE(file_bytes() == std::string(reinterpret_cast<const char*>(data), size));
        return 0;
    }
    const std::string written = file_bytes();
    const nlohmann::json after = nlohmann::json::parse(written);
    require_only_tuned_entry_changed(before, after);

    nlohmann::json reread;
    readJsonFineTuningRecord(record_path, reread);
    update();
    AVS_FUZZ_REQUIRE(file_bytes() == written);
    return 0;
}
