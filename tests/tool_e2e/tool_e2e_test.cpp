// One fine-tuning run after another, each in a fresh working directory with a
// fresh emulated platform: what the operator sees, and what the running
// stitching group reads afterwards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <nlohmann/json.hpp>

#include "avs_platform_ext.h"
#include "program_launch.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

// Starts the real programs as child processes and judges them by exit status, printed lines and
// the files they leave. ToolRun builds a private tree for each test, and run() points the child at
// the emulated platform inside it, so state passes from one program to the next through that
// directory. A typical test makes a group, lays down LUT files, runs the tool or a group load,
// then reads back the record, the buffers and the bytes each pipe serves. GroupLoad adds a first
// set already in service, so that a later load has something to replace or keep.
const std::size_t LUT_SIZE = 4194304;
const char* const RECORD = "fineTuningRecord.json";
const char* const CALIBRATION = "calibration/4eye_2688x1520.cal";
// Exit status of a run whose stitching group cannot take the new LUTs.
const int GROUP_UPDATE_FAILED = 3;

struct ProgramRun {
    // Stays -1 unless the child exited normally, so a crash cannot be mistaken for an exit status.
    int status = -1;
    std::string out;
    std::string err;

    std::vector<std::string> lines() const
    {
        std::vector<std::string> result;
        std::istringstream stream(out);
        for (std::string line; std::getline(stream, line);) {
            result.push_back(line);
        }
        return result;
    }

    // What the tool and the group update print: everything after the summary.
    std::vector<std::string> afterSummary() const
    {
        // The summary takes eight lines counted from its marker. With the marker at index 3 of 18
        // lines, 15 remain from there and the result is the last 7, from index 11 on.
        const std::vector<std::string> all = lines();
        const auto summary = std::find(all.begin(), all.end(), "Fine Tuning Record Updated...");
        // Also covers a missing marker: find then returns end(), the distance is 0 and the result
        // is empty.
        if (all.end() - summary < 8) {
            return {};
        }
        return std::vector<std::string>(summary + 8, all.end());
    }
};

std::string recordWithZeroEntries()
{
    // One entry per camera, with the distance at 0 as well: a run that gives no -DISTANCE is left
    // with 0, which LUT generation refuses.
    nlohmann::json entries = nlohmann::json::array();
    for (int i = 0; i < 4; ++i) {
        entries.push_back({{"INDEX", i}, {"YAW", 0}, {"PITCH", 0}, {"ROLL", 0}, {"OFFSETX", 0}, {"OFFSETY", 0},
                           {"DISTANCE", 0}});
    }
    return nlohmann::json{{"FineTuning", entries}}.dump(4);
}

// A LUT that no generator would write: recognisable per camera and offset.
std::string lutPattern(int camera, std::size_t size = LUT_SIZE)
{
    std::string lut(size, '\0');
    for (std::size_t k = 0; k < size; ++k) {
        // The first term repeats every 256 bytes; k / 8192 shifts it from block to block, so a
        // slice read from the wrong offset shows. The camera adds a constant to each byte: at k =
        // 0 camera 0 gives 1 and camera 1 gives 68, and at k = 8192 camera 0 gives 2. Cameras 0 to
        // 7 all get different constants modulo 256.
        lut[k] = static_cast<char>(k * 5 + k / 8192 + static_cast<std::size_t>(camera) * 67 + 1);
    }
    return lut;
}

class ToolRun : public ::testing::Test {
protected:
    // The record and the calibration file lie under work() because the tool finds them relative to
    // its working directory. No group is made here, which leaves a test free to run without one.
    void SetUp() override
    {
        fs::create_directories(work());
        fs::create_directories(lutDir());
        fs::create_directories(capture());
        writeFile(work() / RECORD, recordWithZeroEntries());
        writeFile(work() / CALIBRATION, fourCameraRig());
    }

    fs::path work() const { return root_.path() / "work"; }
    fs::path platform() const { return root_.path() / "platform"; }
    fs::path lutDir() const { return root_.path() / "lut"; }
    fs::path capture() const { return root_.path() / "capture"; }
    std::string savePath() const { return lutDir().string() + "/"; }
    fs::path lutFile(int camera) const { return lutDir() / ("avsp_mesh_out_" + std::to_string(camera) + ".bin"); }

    // Forks and executes the program with both streams sent to files, then waits without a
    // deadline. The capture files are truncated by each run, so their contents are read into the
    // result before returning.
    ProgramRun run(const std::string& program, const std::vector<std::string>& args, const fs::path& cwd) const
    {
        const fs::path out = capture() / "stdout";
        const fs::path err = capture() / "stderr";
        // words must outlive argv, which holds pointers into its strings. Both are built before
        // the fork, so the child does not have to allocate for them.
        const std::vector<std::string> words = avs_test::program_argv(program, args);
        std::vector<char*> argv;
        for (const std::string& word : words) {
            argv.push_back(const_cast<char*>(word.c_str()));
        }
        argv.push_back(nullptr);
        const pid_t child = fork();
        if (child == 0) {
            const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            // The directory change and the variable are made in the child alone; the test's own
            // working directory and environment stay as they were.
            if (out_fd < 0 || err_fd < 0 || dup2(out_fd, 1) < 0 || dup2(err_fd, 2) < 0 || chdir(cwd.c_str()) != 0 ||
                setenv("AVS_PLATFORM_DIR", platform().c_str(), 1) != 0) {
                _exit(127);
            }
            // execvp returns only when it fails. _exit then ends the child without flushing stdio
            // buffers copied from the test, which would print their contents twice; 127 is the
            // shell's customary status for a command that cannot be run.
            execvp(argv[0], argv.data());
            _exit(127);
        }
        ProgramRun result;
        int status = 0;
        // A failed fork, a failed wait or death by a signal all leave the status at -1.
        if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) {
            result.status = WEXITSTATUS(status);
        }
        result.out = readFile(out);
        result.err = readFile(err);
        return result;
    }

    ProgramRun tool(const std::vector<std::string>& args) const { return run(AVS_FINE_TUNING, args, work()); }

    void createGroup(int pipes) const
    {
        const ProgramRun created = run(AVS_PLATFORMCTL,
                                {"group", "create", "0", "--pipes", std::to_string(pipes), "--width", "3840",
                                 "--height", "1920"},
                                root_.path());
        // A fatal assertion in a helper returns from the helper alone; the calling test goes on
        // with its failure already recorded.
        ASSERT_EQ(created.status, 0) << created.err;
    }

    nlohmann::json group() const
    {
        const ProgramRun shown = run(AVS_PLATFORMCTL, {"group", "show", "0", "--json"}, root_.path());
        // ASSERT macros need a function returning void, so the helpers that return a value use
        // EXPECT and carry on to the parse, which throws if the output is not JSON.
        EXPECT_EQ(shown.status, 0) << shown.err;
        return nlohmann::json::parse(shown.out);
    }

    std::vector<nlohmann::json> buffersNamed(const std::string& name) const
    {
        const ProgramRun listed = run(AVS_PLATFORMCTL, {"mmz", "list", "--json"}, root_.path());
        EXPECT_EQ(listed.status, 0) << listed.err;
        std::vector<nlohmann::json> found;
        for (const nlohmann::json& buffer : nlohmann::json::parse(listed.out)) {
            if (buffer["name"] == name) {
                found.push_back(buffer);
            }
        }
        return found;
    }

    // The 4194304 bytes pipe reads from its LUT address.
    std::string pipeLut(int pipe) const
    {
        // The bytes travel through a file, one per pipe, and are what the platform finds at the
        // pipe's address, not what the LUT file on disk holds.
        const fs::path dump = capture() / ("pipe" + std::to_string(pipe) + ".lut");
        const ProgramRun dumped = run(AVS_PLATFORMCTL, {"lut", "dump", "0", std::to_string(pipe), dump.string()}, root_.path());
        EXPECT_EQ(dumped.status, 0) << dumped.err;
        return readFile(dump);
    }

    nlohmann::json recordEntry(int index) const
    {
        const nlohmann::json record = nlohmann::json::parse(readFile(work() / RECORD));
        for (const nlohmann::json& entry : record["FineTuning"]) {
            if (entry["INDEX"] == index) {
                return entry;
            }
        }
        // An index that is not in the record gives a null value, which equals none of the entries
        // the tests expect.
        return nullptr;
    }

    std::vector<std::string> lutFiles() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(lutDir())) {
            // Takes every name, hidden ones included, so a temporary file left over from writing
            // would show up in the comparison.
            names.push_back(entry.path().filename().string());
        }
        // Directory iteration has no specified order; sorting makes the list comparable.
        std::sort(names.begin(), names.end());
        return names;
    }

    void placeLutFiles(std::initializer_list<int> cameras) const
    {
        for (int camera : cameras) {
            writeFile(lutFile(camera), lutPattern(camera));
        }
    }

    avs_test::temporary_directory root_;
};

// Ends with -PATH still waiting for its value, so it is passed through withPath, which appends the
// save path to a copy.
const std::vector<std::string> TUNE_CAMERA_1 = {"-INDEX", "1", "-YAW", "2", "-PITCH", "-1", "-DISTANCE", "3", "-PATH"};

std::vector<std::string> withPath(std::vector<std::string> args, const std::string& path)
{
    args.push_back(path);
    return args;
}

TEST_F(ToolRun, TunedCamerasLutGoesIntoServiceBesideTheOthers)
{
    createGroup(4);
    // Camera 1 gets no file here, so the one found afterwards can only come from the run itself.
    placeLutFiles({0, 2, 3});

    const ProgramRun tuned = tool(withPath(TUNE_CAMERA_1, savePath()));
    ASSERT_EQ(tuned.status, 0) << tuned.out << tuned.err;

    // Compares the whole output after the summary, so an extra, missing or reordered line fails
    // too.
    EXPECT_EQ(tuned.afterSummary(),
              (std::vector<std::string>{"mask param is done", "LUT mmz alloc is done", "Mask mmz alloc is done",
                                        "Bypass lut generation and fine tuning for camera: 0",
                                        "Bypass lut generation and fine tuning for camera: 2",
                                        "Bypass lut generation and fine tuning for camera: 3",
                                        "Update LUT address done"}));
    EXPECT_EQ(recordEntry(1), (nlohmann::json{{"DISTANCE", 3}, {"INDEX", 1}, {"OFFSETX", 0}, {"OFFSETY", 0},
                                              {"PITCH", -1}, {"ROLL", 0}, {"YAW", 2}}));
    EXPECT_EQ(recordEntry(0)["DISTANCE"], 0);

    // One new file, whole, and nothing left of its writing but the run's lock.
    EXPECT_EQ(lutFiles(), (std::vector<std::string>{".avsp_mesh_out.lock", "avsp_mesh_out_0.bin", "avsp_mesh_out_1.bin",
                                                    "avsp_mesh_out_2.bin", "avsp_mesh_out_3.bin"}));
    const std::string tuned_lut = readFile(lutFile(1));
    ASSERT_EQ(tuned_lut.size(), LUT_SIZE);
    EXPECT_NE(tuned_lut, std::string(LUT_SIZE, '\0'));
    for (int camera : {0, 2, 3}) {
        // Compared inside EXPECT_TRUE, because EXPECT_EQ would print strings of 4 MiB when they
        // differ.
        EXPECT_TRUE(readFile(lutFile(camera)) == lutPattern(camera)) << "camera " << camera;
    }

    const std::vector<nlohmann::json> avs_lut = buffersNamed("avs_lut");
    // One buffer serves the whole group: four slices of 4194304 bytes, 16777216 in all.
    ASSERT_EQ(avs_lut.size(), 1u);
    EXPECT_EQ(avs_lut[0]["size"], 4 * LUT_SIZE);
    const nlohmann::json shown = group();
    ASSERT_EQ(shown["pipes"].size(), 4u);
    for (int pipe = 0; pipe < 4; ++pipe) {
        // The slices follow each other in pipe order, so pipe 2 must point 8388608 bytes past the
        // start of the buffer.
        const uint64_t expected = avs_lut[0]["phys_addr"].get<uint64_t>() + pipe * LUT_SIZE;
        EXPECT_EQ(shown["pipes"][pipe]["lut_phys_addr"], expected) << "pipe " << pipe;
        EXPECT_TRUE(pipeLut(pipe) == readFile(lutFile(pipe))) << "pipe " << pipe;
    }
}

struct GenerationFailureCase {
    const char* name;
    // Called after the group and the LUT files are in place and just before the tool starts, so it
    // can damage the working directory of an otherwise good setup.
    std::function<void(const fs::path& work)> arrange;
    bool with_distance;
    // All the lines expected after the summary, in order.
    std::vector<std::string> output;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name where it would
// otherwise dump the bytes of the struct.
void PrintTo(const GenerationFailureCase& c, std::ostream* os) { *os << c.name; }

class GenerationFailure : public ToolRun, public ::testing::WithParamInterface<GenerationFailureCase> {};

// The run goes on: the record is updated and the LUT files already on disk
// are put into service again.
TEST_P(GenerationFailure, LeavesTheLutFileAloneAndStillUpdatesTheGroup)
{
    const GenerationFailureCase& c = GetParam();
    createGroup(4);
    // Camera 1 has an older file this time, which makes it possible to see that a failed
    // generation neither replaces nor removes it.
    placeLutFiles({0, 1, 2, 3});
    c.arrange(work());
    std::vector<std::string> args = {"-INDEX", "1", "-YAW", "2", "-PATH", savePath()};
    // Without the option the distance stays at the record's 0, which is what makes the
    // DistanceAbsent case fail.
    if (c.with_distance) {
        args.insert(args.end(), {"-DISTANCE", "3"});
    }

    const ProgramRun tuned = tool(args);
    EXPECT_EQ(tuned.status, 0) << tuned.err;
    EXPECT_EQ(tuned.afterSummary(), c.output);
    // The record takes the new yaw although no LUT was generated for it.
    EXPECT_EQ(recordEntry(1)["YAW"], 2);
    EXPECT_EQ(lutFiles(), (std::vector<std::string>{".avsp_mesh_out.lock", "avsp_mesh_out_0.bin", "avsp_mesh_out_1.bin",
                                                    "avsp_mesh_out_2.bin", "avsp_mesh_out_3.bin"}));
    EXPECT_TRUE(readFile(lutFile(1)) == lutPattern(1));
    EXPECT_EQ(buffersNamed("avs_lut").size(), 1u);
    // The pipe serves the older LUT, so the group update went ahead after the failure.
    EXPECT_TRUE(pipeLut(1) == lutPattern(1));
}

// The last two lines appear once the calibration file has been accepted, so the calibration cases
// expect the first alone and DistanceAbsent expects all three.
const std::vector<std::string> BUFFERS_TAKEN = {"mask param is done", "LUT mmz alloc is done", "Mask mmz alloc is done"};

// The too-large case pads a valid rig with 22528 newlines, so the size exceeds the limit by
// exactly the length of the rig's text. The lambda at the end turns each case's name into the
// test's name, which must therefore hold no spaces.
INSTANTIATE_TEST_SUITE_P(
    , GenerationFailure,
    ::testing::Values(
        GenerationFailureCase{"CalibrationMissing", [](const fs::path& work) { fs::remove(work / CALIBRATION); }, true,
                              {"mask param is done", "open file ./calibration/4eye_2688x1520.cal failed",
                               "getCalFileLong failed", "Update LUT address done"}},
        GenerationFailureCase{"CalibrationEmpty", [](const fs::path& work) { writeFile(work / CALIBRATION, ""); },
                              true, {"mask param is done", "getCalFileLong failed", "Update LUT address done"}},
        GenerationFailureCase{
            "CalibrationTooLarge",
            [](const fs::path& work) { writeFile(work / CALIBRATION, fourCameraRig() + std::string(22528, '\n')); },
            true,
            {"mask param is done",
             "calibration file ./calibration/4eye_2688x1520.cal must be at most 22528 bytes, got: " +
                 std::to_string(fourCameraRig().size() + 22528),
             "Update LUT address done"}},
        GenerationFailureCase{"DistanceAbsent", [](const fs::path&) {}, false,
                              {BUFFERS_TAKEN[0], BUFFERS_TAKEN[1], BUFFERS_TAKEN[2],
                               "stitch_distance must be [0.5, 10000], got: 0", "hi_mpi_avs_lut_generate failed",
                               "Update LUT address done"}}),
    [](const ::testing::TestParamInfo<GenerationFailureCase>& info) { return info.param.name; });

// A group that has just been made serves no LUT yet: a pipe whose file is missing
// or short gets an empty slice (one that served a LUT would keep it).
struct FreshGroupFileCase {
    const char* name;
    // Also the number of the pipe that is expected to stay empty, since pipe n reads camera n's
    // file.
    int camera;
    std::optional<std::size_t> size; // none: no file
    std::vector<std::string> says;   // FILE: the camera's file
};

void PrintTo(const FreshGroupFileCase& c, std::ostream* os) { *os << c.name; }

class FreshGroupFile : public ToolRun, public ::testing::WithParamInterface<FreshGroupFileCase> {};

TEST_P(FreshGroupFile, LeavesItsPipeEmptyAndTheOthersGoIntoService)
{
    const FreshGroupFileCase& c = GetParam();
    createGroup(4);
    // Camera 1 is left out because the tool generates its LUT in this run; the damaged file
    // belongs to one of the others.
    placeLutFiles({0, 2, 3});
    // Removing a file that does not exist is no error. The short case then writes its file anew,
    // with the first bytes of the usual pattern.
    fs::remove(lutFile(c.camera));
    if (c.size) {
        writeFile(lutFile(c.camera), lutPattern(c.camera, *c.size));
    }

    const ProgramRun tuned = tool(withPath(TUNE_CAMERA_1, savePath()));
    EXPECT_EQ(tuned.status, 0) << tuned.err;
    std::vector<std::string> says;
    for (std::string line : c.says) {
        const std::size_t at = line.find("FILE");
        // The save path lies in a temporary directory and is known only at run time, so the table
        // holds FILE in its place. Each line has it at most once, and the search is
        // case-sensitive, so \"LUT file FILE\" has just its last word replaced.
        says.push_back(at == std::string::npos ? line : line.replace(at, 4, lutFile(c.camera).string()));
    }
    says.push_back("Update LUT address done");
    const std::vector<std::string> lines = tuned.afterSummary();
    // Must be fatal: with fewer lines than expected, the iterator arithmetic below would step
    // before the beginning.
    ASSERT_GE(lines.size(), says.size());
    // Compares the tail alone, because the lines before it come from generating camera 1 and are
    // covered by other tests.
    EXPECT_EQ(std::vector<std::string>(lines.end() - static_cast<std::ptrdiff_t>(says.size()), lines.end()), says);
    for (int pipe = 0; pipe < 4; ++pipe) {
        // The whole slice must be zero even for the short file: its 1000 bytes may not reach the
        // pipe in part.
        const std::string expected = pipe == c.camera ? std::string(LUT_SIZE, '\0') : readFile(lutFile(pipe));
        EXPECT_TRUE(pipeLut(pipe) == expected) << "pipe " << pipe;
    }
}

INSTANTIATE_TEST_SUITE_P(
    , FreshGroupFile,
    ::testing::Values(
        FreshGroupFileCase{"Missing", 3, std::nullopt,
                           {"open file FILE failed", "pipe 3 had no LUT in service, its slice stays empty: FILE not loaded"}},
        FreshGroupFileCase{"Short", 2, 1000,
                           {"read file failed", "LUT file FILE holds 1000 bytes, a LUT 4194304",
                            "pipe 2 had no LUT in service, its slice stays empty: FILE not loaded"}}),
    [](const ::testing::TestParamInfo<FreshGroupFileCase>& info) { return info.param.name; });

TEST_F(ToolRun, MissingGroupEndsTheRunWithAFailureAndAllocatesNoLutBuffer)
{
    // No group was made, so the tool does its own work first and fails when it turns to the group.
    const ProgramRun tuned = tool(withPath(TUNE_CAMERA_1, savePath()));
    EXPECT_EQ(tuned.status, GROUP_UPDATE_FAILED);
    const std::vector<std::string> lines = tuned.afterSummary();
    ASSERT_FALSE(lines.empty());
    // rfind with position 0 tests for a prefix; whatever follows the group number in the line is
    // left open.
    EXPECT_EQ(lines.back().rfind("hi_mpi_avs_get_grp_attr failed, grp: 0", 0), 0u) << lines.back();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Update LUT address done"), 0);
    // A run that cannot update the group must not leave a LUT buffer behind in the emulated
    // memory.
    EXPECT_TRUE(buffersNamed("avs_lut").empty());
    // What came before the group update stays done.
    EXPECT_EQ(recordEntry(1)["YAW"], 2);
    EXPECT_TRUE(fs::exists(lutFile(1)) && fs::file_size(lutFile(1)) == LUT_SIZE);
}

// ---- avs_platformctl group load: a LUT set into service on the same road ----

class GroupLoad : public ToolRun {
protected:
    void SetUp() override
    {
        // The base class has to run first, since it creates the directories the group and the
        // files go into.
        ToolRun::SetUp();
        createGroup(4);
        placeLutFiles({0, 1, 2, 3});
        const ProgramRun first = load(savePath());
        ASSERT_EQ(first.status, 0) << first.err;
        // Confirms that the first set went in completely. The tests rely on this: a pipe can keep
        // its LUT only if it already serves one.
        ASSERT_EQ(first.lines(), std::vector<std::string>{"Update LUT address done"});
    }

    ProgramRun load(const std::string& prefix, const std::vector<std::string>& more = {}) const
    {
        // Extra options go after the prefix, as with --wait in the lock test.
        std::vector<std::string> args = {"group", "load", "0", prefix};
        args.insert(args.end(), more.begin(), more.end());
        return run(AVS_PLATFORMCTL, args, root_.path());
    }

    fs::path setDir() const { return root_.path() / "set"; }
    fs::path setFile(int camera) const { return setDir() / ("avsp_mesh_out_" + std::to_string(camera) + ".bin"); }
    std::string setPrefix() const { return setDir().string() + "/"; }

    // A second set, told apart from the first byte for byte.
    void placeSet(std::initializer_list<int> cameras) const
    {
        fs::create_directories(setDir());
        for (int camera : cameras) {
            // Adding 4 shifts every byte by 4 * 67 = 268, which is 12 modulo 256, so no byte
            // equals the one at the same place in the first set's file for that camera.
            writeFile(setFile(camera), lutPattern(camera + 4));
        }
    }
};

struct LoadCase {
    const char* name;
    std::vector<int> in_set;  // the cameras whose files the second set holds
    int status;
    std::vector<std::string> says;  // SET: the second set's prefix
    // The complete standard error, so an empty string means that nothing may be printed there.
    std::string err;
};

void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class SecondSet : public GroupLoad, public ::testing::WithParamInterface<LoadCase> {};

// Every pipe serves the second set's file where there is one, and the first
// set's LUT where there is none.
TEST_P(SecondSet, GoesIntoServiceWhereItsFilesAre)
{
    const LoadCase& c = GetParam();
    // Needed for the case without files, where placeSet is not called and the directory would not
    // exist.
    fs::create_directories(setDir());
    for (int camera : c.in_set) {
        placeSet({camera});
    }
    const ProgramRun loaded = load(setPrefix());
    EXPECT_EQ(loaded.status, c.status) << loaded.err;
    std::vector<std::string> says;
    for (std::string line : c.says) {
        // Repeats until no SET is left in the line: \"open file SETavsp_mesh_out_2.bin failed\"
        // becomes the message with the full path of the second set's file.
        for (std::size_t at = line.find("SET"); at != std::string::npos; at = line.find("SET")) {
            line.replace(at, 3, setPrefix());
        }
        says.push_back(line);
    }
    EXPECT_EQ(loaded.lines(), says);
    EXPECT_EQ(loaded.err, c.err);
    for (int pipe = 0; pipe < 4; ++pipe) {
        const bool from_set = std::count(c.in_set.begin(), c.in_set.end(), pipe) > 0;
        // Reads back all four pipes in each case, so a load that disturbs a pipe it reports as
        // kept is caught.
        EXPECT_TRUE(pipeLut(pipe) == (from_set ? readFile(setFile(pipe)) : readFile(lutFile(pipe)))) << "pipe " << pipe;
    }
}

// One file is enough for status 0; only a set with no file at all is refused with status 1. The
// files that cannot be opened are reported first for all pipes, and the pipes that keep their LUT
// after that.
INSTANTIATE_TEST_SUITE_P(
    , SecondSet,
    ::testing::Values(
        LoadCase{"Whole", {0, 1, 2, 3}, 0, {"Update LUT address done"}, ""},
        LoadCase{"CameraTwoMissing",
                 {0, 1, 3},
                 0,
                 {"open file SETavsp_mesh_out_2.bin failed",
                  "pipe 2 keeps the LUT in service: SETavsp_mesh_out_2.bin not loaded", "Update LUT address done"},
                 ""},
        LoadCase{"OnlyCameraOne",
                 {1},
                 0,
                 {"open file SETavsp_mesh_out_0.bin failed", "open file SETavsp_mesh_out_2.bin failed",
                  "open file SETavsp_mesh_out_3.bin failed",
                  "pipe 0 keeps the LUT in service: SETavsp_mesh_out_0.bin not loaded",
                  "pipe 2 keeps the LUT in service: SETavsp_mesh_out_2.bin not loaded",
                  "pipe 3 keeps the LUT in service: SETavsp_mesh_out_3.bin not loaded", "Update LUT address done"},
                 ""},
        LoadCase{"NoFile",
                 {},
                 1,
                 {"open file SETavsp_mesh_out_0.bin failed", "open file SETavsp_mesh_out_1.bin failed",
                  "open file SETavsp_mesh_out_2.bin failed", "open file SETavsp_mesh_out_3.bin failed",
                  "no LUT file found under the save path \"SET\", the LUTs of grp 0 are kept"},
                 "avs_platformctl: group 0 keeps its LUTs\n"}),
    [](const ::testing::TestParamInfo<LoadCase>& info) { return info.param.name; });

// Tunings in hundredths reach the group: a set that avs_lutgen makes with a
// fraction of a degree, where the device tool would truncate it to none.
TEST_F(GroupLoad, CarriesTuningsInHundredths)
{
    fs::create_directories(setDir());
    // The set is made by a different program and goes to setDir(), apart from the files the group
    // serves already.
    const ProgramRun made = run(AVS_LUTGEN,
                                {"--type", "avsp", "--cal", (work() / CALIBRATION).string(), "--out", setPrefix(),
                                 "--distance", "3", "--tune", "1:0.37,0,0,0,0"},
                                root_.path());
    ASSERT_EQ(made.status, 0) << made.err;
    // The device tool gets the same yaw of 0.37 and writes to the first set's directory, which
    // gives a file for camera 1 to compare with. It also updates the group, so the load below has
    // to replace this LUT on pipe 1.
    const ProgramRun truncated = tool({"-INDEX", "1", "-YAW", "0.37", "-DISTANCE", "3", "-PATH", savePath()});
    ASSERT_EQ(truncated.status, 0) << truncated.err;

    const ProgramRun loaded = load(setPrefix());
    EXPECT_EQ(loaded.status, 0) << loaded.err;
    EXPECT_EQ(loaded.lines().back(), "Update LUT address done");
    EXPECT_TRUE(pipeLut(1) == readFile(setFile(1)));
    // Had the fraction been lost in the made set too, the two files could agree and the check
    // above would prove little.
    EXPECT_FALSE(readFile(setFile(1)) == readFile(lutFile(1)));
    // The first set's patterns must still be in service here, so the made set may not have brought
    // files for these pipes.
    for (int pipe : {0, 2, 3}) {
        EXPECT_TRUE(pipeLut(pipe) == readFile(lutFile(pipe))) << "pipe " << pipe;
    }
}

TEST_F(GroupLoad, GroupHeldElsewhereIsWaitedForThenRefused)
{
    placeSet({0, 1, 2, 3});
    // The lock is taken in the test's own process, so the variable is needed here too; run() sets
    // it in its children alone.
    ASSERT_EQ(setenv("AVS_PLATFORM_DIR", platform().c_str(), 1), 0);
    ASSERT_EQ(avs_platform_lock_grp(0, 0, nullptr), 0);
    // The test holds the lock for the whole run, so the load can end only by giving up; --wait 1
    // keeps that to about a second.
    const ProgramRun loaded = load(setPrefix(), {"--wait", "1"});
    // Released before the checks, so none of them runs with the group still locked.
    avs_platform_unlock_grp(0);
    unsetenv("AVS_PLATFORM_DIR");

    EXPECT_EQ(loaded.status, 1);
    // The holder named in the message must be this test's process, which shows that the refusal
    // comes from the lock taken above.
    const std::string refusal = "grp 0 is held by process " + std::to_string(getpid()) + ", the update gave up after 1 s";
    EXPECT_EQ(loaded.lines(), std::vector<std::string>{refusal});
    EXPECT_NE(loaded.err.find("avs_platformctl: group 0 not updated: " + refusal + "\n"), std::string::npos)
        << loaded.err;
    for (int pipe = 0; pipe < 4; ++pipe) {
        // The second set is complete and would have loaded, so finding the first set's bytes on
        // every pipe shows that the refused update changed nothing.
        EXPECT_TRUE(pipeLut(pipe) == readFile(lutFile(pipe))) << "pipe " << pipe;
    }
}

}  // namespace
