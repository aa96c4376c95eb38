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

int mmz_list(bool json)
{
    std::vector<avs_platform::mmz_buffer> buffers;
    std::string error;
    if (!avs_platform::mmz_list(buffers, error)) {
        return fail(error);
    }
    if (json) {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const auto& b : buffers) {
            list.push_back({{"name", b.name}, {"size", b.length}, {"phys_addr", b.phys_addr}});
        }
        std::cout << list.dump(2) << "\n";
        return kExitOk;
    }
    std::printf("%-18s %12s  %s\n", "phys_addr", "size", "name");
    for (const auto& b : buffers) {
        std::printf("%-18s %12u  %s\n", hex(b.phys_addr).c_str(), b.length, b.name.empty() ? "-" : b.name.c_str());
    }
    return kExitOk;
}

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
    CLI::App* list = avs::add_command(*mmz, "list", "every media memory buffer: name, size, physical address",
                                      {{"avs_platformctl mmz list [--json]"}, "", {}});
    auto json = std::make_shared<bool>(false);
    avs::add_switch(*list, "--json", "the same as a JSON array", *json);
    table.add(list, [json] { return mmz_list(*json); });

    CLI::App* free = avs::add_command(*mmz, "free", "release the buffer at PHYS unless a group reads from it",
                                      {{"avs_platformctl mmz free PHYS"}, "", {}});
    auto phys_addr = std::make_shared<uint64_t>(0);
    avs::add_word(*free, "PHYS", "the buffer's physical address, decimal or 0x hexadecimal",
                  reading([phys_addr](const std::string& v) { *phys_addr = parse_u64(v, "physical address"); }));
    table.add(free, [phys_addr] { return mmz_free(*phys_addr); });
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
