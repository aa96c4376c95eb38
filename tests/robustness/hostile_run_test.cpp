// Damaged and hostile files met by a whole run of avs_fine_tuning: the record, the
// calibration, the LUT files, the save path and the platform's own state. Every
// run ends with a clear message and a defined status, and nothing that was stored
// is lost: what the run cannot use it leaves as it found it.
#include "hostile_texts.h"
#include "tool_run.h"

#include <functional>
#include <csignal>
#include <sys/stat.h>

namespace {

using namespace robustness;

// ---- the record ------------------------------------------------------------

struct RecordCase {
    const char* name;
    // Puts the hostile record in place at the given path, or takes the record away altogether.
    std::function<void(const fs::path& record)> write;
    const char* reason; // follows "Unusable fine-tuning record ./fineTuningRecord.json: "
};

void PrintTo(const RecordCase& c, std::ostream* os)
{
    *os << c.name;
}

// Each case runs the whole program on one bad record and expects the same status and the same
// untouched state, with just the reason differing.
class HostileRecord : public tool_run, public testing::WithParamInterface<RecordCase> {};

TEST_P(HostileRecord, EndsTheRunBeforeAnythingIsWritten)
{
    // The damage comes before the snapshot, so that the comparisons below show the hostile record
    // itself was left as it was.
    GetParam().write(work() / kRecord);
    const stored_state before = stored();

    const program_run result = run(tuneCamera1(savePath()));

    EXPECT_EQ(result.status, kUnusableRecord);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test. A reason may therefore stop short of details such as the parser's position in the
    // text.
    EXPECT_EQ(result.err.rfind(std::string("Unusable fine-tuning record ./fineTuningRecord.json: ") +
                                   GetParam().reason,
                               0),
              0u)
        << result.err;
    const stored_state after = stored();
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both records on failure, and one
    // case has a record of a hundred megabytes.
    EXPECT_TRUE(after.record == before.record);
    EXPECT_EQ(after.lut_files, before.lut_files);
    EXPECT_TRUE(sameGroup(before, after));
    // A refusal must come before the run has taken any platform buffer, not merely before it
    // writes files.
    EXPECT_EQ(buffersAdded(before, after), 0u);
}

// Writes 100 pieces of 1048576 spaces into the string "note". The text is well-formed JSON with a
// valid entry list, so its size, about a hundred times the limit, is what gets it refused. Writing
// in pieces keeps just one of them in the test's memory.
void writeHundredMegabyteRecord(const fs::path& path)
{
    std::ofstream out(path, std::ios::binary);
    out << R"({"FineTuning":[],"note":")";
    const std::string spaces(1 << 20, ' ');
    for (int i = 0; i < 100; ++i)
        out << spaces;
    out << R"("})";
}

INSTANTIATE_TEST_SUITE_P(
    Files, HostileRecord,
    testing::Values(
        RecordCase{"HundredMegabytes", writeHundredMegabyteRecord, "./fineTuningRecord.json is larger than 1048576 bytes"},
        RecordCase{"NestedHundredThousandLevels",
                   [](const fs::path& path) {
                       // The brackets balance and the text takes about 200 kB, well below the size
                       // limit, so the depth alone is what gets it refused. A parser that recursed
                       // once per level could run out of stack here.
                       writeFile(path, R"({"FineTuning":[],"note":)" + std::string(100000, '[') +
                                           std::string(100000, ']') + "}");
                   },
                   "arrays and objects are nested more than 16 levels deep"},
        RecordCase{"EntryMemberOfTheWrongType",
                   [](const fs::path& path) {
                       // Everything but YAW has a proper value, so the message must lead to that
                       // one member of that one entry.
                       writeFile(path, R"({"FineTuning":[{"INDEX":1,"YAW":"2","PITCH":0,"ROLL":0,"OFFSETX":0,)"
                                       R"("OFFSETY":0,"DISTANCE":3}]})");
                   },
                   "FineTuning[0].YAW: [json.exception.type_error.302] type must be number, but is string"},
        RecordCase{"EntriesOfTheWrongType",
                   [](const fs::path& path) { writeFile(path, R"({"FineTuning":"four cameras"})"); },
                   "FineTuning[0].INDEX: [json.exception.type_error.304] cannot use at() with string"},
        RecordCase{"CutInHalf",
                   [](const fs::path& path) {
                       // Half a record leaves its brackets open, which is a syntax error. The
                       // expected reason ends at the error's number because where the parser stops
                       // depends on the record's length.
                       const std::string whole = untunedRecord();
                       writeFile(path, whole.substr(0, whole.size() / 2));
                   },
                   "[json.exception.parse_error.101]"},
        RecordCase{"NoRecordAtAll", [](const fs::path& path) { fs::remove(path); },
                   "cannot open ./fineTuningRecord.json for reading: No such file or directory"}),
    [](const testing::TestParamInfo<RecordCase>& info) { return std::string(info.param.name); });

// ---- the calibration -------------------------------------------------------

const std::vector<std::string> kBuffersTaken = {"mask param is done", "LUT mmz alloc is done",
                                                "Mask mmz alloc is done"};
// What a run that tunes camera 1 prints for the other cameras of the rig. A test that tunes
// another camera has to build its own list.
const std::vector<std::string> kBypassed = {"Bypass lut generation and fine tuning for camera: 0",
                                            "Bypass lut generation and fine tuning for camera: 2",
                                            "Bypass lut generation and fine tuning for camera: 3"};

// Joins groups of expected lines in the order given. That order must be the one the program prints
// in, since the results are compared as whole lists.
std::vector<std::string> lines(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> all;
    for (const std::vector<std::string>& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

struct CalibrationCase {
    const char* name;
    // Gives the text that replaces the rig's calibration file; it is called when the case runs.
    std::function<std::string()> text;
    std::vector<std::string> tool_says; // between the summary and the group update
    bool new_lut;                       // the run writes camera 1's LUT file anew
};

void PrintTo(const CalibrationCase& c, std::ostream* os)
{
    *os << c.name;
}

class HostileCalibrationFile : public tool_run, public testing::WithParamInterface<CalibrationCase> {};

// The record takes the new values and the group takes the LUT files on disk,
// whether or not the calibration gave a new LUT.
TEST_P(HostileCalibrationFile, LeavesTheLutFileWholeAndStillUpdatesTheGroup)
{
    const CalibrationCase& c = GetParam();
    // Overwrites the calibration before the snapshot, so what differs afterwards is the work of
    // the run alone.
    writeFile(work() / kCalibration, c.text());
    const stored_state before = stored();

    const program_run result = run(tuneCamera1(savePath()));

    EXPECT_EQ(result.status, 0) << result.err;
    // The whole list is compared, so an additional line between the summary and the end fails as
    // surely as a missing one.
    EXPECT_EQ(afterSummary(result), lines({c.tool_says, {"Update LUT address done"}}));
    const stored_state after = stored();
    EXPECT_NE(after.record, before.record);
    // The entry is optional and is dereferenced below, so the test has to stop here if the file is
    // gone.
    ASSERT_TRUE(after.lut_files[1]);
    EXPECT_EQ(after.lut_files[1]->size(), kLutSize);
    // Works in both directions: where no new LUT is expected, the file must still hold the old one
    // byte for byte.
    EXPECT_EQ(*after.lut_files[1] != oldLut(1), c.new_lut);
    // The pipes are compared with the files now on disk rather than with the old LUTs, so pipe 1
    // must serve the new LUT wherever one was written.
    for (int pipe = 0; pipe < kRigCameras; ++pipe)
        EXPECT_TRUE(after.pipe_luts[pipe] == after.lut_files[pipe]) << "pipe " << pipe;
}

// The expected lines show how far each run gets. A file beyond 22528 bytes or an image beyond 2688
// x 1520 is turned down before the LUT and mask buffers are taken. A wrong camera count or a zero
// height fails later, in the generation itself. The first two cases mark the size limit from both
// sides: 22528 bytes are accepted, 22529 are not.
INSTANTIATE_TEST_SUITE_P(
    Files, HostileCalibrationFile,
    testing::Values(
        CalibrationCase{"BlockFullWithoutLineEnd", avspRigFillingTheBlock, lines({kBuffersTaken, kBypassed}), true},
        CalibrationCase{"OneByteBeyondTheBlock", [] { return avspRigFillingTheBlock() + "\n"; },
                        {"mask param is done",
                         "calibration file ./calibration/4eye_2688x1520.cal must be at most 22528 bytes, got: 22529"},
                        false},
        CalibrationCase{"NineCameras", [] { return avspRig(9); },
                        lines({kBuffersTaken,
                               {"Number of cameras must be in range 1..8, got: 9", "hi_mpi_avs_lut_generate failed"}}),
                        false},
        CalibrationCase{"NoCamera", [] { return std::string("Width:2688 Height:1520 Lens:1\n"); },
                        lines({kBuffersTaken,
                               {"Number of cameras must be in range 1..8, got: 0", "hi_mpi_avs_lut_generate failed"}}),
                        false},
        CalibrationCase{"ImagesZeroByZero", [] { return avspRig(4, "Width:0 Height:0"); },
                        lines({kBuffersTaken,
                               {"height size must be [540, 8192], got: 0", "hi_mpi_avs_lut_generate failed"}}),
                        false},
        CalibrationCase{"ImagesHundredThousandSquare", [] { return avspRig(4, "Width:100000 Height:100000"); },
                        {"mask param is done",
                         "calibration camera 0 image must be at most 2688 x 1520, got: 100000 x 100000"},
                        false},
        CalibrationCase{"ParametersBeyondDouble", avspRigBeyondDouble, lines({kBuffersTaken, kBypassed}), true}),
    [](const testing::TestParamInfo<CalibrationCase>& info) { return std::string(info.param.name); });

// A calibration that is no regular file is never opened for reading: a FIFO
// without a writer or a device would hold the run for ever. The run is refused
// before the record is touched.
struct CalibrationKindCase {
    const char* name;
    // Creates the object that stands in for the calibration; the test has already removed the real
    // file.
    std::function<void(const fs::path& calibration)> plant;
    // The words by which the refusal must name the object, article included.
    const char* kind;
};

void PrintTo(const CalibrationKindCase& c, std::ostream* os)
{
    *os << c.name;
}

class CalibrationNotAFile : public tool_run, public testing::WithParamInterface<CalibrationKindCase> {};

TEST_P(CalibrationNotAFile, IsRefusedBeforeAnythingIsWritten)
{
    const fs::path calibration = work() / kCalibration;
    // The name has to be free, since mkfifo and create_symlink fail on one that exists.
    fs::remove(calibration);
    GetParam().plant(calibration);
    const stored_state before = stored();

    // Started without waiting for its end, so that the test can watch it with a time limit: 200
    // polls of 50 ms make 10 s. WNOWAIT leaves an ended child in its waitable state, so finish can
    // still collect its exit status after the polling.
    const started_run started = start(tuneCamera1(savePath()));
    // A run that blocks on the file is a failure, not a hung suite.
    for (int waited = 0; waited < 200 && ::waitpid(started.pid, nullptr, WNOHANG | WNOWAIT) == 0; ++waited)
        ::usleep(50 * 1000);
    // Asks once more, because the loop may have ended either way: by the run's end or by the last
    // poll.
    if (::waitpid(started.pid, nullptr, WNOHANG | WNOWAIT) == 0) {
        ::kill(started.pid, SIGKILL);
        // The killed run is still finished like any other, so that no child process outlives the
        // test.
        finish(started);
        FAIL() << "the run still waits on the calibration after 10 s";
    }
    const program_run result = finish(started);

    EXPECT_EQ(result.status, kUnreadableCalibration);
    EXPECT_EQ(result.err, std::string("Fine-tuning run refused, nothing was changed: calibration file "
                                      "./calibration/4eye_2688x1520.cal is ") +
                              GetParam().kind + ", not a regular file\n");
    const stored_state after = stored();
    EXPECT_TRUE(after.record == before.record);
    EXPECT_EQ(after.lut_files, before.lut_files);
    EXPECT_TRUE(sameGroup(before, after));
    EXPECT_EQ(buffersAdded(before, after), 0u);
}

// A link is judged by what it leads to: the link to /dev/zero is reported as a character device.
// Reading that device would never reach an end, just as opening a FIFO for reading waits until a
// writer comes.
INSTANTIATE_TEST_SUITE_P(
    Kinds, CalibrationNotAFile,
    testing::Values(
        CalibrationKindCase{"Fifo", [](const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); },
                            "a FIFO"},
        CalibrationKindCase{"Directory", [](const fs::path& path) { fs::create_directory(path); }, "a directory"},
        CalibrationKindCase{"LinkToADevice", [](const fs::path& path) { fs::create_symlink("/dev/zero", path); },
                            "a character device"}),
    [](const testing::TestParamInfo<CalibrationKindCase>& info) { return std::string(info.param.name); });

// A calibration beyond 4 GiB is too large, and says its true size: the 32-bit size
// the tool carries would wrap or saturate.
TEST_F(tool_run, CalibrationBeyondFourGibibytesSaysItsTrueSize)
{
    const fs::path calibration = work() / kCalibration;
    // 5 x 2^30 is 5368709120, the number the message must show. Cut to 32 bits it would read
    // 1073741824, which looks like a plausible size, and held at the 32-bit limit it would read
    // 4294967295.
    fs::resize_file(calibration, 5ull << 30); // sparse: costs no disk

    const program_run result = run(tuneCamera1(savePath()));

    // An oversized calibration costs the run its new LUT but not its success: the group is still
    // updated.
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(afterSummary(result),
              lines({{"mask param is done",
                      "calibration file ./calibration/4eye_2688x1520.cal must be at most 22528 bytes, got: 5368709120"},
                     {"Update LUT address done"}}));
}

// ---- the LUT files ---------------------------------------------------------

enum class LutDamage { missing, empty, one_byte_short, one_byte_long, unreadable, missing_and_no_lut_yet };

struct LutFileCase {
    const char* name;
    LutDamage damage;
    // PIPE in these lines stands for the number of the pipe whose file is damaged.
    std::vector<std::string> update_says; // FILE: the damaged file
};

void PrintTo(const LutFileCase& c, std::ostream* os)
{
    *os << c.name;
}

class WrongLutFile : public tool_run, public testing::WithParamInterface<std::tuple<int, LutFileCase>> {
protected:
    // Damages the pipe's file; returns the words to run the program with.
    std::vector<std::string> damage(int pipe, LutDamage how)
    {
        const fs::path file = lutFile(pipe);
        // Every kind of damage starts from no file at all, so the plain missing case needs nothing
        // more.
        fs::remove(file);
        switch (how) {
        case LutDamage::missing: break;
        case LutDamage::empty: writeFile(file, ""); break;
        // This and the next case miss the LUT size of 4194304 bytes by one on either side, so a
        // check in just one direction would let one of them through.
        case LutDamage::one_byte_short: writeFile(file, std::string(kLutSize - 1, '\x42')); break;
        case LutDamage::one_byte_long: writeFile(file, std::string(kLutSize + 1, '\x42')); break;
        case LutDamage::unreadable:
            // The file has the full size, so its permissions are the sole reason it cannot be
            // loaded.
            writeFile(file, std::string(kLutSize, '\x42'));
            ::chmod(file.c_str(), 0);
            // The superuser reads it all the same unless it gives up overriding permissions.
            if (::geteuid() == 0)
                return {"setpriv", "--bounding-set=-dac_override,-dac_read_search"};
            break;
        case LutDamage::missing_and_no_lut_yet: {
            ot_avs_grp_attr attr{};
            // Reads the group's attributes and writes them back with one address changed, so the
            // other pipes keep theirs. A zero address is how a pipe without a LUT in service is
            // expressed.
            EXPECT_EQ(hi_mpi_avs_get_grp_attr(0, &attr), 0);
            attr.lut_phys_addr[pipe] = 0;
            EXPECT_EQ(hi_mpi_avs_set_grp_attr(0, &attr), 0);
            break;
        }
        }
        // An empty list means the program is run directly, without a wrapping command.
        return {};
    }
};

// The pipe keeps the LUT it serves (read from the buffer it reads, never
// written), so a slip in one file never blanks a live camera; the file stays as
// it is, and the others go into service. Only a pipe that had no LUT gets an
// empty slice.
TEST_P(WrongLutFile, KeepsThePipesLutInService)
{
    const auto& [pipe, c] = GetParam();
    // Tunes the next camera, wrapping from 3 to 0, so that the run does not write a fresh LUT over
    // the damaged file.
    const int tuned = (pipe + 1) % kRigCameras;
    // The list is filled just for the unreadable file under the superuser, who would otherwise
    // read the file in spite of its mode and make the case pointless.
    const std::vector<std::string> runner = damage(pipe, c.damage);
    if (!runner.empty() && !permissions_can_bind_superuser())
        GTEST_SKIP() << "running as the superuser without setpriv: every file is readable";
    const stored_state before = stored();

    const program_run result =
        run({"-INDEX", std::to_string(tuned), "-YAW", "2", "-DISTANCE", "3", "-PATH", savePath()}, runner);

    EXPECT_EQ(result.status, 0) << result.err;
    // Builds the expected output in the order of the run: buffers taken, a bypass line for each
    // camera but the tuned one, the complaints about the damaged file, and the final line.
    std::vector<std::string> says = kBuffersTaken;
    for (int camera = 0; camera < kRigCameras; ++camera) {
        if (camera != tuned)
            says.push_back("Bypass lut generation and fine tuning for camera: " + std::to_string(camera));
    }
    // Works on a copy of each line and fills in this instance's values. At pipe 2, "pipe PIPE
    // keeps the LUT" becomes "pipe 2 keeps the LUT".
    for (std::string line : c.update_says) {
        for (std::size_t at = line.find("FILE"); at != std::string::npos; at = line.find("FILE"))
            line.replace(at, 4, lutFile(pipe).string());
        for (std::size_t at = line.find("PIPE"); at != std::string::npos; at = line.find("PIPE"))
            line.replace(at, 4, std::to_string(pipe));
        says.push_back(line);
    }
    says.push_back("Update LUT address done");
    EXPECT_EQ(afterSummary(result), says);

    ::chmod(lutFile(pipe).c_str(), 0644);
    const stored_state after = stored();
    EXPECT_EQ(after.lut_files[pipe], before.lut_files[pipe]);
    // A pipe that had no LUT ends with a slice of zeros; in the other cases the old LUT must still
    // be served byte for byte.
    const std::string kept = c.damage == LutDamage::missing_and_no_lut_yet ? std::string(kLutSize, '\0') : oldLut(pipe);
    EXPECT_TRUE(after.pipe_luts[pipe] == kept);
    // The other pipes must serve what their files hold now, which for the tuned camera is the new
    // LUT.
    for (int other = 0; other < kRigCameras; ++other) {
        if (other != pipe) {
            EXPECT_TRUE(after.pipe_luts[other] == after.lut_files[other]) << "pipe " << other;
        }
    }
    // Shows that the damaged file did not keep the run from making the tuned camera's new LUT.
    EXPECT_TRUE(*after.lut_files[tuned] != oldLut(tuned));
}

// Each kind of damage is tried at each pipe, so the handling cannot depend on the pipe's place in
// the group. A file that is too long has no "read file failed" line: a full LUT can be read from
// it, and just its size gives it away.
INSTANTIATE_TEST_SUITE_P(
    Files, WrongLutFile,
    testing::Combine(
        testing::Range(0, kRigCameras),
        testing::Values(
            LutFileCase{"Missing", LutDamage::missing,
                        {"open file FILE failed", "pipe PIPE keeps the LUT in service: FILE not loaded"}},
            LutFileCase{"Empty", LutDamage::empty,
                        {"read file failed", "LUT file FILE holds 0 bytes, a LUT 4194304",
                         "pipe PIPE keeps the LUT in service: FILE not loaded"}},
            LutFileCase{"OneByteShort", LutDamage::one_byte_short,
                        {"read file failed", "LUT file FILE holds 4194303 bytes, a LUT 4194304",
                         "pipe PIPE keeps the LUT in service: FILE not loaded"}},
            LutFileCase{"OneByteLong", LutDamage::one_byte_long,
                        {"LUT file FILE holds 4194305 bytes, a LUT 4194304",
                         "pipe PIPE keeps the LUT in service: FILE not loaded"}},
            LutFileCase{"Unreadable", LutDamage::unreadable,
                        {"open file FILE failed", "pipe PIPE keeps the LUT in service: FILE not loaded"}},
            LutFileCase{"MissingWhereThePipeHadNoLut", LutDamage::missing_and_no_lut_yet,
                        {"open file FILE failed", "pipe PIPE had no LUT in service, its slice stays empty: FILE not loaded"}})),
    [](const testing::TestParamInfo<std::tuple<int, LutFileCase>>& info) {
        // GoogleTest needs a unique name for each instance, so the pipe is part of it, as in
        // EmptyAtPipe2.
        return std::string(std::get<1>(info.param).name) + "AtPipe" + std::to_string(std::get<0>(info.param));
    });

// ---- the save path ---------------------------------------------------------

struct SavePathCase {
    const char* name;
    // Prepares the save path in the test's root and returns it.
    std::function<std::string(const fs::path& root)> prepare;
    bool old_files_there; // the LUT files of the rig are under the save path
};

void PrintTo(const SavePathCase& c, std::ostream* os)
{
    *os << c.name;
}

class UnusableSavePath : public tool_run, public testing::WithParamInterface<SavePathCase> {};

// The new LUT cannot be stored: the run says so, the record takes the new values,
// and the group keeps LUTs that are all there.
TEST_P(UnusableSavePath, IsReportedAndTheGroupKeepsWholeLuts)
{
    const SavePathCase& c = GetParam();
    const std::string path = c.prepare(root_.path());
    std::vector<std::string> tracer;
    // The case is picked by its name, so renaming it in the table would leave the directory
    // writable. It is handled here because it needs a mode change and perhaps a wrapping command,
    // which prepare cannot return.
    if (std::string(c.name) == "NotWritable") {
        // Mode 0555 still lets the old LUT files be found and read, while no new file can be
        // created beside them.
        ASSERT_EQ(::chmod(lutDir().c_str(), 0555), 0);
        if (::geteuid() == 0) {
            // Permissions do not bind the superuser unless it gives up overriding them.
            if (!permissions_can_bind_superuser())
                GTEST_SKIP() << "running as the superuser without setpriv: no directory refuses files";
            tracer = kWithoutOverridingPermissions;
        }
    }
    const stored_state before = stored();

    const program_run result = run(tuneCamera1(path), tracer);
    ::chmod(lutDir().c_str(), 0755);

    // Failing to store the LUT is reported in the output but does not change the exit status.
    EXPECT_EQ(result.status, 0) << result.err;
    const std::vector<std::string> says = afterSummary(result);
    const std::vector<std::string> generated = lines({kBuffersTaken, kBypassed});
    // Guards the range and the index taken from the list below, which need at least one line
    // beyond the generated ones.
    ASSERT_GT(says.size(), generated.size()) << result.out;
    EXPECT_EQ(std::vector<std::string>(says.begin(), says.begin() + generated.size()), generated);
    // The LUT is generated in full before the write fails, so the complaint comes right after the
    // generation's lines. The file name is joined directly to the path, which is why the paths in
    // the table end in a slash.
    EXPECT_EQ(says[generated.size()], "write file " + path + "avsp_mesh_out_1.bin failed");
    const stored_state after = stored();
    EXPECT_NE(after.record, before.record);
    EXPECT_EQ(after.lut_files, before.lut_files);
    // Where the old files can be read, the group update goes ahead and loads them again. Where the
    // save path holds none, the update is given up and the group itself must be unchanged.
    if (c.old_files_there) {
        EXPECT_EQ(says.back(), "Update LUT address done");
    } else {
        EXPECT_EQ(says.back(), "no LUT file found under the save path \"" + path + "\", the LUTs of grp 0 are kept");
        EXPECT_TRUE(sameGroup(before, after));
    }
    // Holds on both branches: whether the old LUTs were loaded again or never replaced, the pipes
    // serve the same contents as before.
    for (int pipe = 0; pipe < kRigCameras; ++pipe)
        EXPECT_TRUE(after.pipe_luts[pipe] == oldLut(pipe)) << "pipe " << pipe;
}

INSTANTIATE_TEST_SUITE_P(
    Paths, UnusableSavePath,
    testing::Values(SavePathCase{"MissingDirectory",
                                 [](const fs::path& root) { return (root / "absent").string() + "/"; }, false},
                    SavePathCase{"AFileInTheWay",
                                 [](const fs::path& root) {
                                     // The name exists but is no directory, so nothing can be
                                     // opened below it.
                                     writeFile(root / "plain", "not a directory");
                                     return (root / "plain").string() + "/";
                                 },
                                 false},
                    SavePathCase{"NotWritable", [](const fs::path& root) { return (root / "lut").string() + "/"; },
                                 true}),
    [](const testing::TestParamInfo<SavePathCase>& info) { return std::string(info.param.name); });

// ---- the platform's state --------------------------------------------------

struct PlatformCase {
    const char* name;
    const char* state_file; // below the platform directory, cut to half its size
    // The complete output expected after the summary, ending with the call that failed.
    std::vector<std::string> after_summary;
    // Whether the run gets as far as writing camera 1's new LUT file before it meets the damage.
    bool new_lut;
};

void PrintTo(const PlatformCase& c, std::ostream* os)
{
    *os << c.name;
}

class TruncatedPlatformState : public tool_run, public testing::WithParamInterface<PlatformCase> {};

// The damaged file is reported and left as found for the operator to look at.
TEST_P(TruncatedPlatformState, EndsTheRunWithAFailureAndIsLeftAlone)
{
    const PlatformCase& c = GetParam();
    const fs::path state = platform() / c.state_file;
    std::string bytes = readFile(state);
    // Half a file still exists and can be opened, so the damage shows only in its contents. The
    // shortened bytes are kept for the comparison after the run.
    bytes.resize(bytes.size() / 2);
    writeFile(state, bytes);
    const std::string old_record = readFile(work() / kRecord);

    const program_run result = run(tuneCamera1(savePath()));

    EXPECT_EQ(result.status, kGroupUpdateFailed);
    EXPECT_EQ(afterSummary(result), c.after_summary);
    // The damage is reported on standard error, while the failed call appears among the lines on
    // standard output.
    EXPECT_NE(result.err.find("is damaged"), std::string::npos) << result.err;
    EXPECT_TRUE(readFile(state) == bytes);
    // The record has taken the new values even though the run fails, so a failing status does not
    // mean that nothing was stored.
    EXPECT_NE(readFile(work() / kRecord), old_record);
    const std::string lut = readFile(lutFile(1));
    EXPECT_EQ(lut.size(), kLutSize);
    EXPECT_EQ(lut != oldLut(1), c.new_lut);
}

// The two files are met at different stages. The group state is read after the generation, so
// camera 1's new LUT is already on disk. The allocation table is needed for the first buffer, so
// that run ends before any LUT is made and the old file stays.
INSTANTIATE_TEST_SUITE_P(
    Files, TruncatedPlatformState,
    testing::Values(PlatformCase{"GroupState", "avs/grp0.state",
                                 lines({kBuffersTaken, kBypassed, {"hi_mpi_avs_get_grp_attr failed, grp: 0, ret: -4"}}),
                                 true},
                    PlatformCase{"AllocationTable", "mmz/table",
                                 {"mask param is done", "hi_mpi_sys_mmz_alloc failed"}, false}),
    [](const testing::TestParamInfo<PlatformCase>& info) { return std::string(info.param.name); });

} // namespace
