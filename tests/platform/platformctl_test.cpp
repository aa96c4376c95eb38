// The control program run as operators and the tool's tests run it: a real process on a
// temporary platform directory.
#include "mmz_table.h"
#include "platform_fixture.h"
#include "platform_state_view.h"
#include "program_launch.h"

#include <nlohmann/json.hpp>

#include <cstring>
#include <iterator>
#include <sstream>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Starts the platform control program as a separate process for each command and checks its exit
// status, output and error text against what the test process sets up and reads through the
// platform calls. The two sides meet in the directory that AVS_PLATFORM_DIR names, which the
// fixture sets before a test body starts and the child process inherits. A typical test creates a
// group with the program, allocates LUT memory and points the group at it from the test process,
// then inspects the outcome through the program again. A parameterized suite covers command lines
// that must be refused.
struct ctl_result {
    // Stays -1 for a child that did not exit by itself, so it can't be mistaken for an exit
    // status, which is 0 to 255.
    int status = -1;
    std::string out;
    std::string err;
};

// Its helpers use EXPECT rather than ASSERT because they return values, and ASSERT's bare return
// compiles only in void functions.
class platformctl : public platform_dir_test {
protected:
    // Forks, sends the child's standard output and error to two files, replaces the child with the
    // program and waits for it. Files rather than pipes mean that a long output can't block the
    // child while the parent waits. They lie in root_, beside the platform directory and not in
    // it, so capturing leaves the state under test alone.
    ctl_result run(const std::vector<std::string>& args)
    {
        std::filesystem::path out = root_ / "ctl.out";
        std::filesystem::path err = root_ / "ctl.err";
        pid_t child = ::fork();
        if (child == 0) {
            // The same two files serve each run, so O_TRUNC is what keeps an earlier command's
            // output out of this result.
            int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(o, 1);
            ::dup2(e, 2);
            // argv holds pointers into these strings, so words must stay alive and unchanged until
            // execv has taken them.
            std::vector<std::string> words = avs_test::program_argv(AVS_PLATFORMCTL_PATH, args);
            std::vector<char*> argv;
            for (std::string& w : words) {
                argv.push_back(w.data());
            }
            // execv finds the end of the arguments by this null pointer.
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ctl_result r;
        // The wait comes before the files are read; otherwise the output could still be
        // incomplete. A status of 127 can mean that execv itself failed, since the child then
        // leaves through _exit(127).
        int status = 0;
        ::waitpid(child, &status, 0);
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        // A file that can't be opened reads as an empty string here, not as an error.
        auto text = [](const std::filesystem::path& p) {
            std::vector<uint8_t> b = read_file(p);
            return std::string(b.begin(), b.end());
        };
        r.out = text(out);
        r.err = text(err);
        return r;
    }

    // A failed command is recorded but doesn't stop the helper: parse then throws on output that
    // is not JSON, which ends the test.
    nlohmann::json show_json(int grp)
    {
        ctl_result r = run({"group", "show", std::to_string(grp), "--json"});
        EXPECT_EQ(r.status, 0) << r.err;
        return nlohmann::json::parse(r.out);
    }

    // What the tool's group update does: a new "avs_lut" buffer, one LUT per pipe, new addresses.
    uint64_t reload_luts(int grp)
    {
        ot_avs_grp_attr attr{};
        EXPECT_EQ(hi_mpi_avs_get_grp_attr(grp, &attr), 0);
        uint64_t phys = 0;
        void* virt = nullptr;
        // One buffer serves all pipes: with 4 pipes it is 4 * 4194304 = 16777216 bytes, the size
        // the mmz list tests expect.
        EXPECT_EQ(hi_mpi_sys_mmz_alloc(&phys, &virt, "avs_lut", nullptr, attr.pipe_num * 4194304u), 0);
        for (uint32_t i = 0; i < attr.pipe_num; ++i) {
            uint8_t* lut = static_cast<uint8_t*>(virt) + i * 4194304ull;
            for (uint32_t k = 0; k < 4194304; ++k) {
                // The byte depends on both offset and pipe: offset 1 holds 7 in pipe 0's LUT and 9
                // in pipe 2's. A dump taken from the wrong pipe or shifted by one byte therefore
                // doesn't match.
                lut[k] = static_cast<uint8_t>(k * 7 + i);
            }
            attr.lut_phys_addr[i] = phys + i * 4194304ull;
        }
        // The group gets the new addresses only after the LUTs are filled, so it never points at a
        // half-written one.
        EXPECT_EQ(hi_mpi_avs_set_grp_attr(grp, &attr), 0);
        return phys;
    }
};

TEST_F(platformctl, NewGroupHasItsSettingsAndNoLutAddresses)
{
    ctl_result r = run({"group", "create", "0", "--pipes", "4", "--width", "3840", "--height", "1920", "--mode", "1",
                        "--fov-x", "9000", "--rot1", "100,-200,300", "--first-field", "0"});
    ASSERT_EQ(r.status, 0) << r.err;
    nlohmann::json j = show_json(0);
    EXPECT_EQ(j["pipe_num"], 4);
    EXPECT_EQ(j["first_field"], 0);
    EXPECT_EQ(j["projection"]["mode"], 1);
    EXPECT_EQ(j["projection"]["fov_x"], 9000);
    // The command line gives no --fov-y, so this value is the program's default, as are the
    // centres below: half the output size, 3840 / 2 = 1920 and 1920 / 2 = 960.
    EXPECT_EQ(j["projection"]["fov_y"], 18000);
    EXPECT_EQ(j["projection"]["center_x"], 1920);
    EXPECT_EQ(j["projection"]["center_y"], 960);
    EXPECT_EQ(j["projection"]["rot1"], nlohmann::json({100, -200, 300}));
    EXPECT_EQ(j["channel"]["width"], 3840);
    EXPECT_EQ(j["channel"]["height"], 1920);
    ASSERT_EQ(j["pipes"].size(), 4u);
    for (const auto& pipe : j["pipes"]) {
        EXPECT_EQ(pipe["lut_phys_addr"], 0);
        EXPECT_TRUE(pipe["buffer"].is_null());
    }
    // Creating a group leaves no request; one appears once the attributes have been set, as the
    // next test shows.
    EXPECT_TRUE(j["request"].is_null());

    ctl_result text = run({"group", "show", "0"});
    EXPECT_EQ(text.status, 0);
    EXPECT_NE(text.out.find("last request: none"), std::string::npos) << text.out;
}

TEST_F(platformctl, ShowsDumpsAndDestroysWhatTheGroupUpdateLeft)
{
    ASSERT_EQ(run({"group", "create", "0", "--pipes", "4", "--width", "3840", "--height", "1920"}).status, 0);
    uint64_t phys = reload_luts(0);

    nlohmann::json j = show_json(0);
    for (int i = 0; i < 4; ++i) {
        const auto& pipe = j["pipes"][i];
        // Pipe i's LUT starts i whole LUTs into the shared buffer, so pipe 2 is expected at phys +
        // 8388608, while the buffer's own address stays phys for all four.
        EXPECT_EQ(pipe["lut_phys_addr"], phys + i * 4194304ull);
        EXPECT_EQ(pipe["buffer"]["name"], "avs_lut");
        EXPECT_EQ(pipe["buffer"]["phys_addr"], phys);
        EXPECT_EQ(pipe["buffer"]["offset"], i * 4194304ull);
    }
    ASSERT_FALSE(j["request"].is_null());
    EXPECT_EQ(j["request"]["record_matches_attributes"], true);
    EXPECT_EQ(j["request"]["configuration_derived"], true);
    EXPECT_EQ(j["request"]["blocks"][0]["scale_x"], 1920);
    EXPECT_EQ(j["request"]["blocks"][0]["scale_y"], 960);
    EXPECT_EQ(j["request"]["blocks"][0]["center_x"], 251592704);

    std::filesystem::path lut = root_ / "pipe2.bin";
    ctl_result r = run({"lut", "dump", "0", "2", lut.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<uint8_t> bytes = read_file(lut);
    ASSERT_EQ(bytes.size(), 4194304u);
    // Samples 1024 bytes rather than comparing 4 MiB. The step of 4099 moves the expected value by
    // 21 modulo 256 each time, so neighbouring samples differ and a constant fill would fail.
    for (uint32_t k = 0; k < 4194304; k += 4099) {
        ASSERT_EQ(bytes[k], static_cast<uint8_t>(k * 7 + 2)) << k;
    }

    std::filesystem::path request = root_ / "request.bin";
    ASSERT_EQ(run({"request", "dump", "0", request.string()}).status, 0);
    avs_platform::group_state s;
    std::string error;
    // Reads the stored group in the test process, so the dumped file is compared with the state
    // itself and not with other output of the program.
    ASSERT_EQ(avs_platform::group_read(0, s, error), avs_platform::group_read_result::ok);
    EXPECT_EQ(read_file(request), std::vector<uint8_t>(s.request.begin(), s.request.end()));

    ctl_result list = run({"mmz", "list", "--json"});
    ASSERT_EQ(list.status, 0);
    nlohmann::json buffers = nlohmann::json::parse(list.out);
    ASSERT_EQ(buffers.size(), 1u);
    EXPECT_EQ(buffers[0]["name"], "avs_lut");
    EXPECT_EQ(buffers[0]["size"], 16777216);
    EXPECT_EQ(buffers[0]["phys_addr"], phys);

    ASSERT_EQ(run({"group", "destroy", "0"}).status, 0);
    ctl_result gone = run({"group", "show", "0"});
    EXPECT_EQ(gone.status, 1);
    EXPECT_NE(gone.err.find("avs grp 0 does not exist"), std::string::npos) << gone.err;
}

TEST_F(platformctl, LutDumpRefusesAddressesOutsideAWholeLut)
{
    ASSERT_EQ(run({"group", "create", "1", "--pipes", "2", "--width", "1920", "--height", "1080"}).status, 0);
    uint64_t phys = 0;
    void* virt = nullptr;
    // The buffer is 100 bytes longer than one LUT. A LUT starting at offset 200 would end at
    // 4194504, 100 bytes past the buffer's 4194404, although its first byte lies inside.
    ASSERT_EQ(hi_mpi_sys_mmz_alloc(&phys, &virt, "short", nullptr, 4194304u + 100), 0);
    ot_avs_grp_attr attr{};
    ASSERT_EQ(hi_mpi_avs_get_grp_attr(1, &attr), 0);
    attr.lut_phys_addr[0] = phys + 200;       // the LUT would run past the buffer's end
    attr.lut_phys_addr[1] = 0x7000000000ull;  // in no buffer
    ASSERT_EQ(hi_mpi_avs_set_grp_attr(1, &attr), 0);

    std::filesystem::path out = root_ / "lut.bin";
    ctl_result past_end = run({"lut", "dump", "1", "0", out.string()});
    EXPECT_EQ(past_end.status, 1);
    EXPECT_NE(past_end.err.find("do not lie within"), std::string::npos) << past_end.err;
    ctl_result nowhere = run({"lut", "dump", "1", "1", out.string()});
    EXPECT_EQ(nowhere.status, 1);
    EXPECT_NE(nowhere.err.find("lies in no media memory buffer"), std::string::npos) << nowhere.err;
    // Both refused dumps name this path, so one check at the end shows that neither left a file
    // behind.
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(platformctl, GroupShowMarksEveryPipeThatStitchesNothing)
{
    ASSERT_EQ(run({"group", "create", "0", "--pipes", "4", "--width", "3840", "--height", "1920"}).status, 0);
    uint64_t phys = 0;
    void* virt = nullptr;
    ASSERT_EQ(hi_mpi_sys_mmz_alloc(&phys, &virt, "avs_lut", nullptr, 2 * 4194304u), 0);
    // This is the last byte of the second LUT, at buffer offset 8388607. A check for emptiness
    // that stopped early would wrongly call pipe 2 empty.
    static_cast<uint8_t*>(virt)[4194304 + 4194303] = 1; // only the second LUT holds a word
    ot_avs_grp_attr attr{};
    ASSERT_EQ(hi_mpi_avs_get_grp_attr(0, &attr), 0);
    attr.lut_phys_addr[0] = 0;                // no LUT at all
    attr.lut_phys_addr[1] = phys;             // a LUT of zeros
    attr.lut_phys_addr[2] = phys + 4194304;   // a LUT
    attr.lut_phys_addr[3] = 0x7000000000ull;  // in no buffer: nothing to tell
    ASSERT_EQ(hi_mpi_avs_set_grp_attr(0, &attr), 0);

    nlohmann::json j = show_json(0);
    ASSERT_EQ(j["pipes"].size(), 4u);
    EXPECT_EQ(j["pipes"][0]["empty"], true);
    EXPECT_EQ(j["pipes"][1]["empty"], true);
    EXPECT_EQ(j["pipes"][2]["empty"], false);
    // An address in no buffer can't be read, so the pipe is not reported as empty; only address 0
    // or a LUT of zeros counts.
    EXPECT_EQ(j["pipes"][3]["empty"], false);

    ctl_result text = run({"group", "show", "0"});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("pipe 0: lut 0x0, not in any buffer -- empty: its LUT address is 0\n"), std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("at offset 0 -- empty: its LUT is all zero\n"), std::string::npos) << text.out;
    // The newline in the searched text matters: it proves that no "-- empty" remark follows on the
    // line. The same holds for pipe 3 below.
    EXPECT_NE(text.out.find("at offset 4194304\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("pipe 3: lut 0x7000000000, not in any buffer\n"), std::string::npos) << text.out;
}

TEST_F(platformctl, MmzListShowsEachBuffersProcessAndTheGroupsThatHoldIt)
{
    ASSERT_EQ(run({"group", "create", "0", "--pipes", "4", "--width", "3840", "--height", "1920"}).status, 0);
    // No group is ever pointed at this buffer, which makes it the case without a holder.
    uint64_t unheld = 0;
    void* virt = nullptr;
    ASSERT_EQ(hi_mpi_sys_mmz_alloc(&unheld, &virt, "mine", nullptr, 4096), 0);
    // Two updates in a row are needed: the second makes the first one's buffer the group's
    // previous one, so both uses show up in the list.
    const uint64_t before = reload_luts(0);
    const uint64_t now = reload_luts(0);

    ctl_result listed = run({"mmz", "list", "--json"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    const nlohmann::json buffers = nlohmann::json::parse(listed.out);
    ASSERT_EQ(buffers.size(), 3u);
    const std::string pid = std::to_string(::getpid());
    for (const auto& b : buffers) {
        // The test process made all three allocations itself and is still alive, hence its own pid
        // and "running".
        EXPECT_EQ(b["pid"], ::getpid());
        EXPECT_EQ(b["process"], "running");
    }
    EXPECT_EQ(buffers[0]["phys_addr"], unheld);
    EXPECT_EQ(buffers[0]["held_by"], nlohmann::json::array());
    EXPECT_EQ(buffers[1]["phys_addr"], before);
    EXPECT_EQ(buffers[1]["held_by"], nlohmann::json::parse(R"([{"group": 0, "use": "previous"}])"));
    EXPECT_EQ(buffers[2]["phys_addr"], now);
    EXPECT_EQ(buffers[2]["held_by"], nlohmann::json::parse(R"([{"group": 0, "use": "current"}])"));

    ctl_result text = run({"mmz", "list"});
    ASSERT_EQ(text.status, 0) << text.err;
    // One line per buffer: address, size, process, the groups that hold it, name.
    const auto words_of = [&](uint64_t phys) {
        std::istringstream lines(text.out);
        for (std::string line; std::getline(lines, line);) {
            std::istringstream words(line);
            // The empty braces build a default istream_iterator, which marks the end of the
            // stream, so the vector gets each word of the line split at white space.
            std::vector<std::string> all{std::istream_iterator<std::string>(words), {}};
            if (!all.empty() && all[0] == avs_platform::hex(phys)) {
                return all;
            }
        }
        // Without a matching row the comparison fails against an empty list, and the message
        // prints the whole output.
        return std::vector<std::string>{};
    };
    // A buffer without a holder shows "-" in the holder column, so its name is still the sixth
    // word. A holder takes several words: "group 0 (previous)" is three.
    EXPECT_EQ(words_of(unheld), (std::vector<std::string>{avs_platform::hex(unheld), "4096", pid, "running", "-", "mine"}))
        << text.out;
    EXPECT_EQ(words_of(before), (std::vector<std::string>{avs_platform::hex(before), "16777216", pid, "running", "group",
                                                          "0", "(previous)", "avs_lut"}))
        << text.out;
    EXPECT_EQ(words_of(now), (std::vector<std::string>{avs_platform::hex(now), "16777216", pid, "running", "group", "0",
                                                       "avs_lut"}))
        << text.out;
}

struct bad_command_case {
    // Also becomes part of the test's name, so it must be unique and use only letters, digits and
    // underscores.
    const char* name;
    std::vector<std::string> args;
    // 2 for a command line that is itself wrong, 1 for a well-formed command that the platform's
    // state rules out.
    int status;
    const char* message;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
// struct's raw bytes.
void PrintTo(const bad_command_case& c, std::ostream* os) { *os << c.name; }

class bad_command : public platformctl, public ::testing::WithParamInterface<bad_command_case> {};

TEST_P(bad_command, IsRefusedWithAMessage)
{
    // Group 0 exists, with no request yet; group 5 does not.
    ASSERT_EQ(run({"group", "create", "0", "--pipes", "4", "--width", "64", "--height", "32"}).status, 0);
    ctl_result r = run(GetParam().args);
    EXPECT_EQ(r.status, GetParam().status);
    EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
    // rfind with position 0 can match only at the very start, so this checks the prefix without
    // searching the rest.
    EXPECT_EQ(r.err.rfind("avs_platformctl: ", 0), 0u) << r.err;
    // A bad command line points at the help; a refusal does not.
    EXPECT_EQ(r.err.find("for more information") != std::string::npos, GetParam().status == 2) << r.err;
    EXPECT_EQ(r.out, "");
}

// Lacks --pipes on purpose: used as it stands, it is the missing_pipes case.
const std::vector<std::string> kCreate5 = {"group", "create", "5", "--width", "64", "--height", "32"};

// Appends after the valid options, so a case may repeat one: a second --width of "wide" follows
// the good 64 and must still be refused. Group 5 doesn't exist, so an "already exists" refusal
// can't hide the option's error.
std::vector<std::string> create5(std::vector<std::string> more)
{
    std::vector<std::string> args = kCreate5;
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// Cases near a limit show which check answers. Pipe 4 is a valid number but absent from the
// four-pipe group 0, so the status is 1; pipe 6 is above the limit of 5 for any group, so it is 2.
// The roll of 3000000000 is above 2147483647, the largest signed 32-bit value.
INSTANTIATE_TEST_SUITE_P(
    Platformctl, bad_command,
    ::testing::Values(
        bad_command_case{"nothing", {}, 2, "missing command"},
        bad_command_case{"unknown_command", {"frobnicate"}, 2, "unknown command 'frobnicate'"},
        bad_command_case{"unknown_group_action", {"group", "rename", "0"}, 2, "unknown command 'rename'"},
        bad_command_case{"missing_pipes", kCreate5, 2, "needs --pipes, --width and --height"},
        bad_command_case{"seven_pipes", create5({"--pipes", "7"}), 2, "--pipes must be from 1 to 6, not 7"},
        bad_command_case{"no_pipes", create5({"--pipes", "0"}), 2, "--pipes must be from 1 to 6, not 0"},
        bad_command_case{"mode_4", create5({"--pipes", "4", "--mode", "4"}), 2, "--mode must be 0, 1, 2 or 3"},
        bad_command_case{"cube_without_size", create5({"--pipes", "4", "--mode", "3"}), 2, "needs --cube-size"},
        bad_command_case{"width_not_a_number", create5({"--pipes", "4", "--width", "wide"}), 2, "not 'wide'"},
        bad_command_case{"negative_fov", create5({"--pipes", "4", "--fov-x", "-1"}), 2, "--fov-x must be"},
        bad_command_case{"short_rotation", create5({"--pipes", "4", "--rot1", "1,2"}), 2, "YAW,PITCH,ROLL"},
        bad_command_case{"rotation_overflow", create5({"--pipes", "4", "--rot2", "1,2,3000000000"}), 2,
                         "--rot2 roll must be"},
        bad_command_case{"value_missing", create5({"--pipes"}), 2, "option --pipes needs a value"},
        bad_command_case{"unknown_option", create5({"--pipes", "4", "--colour", "red"}), 2, "unknown option '--colour'"},
        bad_command_case{"group_32", {"group", "show", "32"}, 2, "group must be a number from 0 to 31, not '32'"},
        bad_command_case{"group_negative", {"group", "destroy", "-1"}, 2, "not '-1'"},
        bad_command_case{"extra_argument", {"group", "destroy", "0", "now"}, 2, "unexpected argument 'now'"},
        bad_command_case{"existing_group", {"group", "create", "0", "--pipes", "1", "--width", "1", "--height", "1"},
                         1, "group 0 already exists"},
        bad_command_case{"show_missing_group", {"group", "show", "5"}, 1, "avs grp 5 does not exist"},
        bad_command_case{"destroy_missing_group", {"group", "destroy", "5"}, 1, "group 5 does not exist"},
        bad_command_case{"dump_pipe_out_of_range", {"lut", "dump", "0", "4", "x.bin"}, 1, "there is no pipe 4"},
        bad_command_case{"dump_pipe_no_record_holds", {"lut", "dump", "0", "6", "x.bin"}, 2,
                         "pipe must be a number from 0 to 5, not '6'"},
        bad_command_case{"dump_missing_group", {"lut", "dump", "5", "0", "x.bin"}, 1, "avs grp 5 does not exist"},
        bad_command_case{"dump_without_file", {"lut", "dump", "0", "0"}, 2, "FILE is required"},
        bad_command_case{"no_request_yet", {"request", "dump", "0", "x.bin"}, 1, "has received no request"},
        bad_command_case{"free_unknown_buffer", {"mmz", "free", "0x100000000"}, 1, "no buffer starts at 0x100000000"},
        bad_command_case{"free_bad_address", {"mmz", "free", "0xZZ"}, 2, "not '0xZZ'"}),
    [](const auto& info) { return std::string(info.param.name); });

// Help that was asked for is a success: status 0 and text on standard output, whereas refusals
// leave that stream empty.
TEST_F(platformctl, HelpListsEveryCommand)
{
    ctl_result r = run({"--help"});
    EXPECT_EQ(r.status, 0);
    for (const char* command : {"group create", "group show", "group destroy", "lut dump", "request dump", "mmz list",
                                "mmz free"}) {
        EXPECT_NE(r.out.find(command), std::string::npos) << command;
    }
}

} // namespace
