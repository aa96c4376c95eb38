// One run of avs_fine_tuning in a working directory of its own, against an emulated
// platform of its own that already serves stitching group 0, and a look at all that
// is stored afterwards: the record, the LUT files, the group and what it reads.
#pragma once

#include "ot_mpi_avs.h"
#include "platform_state_view.h"
#include "program_launch.h"
#include "rig.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sys/wait.h>
#include <unistd.h>

namespace robustness {

namespace fs = std::filesystem;

constexpr std::size_t kLutSize = 4194304;
constexpr const char* kRecord = "fineTuningRecord.json";
constexpr const char* kCalibration = "calibration/4eye_2688x1520.cal";
// Exit statuses of the program beyond 0.
constexpr int kUnusableRecord = 2;
constexpr int kGroupUpdateFailed = 3;
constexpr int kRunRefused = 4;
constexpr int kUnreadableCalibration = 5;

// What the group and the operator had before the run: a LUT file per camera, the
// same LUTs in the buffer the group reads, every camera untuned.
inline std::string oldLut(int camera)
{
    return std::string(kLutSize, static_cast<char>(0x10 + camera));
}

inline std::string untunedRecord()
{
    std::string record = R"({"FineTuning":[)";
    for (int i = 0; i < kRigCameras; ++i) {
        record += (i ? "," : "") + std::string(R"({"INDEX":)") + std::to_string(i) +
                  R"(,"YAW":0,"PITCH":0,"ROLL":0,"OFFSETX":0,"OFFSETY":0,"DISTANCE":3})";
    }
    return record + "]}";
}

struct program_run {
    int status = -1;      // exit status, or -1 when the run was killed
    int signal = 0;       // the signal that ended the run, or 0
    std::string out;
    std::string err;
};

// All that is stored, as far as a run may change it.
struct stored_state {
    std::string record;
    std::array<std::optional<std::string>, kRigCameras> lut_files; // none: no such file
    bool group_whole = false;
    std::string group_error;
    ot_avs_grp_attr attr{};
    std::vector<avs_platform::mmz_buffer> buffers;
    // What each pipe reads from its LUT address; none when it does not lie in a whole buffer.
    std::array<std::optional<std::string>, kRigCameras> pipe_luts;
};

// strace can run the program here: it is installed, may trace, and the program runs
// natively (not through an emulator, which strace would trace instead).
inline bool tracing_works()
{
    return avs_test::program_launcher().empty() && std::system("strace -qq -o /dev/null true >/dev/null 2>&1") == 0;
}

// The words that run a program of the superuser's without the capability to
// override file permissions, so that a directory of mode 0555 refuses it files.
inline const std::vector<std::string> kWithoutOverridingPermissions = {"setpriv", "--bounding-set=-dac_override"};

inline bool permissions_can_bind_superuser()
{
    return std::system("setpriv --bounding-set=-dac_override true >/dev/null 2>&1") == 0;
}

class tool_run : public testing::Test {
protected:
    void SetUp() override { prepare(); }

    void TearDown() override { ::unsetenv("AVS_PLATFORM_DIR"); }

    // Everything as before any run: what SetUp makes, made again from nothing.
    void prepare()
    {
        for (const fs::path& made : {work(), lutDir(), platform(), capture()})
            fs::remove_all(made);
        fs::create_directories(work() / "calibration");
        fs::create_directories(lutDir());
        fs::create_directories(capture());
        ::setenv("AVS_PLATFORM_DIR", platform().c_str(), 1);
        writeFile(work() / kRecord, untunedRecord());
        writeFile(work() / kCalibration, fourCameraRig());
        for (int camera = 0; camera < kRigCameras; ++camera)
            writeFile(lutFile(camera), oldLut(camera));
        serveOldLuts();
    }

    fs::path work() const { return root_.path() / "work"; }
    fs::path lutDir() const { return root_.path() / "lut"; }
    virtual fs::path platform() const { return root_.path() / "platform"; }
    fs::path capture() const { return root_.path() / "capture"; }
    std::string savePath() const { return lutDir().string() + "/"; }
    fs::path lutFile(int camera) const { return lutDir() / ("avsp_mesh_out_" + std::to_string(camera) + ".bin"); }

    // Camera 1 turned by 2 degrees of yaw at distance 3, LUT files under path.
    static std::vector<std::string> tuneCamera1(const std::string& path)
    {
        return {"-INDEX", "1", "-YAW", "2", "-DISTANCE", "3", "-PATH", path};
    }

    // A run of the program that goes on while the test does: its process and
    // where its streams go.
    struct started_run {
        pid_t pid = -1;
        fs::path out;
        fs::path err;
    };

    // Starts the program with args in the working directory; tracer: the words of a
    // program that runs it (a tracer, a privilege filter), if any. Runs started at
    // once need names of their own for their streams.
    started_run start(const std::vector<std::string>& args, const std::vector<std::string>& tracer = {},
                      const std::string& name = "") const
    {
        std::vector<std::string> words = tracer;
        for (const std::string& word : avs_test::program_argv(AVS_FINE_TUNING, args))
            words.push_back(word);
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        started_run started{-1, capture() / ("stdout" + name), capture() / ("stderr" + name)};
        started.pid = ::fork();
        if (started.pid == 0) {
            const int out_fd = ::open(started.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err_fd = ::open(started.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out_fd < 0 || err_fd < 0 || ::dup2(out_fd, 1) < 0 || ::dup2(err_fd, 2) < 0 ||
                ::chdir(work().c_str()) != 0)
                ::_exit(127);
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
        return started;
    }

    // Waits for a started run to end.
    program_run finish(const started_run& started) const
    {
        program_run result;
        int status = 0;
        if (started.pid > 0 && ::waitpid(started.pid, &status, 0) == started.pid) {
            if (WIFEXITED(status))
                result.status = WEXITSTATUS(status);
            else if (WIFSIGNALED(status))
                result.signal = WTERMSIG(status);
        }
        result.out = readFile(started.out);
        result.err = readFile(started.err);
        return result;
    }

    program_run run(const std::vector<std::string>& args, const std::vector<std::string>& tracer = {}) const
    {
        return finish(start(args, tracer));
    }

    stored_state stored() const
    {
        stored_state state;
        state.record = readFile(work() / kRecord);
        for (int camera = 0; camera < kRigCameras; ++camera) {
            if (fs::exists(lutFile(camera)))
                state.lut_files[camera] = readFile(lutFile(camera));
        }
        std::string error;
        avs_platform::mmz_list(state.buffers, error);
        avs_platform::group_state group;
        state.group_whole = avs_platform::group_read(0, group, state.group_error) == avs_platform::group_read_result::ok;
        if (!state.group_whole)
            return state;
        state.attr = group.attr;
        for (int pipe = 0; pipe < kRigCameras; ++pipe)
            state.pipe_luts[pipe] = readAt(state.buffers, group.attr.lut_phys_addr[pipe]);
        return state;
    }

    // The buffers the run added to media memory.
    std::size_t buffersAdded(const stored_state& before, const stored_state& after) const
    {
        return after.buffers.size() - before.buffers.size();
    }

    static bool sameGroup(const stored_state& a, const stored_state& b)
    {
        return a.group_whole && b.group_whole && std::memcmp(&a.attr, &b.attr, sizeof a.attr) == 0;
    }

    // Lines of standard output after the summary of the run's values.
    static std::vector<std::string> afterSummary(const program_run& run)
    {
        std::vector<std::string> lines;
        std::istringstream stream(run.out);
        for (std::string line; std::getline(stream, line);)
            lines.push_back(line);
        const auto summary = std::find(lines.begin(), lines.end(), "Fine Tuning Record Updated...");
        return lines.end() - summary < 8 ? std::vector<std::string>{}
                                         : std::vector<std::string>(summary + 8, lines.end());
    }

    avs_test::temporary_directory root_;

private:
    // The group runs with its four pipes reading the old LUTs from one buffer.
    void serveOldLuts() const
    {
        uint64_t phys = 0;
        void* virt = nullptr;
        ASSERT_EQ(hi_mpi_sys_mmz_alloc(&phys, &virt, "avs_lut", nullptr, kRigCameras * kLutSize), 0);
        avs_platform::group_state group;
        group.attr.pipe_num = kRigCameras;
        for (int pipe = 0; pipe < kRigCameras; ++pipe) {
            std::memcpy(static_cast<char*>(virt) + pipe * kLutSize, oldLut(pipe).data(), kLutSize);
            group.attr.lut_phys_addr[pipe] = phys + pipe * kLutSize;
        }
        group.has_channel = true;
        group.channel.width = 3840;
        group.channel.height = 1920;
        std::string error;
        ASSERT_TRUE(avs_platform::group_create(0, group, error)) << error;
    }

    static std::optional<std::string> readAt(const std::vector<avs_platform::mmz_buffer>& buffers, uint64_t phys)
    {
        const std::optional<avs_platform::mmz_location> at = avs_platform::mmz_find(buffers, phys);
        std::vector<uint8_t> bytes;
        std::string error;
        if (!at || !avs_platform::mmz_read(at->buffer, at->offset, kLutSize, bytes, error))
            return std::nullopt;
        return std::string(bytes.begin(), bytes.end());
    }
};

} // namespace robustness
