// The fine-tuning record: what is shown, what is written back, what is refused,
// and how the file is replaced.
#include "fine_tuning_record.h"

#include "record_fixture.h"

#include <gtest/gtest.h>

#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using frontend_test::Entry;
using frontend_test::readFile;
using frontend_test::writeFile;

// Gives each test a directory of its own with one record file in it, and runs the read and the
// write on that file as a pair. The read prints the entries and fills a JSON document; the write
// is given just the path and the new values, so the file is what links the two. The output on both
// streams is captured, because the text shown and the messages are part of what is checked.
class RecordFile : public testing::Test {
protected:
    std::string recordPath() const { return (directory_.path() / "fineTuningRecord.json").string(); }

    // Shows the record and stores update in it, as one run does; returns what was shown.
    std::string showAndUpdate(const Entry& update)
    {
        // The framework allows one capture per stream at a time, so a test that calls this helper
        // must not have its own capture running.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        nlohmann::json document;
        // Throws for an unusable record, which would leave both captures open. Tests of such
        // records therefore call the two functions themselves.
        readJsonFineTuningRecord(recordPath(), document);
        // An Entry holds index, yaw, pitch, roll, the two offsets and distance, in that order.
        writeJsonFileToRecordFineTuning(update[0], update[1], update[2], update[3], update[4], update[5], update[6],
                                        recordPath());
        errors_ = testing::internal::GetCapturedStderr();
        return testing::internal::GetCapturedStdout();
    }

    avs_test::temporary_directory directory_;
    // Standard error of the latest showAndUpdate call; empty when the update went through.
    std::string errors_;
};

// A record, one update, and the bytes the file must hold afterwards.
struct UpdateCase {
    const char* name;
    const char* record;
    Entry update;
    std::string written;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const UpdateCase& c, std::ostream* os)
{
    *os << c.name;
}


// Takes its helpers from RecordFile and its case from WithParamInterface, since RecordFile is
// already a testing::Test.
class RecordUpdate : public RecordFile, public testing::WithParamInterface<UpdateCase> {};

TEST_P(RecordUpdate, WritesTheWholeDocumentInTheRecordLayout)
{
    const UpdateCase& c = GetParam();
    writeFile(recordPath(), c.record);
    // The text shown is dropped here; RecordShow checks it.
    showAndUpdate(c.update);
    // Compares bytes, not parsed JSON, so indentation, member order and the absence of a final
    // line break count too.
    EXPECT_EQ(readFile(recordPath()), c.written);
    EXPECT_EQ(errors_, "");
}

INSTANTIATE_TEST_SUITE_P(
    Documents, RecordUpdate,
    testing::Values(
        UpdateCase{"TunedCameraOfTheRig", frontend_test::kUntunedRigRecord, {1, 2, -1, 0, 0, 0, 3},
                   frontend_test::kTunedRigRecord},
        UpdateCase{"NegativeAndLargeValues", frontend_test::kUntunedRigRecord,
                   {3, -2147483647 - 1, 2147483647, -5, -10, 20, 9999},
                   frontend_test::rigRecord({3, -2147483647 - 1, 2147483647, -5, -10, 20, 9999})},
        UpdateCase{"NoEntryForTheIndexStillRewritesTheLayout",
                   R"({"FineTuning":[{"YAW":5,"INDEX":0,"PITCH":0,"ROLL":0,"OFFSETX":0,"OFFSETY":0,"DISTANCE":3}]})",
                   {2, 1, 1, 1, 1, 1, 1},
                   "{\n    \"FineTuning\": [\n        {\n            \"DISTANCE\": 3,\n            \"INDEX\": 0,\n"
                   "            \"OFFSETX\": 0,\n            \"OFFSETY\": 0,\n            \"PITCH\": 0,\n"
                   "            \"ROLL\": 0,\n            \"YAW\": 5\n        }\n    ]\n}"},
        UpdateCase{"OnlyTheFirstEntryWithTheIndex",
                   R"({"FineTuning":[{"INDEX":1,"YAW":0,"PITCH":0,"ROLL":0,"OFFSETX":0,"OFFSETY":0,"DISTANCE":0},)"
                   R"({"INDEX":1,"YAW":0,"PITCH":0,"ROLL":0,"OFFSETX":0,"OFFSETY":0,"DISTANCE":0}]})",
                   {1, 2, 3, 4, 5, 6, 7},
                   "{\n    \"FineTuning\": [\n        {\n            \"DISTANCE\": 7,\n            \"INDEX\": 1,\n"
                   "            \"OFFSETX\": 5,\n            \"OFFSETY\": 6,\n            \"PITCH\": 3,\n"
                   "            \"ROLL\": 4,\n            \"YAW\": 2\n        },\n"
                   "        {\n            \"DISTANCE\": 0,\n            \"INDEX\": 1,\n"
                   "            \"OFFSETX\": 0,\n            \"OFFSETY\": 0,\n            \"PITCH\": 0,\n"
                   "            \"ROLL\": 0,\n            \"YAW\": 0\n        }\n    ]\n}"},
        UpdateCase{"FloatingIndexMatchesAndIsKept",
                   R"({"FineTuning":[{"INDEX":1.0,"YAW":2.9,"PITCH":0,"ROLL":0,"OFFSETX":0,"OFFSETY":0,"DISTANCE":0}]})",
                   {1, -4, 0, 0, 0, 0, 3},
                   "{\n    \"FineTuning\": [\n        {\n            \"DISTANCE\": 3,\n            \"INDEX\": 1.0,\n"
                   "            \"OFFSETX\": 0,\n            \"OFFSETY\": 0,\n            \"PITCH\": 0,\n"
                   "            \"ROLL\": 0,\n            \"YAW\": -4\n        }\n    ]\n}"},
        UpdateCase{"UnmatchedEntryKeepsItsFractionsAndTruthValues",
                   R"({"FineTuning":[{"INDEX":0,"YAW":2.9,"PITCH":true,"ROLL":0,"OFFSETX":0,"OFFSETY":0,"DISTANCE":0}]})",
                   {1, 1, 1, 1, 1, 1, 1},
                   "{\n    \"FineTuning\": [\n        {\n            \"DISTANCE\": 0,\n            \"INDEX\": 0,\n"
                   "            \"OFFSETX\": 0,\n            \"OFFSETY\": 0,\n            \"PITCH\": true,\n"
                   "            \"ROLL\": 0,\n            \"YAW\": 2.9\n        }\n    ]\n}"},
        UpdateCase{"ExtraMembersKeptInPlace",
                   R"({"Version":2,"Empty":{},"None":[],"FineTuning":[{"NOTE":"recalibrated","INDEX":0,"YAW":0,)"
                   R"("PITCH":0,"ROLL":0,"OFFSETX":0,"OFFSETY":0,"DISTANCE":0,"Crop":[1,2]}]})",
                   {0, 9, 0, 0, 0, 0, 3},
                   "{\n    \"Empty\": {},\n    \"FineTuning\": [\n        {\n            \"Crop\": [\n"
                   "                1,\n                2\n            ],\n            \"DISTANCE\": 3,\n"
                   "            \"INDEX\": 0,\n            \"NOTE\": \"recalibrated\",\n            \"OFFSETX\": 0,\n"
                   "            \"OFFSETY\": 0,\n            \"PITCH\": 0,\n            \"ROLL\": 0,\n"
                   "            \"YAW\": 9\n        }\n    ],\n    \"None\": [],\n    \"Version\": 2\n}"},
        UpdateCase{"NonAsciiTextVerbatim", "{\"Site\":\"Dachgeschoss S\\u00fcd \xe2\x80\x93 \xe5\x8c\x97\"}",
                   {0, 1, 0, 0, 0, 0, 3},
                   "{\n    \"FineTuning\": null,\n    \"Site\": \"Dachgeschoss S\xc3\xbc" "d \xe2\x80\x93 \xe5\x8c\x97\"\n}"},
        UpdateCase{"RootWithoutEntriesGetsThemAsNull", R"({"Rig":"north mast"})", {0, 1, 0, 0, 0, 0, 3},
                   "{\n    \"FineTuning\": null,\n    \"Rig\": \"north mast\"\n}"},
        UpdateCase{"NullRootBecomesAnObject", "null", {0, 1, 0, 0, 0, 0, 3}, "{\n    \"FineTuning\": null\n}"}),
    [](const testing::TestParamInfo<UpdateCase>& info) { return std::string(info.param.name); });

// A record and the exact text that must appear on standard output for it.
struct ShowCase {
    const char* name;
    const char* record;
    std::string shown;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const ShowCase& c, std::ostream* os)
{
    *os << c.name;
}


class RecordShow : public RecordFile, public testing::WithParamInterface<ShowCase> {};

TEST_P(RecordShow, ShowsEveryEntryAsWholeNumbers)
{
    const ShowCase& c = GetParam();
    writeFile(recordPath(), c.record);
    // The captured output spans the read and the write, so this also requires that the write
    // prints nothing to standard output.
    EXPECT_EQ(showAndUpdate({9, 0, 0, 0, 0, 0, 0}), c.shown);
}

// Values are cut toward zero for display: 2.9 shows as 2, -2.9 as -2 and 3.99 as 3, with true as 1
// and false as 0. A record without entries, or with an empty array, shows the heading alone.
INSTANTIATE_TEST_SUITE_P(
    Documents, RecordShow,
    testing::Values(
        ShowCase{"EntriesInArrayOrder", frontend_test::kUntunedRigRecord, frontend_test::shownUntunedRig()},
        ShowCase{"FractionsTruncatedTruthValuesAsDigitsExtraMembersNotShown",
                 R"({"FineTuning":[{"INDEX":1,"YAW":2.9,"PITCH":-2.9,"ROLL":true,"OFFSETX":false,"OFFSETY":7,)"
                 R"("DISTANCE":3.99,"NOTE":"x"}]})",
                 "Before update Fine Show...\n" + frontend_test::shownEntry({1, 2, -2, 1, 0, 7, 3})},
        ShowCase{"RootWithoutEntries", R"({"Rig":"north mast"})", "Before update Fine Show...\n"},
        ShowCase{"EmptyEntries", R"({"FineTuning":[]})", "Before update Fine Show...\n"}),
    [](const testing::TestParamInfo<ShowCase>& info) { return std::string(info.param.name); });

// A record that both the read and the write must refuse, with a part of the message that gives the
// reason.
struct UnusableCase {
    const char* name;
    std::optional<std::string> record; // none: the file does not exist
    const char* reason;                // what the message says after the file name
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const UnusableCase& c, std::ostream* os)
{
    *os << c.name;
}


class UnusableRecord : public RecordFile, public testing::WithParamInterface<UnusableCase> {};

TEST_P(UnusableRecord, IsRefusedBeforeAnythingIsShownOrWritten)
{
    const UnusableCase& c = GetParam();
    // Without a record nothing is created, so the functions meet a missing file rather than an
    // empty one.
    if (c.record)
        writeFile(recordPath(), *c.record);
    const std::string prefix = "Unusable fine-tuning record " + recordPath() + ": ";

    // Stays open across both calls, so that output from either of them would be caught by the
    // check for empty text.
    testing::internal::CaptureStdout();
    nlohmann::json document;
    try {
        readJsonFineTuningRecord(recordPath(), document);
        // Reached only if the read did not throw. It records a failure without leaving the test,
        // so the write is still checked.
        ADD_FAILURE() << "the record was shown";
    } catch (const FineTuningRecordError& error) {
        const std::string message = error.what();
        EXPECT_EQ(message.substr(0, prefix.size()), prefix);
        // The search starts behind the prefix, so text in the file's path cannot be mistaken for
        // the reason.
        EXPECT_NE(message.find(c.reason, prefix.size()), std::string::npos) << message;
    }
    // The write gets no document from the read, so it has to examine the file and refuse it on its
    // own.
    EXPECT_THROW(writeJsonFileToRecordFineTuning(0, 1, 1, 1, 1, 1, 1, recordPath()), FineTuningRecordError);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    // A refusal must leave the file byte for byte as it was, and must not create one where there
    // was none.
    if (c.record)
        EXPECT_EQ(readFile(recordPath()), *c.record);
    else
        EXPECT_FALSE(std::filesystem::exists(recordPath()));
}

// A complete entry with every member the reader asks for; the bad entries below are variations of
// it.
const char* const kGoodEntry = R"({"INDEX":0,"YAW":0,"PITCH":0,"ROLL":0,"OFFSETX":0,"OFFSETY":0,"DISTANCE":0})";

// Puts the given entry second, behind a good one, so the message has to name FineTuning[1] and not
// just the first entry.
std::string entriesWith(const std::string& last)
{
    return std::string(R"({"FineTuning":[)") + kGoodEntry + "," + last + "]}";
}

// A usable record with one more member, an array nested levels deep.
std::string withNestedNote(int levels)
{
    // Position 1 is just behind the opening brace. The root object counts as a level too: 15
    // arrays make 16 levels and are accepted, 16 arrays make 17 and are refused.
    return entriesWith(kGoodEntry).insert(1, R"("note":)" + std::string(levels, '[') + std::string(levels, ']') + ",");
}

// A usable record grown to size bytes by a note of spaces.
std::string withLongNote(std::size_t size)
{
    // After this insert, position 9 lies between the two quotes of the empty note, which is where
    // the next line puts the spaces.
    std::string record = entriesWith(kGoodEntry).insert(1, R"("note":"",)");
    // The size asked for must not be below the current length, as the unsigned difference would
    // wrap around.
    return record.insert(9, size - record.size(), ' ');
}

// Faults are named by entry and member, followed by the JSON library's own text where the library
// found them. A plain number in place of the array is reported as FineTuning[0], because iterating
// over a single JSON value yields that value once. Whole numbers are refused one step outside the
// 32-bit range: 2147483648 and -2147483649. The long note makes a file of 1048577 bytes, one more
// than the bound.
INSTANTIATE_TEST_SUITE_P(
    Documents, UnusableRecord,
    testing::Values(
        UnusableCase{"Missing", std::nullopt, "for reading: No such file or directory"},
        UnusableCase{"Empty", "", "[json.exception.parse_error.101]"},
        UnusableCase{"NotJson", R"({"FineTuning": [)", "[json.exception.parse_error.101]"},
        UnusableCase{"NumberTooLargeForTheReader", R"({"FineTuning": 1e999})", "[json.exception.out_of_range.406]"},
        UnusableCase{"RootIsAnArray", "[]", "the top level is array, not an object"},
        UnusableCase{"RootIsText", R"("fine")", "the top level is string, not an object"},
        UnusableCase{"EntriesAreANumber", R"({"FineTuning": 5})",
                     "FineTuning[0].INDEX: [json.exception.type_error.304] cannot use at() with number"},
        UnusableCase{"EntryIsNotAnObject", entriesWith("7"),
                     "FineTuning[1].INDEX: [json.exception.type_error.304] cannot use at() with number"},
        UnusableCase{"EntryLacksAMember",
                     entriesWith(R"({"INDEX":1,"YAW":0,"PITCH":0,"OFFSETX":0,"OFFSETY":0,"DISTANCE":0})"),
                     "FineTuning[1].ROLL: [json.exception.out_of_range.403] key 'ROLL' not found"},
        UnusableCase{"MemberIsText",
                     entriesWith(R"({"INDEX":"1","YAW":0,"PITCH":0,"ROLL":0,"OFFSETX":0,"OFFSETY":0,"DISTANCE":0})"),
                     "FineTuning[1].INDEX: [json.exception.type_error.302] type must be number, but is string"},
        UnusableCase{"MemberIsNull",
                     entriesWith(R"({"INDEX":1,"YAW":0,"PITCH":0,"ROLL":0,"OFFSETX":0,"OFFSETY":0,"DISTANCE":null})"),
                     "FineTuning[1].DISTANCE: [json.exception.type_error.302] type must be number, but is null"},
        UnusableCase{"IntegerTooLarge",
                     entriesWith(R"({"INDEX":1,"YAW":2147483648,"PITCH":0,"ROLL":0,"OFFSETX":0,"OFFSETY":0,)"
                                 R"("DISTANCE":0})"),
                     "FineTuning[1].YAW: 2147483648 does not fit a 32-bit integer"},
        UnusableCase{"IntegerTooSmall",
                     entriesWith(R"({"INDEX":1,"YAW":0,"PITCH":-2147483649,"ROLL":0,"OFFSETX":0,"OFFSETY":0,)"
                                 R"("DISTANCE":0})"),
                     "FineTuning[1].PITCH: -2147483649 does not fit a 32-bit integer"},
        UnusableCase{"FractionTooLarge",
                     entriesWith(R"({"INDEX":1,"YAW":0,"PITCH":0,"ROLL":0,"OFFSETX":-3e9,"OFFSETY":0,"DISTANCE":0})"),
                     "FineTuning[1].OFFSETX: -3000000000.0 does not fit a 32-bit integer"},
        // Written back, this note overflowed the writer's stack.
        UnusableCase{"NestedHundredThousandLevels", withNestedNote(100000), "nested more than 16 levels deep"},
        UnusableCase{"NestedOneLevelTooDeep", withNestedNote(16), "nested more than 16 levels deep"},
        UnusableCase{"LargerThanAnyRecord", withLongNote(1048577), "is larger than 1048576 bytes"}),
    [](const testing::TestParamInfo<UnusableCase>& info) { return std::string(info.param.name); });

// The size bound is the record's laid out as well: RecordLaidOut.
TEST_F(RecordFile, RecordAtTheNestingBoundIsUpdatedWithItsNote)
{
    // 15 arrays inside the root object make exactly 16 levels, the deepest record that is
    // accepted.
    const std::string record = withNestedNote(15);
    writeFile(recordPath(), record);
    showAndUpdate({0, 5, 0, 0, 0, 0, 3});
    const nlohmann::json written = nlohmann::json::parse(readFile(recordPath()));
    // Compared as parsed values, since the layout spreads the nested arrays over several lines.
    EXPECT_EQ(written.at("note"), nlohmann::json::parse(record).at("note"));
    EXPECT_EQ(written.at("FineTuning").at(0).at("YAW"), 5);
    EXPECT_EQ(errors_, "");
}

// What is written must read back within the same bound: laid out, a record grows.
struct LaidOutSizeCase {
    const char* name;
    std::string record;
    // True if the update must succeed, false if it must be refused with the file left alone.
    bool written;
};

// Matters here because the records run to about a megabyte, which a failing case would otherwise
// print.
void PrintTo(const LaidOutSizeCase& c, std::ostream* os)
{
    *os << c.name;
}

class RecordLaidOut : public RecordFile, public testing::WithParamInterface<LaidOutSizeCase> {};

TEST_P(RecordLaidOut, IsWrittenOnlyWhenItReadsBack)
{
    const LaidOutSizeCase& c = GetParam();
    writeFile(recordPath(), c.record);
    // The stored file itself must be within the bound, so a refusal further down can come only
    // from the size of the rewritten text.
    ASSERT_LE(c.record.size(), 1048576u);
    testing::internal::CaptureStdout();
    nlohmann::json document;
    // Outside the try block on purpose: every case here has to be readable, and an exception from
    // the read fails the test.
    readJsonFineTuningRecord(recordPath(), document);
    // Stays empty if the write does not throw; otherwise it holds the message for the checks
    // below.
    std::optional<std::string> refused;
    try {
        writeJsonFileToRecordFineTuning(0, 5, 0, 0, 0, 0, 3, recordPath());
    } catch (const FineTuningRecordError& error) {
        refused = error.what();
    }
    // Ends the capture and drops the text, so that the branch below can start one of its own.
    testing::internal::GetCapturedStdout();

    if (c.written) {
        // The message is streamed only on failure, when there is one, so an empty optional is not
        // dereferenced.
        EXPECT_FALSE(refused) << *refused;
        EXPECT_LE(std::filesystem::file_size(recordPath()), 1048576u);
        testing::internal::CaptureStdout();
        // Reads the file just written under the same bound, which is the property this test is
        // about.
        EXPECT_NO_THROW(readJsonFineTuningRecord(recordPath(), document));
        testing::internal::GetCapturedStdout();
        // The document was last filled before the update, so finding the new yaw shows that the
        // second read replaced its content.
        EXPECT_EQ(document.at("FineTuning").at(0).at("YAW"), 5);
    } else {
        // Must stop the test when there is no message, because the lines below dereference it.
        ASSERT_TRUE(refused);
        const std::string reason = "Unusable fine-tuning record " + recordPath() +
                                   ": rewritten in the record's layout it would hold ";
        EXPECT_EQ(refused->substr(0, reason.size()), reason);
        // The number of bytes stands between the two parts checked and is itself left open.
        EXPECT_NE(refused->find(" bytes, more than the 1048576 a record is read within"), std::string::npos)
            << *refused;
        // The size is judged before the file is replaced, so the old record must still be there
        // unchanged.
        EXPECT_EQ(readFile(recordPath()), c.record);
    }
}

// Entries for cameras 0 to count - 1 in one line, as a script would write them.
std::string oneLineRecord(int count)
{
    // An entry takes about 78 bytes in one line and about 195 once laid out. With 9000 entries the
    // file is near 0.7 million bytes and can be read, while its laid out form is near 1.75 million
    // and passes the bound.
    std::string record = R"({"FineTuning":[)";
    for (int i = 0; i < count; ++i)
        record += (i ? "," : "") + std::string(R"({"INDEX":)") + std::to_string(i) +
                  R"(,"YAW":0,"PITCH":0,"ROLL":0,"OFFSETX":0,"OFFSETY":0,"DISTANCE":3})";
    return record + "]}";
}

// The untuned rig with a note that makes it, laid out, exactly size bytes; given
// in the record's layout or in one line.
std::string laidOutAs(std::size_t size, bool in_layout)
{
    nlohmann::json record = nlohmann::json::parse(frontend_test::kUntunedRigRecord);
    // The empty note goes in first, so the size measured next already counts its name, quotes,
    // comma and indentation.
    record["note"] = "";
    // An "n" needs no escaping and adds exactly one byte, so the laid out text ends at size. The
    // size must not be smaller than the rig with its empty note, or the unsigned difference wraps
    // around.
    record["note"] = std::string(size - record.dump(4).size(), 'n');
    // The size holds for the layout with an indent of 4; the one-line form of the same record is
    // shorter.
    return in_layout ? record.dump(4) : record.dump();
}

// The last two cases are one byte apart. The first is stored in the layout at exactly 1048576
// bytes and must still be updated. The other is stored in one line, so it can be read, but needs
// 1048577 bytes once laid out.
INSTANTIATE_TEST_SUITE_P(
    Sizes, RecordLaidOut,
    testing::Values(LaidOutSizeCase{"NineThousandEntriesInOneLine", oneLineRecord(9000), false},
                    LaidOutSizeCase{"AtTheBoundInTheLayout", laidOutAs(1048576, true), true},
                    LaidOutSizeCase{"OneByteBeyondTheBoundOnceLaidOut", laidOutAs(1048577, false), false}),
    [](const testing::TestParamInfo<LaidOutSizeCase>& info) { return std::string(info.param.name); });

TEST_F(RecordFile, ReplacementKeepsPermissionsAndLeavesNothingBeside)
{
    writeFile(recordPath(), frontend_test::kUntunedRigRecord);
    // Set after the file is written, so that the result does not depend on the umask.
    ASSERT_EQ(::chmod(recordPath().c_str(), 0640), 0);
    showAndUpdate({1, 2, -1, 0, 0, 0, 3});

    struct stat status {};
    ASSERT_EQ(::stat(recordPath().c_str(), &status), 0);
    // The mask removes the file type and keeps the permission bits along with set-user-ID,
    // set-group-ID and sticky.
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_EQ(readFile(recordPath()), frontend_test::kTunedRigRecord);
    std::vector<std::filesystem::path> names;
    for (const auto& item : std::filesystem::directory_iterator(directory_.path()))
        names.push_back(item.path().filename());
    // Compares the full listing, so a temporary or lock file left in the directory would fail the
    // test.
    EXPECT_EQ(names, std::vector<std::filesystem::path>{"fineTuningRecord.json"});
}

TEST_F(RecordFile, LinkedRecordIsUpdatedWhereItLives)
{
    const std::filesystem::path kept = directory_.path() / "kept";
    std::filesystem::create_directory(kept);
    writeFile(kept / "rig.json", frontend_test::kUntunedRigRecord);
    // A relative target is resolved from the directory of the link, not from the working directory
    // of the test.
    std::filesystem::create_symlink("kept/rig.json", recordPath());

    showAndUpdate({1, 2, -1, 0, 0, 0, 3});

    // Renaming a new file onto the link's own name would turn it into a regular file and leave the
    // one in "kept" out of date.
    EXPECT_TRUE(std::filesystem::is_symlink(recordPath()));
    EXPECT_EQ(readFile(kept / "rig.json"), frontend_test::kTunedRigRecord);
}

TEST_F(RecordFile, ReadOnlyRecordIsKeptWithAMessage)
{
    // The superuser may write to a file of mode 0444, so the failure expected below would not
    // occur.
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind the superuser; the run test injects write failures instead";
    writeFile(recordPath(), frontend_test::kUntunedRigRecord);
    // The directory stays writable, so a rename over the file would still succeed; the refusal has
    // to come from opening the record itself for writing.
    ASSERT_EQ(::chmod(recordPath().c_str(), 0444), 0);

    // Returns normally: a failed write is reported on standard error, whereas an unusable record
    // throws.
    showAndUpdate({1, 2, -1, 0, 0, 0, 3});

    EXPECT_EQ(readFile(recordPath()), frontend_test::kUntunedRigRecord);
    // The whole text is compared, so the message must appear once, with the reason from the system
    // and nothing else beside it.
    EXPECT_EQ(errors_, "Fine-tuning record " + recordPath() + " not updated, the previous record is kept: cannot open " +
                           recordPath() + " for writing: Permission denied\n");
}

} // namespace
