// group create / show / destroy, lut dump and request dump: what the application on the device
// does to set a group up, and what an operator looks at afterwards.
#include "avsp_cfg.h"
#include "commands.h"
#include "platform_state_view.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>

namespace platformctl {

namespace {

using avs_platform::group_state;

// A record read back from the platform may hold a mode that group create would refuse, so the
// default branch gives a printable word rather than failing. The JSON output skips this function
// and gives the bare number.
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

// The group's state; nothing when it cannot be read, the reason already reported.
std::optional<group_state> read_group(int32_t grp)
{
    // fail has already printed and stored the message when this returns nothing, so a caller just
    // returns kExitFailed; calling fail again would print a second message and replace the first.
    // Every result other than ok is treated alike.
    group_state state;
    std::string error;
    if (avs_platform::group_read(grp, state, error) != avs_platform::group_read_result::ok) {
        fail(error);
        return std::nullopt;
    }
    return state;
}

// Bounds every loop and check that indexes lut_phys_addr. pipe_num comes from the stored record
// and may exceed the array: with 8 recorded this returns 6, since indexes 6 and 7 would take the
// bytes of the projection mode and centre for LUT addresses. With 4 recorded it returns 4.
uint32_t recorded_pipes(const ot_avs_grp_attr& attr)
{
    return std::min<uint32_t>(attr.pipe_num, OT_AVS_MAX_RECORD_PIPE_NUM);
}

// A pipe that stitches nothing: its camera is black in the panorama.
enum class pipe_emptiness { has_lut, no_address, all_zero };

// Decides whether a pipe can be shown to stitch nothing. The caller passes the result of mmz_find
// for the same address. has_lut is also the answer when the LUT cannot be examined, so it means
// "not shown to be empty" rather than "holds a usable LUT".
pipe_emptiness emptiness(uint64_t lut_phys_addr, const std::optional<avs_platform::mmz_location>& at)
{
    // The address is tested before the lookup result, so a pipe with address 0 is reported as
    // having no address whether or not a buffer was found for it.
    if (lut_phys_addr == 0) {
        return pipe_emptiness::no_address;
    }
    std::vector<uint8_t> lut;
    std::string error;
    // The test of at must come first, because the read dereferences it. A failed read ends here
    // too and its message is dropped, so one unreadable LUT does not stop the rest of the group
    // from being shown.
    if (!at || !avs_platform::mmz_read(at->buffer, at->offset, avs_platform::AVS_LUT_SIZE, lut, error)) {
        return pipe_emptiness::has_lut; // nothing to read here; "not in any buffer" says why
    }
    // The scan stops at the first byte that is not zero, so a LUT is gone through to its end only
    // when it is zero up to its last byte.
    return std::all_of(lut.begin(), lut.end(), [](uint8_t byte) { return byte == 0; }) ? pipe_emptiness::all_zero
                                                                                         : pipe_emptiness::has_lut;
}

// Each text starts with its own separator, so print_group can append it straight to the pipe's
// line; a pipe not shown to be empty adds nothing. The switch has no default, which lets a
// compiler warn when an enumerator is added but not handled.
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

// The matrix becomes one flat array of nine numbers in storage order, while print_group breaks the
// same nine into three rows. The ordered JSON type keeps the keys in the order they are assigned
// here.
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

// What the two outputs need to know about a stored request. record_matches compares its leading
// record with the group's present attributes; derived is true when any byte of the configuration
// after the record is nonzero.
struct request_view {
    bool record_matches = false;
    bool derived = false;
    avsp_cfg_block blocks[AVSP_CFG_BLOCK_NUM] = {};
};

// Splits the request into the attribute record, which takes the first OT_AVS_GRP_ATTR_SIZE bytes,
// and the projection configuration that follows it. Call it only when has_request is set, as both
// callers check; otherwise the result would describe no real request.
request_view decode_request(const group_state& state)
{
    request_view v;
    const uint8_t* config = state.request.data() + OT_AVS_GRP_ATTR_SIZE;
    // The comparison is of raw bytes, not of fields, so a single differing byte anywhere in the
    // record makes this false.
    v.record_matches = std::memcmp(state.request.data(), &state.attr, OT_AVS_GRP_ATTR_SIZE) == 0;
    for (std::size_t i = 0; i < AVSP_CFG_SIZE; ++i) {
        v.derived = v.derived || config[i] != 0;
    }
    for (unsigned k = 0; k < AVSP_CFG_BLOCK_NUM; ++k) {
        // Blocks lie back to back, so block 2 starts two block sizes into the configuration. All
        // of them are decoded even when the configuration is all zero; it is the text output that
        // leaves those out.
        v.blocks[k] = avsp_cfg_block_decode(config + k * AVSP_CFG_BLOCK_SIZE);
    }
    return v;
}

// Builds the whole JSON document for group show. What is absent appears as null instead of being
// left out, so a reader finds the same top-level keys for every group.
nlohmann::ordered_json group_json(int32_t grp, const group_state& s, const std::vector<avs_platform::mmz_buffer>& buffers)
{
    const ot_avs_grp_attr& a = s.attr;
    nlohmann::ordered_json j;
    j["group"] = grp;
    j["first_field"] = a.mode;
    // This is the count as recorded, while the pipes array below is bounded by recorded_pipes: a
    // recorded 8 appears here as 8 beside six entries.
    j["pipe_num"] = a.pipe_num;
    // The JSON library turns a braced list into an object when each element is a pair that starts
    // with a string, and into an array otherwise. So the outer list becomes an object, and the
    // three bare numbers of rot1 and rot2 become arrays in the order yaw, pitch, roll.
    j["projection"] = {{"mode", a.proj_mode},       {"center_x", a.center_x}, {"center_y", a.center_y},
                       {"fov_x", a.fov_x},           {"fov_y", a.fov_y},
                       {"rot1", {a.rot1_yaw, a.rot1_pitch, a.rot1_roll}},
                       {"rot2", {a.rot2_yaw, a.rot2_pitch, a.rot2_roll}}, {"cube_size", a.cube_size}};
    // Both branches are spelled out as the JSON type because the conditional operator needs a
    // common type. An unconfigured channel gives null, which cannot be confused with a channel of
    // size 0 x 0.
    j["channel"] = s.has_channel ? nlohmann::ordered_json{{"width", s.channel.width}, {"height", s.channel.height}}
                                 : nlohmann::ordered_json(nullptr);
    j["pipes"] = nlohmann::ordered_json::array();
    for (uint32_t pipe = 0; pipe < recorded_pipes(a); ++pipe) {
        // buffer starts as null and is replaced only when the address falls inside a listed
        // buffer. A nonzero address outside them all therefore shows a null buffer together with
        // empty set to false.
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

// The same facts as group_json, for a person to read. Unlike the JSON, it names the projection,
// says why a pipe is empty, and leaves out blocks that carry nothing.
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
    // With a configuration that is all zero, each block would only repeat that it is zero, so the
    // listing ends with the summary line.
    if (!v.derived) {
        return;
    }
    for (unsigned k = 0; k < AVSP_CFG_BLOCK_NUM; ++k) {
        const avsp_cfg_block& b = v.blocks[k];
        // The zero test uses the block's raw bytes rather than its decoded fields, so a block is
        // passed over exactly when each of its bytes is zero. The offset is the one decode_request
        // used for the same k.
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

// Collects the options while the command line is read. The has_ flags record that an option was
// given, which the value cannot tell: a centre of 0 is a legitimate request and must not be
// replaced by the default. Options that go straight into the record are stored in attr at once.
struct create_options {
    int32_t grp = 0;
    bool has_pipes = false, has_width = false, has_height = false;
    bool has_center_x = false, has_center_y = false, has_cube_size = false;
    uint32_t pipes = 0, width = 0, height = 0;
    bool no_channel = false;
    ot_avs_grp_attr attr{};
};

// The record of a new group from the options, once all are read.
void finish_create(create_options& o)
{
    // These checks wait until the whole line has been read, because options may come in any order
    // and one may depend on another. The usage_error thrown here passes through group_create to
    // main, so the exit status is that of a bad command line, not of a refusal by the platform.
    if (!o.has_pipes || !o.has_width || !o.has_height) {
        throw usage_error{"group create: needs --pipes, --width and --height", "group create"};
    }
    if (o.pipes == 0 || o.pipes > OT_AVS_MAX_RECORD_PIPE_NUM) {
        throw usage_error{"group create: --pipes must be from 1 to 6, not " + std::to_string(o.pipes) +
                              ": the record holds no LUT address for pipes 6 and 7, whose bytes are the "
                              "projection mode and centre",
                          "group create"};
    }
    // The flag is tested rather than the size, so what is required is that the option was given.
    // With the other modes a cube size is accepted and simply stored in the record.
    if (o.attr.proj_mode == 3 && !o.has_cube_size) {
        throw usage_error{"group create: --mode 3 (cube map) needs --cube-size", "group create"};
    }
    o.attr.pipe_num = o.pipes;
    // The default centre is the middle of the output, rounded down: a width of 3840 gives 1920 and
    // 1921 gives 960. Halving comes before the cast, so even the largest 32-bit width gives
    // 2147483647, which still fits the signed field.
    if (!o.has_center_x) {
        o.attr.center_x = static_cast<int32_t>(o.width / 2);
    }
    if (!o.has_center_y) {
        o.attr.center_y = static_cast<int32_t>(o.height / 2);
    }
}

// Completes the options, then hands the platform a new state. attr was value-initialised, so a
// field that no option or default sets, such as the LUT addresses, goes in as zero.
int group_create(create_options& o)
{
    finish_create(o);
    group_state state;
    state.attr = o.attr;
    // has_channel decides whether the channel counts; the size is filled in either way. That is
    // why --width and --height are required even with --no-channel: they also supply the default
    // centre.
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

// Options may be given again: the last value counts.
void add_create(CLI::App& group, command_table& table)
{
    CLI::App* create = avs::add_command(
        group, "create",
        "make stitching group GRP (0 to 31) with N pipes (1 to 6) and output channel 0 of W x H; its LUT "
        "addresses start at 0",
        {{"avs_platformctl group create GRP --pipes N --width W --height H [OPTIONS]"}, "", {}});
    // The readers and the run function outlive this call, so they share ownership of the options
    // through copies of this pointer. A local object captured by reference would be gone by the
    // time the words are read.
    auto o = std::make_shared<create_options>();
    // Set before any option is read, so a given --fov-x or --fov-y overwrites them. In hundredths
    // of a degree, 36000 is 360 degrees and 18000 is 180, the full sphere.
    o->attr.fov_x = 36000;
    o->attr.fov_y = 18000;
    avs::add_word(*create, "GRP", "the group, 0 to 31", reading([o](const std::string& v) { o->grp = parse_group(v); }));
    // Registers one unsigned option. The name is passed to the parser as well, so an error names
    // the option as the user typed it. name and set are captured by value because the reader runs
    // after this function has returned.
    const auto u32 = [create](const std::string& name, const std::string& value_name, const std::string& description,
                              std::function<void(uint32_t)> set) {
        avs::add_valued(*create, name, value_name, description,
                        reading([name, set](const std::string& v) { set(parse_u32(v, name)); }), avs::repeats::allowed);
    };
    // The signed counterpart, used for the centre, which may therefore be negative.
    const auto i32 = [create](const std::string& name, const std::string& value_name, const std::string& description,
                              std::function<void(int32_t)> set) {
        avs::add_valued(*create, name, value_name, description,
                        reading([name, set](const std::string& v) { set(parse_i32(v, name)); }), avs::repeats::allowed);
    };
    // The value and its flag are set together; setting only the value would make finish_create
    // report the option as missing.
    u32("--pipes", "N", "pipe count, 1 to 6", [o](auto v) {
            o->pipes = v;
            o->has_pipes = true;
        });
    u32("--width", "W", "output channel 0 width in pixels", [o](auto v) {
            o->width = v;
            o->has_width = true;
        });
    u32("--height", "H", "output channel 0 height in pixels", [o](auto v) {
            o->height = v;
            o->has_height = true;
        });
    // Registered without the i32 helper because the range has to be checked as well. finish_create
    // compares the mode with 3 and relies on this check having refused anything outside 0 to 3.
    avs::add_valued(*create, "--mode", "0|1|2|3",
                    "projection: 0 equirectangular (default), 1 rectilinear, 2 cylindrical, 3 cube map",
                    reading([o](const std::string& v) {
                        o->attr.proj_mode = parse_i32(v, "--mode");
                        if (o->attr.proj_mode < 0 || o->attr.proj_mode > 3) {
                            throw usage_error{"--mode must be 0, 1, 2 or 3, not " + std::to_string(o->attr.proj_mode)};
                        }
                    }), avs::repeats::allowed);
    u32("--fov-x", "HUNDREDTHS", "horizontal field of view (default 36000)", [o](auto v) { o->attr.fov_x = v; });
    u32("--fov-y", "HUNDREDTHS", "vertical field of view (default 18000)", [o](auto v) { o->attr.fov_y = v; });
    i32("--center-x", "X", "output centre x in pixels (default W/2)",
        [o](auto v) {
            o->attr.center_x = v;
            o->has_center_x = true;
        });
    i32("--center-y", "Y", "output centre y in pixels (default H/2)",
        [o](auto v) {
            o->attr.center_y = v;
            o->has_center_y = true;
        });
    // The three pointers aim into the shared attr and do not keep it alive themselves; the other
    // readers and the run function hold the shared pointer that does. Without one of those owners
    // they would dangle.
    const auto rotation = [create](const std::string& name, const std::string& description, int32_t* yaw,
                                   int32_t* pitch, int32_t* roll) {
        avs::add_valued(*create, name, "YAW,PITCH,ROLL", description, reading([name, yaw, pitch, roll](const std::string& v) {
                            int32_t r[3];
                            // Parsing goes into a local array first, so a word that cannot be
                            // converted leaves the record's angles as they were. For example,
                            // 9000,0,-4500 stores a yaw of 90 degrees, no pitch and a roll of -45
                            // degrees.
                            parse_rotation(v, name, r);
                            *yaw = r[0];
                            *pitch = r[1];
                            *roll = r[2];
                        }),
                        avs::repeats::allowed);
    };
    rotation("--rot1", "first rotation, hundredths of a degree (default 0,0,0)", &o->attr.rot1_yaw,
             &o->attr.rot1_pitch, &o->attr.rot1_roll);
    rotation("--rot2", "second rotation (default 0,0,0)", &o->attr.rot2_yaw, &o->attr.rot2_pitch,
             &o->attr.rot2_roll);
    u32("--cube-size", "S", "cube face size in pixels (needed with --mode 3)",
        [o](auto v) {
            o->attr.cube_size = v;
            o->has_cube_size = true;
        });
    u32("--first-field", "V",
        "first field of the record; 0 (default) derives the projection configuration when the attributes are "
        "written",
        [o](auto v) { o->attr.mode = v; });
    avs::add_switch(*create, "--no-channel", "leave output channel 0 unconfigured, so writing fails", o->no_channel);
    // The table calls this after the whole command line has been read, which is what allows
    // finish_create to judge missing options and fill in defaults.
    table.add(create, [o] { return group_create(*o); });
}

// Reads both the group and the buffer list before printing anything, so a failure in either leaves
// standard output empty and main can put its JSON error object there alone.
int group_show(int32_t grp, bool json)
{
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

int group_destroy(int32_t grp)
{
    std::string error;
    if (!avs_platform::group_destroy(grp, error)) {
        return fail(error);
    }
    std::cout << "group " << grp << " destroyed\n";
    return kExitOk;
}

// Follows the pipe's recorded address to its buffer and writes the bytes found there. Where group
// show carries on past a LUT it cannot read, this command fails, since it would have nothing to
// write.
int lut_dump(int32_t grp, uint32_t pipe, const std::string& file)
{
    const std::optional<group_state> state = read_group(grp);
    if (!state) {
        return kExitFailed;
    }
    // parse_pipe has only limited the number to what a record can hold; this compares it with the
    // pipes of this group. With 4 pipes, pipe 4 passes the parser and is refused here, before it
    // is used as an index.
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
    // The read starts at the offset within the buffer, so a LUT need not begin where its buffer
    // does. The length is always that of one whole LUT.
    if (!avs_platform::mmz_read(at->buffer, at->offset, avs_platform::AVS_LUT_SIZE, lut, error)) {
        return fail("pipe " + std::to_string(pipe) + " of group " + std::to_string(grp) + ": " + error);
    }
    return write_output(file, lut, "LUT");
}

// Writes the request exactly as stored, record first and configuration after it, without decoding.
// A group that has had no request is a failure, not an empty file.
int request_dump(int32_t grp, const std::string& file)
{
    const std::optional<group_state> state = read_group(grp);
    if (!state) {
        return kExitFailed;
    }
    if (!state->has_request) {
        return fail("group " + std::to_string(grp) + " has received no request since it was created");
    }
    return write_output(file, std::vector<uint8_t>(state->request.begin(), state->request.end()), "request");
}

// The words of one command: a group, a pipe, an output file.
struct target_words {
    // Each command makes its own instance and registers only the words it takes; the other fields
    // keep these defaults and are not used by it.
    int32_t grp = 0;
    uint32_t pipe = 0;
    std::string file;
    bool json = false;
};

// The reader captures a copy of the shared pointer, so the words live as long as the registered
// command, even though the parameter itself is a reference.
void add_group_word(CLI::App& command, const std::shared_ptr<target_words>& words)
{
    avs::add_word(command, "GRP", "the group, 0 to 31",
                  reading([words](const std::string& v) { words->grp = parse_group(v); }));
}

// The path is taken as typed; a path that cannot be written shows up later, in write_output.
void add_file_word(CLI::App& command, const std::shared_ptr<target_words>& words, const std::string& description)
{
    avs::add_word(command, "FILE", description, reading([words](const std::string& v) { words->file = v; }));
}

} // namespace

// Builds the command tree and enters a run function for each command that does something. The
// parents group, lut and request get no entry, so naming one of them alone makes main report a
// missing command.
void add_group_commands(CLI::App& program, command_table& table)
{
    CLI::App* group = avs::add_command(program, "group", "stitching groups: create, show, destroy, load",
                                       {{"avs_platformctl group create|show|destroy|load GRP ..."}, "", {}});
    add_create(*group, table);

    CLI::App* show = avs::add_command(
        *group, "show", "attributes, LUT addresses and their buffers (marking every pipe whose LUT address is 0 "
                        "or whose LUT is all zero as empty), channel size, the last request decoded block by block",
        {{"avs_platformctl group show GRP [--json]"}, "", {}});
    auto shown = std::make_shared<target_words>();
    add_group_word(*show, shown);
    avs::add_switch(*show, "--json", "the same as one JSON object", shown->json);
    table.add(show, [shown] { return group_show(shown->grp, shown->json); });

    CLI::App* destroy = avs::add_command(*group, "destroy", "remove the group",
                                         {{"avs_platformctl group destroy GRP"}, "", {}});
    auto destroyed = std::make_shared<target_words>();
    add_group_word(*destroy, destroyed);
    table.add(destroy, [destroyed] { return group_destroy(destroyed->grp); });

    add_load_command(*group, table);

    CLI::App* lut = avs::add_command(program, "lut", "the LUT a pipe reads",
                                     {{"avs_platformctl lut dump GRP PIPE FILE"}, "", {}});
    CLI::App* lut_dump_command = avs::add_command(*lut, "dump", "write the 4194304 bytes pipe PIPE reads now",
                                                  {{"avs_platformctl lut dump GRP PIPE FILE"}, "", {}});
    // The positional words are registered in the order the usage line shows: GRP, PIPE, FILE. Keep
    // the two in step when adding one.
    auto dumped = std::make_shared<target_words>();
    add_group_word(*lut_dump_command, dumped);
    avs::add_word(*lut_dump_command, "PIPE", "the pipe, 0 to 5",
                  reading([dumped](const std::string& v) { dumped->pipe = parse_pipe(v); }));
    add_file_word(*lut_dump_command, dumped, "the file to write");
    table.add(lut_dump_command, [dumped] { return lut_dump(dumped->grp, dumped->pipe, dumped->file); });

    CLI::App* request = avs::add_command(program, "request", "the last request a group's device received",
                                         {{"avs_platformctl request dump GRP FILE"}, "", {}});
    CLI::App* request_dump_command = avs::add_command(
        *request, "dump", "write the last 616-byte request the group's device received",
        {{"avs_platformctl request dump GRP FILE"}, "", {}});
    auto requested = std::make_shared<target_words>();
    add_group_word(*request_dump_command, requested);
    add_file_word(*request_dump_command, requested, "the file to write");
    table.add(request_dump_command, [requested] { return request_dump(requested->grp, requested->file); });
}

} // namespace platformctl
