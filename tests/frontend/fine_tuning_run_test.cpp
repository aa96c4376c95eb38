// Whole runs of avs_fine_tuning in a fresh working directory: what it prints on
// each stream, its exit status and the record file it leaves.
#include "platform_state_view.h"
#include "program_launch.h"
#include "record_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <optional>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using frontend_test::Entry;
using frontend_test::readFile;
using frontend_test::writeFile;

const std::string kProgram = AVS_FINE_TUNING_PROGRAM;
// Built from kProgram, so it has to stay below it: constants at namespace scope in one source file
// are initialized from top to bottom.
const std::string kUsage = "Usage: " + kProgram +
                           " -INDEX <value> -YAW <value> -PITCH <value> -ROLL <value> -OFFSETX <value>"
                           " -OFFSETY <value> -DISTANCE <value> -PATH <value>\n";

struct Outcome {
    std::string out;
    std::string err;
    int status; // exit status, or -1 when the program did not exit normally
};

// Runs the command words with work as the working directory; the streams are
// captured beside it, so the program's directory holds only what it wrote itself.
Outcome run(const std::vector<std::string>& words, const fs::path& work, const fs::path& capture)
{
    const std::string out_path = (capture / "stdout").string();
    const std::string err_path = (capture / "stderr").string();
    // argv only borrows the characters held in words, so words must stay unchanged until the child
    // has called execvp. The const_cast is there because execvp takes char* const[] although it
    // does not write to the strings.
    std::vector<char*> argv;
    for (const std::string& word : words)
        argv.push_back(const_cast<char*>(word.c_str()));
    // execvp finds the end of the argument list by this null pointer.
    argv.push_back(nullptr);

    // Paths and argv are complete before the fork, so the child makes only system calls before it
    // is replaced.
    const pid_t child = ::fork();
    if (child == 0) {
        // Both files are opened before the chdir, so a relative capture path would still be
        // resolved against the test's own directory. The program itself is looked up after the
        // chdir, so a relative program path would start from work.
        const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // _exit leaves the child without running the test process's exit handlers or flushing its
        // copied stream buffers, which would print buffered text twice. Status 126 means that the
        // setup failed, 127 that execvp could not start the program.
        if (out < 0 || err < 0 || ::chdir(work.c_str()) != 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0)
            ::_exit(126);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    // The test for child < 0 has to come first: waitpid with -1 would wait for whichever child
    // ends next.
    if (child < 0 || ::waitpid(child, &status, 0) != child)
        return {"", "", -1};
    // The files are read only after waitpid has returned, when the program has finished writing. A
    // program ended by a signal gives -1, which no expected status in the tables equals.
    return {readFile(out_path), readFile(err_path), WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// What the run prints after the record, with each value as it was given.
std::string summary(const char* index, const char* yaw, const char* pitch, const char* roll, const char* offset_x,
                    const char* offset_y, const char* distance)
{
    // The values are passed as text because the printed form can differ from both the argument and
    // the record: -YAW 123456789 is shown as 1.23457e+08, while the record receives 123456789.
    return std::string("*********************CUT OFF LINE*********************\n"
                       "Fine Tuning Record Updated...\n") +
           "INDEX: " + index + "\nYAW: " + yaw + "\nPITCH: " + pitch + "\nROLL: " + roll + "\nOFFSETX: " + offset_x +
           "\nOFFSETY: " + offset_y + "\nDISTANCE: " + distance + "\n";
}

// googletest builds a new fixture object for every test, so no record, lock or captured output
// carries over. The platform directory is passed through the environment of the whole test
// process, so these tests cannot run in parallel threads of one process.
class ProgramRun : public testing::Test {
protected:
    ProgramRun()
    {
        fs::create_directory(work());
        fs::create_directory(capture());
        runningStitchingGroup();
    }
    // The variable is removed so that later tests in this process do not inherit it. This body
    // runs before root_ is destroyed.
    ~ProgramRun() override { ::unsetenv("AVS_PLATFORM_DIR"); }
    fs::path work() const { return root_.path() / "work"; }
    fs::path capture() const { return root_.path() / "capture"; }
    // The name has to match the one the program opens relative to its working directory,
    // ./fineTuningRecord.json.
    fs::path record() const { return work() / "fineTuningRecord.json"; }

    Outcome runProgram(const std::vector<std::string>& arguments, const std::vector<std::string>& tracer = {})
    {
        // Tracer words come first, so execvp starts the tracer and the program becomes its
        // argument. With the default empty tracer the program is started directly.
        std::vector<std::string> words = tracer;
        for (const std::string& word : avs_test::program_argv(kProgram, arguments))
            words.push_back(word);
        return run(words, work(), capture());
    }

    std::vector<fs::path> workNames() const
    {
        std::vector<fs::path> names;
        for (const auto& item : fs::directory_iterator(work()))
            names.push_back(item.path().filename());
        // directory_iterator gives names in no specified order; sorting lets callers compare the
        // result with a fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    // A run that gets past the record ends by updating stitching group 0: every
    // run gets an emulated platform of its own with that group in it.
    void runningStitchingGroup() const
    {
        ::setenv("AVS_PLATFORM_DIR", (root_.path() / "platform").c_str(), 1);
        avs_platform::group_state group;
        // Four pipes, one for each camera in the rig's record.
        group.attr.pipe_num = 4;
        group.has_channel = true;
        group.channel.width = 3840;
        group.channel.height = 1920;
        std::string error;
        // ADD_FAILURE marks the test as failed without ending it. This runs from the constructor,
        // so the test body still follows and may report further failures.
        if (!avs_platform::group_create(0, group, error))
            ADD_FAILURE() << error;
    }

    avs_test::temporary_directory root_;
};

// The tables fill this struct by position, so a new or moved field means changing every row.
struct RunCase {
    // Becomes part of the test's name, so it must be unique in its table and made of letters and
    // digits.
    const char* name;
    std::vector<std::string> arguments;
    std::optional<std::string> record; // none: there is no record file
    // Printed after the usage line. A run that reaches its end goes on to the
    // steps that follow the summary, whose messages come after this text.
    std::string out;
    // Compared in full even for status 0, so a successful run must leave stderr empty.
    std::string err;
    // The table expects 0 for a run that reaches its end, 1 for no arguments, 255 for a refused
    // argument and 2 for a record that cannot be used.
    int status;
    std::optional<std::string> record_after; // none: the record stays as it was
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const RunCase& c, std::ostream* os)
{
    *os << c.name;
}


class CommandLineRun : public ProgramRun, public testing::WithParamInterface<RunCase> {};

TEST_P(CommandLineRun, PrintsExitsAndRecordsAsExpected)
{
    const RunCase& c = GetParam();
    // Without a record the file is never created, and the last check then makes sure that the
    // program did not create it either.
    if (c.record)
        writeFile(record(), *c.record);

    const Outcome outcome = runProgram(c.arguments);

    // This must be an ASSERT: with output shorter than the usage line, the substr call that
    // follows would throw std::out_of_range instead of giving a readable failure.
    ASSERT_EQ(outcome.out.substr(0, kUsage.size()), kUsage);
    const std::string after_usage = outcome.out.substr(kUsage.size());
    // A finished run prints more after the summary, so only the beginning is compared. A failed
    // run must print nothing beyond the expected text. Output shorter than expected fails in both
    // branches.
    if (c.status == 0)
        EXPECT_EQ(after_usage.substr(0, c.out.size()), c.out);
    else
        EXPECT_EQ(after_usage, c.out);
    EXPECT_EQ(outcome.err, c.err);
    EXPECT_EQ(outcome.status, c.status);
    // The comparison is byte for byte. As kRig is a single line and the program writes an indented
    // layout, even a rewrite with unchanged values would be noticed when record_after is empty.
    if (c.record)
        EXPECT_EQ(readFile(record()), c.record_after.value_or(*c.record));
    else
        EXPECT_FALSE(fs::exists(record()));
}

// A std::string copy, so that the table can join it with literals, as in "[" + kRig + "]".
const std::string kRig = frontend_test::kUntunedRigRecord;
const std::string kShownRig = frontend_test::shownUntunedRig();
// Both bounds are excluded: 0.5 and 10000 are refused, while 0.51 and 9999.9 are accepted. NaN
// gets the same message.
const std::string kDistanceLine = "Distance value must be between 0.5 and 10000\n";

// Arguments are handled from left to right and the first bad one decides the message: -FOO before
// -DISTANCE 0 reports only -FOO, and the reverse order reports only the distance. Option words are
// shown in capitals, so -Foo is reported as -FOO. Record values are cut toward zero, -6.5 to -6
// and 0.51 to 0. An option left out counts as 0, even the distance, which then replaces the 3 in
// the record.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, CommandLineRun,
    testing::Values(
        RunCase{"NoArguments", {}, kRig, "", "No parameters provided\n", 1, std::nullopt},
        RunCase{"UnknownWordFirst", {"-FOO", "1", "-DISTANCE", "0"}, kRig, "", "Unknown parameter: -FOO\n", 255,
                std::nullopt},
        RunCase{"BadDistanceFirst", {"-DISTANCE", "0", "-foo", "1"}, kRig, "", kDistanceLine, 255, std::nullopt},
        RunCase{"DistanceAtTheLowerBound", {"-INDEX", "1", "-DISTANCE", "0.5"}, kRig, "", kDistanceLine, 255,
                std::nullopt},
        RunCase{"DistanceAtTheUpperBound", {"-DISTANCE", "10000"}, kRig, "", kDistanceLine, 255, std::nullopt},
        RunCase{"DistanceNaN", {"-DISTANCE", "nan"}, kRig, "", kDistanceLine, 255, std::nullopt},
        RunCase{"PathConfirmedBeforeALaterFailure", {"-PATH", "/data/lut", "-Foo", "1"}, kRig,
                "SAVE AVSP PATH: /data/lut\n", "Unknown parameter: -FOO\n", 255, std::nullopt},
        RunCase{"ValueMissing", {"-INDEX", "1", "-YAW"}, kRig, "", "Missing value for parameter: -YAW\n", 255,
                std::nullopt},
        RunCase{"ValueNotANumber", {"-YAW", "abc", "-INDEX", "1"}, kRig, "",
                "Invalid value for parameter -YAW: \"abc\" is not a number\n", 255, std::nullopt},
        RunCase{"WholePartTooLarge", {"-ROLL", "3e9"}, kRig, "",
                "Invalid value for parameter -ROLL: \"3e9\" does not fit a 32-bit integer\n", 255, std::nullopt},
        RunCase{"IndexOutsideTheRig", {"-INDEX", "4", "-DISTANCE", "3"}, kRig, "",
                "Invalid value for parameter -INDEX: \"4\" is not a camera index from 0 to 3\n", 255, std::nullopt},
        RunCase{"RecordMissing", {"-INDEX", "1", "-DISTANCE", "3"}, std::nullopt, "",
                "Unusable fine-tuning record ./fineTuningRecord.json: cannot open ./fineTuningRecord.json for reading: "
                "No such file or directory\n",
                2, std::nullopt},
        RunCase{"RecordRootNotAnObject", {"-INDEX", "1", "-DISTANCE", "3"}, "[" + kRig + "]", "",
                "Unusable fine-tuning record ./fineTuningRecord.json: the top level is array, not an object\n", 2,
                std::nullopt},
        RunCase{"RecordEntryLacksAMember", {"-INDEX", "1", "-DISTANCE", "3"},
                R"({"FineTuning":[{"INDEX":1,"YAW":0,"PITCH":0,"OFFSETX":0,"OFFSETY":0,"DISTANCE":3}]})", "",
                "Unusable fine-tuning record ./fineTuningRecord.json: FineTuning[0].ROLL: "
                "[json.exception.out_of_range.403] key 'ROLL' not found\n",
                2, std::nullopt},
        RunCase{"TunedCameraOfTheRig", {"-INDEX", "1", "-YAW", "2", "-PITCH", "-1", "-DISTANCE", "3"}, kRig,
                kShownRig + summary("1", "2", "-1", "0", "0", "0", "3"), "", 0, frontend_test::kTunedRigRecord},
        RunCase{"WordsInAnyCaseValuesTruncatedForTheRecord", {"-yaw", "1.9", "-Index", "1", "-distance", "3.7"}, kRig,
                kShownRig + summary("1", "1.9", "0", "0", "0", "0", "3.7"), "", 0,
                frontend_test::rigRecord({1, 1, 0, 0, 0, 0, 3})},
        RunCase{"IndexReadUpToItsFraction", {"-INDEX", "2.7", "-OFFSETX", "-1.9", "-DISTANCE", "9999.9"}, kRig,
                kShownRig + summary("2", "0", "0", "0", "-1.9", "0", "9999.9"), "", 0,
                frontend_test::rigRecord({2, 0, 0, 0, -1, 0, 9999})},
        RunCase{"LastOfARepeatedOptionWins", {"-INDEX", "0", "-ROLL", "5", "-INDEX", "3", "-ROLL", "-6.5"}, kRig,
                kShownRig + summary("3", "0", "0", "-6.5", "0", "0", "0"), "", 0,
                frontend_test::rigRecord({3, 0, 0, -6, 0, 0, 0})},
        RunCase{"SavePathConfirmedAtOnceAndValuesInDefaultFormat",
                {"-PATH", "/data/lut", "-INDEX", "0", "-YAW", "123456789", "-OFFSETY", "0.0000001", "-DISTANCE",
                 "0.51"},
                kRig, "SAVE AVSP PATH: /data/lut\n" + kShownRig + summary("0", "1.23457e+08", "0", "0", "0", "1e-07", "0.51"),
                "", 0, frontend_test::rigRecord({0, 123456789, 0, 0, 0, 0, 0})}),
    [](const testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

// Camera 2 has no entry to update, yet the run succeeds and adds none.
TEST_F(ProgramRun, RecordWithoutTheCameraIsStillRewritten)
{
    writeFile(record(), R"({"FineTuning": [], "Rig": "north mast"})");
    const Outcome outcome = runProgram({"-INDEX", "2", "-DISTANCE", "3"});
    EXPECT_EQ(outcome.status, 0);
    // 27 is the length of the expected line with its newline.
    EXPECT_EQ(outcome.out.substr(kUsage.size(), 27), "Before update Fine Show...\n");
    // The change from one line to four-space indentation shows that the file was written again.
    // The Rig member, which is not part of the tuning data, survives the rewrite.
    EXPECT_EQ(readFile(record()), "{\n    \"FineTuning\": [],\n    \"Rig\": \"north mast\"\n}");
}

// Failures of the replacement injected into the system calls, as a full disk or a
// failing medium would produce them. Only the first call fails, the record's: the
// group update at the end of the run writes the platform's state the same way.
struct WriteFailureCase {
    const char* name;
    // Handed to strace unchanged after -e. The rename case lists three system calls because which
    // one the C library uses depends on the platform.
    const char* injection;
    const char* cause;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const WriteFailureCase& c, std::ostream* os)
{
    *os << c.name;
}


class RecordWriteFailure : public ProgramRun, public testing::WithParamInterface<WriteFailureCase> {};

bool tracingWorks()
{
    // A nonzero result covers both a missing strace, for which the shell returns 127, and a system
    // that does not permit tracing.
    return std::system("strace -qq -o /dev/null true >/dev/null 2>&1") == 0;
}

TEST_P(RecordWriteFailure, KeepsTheOldRecordAndGoesOn)
{
    if (!tracingWorks())
        GTEST_SKIP() << "strace cannot trace here";
    const WriteFailureCase& c = GetParam();
    writeFile(record(), kRig);

    // The trace goes to /dev/null because strace would otherwise write it to stderr, into the text
    // checked below. -f also follows child processes, and -qq silences strace's own notices.
    // strace exits with the traced program's status, so outcome.status still belongs to the
    // program.
    std::vector<std::string> tracer = {"strace", "-f", "-qq", "-o", "/dev/null", "-e", c.injection};
    for (const std::string& word : avs_test::tracer_environment())
        tracer.push_back(word);
    const Outcome outcome = runProgram({"-INDEX", "1", "-YAW", "2", "-DISTANCE", "3"}, tracer);

    const std::string expected_out = kShownRig + summary("1", "2", "0", "0", "0", "0", "3");
    EXPECT_EQ(outcome.out.substr(kUsage.size(), expected_out.size()), expected_out);
    const std::string opening = "Fine-tuning record ./fineTuningRecord.json not updated, the previous record is kept: ";
    // Only the fixed opening is compared exactly; the cause is then searched for as a fragment, so
    // the wording between them may vary.
    EXPECT_EQ(outcome.err.substr(0, opening.size()), opening) << outcome.err;
    EXPECT_NE(outcome.err.find(c.cause), std::string::npos) << outcome.err;
    // A record that cannot be replaced does not fail the run, unlike one that cannot be read,
    // which ends it with status 2.
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(readFile(record()), kRig);
    // No temporary is left; the run's locks stay (the LUT files' directory is the
    // working directory with an empty save path).
    EXPECT_EQ(workNames(),
              (std::vector<fs::path>{".avsp_mesh_out.lock", ".fineTuningRecord.json.lock", "fineTuningRecord.json"}));
}

// The two fsync cases differ only in the injected error, so they check that the message carries
// the system's own text for it.
INSTANTIATE_TEST_SUITE_P(
    InjectedFailures, RecordWriteFailure,
    testing::Values(WriteFailureCase{"FlushFails", "inject=fsync:error=EIO:when=1", "to disk: Input/output error"},
                    WriteFailureCase{"DiskFull", "inject=fsync:error=ENOSPC:when=1", "to disk: No space left on device"},
                    WriteFailureCase{"RenameFails", "inject=rename,renameat,renameat2:error=EROFS:when=1",
                                     "Read-only file system"}),
    [](const testing::TestParamInfo<WriteFailureCase>& info) { return std::string(info.param.name); });

} // namespace
