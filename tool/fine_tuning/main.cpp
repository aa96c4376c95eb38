// avs_fine_tuning: one fine-tuning step for one camera of the rig. The run reads
// the options, records the camera's new values and shows them.
#include "command_line.h"
#include "fine_tuning_record.h"

#include <iostream>
#include <nlohmann/json.hpp>

namespace {

// Exit status of a run whose fine-tuning record is missing or unusable.
constexpr int kStatusUnusableRecord = 2;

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

} // namespace

// The run, strictly in this order: usage, options, record, summary. Nothing is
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

    if (!recordFineTuning(options))
        return kStatusUnusableRecord;
    printSummary(options);
    return 0;
}
