// Runs of avs_fine_tuning at once on one working directory, one LUT directory and
// one stitching group: none loses another's values in the record, and every pipe
// ends serving the LUT file of the values the record holds. A run that cannot
// have the run's locks in time, or finds something other than a lock file at
// their names, is refused before anything is written.
#include "tool_run.h"

#include "avs_platform_ext.h"
#include "durable_file/exclusive_lock.h"

#include <chrono>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <thread>

namespace {

using namespace robustness;

// Long enough for any number of queued runs, even under the emulator.
constexpr const char* kPatientWait = "3600";

// One run's request: camera and whole degrees of yaw.
struct tuning {
    int camera;
    int yaw;
};

// The yaw of every camera in the record as the run showed it before updating it.
std::array<int, kRigCameras> shownYaws(const std::string& out)
{
    std::array<int, kRigCameras> yaws{};
    const std::size_t start = out.find("Before update Fine Show...");
    const std::size_t end = out.find("Fine Tuning Record Updated...");
    std::istringstream shown(out.substr(start, end - start));
    int index = -1;
    for (std::string line; std::getline(shown, line);) {
        if (line.rfind("INDEX: ", 0) == 0)
            index = std::stoi(line.substr(7));
        else if (line.rfind("YAW: ", 0) == 0 && index >= 0 && index < kRigCameras)
            yaws[index] = std::stoi(line.substr(5));
    }
    return yaws;
}

std::array<int, kRigCameras> recordedYaws(const std::string& record)
{
    std::array<int, kRigCameras> yaws{};
    const nlohmann::json document = nlohmann::json::parse(record);
    for (const nlohmann::json& entry : document.at("FineTuning"))
        yaws.at(entry.at("INDEX").get<int>()) = entry.at("YAW").get<int>();
    return yaws;
}

class ConcurrentRuns : public tool_run {
protected:
    void SetUp() override
    {
        tool_run::SetUp();
        ::setenv("AVS_LOCK_WAIT", kPatientWait, 1);
    }
    void TearDown() override
    {
        ::unsetenv("AVS_LOCK_WAIT");
        tool_run::TearDown();
    }

    static std::vector<std::string> tune(const tuning& t, const std::string& path)
    {
        return {"-INDEX", std::to_string(t.camera), "-YAW", std::to_string(t.yaw), "-DISTANCE", "3", "-PATH", path};
    }

    // All runs started at once; their outcomes in the same order.
    std::vector<program_run> runAtOnce(const std::vector<tuning>& runs) const
    {
        std::vector<started_run> started;
        for (std::size_t k = 0; k < runs.size(); ++k)
            started.push_back(start(tune(runs[k], savePath()), {}, "." + std::to_string(k)));
        std::vector<program_run> ended;
        for (const started_run& run : started)
            ended.push_back(finish(run));
        return ended;
    }

    // The LUT the tool makes for one camera turned by yaw, from a run of its own.
    const std::string& referenceLut(const tuning& t)
    {
        const std::pair<int, int> key{t.camera, t.yaw};
        if (!references_.count(key)) {
            const fs::path made = root_.path() / ("reference_" + std::to_string(t.camera) + "_" + std::to_string(t.yaw));
            fs::create_directories(made);
            const program_run reference = run(tune(t, made.string() + "/"));
            EXPECT_EQ(reference.status, 0) << reference.err;
            references_[key] = readFile(made / ("avsp_mesh_out_" + std::to_string(t.camera) + ".bin"));
        }
        return references_[key];
    }

    std::map<std::pair<int, int>, std::string> references_;
};

struct ConcurrencyCase {
    const char* name;
    std::vector<tuning> runs; // every yaw of a camera different, none 0
    int trials;
};

void PrintTo(const ConcurrencyCase& c, std::ostream* os)
{
    *os << c.name;
}

class RunsAtOnce : public ConcurrentRuns, public testing::WithParamInterface<ConcurrencyCase> {};

// The runs take their turns: each one saw the record exactly as the run before it
// left it, so no update is lost, and the record ends as the last run of each
// camera left it. Every pipe then serves its LUT file, and every LUT file is the
// one the record's values make.
TEST_P(RunsAtOnce, TakeTurnsAndLeaveRecordFilesAndPipesInAgreement)
{
    const ConcurrencyCase& c = GetParam();
    for (int trial = 0; trial < c.trials; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        if (trial > 0)
            prepare();
        const std::vector<program_run> ended = runAtOnce(c.runs);
        const stored_state after = stored();

        std::vector<bool> placed(c.runs.size(), false);
        std::array<int, kRigCameras> state{};
        for (std::size_t turn = 0; turn < c.runs.size(); ++turn) {
            std::size_t next = 0;
            while (next < c.runs.size() && (placed[next] || shownYaws(ended[next].out) != state))
                ++next;
            ASSERT_LT(next, c.runs.size()) << "after " << turn << " runs no run saw the record as they left it";
            placed[next] = true;
            EXPECT_EQ(ended[next].status, 0) << ended[next].err;
            EXPECT_EQ(afterSummary(ended[next]).back(), "Update LUT address done") << ended[next].out;
            state[c.runs[next].camera] = c.runs[next].yaw;
        }
        EXPECT_EQ(recordedYaws(after.record), state) << after.record;

        for (int camera = 0; camera < kRigCameras; ++camera) {
            SCOPED_TRACE("camera " + std::to_string(camera));
            ASSERT_TRUE(after.lut_files[camera]);
            EXPECT_TRUE(after.pipe_luts[camera] == after.lut_files[camera]);
            const std::string expected = state[camera] == 0 ? oldLut(camera) : referenceLut({camera, state[camera]});
            EXPECT_TRUE(*after.lut_files[camera] == expected) << "the LUT file is not the one of yaw " << state[camera];
        }
    }
}

std::vector<tuning> tenRunsOverTheRig()
{
    std::vector<tuning> runs;
    for (int k = 0; k < 10; ++k)
        runs.push_back({k % kRigCameras, k + 1});
    return runs;
}

INSTANTIATE_TEST_SUITE_P(Runs, RunsAtOnce,
                         testing::Values(ConcurrencyCase{"TenOverTheFourCameras", tenRunsOverTheRig(), 1},
                                         ConcurrencyCase{"TwoOnOneCamera", {{1, 3}, {1, -4}}, 3}),
                         [](const testing::TestParamInfo<ConcurrencyCase>& info) { return std::string(info.param.name); });

// ---- a run that cannot have the run's locks ---------------------------------

struct LockCase {
    const char* name;
    // Puts what the case needs at the lock files; returns what is to be kept
    // alive meanwhile (a lock held by the test), if anything.
    std::function<std::optional<avs::exclusive_lock>(const fs::path& record_lock, const fs::path& lut_lock)> arrange;
    const char* wait;
    // After "Fine-tuning run refused, nothing was changed: "; RECORD_LOCK, LUT_LOCK
    // and PID stand for the lock files as the program names them and the test's process.
    std::string says;
};

void PrintTo(const LockCase& c, std::ostream* os)
{
    *os << c.name;
}

class LockRefused : public ConcurrentRuns, public testing::WithParamInterface<LockCase> {};

std::string filledIn(std::string text, const std::map<std::string, std::string>& values)
{
    for (const auto& [word, value] : values) {
        for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + value.size()))
            text.replace(at, word.size(), value);
    }
    return text;
}

TEST_P(LockRefused, EndsTheRunBeforeAnythingIsWritten)
{
    const LockCase& c = GetParam();
    const fs::path outside = root_.path() / "outside";
    writeFile(outside, "not to be touched");
    const std::optional<avs::exclusive_lock> held =
        c.arrange(work() / ".fineTuningRecord.json.lock", lutDir() / ".avsp_mesh_out.lock");
    ::setenv("AVS_LOCK_WAIT", c.wait, 1);
    const stored_state before = stored();

    const program_run result = run(tuneCamera1(savePath()));

    EXPECT_EQ(result.status, kRunRefused);
    const std::string says = filledIn(c.says, {{"RECORD_LOCK", "./.fineTuningRecord.json.lock"},
                                               {"LUT_LOCK", savePath() + ".avsp_mesh_out.lock"},
                                               {"PID", std::to_string(::getpid())}});
    EXPECT_EQ(result.err, "Fine-tuning run refused, nothing was changed: " + says + "\n");
    EXPECT_EQ(result.out.find("Before update Fine Show..."), std::string::npos) << result.out;
    const stored_state after = stored();
    EXPECT_TRUE(after.record == before.record);
    EXPECT_EQ(after.lut_files, before.lut_files);
    EXPECT_TRUE(sameGroup(before, after));
    EXPECT_EQ(buffersAdded(before, after), 0u);
    EXPECT_EQ(readFile(outside), "not to be touched");
}

std::optional<avs::exclusive_lock> holdLock(const fs::path& lock)
{
    std::variant<avs::exclusive_lock, avs::lock_refusal> taken = avs::exclusive_lock::take(lock, {});
    EXPECT_TRUE(std::holds_alternative<avs::exclusive_lock>(taken));
    return std::move(std::get<avs::exclusive_lock>(taken));
}

std::optional<avs::exclusive_lock> linkToOutside(const fs::path& lock)
{
    fs::create_symlink(lock.parent_path().parent_path() / "outside", lock);
    return std::nullopt;
}

INSTANTIATE_TEST_SUITE_P(
    Locks, LockRefused,
    testing::Values(
        LockCase{"RecordLockHeld", [](const fs::path& record, const fs::path&) { return holdLock(record); }, "1",
                 "another fine-tuning run goes on: RECORD_LOCK is held by process PID, waited 1 s"},
        LockCase{"LutLockHeld", [](const fs::path&, const fs::path& lut) { return holdLock(lut); }, "0",
                 "another fine-tuning run goes on: LUT_LOCK is held by process PID, waited 0 s"},
        LockCase{"LinkAtTheRecordLock", [](const fs::path& record, const fs::path&) { return linkToOutside(record); },
                 "1", "the lock RECORD_LOCK is a symbolic link, not a regular file"},
        LockCase{"LinkAtTheLutLock", [](const fs::path&, const fs::path& lut) { return linkToOutside(lut); }, "1",
                 "the lock LUT_LOCK is a symbolic link, not a regular file"},
        LockCase{"FifoAtTheRecordLock",
                 [](const fs::path& record, const fs::path&) {
                     EXPECT_EQ(::mkfifo(record.c_str(), 0644), 0);
                     return std::optional<avs::exclusive_lock>{};
                 },
                 "1", "the lock RECORD_LOCK is a FIFO, not a regular file"},
        LockCase{"DirectoryAtTheLutLock",
                 [](const fs::path&, const fs::path& lut) {
                     fs::create_directory(lut);
                     return std::optional<avs::exclusive_lock>{};
                 },
                 "1", "the lock LUT_LOCK is a directory, not a regular file"},
        LockCase{"WaitNotANumber", [](const fs::path&, const fs::path&) { return std::optional<avs::exclusive_lock>{}; },
                 "soon", "AVS_LOCK_WAIT must be a whole number of seconds from 0 to 86400, got: \"soon\""},
        LockCase{"WaitNegative", [](const fs::path&, const fs::path&) { return std::optional<avs::exclusive_lock>{}; },
                 "-1", "AVS_LOCK_WAIT must be a whole number of seconds from 0 to 86400, got: \"-1\""},
        LockCase{"WaitBeyondADay", [](const fs::path&, const fs::path&) { return std::optional<avs::exclusive_lock>{}; },
                 "86401", "AVS_LOCK_WAIT must be a whole number of seconds from 0 to 86400, got: \"86401\""}),
    [](const testing::TestParamInfo<LockCase>& info) { return std::string(info.param.name); });

// The group update is one step under the group's hold: while another process
// (an integrator's group load, a run from another directory) holds the group,
// the run waits its bound and then ends as a failed group update, the group as it was.
TEST_F(ConcurrentRuns, GroupHeldElsewhereEndsTheRunWithTheGroupAsItWas)
{
    ASSERT_EQ(avs_platform_lock_grp(0, 0, nullptr), 0);
    ::setenv("AVS_LOCK_WAIT", "1", 1);
    const stored_state before = stored();

    const program_run result = run(tuneCamera1(savePath()));
    avs_platform_unlock_grp(0);

    EXPECT_EQ(result.status, kGroupUpdateFailed);
    EXPECT_EQ(afterSummary(result).back(),
              "grp 0 is held by process " + std::to_string(::getpid()) + ", the update gave up after 1 s");
    const stored_state after = stored();
    EXPECT_NE(after.record, before.record);
    EXPECT_NE(after.lut_files[1], before.lut_files[1]);
    EXPECT_TRUE(sameGroup(before, after));
    for (int pipe = 0; pipe < kRigCameras; ++pipe)
        EXPECT_TRUE(after.pipe_luts[pipe] == oldLut(pipe)) << "pipe " << pipe;
}

// A run waits for the run before it rather than being refused.
TEST_F(ConcurrentRuns, RunWaitsForTheLockWithinItsBound)
{
    std::optional<avs::exclusive_lock> held = holdLock(work() / ".fineTuningRecord.json.lock");
    ::setenv("AVS_LOCK_WAIT", "60", 1);
    const started_run waiting = start(tuneCamera1(savePath()));
    // The usage line comes just before the run asks for its locks.
    for (int poll = 0; poll < 6000 && readFile(waiting.out).empty(); ++poll)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    held.reset();
    const program_run result = finish(waiting);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(afterSummary(result).back(), "Update LUT address done");
}

} // namespace
