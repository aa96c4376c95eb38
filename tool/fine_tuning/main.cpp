// avs_fine_tuning: one fine-tuning step for one camera of the rig. The run reads
// the options, records the camera's new values, shows them, regenerates the
// camera's LUT file and puts the LUT files into service in stitching group 0.
#include "avs_fine_tuning_tool.h"
#include "command_line.h"
#include "fine_tuning_record.h"
#include "group_update/avs_update_tuning.h"
#include "run_lock.h"

#include <iostream>
#include <optional>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace {

// Exit status of a run whose fine-tuning record is missing or unusable.
constexpr int kStatusUnusableRecord = 2;
// Exit status of a run whose stitching group cannot be read or given a new
// LUT buffer; the record and the LUT file are written by then.
constexpr int kStatusGroupUpdateFailed = 3;
// Exit status of a run whose calibration file is there but is no regular file,
// which would hold the run for ever; nothing has been written.
constexpr int kStatusUnreadableCalibration = 5;
// Exit status of a run refused because another run holds its locks past the
// wait, or the locks cannot be had; nothing has been written.
constexpr int kStatusRunRefused = 4;
// The stitching group that serves the rig, and the LUT files of its cameras.
constexpr int kStitchingGroup = 0;
constexpr int kRigLutFiles = 4;

void printUsage(const char* program)
{
    std::cout << "Usage: " << program
              << " -INDEX <value> -YAW <value> -PITCH <value> -ROLL <value> -OFFSETX <value> -OFFSETY <value>"
                 " -DISTANCE <value> -PATH <value>"
              << std::endl;
}

std::vector<std::string> argumentsAfterProgram(int argc, char** argv)
{
    return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>{};
}

// Shows the record as it stands and stores the camera's values, truncated.
// False when the record is unusable; nothing has been written then.
bool recordFineTuning(const FineTuningOptions& options)
{
    try {
        nlohmann::json record;
        readJsonFineTuningRecord(kFineTuningRecordPath, record);
        writeJsonFileToRecordFineTuning(options.index, truncatedToWhole(options.yaw), truncatedToWhole(options.pitch),
                                        truncatedToWhole(options.roll), truncatedToWhole(options.offset_x),
                                        truncatedToWhole(options.offset_y), truncatedToWhole(options.distance),
                                        kFineTuningRecordPath);
    } catch (const FineTuningRecordError& error) {
        std::cerr << error.what() << std::endl;
        return false;
    }
    return true;
}

// The values as given on the command line, before truncation.
void printSummary(const FineTuningOptions& options)
{
    std::cout << "*********************CUT OFF LINE*********************" << '\n'
              << "Fine Tuning Record Updated..." << '\n'
              << "INDEX: " << options.index << '\n'
              << "YAW: " << options.yaw << '\n'
              << "PITCH: " << options.pitch << '\n'
              << "ROLL: " << options.roll << '\n'
              << "OFFSETX: " << options.offset_x << '\n'
              << "OFFSETY: " << options.offset_y << '\n'
              << "DISTANCE: " << options.distance << std::endl;
}

// Hands the camera's values to the tool, which regenerates its LUT file. A
// failure is reported by the tool's messages and does not stop the run.
void regenerateLutFile(const FineTuningOptions& options)
{
    AvsFineTuningTool& tool = AvsFineTuningTool::getInstance();
    const int32_t camera = options.index;
    tool.setStitchingDistance(static_cast<float>(options.distance));
    tool.SetYaw(camera, truncatedToWhole(options.yaw));
    tool.SetPitch(camera, truncatedToWhole(options.pitch));
    tool.SetRoll(camera, truncatedToWhole(options.roll));
    tool.SetOffsetX(camera, truncatedToWhole(options.offset_x));
    tool.SetOffsetY(camera, truncatedToWhole(options.offset_y));
    tool.setAVSPLUTSavePath(options.save_path);
    tool.GenerateLutFile(camera);
}

// Loads the LUT files on disk into the running group, waiting for it as long as
// for the run's locks. False when the group cannot be held or read or no buffer
// can be had; the reason is printed by then.
bool updateStitchingGroup(const std::string& save_path, const RunLock& lock)
{
    try {
        AvsUpdateTuning update(kStitchingGroup, {static_cast<uint32_t>(lock.wait().count()), kRigLutFiles});
        update.setPath(save_path);
        update.updateGrpAttr();
    } catch (const std::runtime_error&) {
        return false;
    }
    return true;
}

// The run's locks, or nothing when the run is refused; the reason is printed by then.
std::optional<RunLock> lockRun(const FineTuningOptions& options)
{
    std::variant<RunLock, std::string> lock = RunLock::take(options.save_path);
    if (const std::string* refusal = std::get_if<std::string>(&lock)) {
        std::cerr << "Fine-tuning run refused, nothing was changed: " << *refusal << std::endl;
        return std::nullopt;
    }
    return std::move(std::get<RunLock>(lock));
}

} // namespace

// The run, strictly in this order: usage, options, the run's locks, the
// calibration's kind, record, summary, LUT file, group update. Nothing is
// written before every option has been read.
int main(int argc, char** argv)
{
    printUsage(argc > 0 ? argv[0] : "");

    const CommandLineResult parsed = parseCommandLine(argumentsAfterProgram(argc, argv), std::cout);
    if (const CommandLineError* error = std::get_if<CommandLineError>(&parsed)) {
        std::cerr << error->message << std::endl;
        return error->status;
    }
    const FineTuningOptions& options = std::get<FineTuningOptions>(parsed);

    // Held from the record to the end of the group update.
    const std::optional<RunLock> lock = lockRun(options);
    if (!lock)
        return kStatusRunRefused;
    if (const std::optional<std::string> refusal = AvsFineTuningTool::calibrationRefusal()) {
        std::cerr << "Fine-tuning run refused, nothing was changed: " << *refusal << std::endl;
        return kStatusUnreadableCalibration;
    }
    if (!recordFineTuning(options))
        return kStatusUnusableRecord;
    printSummary(options);
    regenerateLutFile(options);
    if (!updateStitchingGroup(options.save_path, *lock))
        return kStatusGroupUpdateFailed;
    return 0;
}
