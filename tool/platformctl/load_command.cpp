// group load: puts a LUT set into service on the road of the device tool's group
// update, so that an integrator can apply LUTs made on a workstation (tunings in
// hundredths, which the device tool's whole degrees cannot carry) with the same
// guarantees: the group held across the update, and a pipe whose file is not
// loaded keeping the LUT it serves.
#include "commands.h"

#include "group_update/avs_update_tuning.h"

#include <memory>
#include <stdexcept>

namespace platformctl {

namespace {

// The longest wait for a group held by another process, in seconds: a day.
constexpr uint32_t kLongestWait = 86400;
constexpr uint32_t kDefaultWait = 60;

struct load_words {
    int32_t grp = 0;
    std::string prefix;
    uint32_t wait_seconds = kDefaultWait;
};

int group_load(const load_words& words)
{
    const std::string group = "group " + std::to_string(words.grp);
    // Every pipe the record addresses has a LUT file of its own in the set.
    const AvsUpdateSettings settings{words.wait_seconds * 1000u, OT_AVS_MAX_RECORD_PIPE_NUM};
    try {
        AvsUpdateTuning update(words.grp, settings);
        update.setPath(words.prefix);
        if (update.updateGrpAttr() != 0) {
            return fail(group + " keeps its LUTs");
        }
    } catch (const std::runtime_error& error) {
        return fail(group + " not updated: " + error.what());
    }
    return kExitOk;
}

uint32_t parse_wait(const std::string& text)
{
    const uint32_t seconds = parse_u32(text, "--wait");
    if (seconds > kLongestWait) {
        throw usage_error{"--wait must be at most " + std::to_string(kLongestWait) + " seconds, not " + text};
    }
    return seconds;
}

} // namespace

void add_load_command(CLI::App& group, command_table& table)
{
    CLI::App* load = avs::add_command(
        group, "load",
        "put the LUT files PREFIX + avsp_mesh_out_N.bin into service in group GRP, as the device tool's group "
        "update does: the group held throughout, a pipe whose file is missing, unreadable or of the wrong size "
        "keeping the LUT it serves, the group keeping its LUTs when no file is found (status 1)",
        {{"avs_platformctl group load GRP PREFIX [--wait SECONDS]"}, "", {}});
    auto words = std::make_shared<load_words>();
    avs::add_word(*load, "GRP", "the group, 0 to 31",
                  reading([words](const std::string& v) { words->grp = parse_group(v); }));
    avs::add_word(*load, "PREFIX", "prefix of the LUT file names, a directory with its trailing /",
                  reading([words](const std::string& v) { words->prefix = v; }));
    avs::add_valued(*load, "--wait", "SECONDS",
                    "how long to wait for another process that holds the group (default 60, at most 86400)",
                    reading([words](const std::string& v) { words->wait_seconds = parse_wait(v); }));
    table.add(load, [words] { return group_load(*words); });
}

} // namespace platformctl
