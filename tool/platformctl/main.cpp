// avs_platformctl: sets up and inspects the emulated media platform, standing in for the
// application that runs the stitcher on the device.
#include "commands.h"
#include "platform_state_view.h"

#include <cstdio>
#include <iostream>

namespace {

void print_help()
{
    std::printf(
        "usage: avs_platformctl COMMAND ...\n"
        "\n"
        "  group create GRP --pipes N --width W --height H [options]\n"
        "      make stitching group GRP (0 to 31) with N pipes (1 to 6) and output channel 0 of W x H;\n"
        "      its LUT addresses start at 0\n"
        "      --mode 0|1|2|3            projection: 0 equirectangular (default), 1 rectilinear,\n"
        "                                2 cylindrical, 3 cube map\n"
        "      --fov-x HUNDREDTHS        horizontal field of view (default 36000)\n"
        "      --fov-y HUNDREDTHS        vertical field of view (default 18000)\n"
        "      --center-x X              output centre x in pixels (default W/2)\n"
        "      --center-y Y              output centre y in pixels (default H/2)\n"
        "      --rot1 YAW,PITCH,ROLL     first rotation, hundredths of a degree (default 0,0,0)\n"
        "      --rot2 YAW,PITCH,ROLL     second rotation (default 0,0,0)\n"
        "      --cube-size S             cube face size in pixels (needed with --mode 3)\n"
        "      --first-field V           first field of the record; 0 (default) derives the\n"
        "                                projection configuration when the attributes are written\n"
        "      --no-channel              leave output channel 0 unconfigured, so writing fails\n"
        "  group show GRP [--json]       attributes, LUT addresses and their buffers (marking every\n"
        "                                pipe whose LUT address is 0 or whose LUT is all zero as\n"
        "                                empty), channel size, the last request decoded block by block\n"
        "  group destroy GRP\n"
        "  group load GRP PREFIX [--wait SECONDS]\n"
        "      put the LUT files PREFIX + avsp_mesh_out_N.bin into service in group GRP, as the\n"
        "      device tool's group update does: the group held throughout (another holder is\n"
        "      waited for SECONDS, default 60), a pipe whose file is missing, unreadable or of\n"
        "      the wrong size keeps the LUT it serves\n"
        "  lut dump GRP PIPE FILE        write the 4194304 bytes pipe PIPE reads now\n"
        "  request dump GRP FILE         write the last 616-byte request the group's device received\n"
        "  mmz list [--json]             every media memory buffer: name, size, physical address,\n"
        "                                the process that took it and the groups that hold it;\n"
        "                                buffers of ended processes that no group holds are released\n"
        "  mmz free PHYS                 release the buffer at PHYS unless a group reads from it\n"
        "\n"
        "State lives in AVS_PLATFORM_DIR (now %s).\n"
        "Exit status: 0 done, 1 the platform refused or its state is unusable, 2 bad command line.\n",
        avs_platform::platform_dir_path().c_str());
}

int dispatch(platformctl::arg_list& args)
{
    std::string command = args.take("command (group, lut, request or mmz)");
    if (command == "--help" || command == "-h" || command == "help") {
        print_help();
        return platformctl::kExitOk;
    }
    if (command == "group") {
        return platformctl::run_group(args);
    }
    if (command == "lut") {
        return platformctl::run_lut(args);
    }
    if (command == "request") {
        return platformctl::run_request(args);
    }
    if (command == "mmz") {
        return platformctl::run_mmz(args);
    }
    throw platformctl::usage_error{"unknown command '" + command + "'"};
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> words(argv + 1, argv + argc);
    for (const std::string& word : words) {
        if (word == "--help" || word == "-h") {
            print_help();
            return platformctl::kExitOk;
        }
    }
    platformctl::arg_list args(words);
    try {
        return dispatch(args);
    } catch (const platformctl::usage_error& e) {
        std::cerr << "avs_platformctl: " << e.message << "\n"
                  << "try 'avs_platformctl --help'\n";
        return platformctl::kExitUsage;
    }
}
