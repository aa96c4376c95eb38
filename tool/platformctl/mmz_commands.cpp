// mmz list / free: the media memory zone as the tool and the stitching groups left it.
#include "commands.h"
#include "platform_dir.h"
#include "platform_state_view.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <iostream>

namespace platformctl {

namespace {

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
