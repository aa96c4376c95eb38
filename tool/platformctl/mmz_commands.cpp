// mmz list / free: the media memory zone as the tool and the stitching groups left it.
#include "commands.h"
#include "platform_dir.h"
#include "platform_state_view.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <iostream>

namespace platformctl {

namespace {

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
    std::string text;
    for (const avs_platform::mmz_hold& hold : holds) {
        text += (text.empty() ? "" : ", ") + std::string("group ") + std::to_string(hold.grp) +
                (hold.current ? "" : " (previous)");
    }
    return text.empty() ? "-" : text;
}

nlohmann::ordered_json buffer_json(const avs_platform::mmz_buffer& b)
{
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

int mmz_list(arg_list& args)
{
    bool json = false;
    while (!args.empty()) {
        std::string option = args.take("option");
        if (option != "--json") {
            throw usage_error{"unknown option '" + option + "' for mmz list"};
        }
        json = true;
    }
    std::vector<avs_platform::mmz_buffer> buffers;
    std::string error;
    if (!avs_platform::mmz_list(buffers, error)) {
        return fail(error);
    }
    if (json) {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const auto& b : buffers) {
            list.push_back(buffer_json(b));
        }
        std::cout << list.dump(2) << "\n";
        return kExitOk;
    }
    std::printf("%-18s %12s  %-18s %-24s %s\n", "phys_addr", "size", "process", "held by", "name");
    for (const auto& b : buffers) {
        const std::string process = b.owner_pid > 0 ? std::to_string(b.owner_pid) + " " + owner_text(b.owner)
                                                    : std::string(owner_text(b.owner));
        std::printf("%-18s %12u  %-18s %-24s %s\n", hex(b.phys_addr).c_str(), b.length, process.c_str(),
                    holds_text(b.held_by).c_str(), b.name.empty() ? "-" : b.name.c_str());
    }
    return kExitOk;
}

int mmz_free(arg_list& args)
{
    uint64_t phys_addr = parse_u64(args.take("buffer physical address"), "physical address");
    args.expect_end();
    std::string error;
    if (!avs_platform::mmz_free(phys_addr, error)) {
        return fail(error);
    }
    std::cout << "buffer " << hex(phys_addr) << " freed\n";
    return kExitOk;
}

} // namespace

int run_mmz(arg_list& args)
{
    std::string action = args.take("mmz action (list or free)");
    if (action == "list") {
        return mmz_list(args);
    }
    if (action == "free") {
        return mmz_free(args);
    }
    throw usage_error{"unknown mmz action '" + action + "'"};
}

int fail(const std::string& message)
{
    std::cerr << "avs_platformctl: " << message << "\n";
    return kExitFailed;
}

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
