// mmz list / free: the media memory zone as the tool and the stitching groups left it.
#include "commands.h"
#include "platform_dir.h"
#include "platform_state_view.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <iostream>
#include <memory>

namespace platformctl {

namespace {

// unknown leaves the switch and shares the final return, which also covers a value outside the
// enumeration.
const char* owner_text(avs_platform::mmz_owner_state owner)
{
    switch (owner) {
    case avs_platform::mmz_owner_state::running:
        return "running";
    case avs_platform::mmz_owner_state::ended:
        return "ended";
    case avs_platform::mmz_owner_state::unknown:
        break;
    }
    return "unknown";
}

// "group 0" for a group whose pipes read from the buffer now, "group 0 (previous)" for one
// that read from it until its last update; "-" for none.
std::string holds_text(const std::vector<avs_platform::mmz_hold>& holds)
{
    // The separator is added before each entry except the first. A current hold by group 0 and a
    // previous one by group 3 give "group 0, group 3 (previous)".
    std::string text;
    for (const avs_platform::mmz_hold& hold : holds) {
        text += (text.empty() ? "" : ", ") + std::string("group ") + std::to_string(hold.grp) +
                (hold.current ? "" : " (previous)");
    }
    return text.empty() ? "-" : text;
}

nlohmann::ordered_json buffer_json(const avs_platform::mmz_buffer& b)
{
    // Created as an array from the start, so a buffer that no group holds gives [] rather than
    // null; the text listing shows "-" for the same case.
    nlohmann::ordered_json held_by = nlohmann::ordered_json::array();
    for (const avs_platform::mmz_hold& hold : b.held_by) {
        held_by.push_back({{"group", hold.grp}, {"use", hold.current ? "current" : "previous"}});
    }
    return {{"name", b.name},
            {"size", b.length},
            {"phys_addr", b.phys_addr},
            {"pid", b.owner_pid},
            {"process", owner_text(b.owner)},
            {"held_by", held_by}};
}

// Shares its name with the platform's function, so the call below needs its namespace. The list is
// complete before any output, and a failure prints no partial table.
int mmz_list(bool json)
{
    std::vector<avs_platform::mmz_buffer> buffers;
    std::string error;
    if (!avs_platform::mmz_list(buffers, error)) {
        return fail(error);
    }
    if (json) {
        // Starting from an explicit array makes an empty zone print as [] instead of null.
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const auto& b : buffers) {
            list.push_back(buffer_json(b));
        }
        std::cout << list.dump(2) << "\n";
        return kExitOk;
    }
    // The column widths here must match those in the row format below, or the headings no longer
    // stand over their values.
    std::printf("%-18s %12s  %-18s %-24s %s\n", "phys_addr", "size", "process", "held by", "name");
    for (const auto& b : buffers) {
        // A process number is shown only when it is positive: 4242 with a running owner gives
        // "4242 running", while 0 gives the state alone. The JSON output gives the number as it
        // is.
        const std::string process = b.owner_pid > 0 ? std::to_string(b.owner_pid) + " " + owner_text(b.owner)
                                                    : std::string(owner_text(b.owner));
        std::printf("%-18s %12u  %-18s %-24s %s\n", hex(b.phys_addr).c_str(), b.length, process.c_str(),
                    holds_text(b.held_by).c_str(), b.name.empty() ? "-" : b.name.c_str());
    }
    return kExitOk;
}

// Whether a group still holds the buffer is left to the platform call; its refusal comes back as
// the error text and becomes a failed status.
int mmz_free(uint64_t phys_addr)
{
    std::string error;
    if (!avs_platform::mmz_free(phys_addr, error)) {
        return fail(error);
    }
    std::cout << "buffer " << hex(phys_addr) << " freed\n";
    return kExitOk;
}

} // namespace

void add_mmz_commands(CLI::App& program, command_table& table)
{
    CLI::App* mmz = avs::add_command(program, "mmz", "media memory buffers",
                                     {{"avs_platformctl mmz list|free ..."}, "", {}});
    CLI::App* list = avs::add_command(*mmz, "list", "every media memory buffer: name, size, physical address, the process that took it and "
                                      "the groups that hold it; buffers of ended processes that no group holds are released",
                                      {{"avs_platformctl mmz list [--json]"}, "", {}});
    // Shared with the run function because the switch is read only after this function has
    // returned. phys_addr below is shared for the same reason.
    auto json = std::make_shared<bool>(false);
    avs::add_switch(*list, "--json", "the same as a JSON array", *json);
    table.add(list, [json] { return mmz_list(*json); });

    CLI::App* free = avs::add_command(*mmz, "free", "release the buffer at PHYS unless a group holds it",
                                      {{"avs_platformctl mmz free PHYS"}, "", {}});
    auto phys_addr = std::make_shared<uint64_t>(0);
    avs::add_word(*free, "PHYS", "the buffer's physical address, decimal or 0x hexadecimal",
                  reading([phys_addr](const std::string& v) { *phys_addr = parse_u64(v, "physical address"); }));
    table.add(free, [phys_addr] { return mmz_free(*phys_addr); });
}

namespace {

// The one message that fail writes and last_failure reads. As a static inside a function it is
// constructed on first use, and before any failure it is empty.
std::string& failure_message()
{
    static std::string message;
    return message;
}

} // namespace

// Returns the failed status so that a command can report and leave in one statement, return
// fail(...). Each call replaces the stored message, so main's JSON error object carries the last
// one.
int fail(const std::string& message)
{
    std::cerr << "avs_platformctl: " << message << "\n";
    failure_message() = message;
    return kExitFailed;
}

const std::string& last_failure()
{
    return failure_message();
}

// The shared last step of the dump commands. what names the contents in both the success line and
// the error, and the returned status becomes the command's own, so a file that could not be
// written makes the command fail.
int write_output(const std::string& path, const std::vector<uint8_t>& bytes, const std::string& what)
{
    std::string error;
    if (!avs_platform::write_file_atomically(path, bytes.data(), bytes.size(), error)) {
        return fail("cannot write the " + what + " to " + path + ": " + error);
    }
    std::cout << "wrote " << bytes.size() << " bytes of " << what << " to " << path << "\n";
    return kExitOk;
}

} // namespace platformctl
