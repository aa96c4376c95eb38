// The programs that read a calibration tell its source by its content: no
// --type is needed, a --type that contradicts the content is refused with the
// file's name and what it looks like, and a file that is none of the sources
// says so.
#include "program_fixture.h"

#include <nlohmann/json.hpp>

namespace offline_inputs {
namespace {

// The 720 x 540 test rig in the form Hugin writes.
const std::string hugin_rig = "# hugin project file\n"
                              "p f2 w4000 h2000 v360\n"
                              "i w720 h540 f3 v200 y0 r0 p0 a0 b-0.01 c0 d2 e-1 g0 t0 n\"front.jpg\"\n"
                              "i w720 h540 f3 v=0 y90 r0.4 p-0.3 a=0 b=0 c=0 d-1.5 e1 g0 t0 n\"right.jpg\"\n"
                              "i w720 h540 f3 v=0 y180 r-0.2 p0.5 a=0 b=0 c=0 d1 e2 g0 t0 n\"back.jpg\"\n"
                              "i w720 h540 f3 v=0 y-90 r0.1 p0.2 a=0 b=0 c=0 d-1 e-0.5 g0 t0 n\"left.jpg\"\n";

// Adds a PTGui project, a Hugin project and a plain text to the files of the base fixture, so that
// the tests only have to name a file and look at what the programs make of its content. One test
// runs the calibrations without a type, the other runs wrong pairs of type and file and expects a
// refusal.
class program_sources : public program_inputs {
protected:
    void SetUp() override
    {
        // This override replaces the base's set-up, which GoogleTest then no longer calls by
        // itself, so it is called here before any file is added.
        program_inputs::SetUp();
        fs::copy_file(AVS_TEST_RIG_PTS, d("rig.pts"));
        // The four image lines matter: the refusal expected below counts them as 4 "i" image
        // lines.
        write_bytes(d("rig.pto"), hugin_rig);
        write_bytes(d("notes.txt"), "rig calibrated on Monday, see the lab book\n");
    }
};

TEST_F(program_sources, NoTypeIsNeeded)
{
    // Each file is paired with the kind that both the printed request and the written set have to
    // carry.
    const std::pair<const char*, const char*> sources[] = {{"rig.cal", "avsp"}, {"rig.pts", "ptgui"},
                                                           {"rig.pto", "hugin"}};
    for (const auto& [calibration, kind] : sources) {
        SCOPED_TRACE(calibration);
        // With --json the whole standard output is parsed as one document, so any other text
        // printed there would make the parse throw.
        const auto result = run(AVS_LUTGEN_PROGRAM, {"--cal", calibration, "--out", "out/", "--json"});
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(nlohmann::json::parse(result.out)["request"]["type"], kind);
        // All three runs write to out/, so a run that left the old file alone would be caught:
        // after rig.cal it says avsp, and rig.pts has to turn that into ptgui.
        EXPECT_EQ(nlohmann::json::parse(read_text(dir_.path() / "out/avs_lut_set.json"))["calibration"]["kind"],
                  kind);
        const auto synth = run(AVS_PREVIEW_PROGRAM, {"synth", "--cal", calibration, "--out", "s_%d.png"});
        EXPECT_EQ(synth.status, 0) << synth.err;
    }
}

// One refused run. The message only has to occur somewhere in standard error, so a case may give
// just its beginning.
struct source_case {
    const char* name;
    const char* program;
    std::vector<std::string> args;
    // Differs by program: 2 for avs_lutgen and avs_autotune, 1 for avs_preview.
    int status;
    const char* message;
};

TEST_F(program_sources, AContradictingTypeOrAFileOfNoSourceIsRefusedByName)
{
    const source_case cases[] = {
        {"avs_lutgen --type avsp on a Hugin project", AVS_LUTGEN_PROGRAM,
         {"--type", "avsp", "--cal", "rig.pto", "--out", "out/"}, 2,
         "avs_lutgen: calibration file 'rig.pto' looks like a Hugin project (4 \"i\" image lines), not like an "
         "AVSP calibration (--type avsp)"},
        {"avs_lutgen --type hugin on a PTGui project", AVS_LUTGEN_PROGRAM,
         {"--type", "hugin", "--cal", "rig.pts", "--out", "out/"}, 2,
         "avs_lutgen: calibration file 'rig.pts' looks like a PTGui project (4 \"o\" image lines), not like a "
         "Hugin project (--type hugin)"},
        {"avs_lutgen on notes", AVS_LUTGEN_PROGRAM, {"--cal", "notes.txt", "--out", "out/"}, 2,
         "avs_lutgen: calibration file 'notes.txt' is none of an AVSP calibration, a PTGui project or a Hugin "
         "project: it looks like text without AVSP camera parameter lines or project image lines"},
        {"avs_preview synth --type hugin on an AVSP calibration", AVS_PREVIEW_PROGRAM,
         {"synth", "--type", "hugin", "--cal", "rig.cal", "--out", "s_%d.png"}, 1,
         "avs_preview: calibration file 'rig.cal' looks like an AVSP calibration (4 camera parameter lines), not "
         "like a Hugin project (--type hugin)"},
        {"avs_preview synth on notes", AVS_PREVIEW_PROGRAM, {"synth", "--cal", "notes.txt", "--out", "s_%d.png"}, 1,
         "avs_preview: calibration file 'notes.txt' is none of"},
        {"avs_autotune --type ptgui on an AVSP calibration", AVS_AUTOTUNE_PROGRAM,
         {"--type", "ptgui", "--cal", "rig.cal", "--images", "cam_%d.png", "--camera", "1"}, 2,
         "avs_autotune: calibration file 'rig.cal' looks like an AVSP calibration (4 camera parameter lines), not "
         "like a PTGui project (--type ptgui)"},
        {"avs_autotune on an empty file", AVS_AUTOTUNE_PROGRAM,
         {"--cal", "mask.raw.empty", "--images", "cam_%d.png", "--camera", "1"}, 2,
         "avs_autotune: calibration file 'mask.raw.empty' is empty"},
    };
    // Needed by the last case, which expects an empty file to be told apart from a text without
    // camera lines.
    write_bytes(d("mask.raw.empty"), "");
    for (const source_case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = run(c.program, c.args);
        EXPECT_EQ(result.status, c.status) << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        // No case here may produce output, so either of these files would show that a run went on
        // to write after its calibration was refused.
        EXPECT_FALSE(fs::exists(dir_.path() / "out/avs_lut_set.json"));
        EXPECT_FALSE(fs::exists(dir_.path() / "s_0.png"));
    }
}

} // namespace
} // namespace offline_inputs
