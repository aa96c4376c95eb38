// --json in every program that has it: standard output carries exactly one
// JSON document, the result on success and an error object (status, message)
// on failure, whatever failed: the command line, an input, the platform.
#include "program_launch.h"
#include "temporary_directory.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace {

// Runs the command-line programs with --json and checks that standard output parses as a single
// JSON document. Each case gets its own temporary directory, whose path replaces DIR in the
// arguments and in the expected message. The expected message also selects the branch: without one
// the document must not be an error object, with one its status and message are compared with the
// exit status and standard error.
struct document_case {
    const char* name;
    const char* program;
    std::vector<std::string> args; // "DIR" stands for the test's directory
    // Expected twice: as the program's exit status and, on failure, as "status" in the document.
    int status;
    const char* message;           // empty: a success
};

// Has to stand before the table, which copies it while the file's globals are initialised in
// order.
const std::string example_rig = AVS_EXAMPLE_CALIBRATION;

const document_case cases[] = {
    {"avs_lutgen success with the generator's lines", AVS_LUTGEN_PROGRAM,
     {"--cal", example_rig, "--out", "DIR/", "--tune", "2:1,0,0,0,0", "--json"}, 0, ""},
    {"avs_lutgen refused by the generator", AVS_LUTGEN_PROGRAM,
     {"--cal", example_rig, "--out", "DIR/", "--distance", "0.1", "--json"}, 5,
     "the generator refused the request (result 5)"},
    {"avs_lutgen usage error", AVS_LUTGEN_PROGRAM, {"--json", "--accuracy", "medium"}, 2,
     "--accuracy must be high or low, got 'medium'"},
    {"avs_preview score of no LUTs", AVS_PREVIEW_PROGRAM,
     {"score", "--luts", "DIR/none_", "--images", "DIR/c%d.png", "--json"}, 1,
     "no LUT file DIR/none_avsp_mesh_out_0.bin"},
    {"avs_preview score usage error", AVS_PREVIEW_PROGRAM,
     {"score", "--luts", "DIR/", "--images", "DIR/c%d.png", "--json", "--threads", "many"}, 2, "--threads must be"},
    {"avs_autotune of a missing calibration", AVS_AUTOTUNE_PROGRAM,
     {"--cal", "DIR/absent.cal", "--images", "DIR/c%d.png", "--camera", "1", "--json"}, 2,
     "cannot read calibration file 'DIR/absent.cal'"},
    {"avs_autotune usage error", AVS_AUTOTUNE_PROGRAM, {"--json", "--camera", "9"}, 2,
     "--camera must be a camera index 0 to 7"},
    {"avs_platformctl show of a missing group", AVS_PLATFORMCTL_PROGRAM, {"group", "show", "5", "--json"}, 1,
     "5"},
    {"avs_platformctl usage error", AVS_PLATFORMCTL_PROGRAM, {"group", "show", "many", "--json"}, 2, "many"},
    {"avs_platformctl media memory", AVS_PLATFORMCTL_PROGRAM, {"mmz", "list", "--json"}, 0, ""},
};

std::string replaced(std::string text, const std::string& dir)
{
    // The search goes on behind the inserted path. If it started over, a directory whose own name
    // contains DIR would be replaced without end.
    for (std::size_t at = text.find("DIR"); at != std::string::npos; at = text.find("DIR", at + dir.size())) {
        text.replace(at, 3, dir);
    }
    return text;
}

TEST(JsonDocuments, StandardOutputIsOneDocumentOnSuccessAndOnFailure)
{
    for (const document_case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new directory for each case keeps the LUTs and platform state of one run out of the
        // next, which matters to the cases that expect something to be absent.
        const avs_test::temporary_directory dir;
        std::vector<std::string> args;
        for (const std::string& arg : c.args) {
            args.push_back(replaced(arg, dir.path().string()));
        }
        const avs_test::bounded_run result =
            avs_test::run_bounded(c.program, args, dir.path().string(), 120,
                                  {dir.path().string(), {"AVS_PLATFORM_DIR=" + dir.path().string() + "/platform"}});
        EXPECT_EQ(result.status, c.status) << result.err;
        nlohmann::json document;
        // The parser takes the whole output, so a stray line or a second document after the first
        // makes it throw.
        ASSERT_NO_THROW(document = nlohmann::json::parse(result.out)) << "not one document: " << result.out;
        if (*c.message == '\0') {
            // A successful result may be an array or an object; it only must not carry "message",
            // the mark of an error.
            EXPECT_FALSE(document.is_object() && document.contains("message")) << document.dump();
            continue;
        }
        EXPECT_EQ(document["status"], c.status);
        const std::string message = replaced(c.message, dir.path().string());
        // The table may hold just a part of the message, such as the group number 5, so this looks
        // for it inside the full text.
        EXPECT_NE(document["message"].get<std::string>().find(message), std::string::npos) << document.dump();
        // The full message must also reach standard error, so --json does not silence it there.
        EXPECT_NE(result.err.find(document["message"].get<std::string>()), std::string::npos) << result.err;
    }
}

} // namespace
