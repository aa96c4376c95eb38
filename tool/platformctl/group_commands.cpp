// group create / show / destroy, lut dump and request dump: what the application on the device
// does to set a group up, and what an operator looks at afterwards.
#include "avsp_cfg.h"
#include "commands.h"
#include "platform_state_view.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>

namespace platformctl {

namespace {

using avs_platform::group_state;

const char* projection_name(int32_t mode)
{
    switch (mode) {
    case 0:
        return "equirectangular";
    case 1:
        return "rectilinear";
    case 2:
        return "cylindrical";
    case 3:
        return "cube map";
    default:
        return "unknown";
    }
}

struct create_options {
    int32_t grp = 0;
    bool has_pipes = false, has_width = false, has_height = false;
    bool has_center_x = false, has_center_y = false, has_cube_size = false;
    uint32_t pipes = 0, width = 0, height = 0;
    bool no_channel = false;
    ot_avs_grp_attr attr{};
};

create_options parse_create(arg_list& args)
{
    create_options o;
    o.grp = parse_group(args.take("group number"));
    o.attr.fov_x = 36000;
    o.attr.fov_y = 18000;
    while (!args.empty()) {
        std::string option = args.take("option");
        if (option == "--pipes") {
            o.pipes = parse_u32(args.take_value(option), option);
            o.has_pipes = true;
        } else if (option == "--width") {
            o.width = parse_u32(args.take_value(option), option);
            o.has_width = true;
        } else if (option == "--height") {
            o.height = parse_u32(args.take_value(option), option);
            o.has_height = true;
        } else if (option == "--mode") {
            o.attr.proj_mode = parse_i32(args.take_value(option), option);
            if (o.attr.proj_mode < 0 || o.attr.proj_mode > 3) {
                throw usage_error{"--mode must be 0, 1, 2 or 3, not " + std::to_string(o.attr.proj_mode)};
            }
        } else if (option == "--fov-x") {
            o.attr.fov_x = parse_u32(args.take_value(option), option);
        } else if (option == "--fov-y") {
            o.attr.fov_y = parse_u32(args.take_value(option), option);
        } else if (option == "--center-x") {
            o.attr.center_x = parse_i32(args.take_value(option), option);
            o.has_center_x = true;
        } else if (option == "--center-y") {
            o.attr.center_y = parse_i32(args.take_value(option), option);
            o.has_center_y = true;
        } else if (option == "--rot1" || option == "--rot2") {
            int32_t r[3];
            parse_rotation(args.take_value(option), option, r);
            if (option == "--rot1") {
                o.attr.rot1_yaw = r[0];
                o.attr.rot1_pitch = r[1];
                o.attr.rot1_roll = r[2];
            } else {
                o.attr.rot2_yaw = r[0];
                o.attr.rot2_pitch = r[1];
                o.attr.rot2_roll = r[2];
            }
        } else if (option == "--cube-size") {
            o.attr.cube_size = parse_u32(args.take_value(option), option);
            o.has_cube_size = true;
        } else if (option == "--first-field") {
            o.attr.mode = parse_u32(args.take_value(option), option);
        } else if (option == "--no-channel") {
            o.no_channel = true;
        } else {
            throw usage_error{"unknown option '" + option + "' for group create"};
        }
    }
    if (!o.has_pipes || !o.has_width || !o.has_height) {
        throw usage_error{"group create needs --pipes, --width and --height"};
    }
    if (o.pipes == 0 || o.pipes > OT_AVS_MAX_RECORD_PIPE_NUM) {
        throw usage_error{"--pipes must be from 1 to 6, not " + std::to_string(o.pipes) +
                          ": the record holds no LUT address for pipes 6 and 7, whose bytes are the "
                          "projection mode and centre"};
    }
    if (o.attr.proj_mode == 3 && !o.has_cube_size) {
        throw usage_error{"--mode 3 (cube map) needs --cube-size"};
    }
    o.attr.pipe_num = o.pipes;
    if (!o.has_center_x) {
        o.attr.center_x = static_cast<int32_t>(o.width / 2);
    }
    if (!o.has_center_y) {
        o.attr.center_y = static_cast<int32_t>(o.height / 2);
    }
    return o;
}

int group_create(arg_list& args)
{
    create_options o = parse_create(args);
    group_state state;
    state.attr = o.attr;
    state.has_channel = !o.no_channel;
    state.channel.width = o.width;
    state.channel.height = o.height;
    std::string error;
    if (!avs_platform::group_create(o.grp, state, error)) {
        return fail(error);
    }
    std::cout << "group " << o.grp << " created: " << o.pipes << " pipes, channel 0 "
              << (o.no_channel ? std::string("not configured") : std::to_string(o.width) + " x " + std::to_string(o.height))
              << "\n";
    return kExitOk;
}

// The group's state; nothing when it cannot be read, the reason already reported.
std::optional<group_state> read_group(int32_t grp)
{
    group_state state;
    std::string error;
    if (avs_platform::group_read(grp, state, error) != avs_platform::group_read_result::ok) {
        fail(error);
        return std::nullopt;
    }
    return state;
}

uint32_t recorded_pipes(const ot_avs_grp_attr& attr)
{
    return std::min<uint32_t>(attr.pipe_num, OT_AVS_MAX_RECORD_PIPE_NUM);
}

// A pipe that stitches nothing: its camera is black in the panorama.
enum class pipe_emptiness { has_lut, no_address, all_zero };

pipe_emptiness emptiness(uint64_t lut_phys_addr, const std::optional<avs_platform::mmz_location>& at)
{
    if (lut_phys_addr == 0) {
        return pipe_emptiness::no_address;
    }
    std::vector<uint8_t> lut;
    std::string error;
    if (!at || !avs_platform::mmz_read(at->buffer, at->offset, avs_platform::AVS_LUT_SIZE, lut, error)) {
        return pipe_emptiness::has_lut; // nothing to read here; "not in any buffer" says why
    }
    return std::all_of(lut.begin(), lut.end(), [](uint8_t byte) { return byte == 0; }) ? pipe_emptiness::all_zero
                                                                                         : pipe_emptiness::has_lut;
}

const char* emptiness_text(pipe_emptiness e)
{
    switch (e) {
    case pipe_emptiness::no_address:
        return " -- empty: its LUT address is 0";
    case pipe_emptiness::all_zero:
        return " -- empty: its LUT is all zero";
    case pipe_emptiness::has_lut:
        break;
    }
    return "";
}

nlohmann::ordered_json block_json(const avsp_cfg_block& b)
{
    nlohmann::ordered_json j;
    j["matrix"] = std::vector<int32_t>(b.matrix, b.matrix + 9);
    j["center_x"] = b.center_x;
    j["center_y"] = b.center_y;
    j["scale_x"] = b.scale_x;
    j["scale_y"] = b.scale_y;
    j["part_width"] = b.part_width;
    j["part_height"] = b.part_height;
    j["part_start"] = b.part_start;
    return j;
}

struct request_view {
    bool record_matches = false;
    bool derived = false;
    avsp_cfg_block blocks[AVSP_CFG_BLOCK_NUM] = {};
};

request_view decode_request(const group_state& state)
{
    request_view v;
    const uint8_t* config = state.request.data() + OT_AVS_GRP_ATTR_SIZE;
    v.record_matches = std::memcmp(state.request.data(), &state.attr, OT_AVS_GRP_ATTR_SIZE) == 0;
    for (std::size_t i = 0; i < AVSP_CFG_SIZE; ++i) {
        v.derived = v.derived || config[i] != 0;
    }
    for (unsigned k = 0; k < AVSP_CFG_BLOCK_NUM; ++k) {
        v.blocks[k] = avsp_cfg_block_decode(config + k * AVSP_CFG_BLOCK_SIZE);
    }
    return v;
}

nlohmann::ordered_json group_json(int32_t grp, const group_state& s, const std::vector<avs_platform::mmz_buffer>& buffers)
{
    const ot_avs_grp_attr& a = s.attr;
    nlohmann::ordered_json j;
    j["group"] = grp;
    j["first_field"] = a.mode;
    j["pipe_num"] = a.pipe_num;
    j["projection"] = {{"mode", a.proj_mode},       {"center_x", a.center_x}, {"center_y", a.center_y},
                       {"fov_x", a.fov_x},           {"fov_y", a.fov_y},
                       {"rot1", {a.rot1_yaw, a.rot1_pitch, a.rot1_roll}},
                       {"rot2", {a.rot2_yaw, a.rot2_pitch, a.rot2_roll}}, {"cube_size", a.cube_size}};
    j["channel"] = s.has_channel ? nlohmann::ordered_json{{"width", s.channel.width}, {"height", s.channel.height}}
                                 : nlohmann::ordered_json(nullptr);
    j["pipes"] = nlohmann::ordered_json::array();
    for (uint32_t pipe = 0; pipe < recorded_pipes(a); ++pipe) {
        nlohmann::ordered_json p{{"pipe", pipe}, {"lut_phys_addr", a.lut_phys_addr[pipe]}, {"buffer", nullptr}};
        const auto at = avs_platform::mmz_find(buffers, a.lut_phys_addr[pipe]);
        if (at) {
            p["buffer"] = {{"name", at->buffer.name}, {"phys_addr", at->buffer.phys_addr}, {"offset", at->offset}};
        }
        p["empty"] = emptiness(a.lut_phys_addr[pipe], at) != pipe_emptiness::has_lut;
        j["pipes"].push_back(p);
    }
    if (!s.has_request) {
        j["request"] = nullptr;
        return j;
    }
    request_view v = decode_request(s);
    j["request"] = {{"record_matches_attributes", v.record_matches}, {"configuration_derived", v.derived},
                    {"blocks", nlohmann::ordered_json::array()}};
    for (const avsp_cfg_block& b : v.blocks) {
        j["request"]["blocks"].push_back(block_json(b));
    }
    return j;
}

void print_group(int32_t grp, const group_state& s, const std::vector<avs_platform::mmz_buffer>& buffers)
{
    const ot_avs_grp_attr& a = s.attr;
    std::printf("group %d\n", grp);
    std::printf("  first field: %u%s\n", a.mode, a.mode == 0 ? " (projection configuration derived on writing)" : "");
    std::printf("  pipes: %u\n", a.pipe_num);
    std::printf("  projection: %d (%s), centre %d,%d, fov %u x %u, rot1 %d,%d,%d, rot2 %d,%d,%d, cube size %u\n",
                a.proj_mode, projection_name(a.proj_mode), a.center_x, a.center_y, a.fov_x, a.fov_y, a.rot1_yaw,
                a.rot1_pitch, a.rot1_roll, a.rot2_yaw, a.rot2_pitch, a.rot2_roll, a.cube_size);
    if (s.has_channel) {
        std::printf("  channel 0: %u x %u\n", s.channel.width, s.channel.height);
    } else {
        std::printf("  channel 0: not configured\n");
    }
    for (uint32_t pipe = 0; pipe < recorded_pipes(a); ++pipe) {
        uint64_t addr = a.lut_phys_addr[pipe];
        const auto at = avs_platform::mmz_find(buffers, addr);
        const char* empty = emptiness_text(emptiness(addr, at));
        if (at) {
            std::printf("  pipe %u: lut %s in \"%s\" (%s) at offset %llu%s\n", pipe, hex(addr).c_str(),
                        at->buffer.name.c_str(), hex(at->buffer.phys_addr).c_str(),
                        static_cast<unsigned long long>(at->offset), empty);
        } else {
            std::printf("  pipe %u: lut %s, not in any buffer%s\n", pipe, hex(addr).c_str(), empty);
        }
    }
    if (!s.has_request) {
        std::printf("  last request: none\n");
        return;
    }
    request_view v = decode_request(s);
    std::printf("  last request: record %s the attributes, configuration %s\n",
                v.record_matches ? "matches" : "differs from", v.derived ? "derived" : "all zero (not derived)");
    if (!v.derived) {
        return;
    }
    for (unsigned k = 0; k < AVSP_CFG_BLOCK_NUM; ++k) {
        const avsp_cfg_block& b = v.blocks[k];
        const uint8_t* bytes = s.request.data() + OT_AVS_GRP_ATTR_SIZE + k * AVSP_CFG_BLOCK_SIZE;
        if (std::all_of(bytes, bytes + AVSP_CFG_BLOCK_SIZE, [](uint8_t byte) { return byte == 0; })) {
            std::printf("  block %u: all zero\n", k);
            continue;
        }
        const int32_t* m = b.matrix;
        std::printf("  block %u: matrix [%d %d %d; %d %d %d; %d %d %d] centre %d,%d scale %u x %u part %u x %u at %u\n",
                    k, m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8], b.center_x, b.center_y, b.scale_x,
                    b.scale_y, b.part_width, b.part_height, b.part_start);
    }
}

int group_show(arg_list& args)
{
    int32_t grp = parse_group(args.take("group number"));
    bool json = false;
    while (!args.empty()) {
        std::string option = args.take("option");
        if (option != "--json") {
            throw usage_error{"unknown option '" + option + "' for group show"};
        }
        json = true;
    }
    const std::optional<group_state> state = read_group(grp);
    if (!state) {
        return kExitFailed;
    }
    std::vector<avs_platform::mmz_buffer> buffers;
    std::string error;
    if (!avs_platform::mmz_list(buffers, error)) {
        return fail(error);
    }
    if (json) {
        std::cout << group_json(grp, *state, buffers).dump(2) << "\n";
    } else {
        print_group(grp, *state, buffers);
    }
    return kExitOk;
}

int group_destroy(arg_list& args)
{
    int32_t grp = parse_group(args.take("group number"));
    args.expect_end();
    std::string error;
    if (!avs_platform::group_destroy(grp, error)) {
        return fail(error);
    }
    std::cout << "group " << grp << " destroyed\n";
    return kExitOk;
}

// lut and request have one action only, "dump".
void take_dump_action(arg_list& args, const std::string& command)
{
    const std::string action = args.take(command + " action (dump)");
    if (action != "dump") {
        throw usage_error{"unknown " + command + " action '" + action + "'"};
    }
}

// group load GRP PREFIX [--wait SECONDS]
int group_load_command(arg_list& args)
{
    const int32_t grp = parse_group(args.take("group number"));
    const std::string prefix = args.take("LUT file prefix");
    uint32_t wait_seconds = 60;
    while (!args.empty()) {
        const std::string option = args.take("option");
        if (option != "--wait") {
            throw usage_error{"unknown option '" + option + "' for group load"};
        }
        wait_seconds = parse_u32(args.take_value(option), option);
        if (wait_seconds > kLongestWait) {
            throw usage_error{"--wait must be at most " + std::to_string(kLongestWait) + " seconds, not " +
                              std::to_string(wait_seconds)};
        }
    }
    return group_load(grp, prefix, wait_seconds);
}

} // namespace

int run_group(arg_list& args)
{
    std::string action = args.take("group action (create, show, destroy or load)");
    if (action == "load") {
        return group_load_command(args);
    }
    if (action == "create") {
        return group_create(args);
    }
    if (action == "show") {
        return group_show(args);
    }
    if (action == "destroy") {
        return group_destroy(args);
    }
    throw usage_error{"unknown group action '" + action + "'"};
}

int run_lut(arg_list& args)
{
    take_dump_action(args, "lut");
    int32_t grp = parse_group(args.take("group number"));
    uint32_t pipe = parse_u32(args.take("pipe number"), "pipe");
    std::string file = args.take("output file");
    args.expect_end();

    const std::optional<group_state> state = read_group(grp);
    if (!state) {
        return kExitFailed;
    }
    if (pipe >= recorded_pipes(state->attr)) {
        return fail("group " + std::to_string(grp) + " has " + std::to_string(state->attr.pipe_num) +
                    " pipes, there is no pipe " + std::to_string(pipe));
    }
    uint64_t addr = state->attr.lut_phys_addr[pipe];
    std::vector<avs_platform::mmz_buffer> buffers;
    std::string error;
    if (!avs_platform::mmz_list(buffers, error)) {
        return fail(error);
    }
    auto at = avs_platform::mmz_find(buffers, addr);
    if (!at) {
        return fail("pipe " + std::to_string(pipe) + " of group " + std::to_string(grp) + " reads its LUT at " +
                    hex(addr) + ", which lies in no media memory buffer");
    }
    std::vector<uint8_t> lut;
    if (!avs_platform::mmz_read(at->buffer, at->offset, avs_platform::AVS_LUT_SIZE, lut, error)) {
        return fail("pipe " + std::to_string(pipe) + " of group " + std::to_string(grp) + ": " + error);
    }
    return write_output(file, lut, "LUT");
}

int run_request(arg_list& args)
{
    take_dump_action(args, "request");
    int32_t grp = parse_group(args.take("group number"));
    std::string file = args.take("output file");
    args.expect_end();

    const std::optional<group_state> state = read_group(grp);
    if (!state) {
        return kExitFailed;
    }
    if (!state->has_request) {
        return fail("group " + std::to_string(grp) + " has received no request since it was created");
    }
    return write_output(file, std::vector<uint8_t>(state->request.begin(), state->request.end()), "request");
}

} // namespace platformctl
