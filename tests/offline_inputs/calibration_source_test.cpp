// Which source a calibration text is, told by its content, and what is kept of
// a project text larger than the generator's block.
#include "input_error/input_error.h"
#include "rig/calibration_file.h"
#include "rig/calibration_kind.h"
#include "temporary_directory.h"

#include <gtest/gtest.h>

#include <fstream>

namespace offline_inputs {
namespace {

namespace fs = std::filesystem;

// Two cameras back to back, each line as the AVSP format's reader wants it.
const std::string avsp_text = [] {
    std::string text;
    // One pass per camera adds a size line and a parameter line. The detector's expected text
    // counts the parameter lines only, so these two passes make "2 camera parameter lines".
    for (const char* azimuth : {"0", "3.1415927"}) {
        // The std::string around azimuth is needed: without it the first + would add two character
        // pointers, which does not compile. The same angle goes into A_ph and O_ph.
        text += "Width:720 Height:540 Hfov:190 Lens:1\nC_0:0 C_1:0 C_2:0 A_th:1.5707963 A_ph:" + std::string(azimuth) +
                " H_0:360 V_2:-300 O_th:1.5707963 O_ph:" + azimuth + " rho_1:-0.02 L:0.5\n";
    }
    return text;
}();

// Three lines start with "o": the one under #-dummyimage and one per picture. The expected count
// of 3 thus includes the dummy image.
const std::string ptgui_text =
    "# ptGui project file\n"
    "p f2 w4000 h2000 v360\n"
    "#-dummyimage\n"
    "o f3 y0 r0 p0 v185 a0 b-0.02 c0 d0 e0 g0 t0\n"
    "#-imgfile 2688 1520 \"front.jpg\"\n"
    "o f3 y0 r0 p0 v=0 a=0 b=0 c=0 d4.5 e-2 g0 t0\n"
    "#-imgfile 2688 1520 \"back.jpg\"\n"
    "o f3 y180 r0 p0 v=0 a=0 b=0 c=0 d0 e0 g0 t0\n";

// Only the two "i" lines count as images here; the "m", "v" and "c" lines must not change the
// count.
const std::string hugin_text =
    "# hugin project file\n"
    "p f2 w4000 h2000 v360\n"
    "m i0\n"
    "i w2688 h1520 f3 v185 y0 p0 r0 a0 b-0.02 c0 d4.5 e-2 g0 t0 n\"front.jpg\"\n"
    "i w2688 h1520 f3 v=0 y90 p0 r0 a=0 b=0 c=0 d-1 e3 g0 t0 n\"right.jpg\"\n"
    "v y1\n"
    "c n0 N1 x2610.5 y700.25 X80.75 Y712.5 t0\n";

// An empty type means the text is taken for no single source. looks_like is compared whole, so
// singular and plural ("line", "lines") matter.
struct detection_case {
    const char* name;
    std::string text;
    std::optional<ot_avs_type> type;
    const char* looks_like;
};

TEST(CalibrationSource, IsToldByItsContent)
{
    // The picture's length of 16 is given because the literal holds NUL bytes: built from the
    // pointer alone, the string would end after the 8 bytes before the first of them. The last
    // rows are near misses: a "Width" line without its parameter line, and words that merely begin
    // with "i".
    const detection_case cases[] = {
        {"AVSP", avsp_text, AVS_TYPE_AVSP, "an AVSP calibration (2 camera parameter lines)"},
        {"AVSP with Windows line ends", "Width:720 Height:540 Lens:1\r\nC_0:0 L:0.5\r\n", AVS_TYPE_AVSP,
         "an AVSP calibration (1 camera parameter line)"},
        {"PTGui", ptgui_text, AVS_TYPE_PTGUI, "a PTGui project (3 \"o\" image lines)"},
        {"Hugin", hugin_text, AVS_TYPE_HUGIN, "a Hugin project (2 \"i\" image lines)"},
        {"Hugin with an indented image line", "p w4000\n  i w720 h540 f3 v185\n", AVS_TYPE_HUGIN,
         "a Hugin project (1 \"i\" image line)"},
        {"both kinds at once", avsp_text + hugin_text, std::nullopt,
         "a mix of AVSP camera parameter lines and project image lines"},
        {"empty", "", std::nullopt, "an empty file"},
        {"a picture", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), std::nullopt, "binary data"},
        {"a project without images", "p f2 w4000 h2000 v360\nm i0\n", std::nullopt,
         "a project text without image lines"},
        {"camera lines only", "Width:2688 Height:1520 Hfov:190 Lens:1\n", std::nullopt,
         "text without AVSP camera parameter lines or project image lines"},
        {"an image word that is longer", "index 1\nio 2\n", std::nullopt,
         "text without AVSP camera parameter lines or project image lines"},
    };
    for (const detection_case& c : cases) {
        SCOPED_TRACE(c.name);
        const avs::calibration_finding finding = avs::detect_calibration(c.text);
        EXPECT_EQ(finding.type, c.type);
        EXPECT_EQ(finding.looks_like, c.looks_like);
    }
}

// The temporary stream is destroyed at the end of its statement, so the file is flushed and closed
// before the caller gets its path. Binary mode keeps line ends as given.
std::string write(const avs_test::temporary_directory& dir, const std::string& name, const std::string& text)
{
    const fs::path path = dir.path() / name;
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
}

// Gives the message of the input_error, or an empty string when the file is accepted. A search for
// an expected message then fails on acceptance too; an exception of another type leaves this
// function and fails the test.
std::string refusal(const std::string& path, std::optional<ot_avs_type> type)
{
    try {
        avs::read_calibration_file(path, type);
        return "";
    } catch (const avs::input_error& error) {
        return error.what();
    }
}

TEST(CalibrationSource, AGivenTypeMustAgreeWithTheContent)
{
    const avs_test::temporary_directory dir;
    const std::string pto = write(dir, "rig.pto", hugin_text);
    const std::string cal = write(dir, "rig.cal", avsp_text);
    const std::string pts = write(dir, "rig.pts", ptgui_text);
    const std::string none = write(dir, "notes.txt", "calibrated on Monday\n");
    struct contradiction {
        std::string path;
        ot_avs_type given;
        std::string message;
    };
    // Messages are searched for, not compared whole, so a row may hold just the part that matters
    // to it. Those with a path are built here because the directory differs from run to run.
    const contradiction cases[] = {
        {pto, AVS_TYPE_AVSP,
         "calibration file '" + pto + "' looks like a Hugin project (2 \"i\" image lines), not like an AVSP "
         "calibration (--type avsp)"},
        {pto, AVS_TYPE_PTGUI,
         "looks like a Hugin project (2 \"i\" image lines), not like a PTGui project (--type ptgui)"},
        {cal, AVS_TYPE_HUGIN, "looks like an AVSP calibration (2 camera parameter lines), not like a Hugin project"},
        {pts, AVS_TYPE_AVSP, "looks like a PTGui project (3 \"o\" image lines), not like an AVSP calibration"},
        {none, AVS_TYPE_AVSP,
         "calibration file '" + none + "' is none of an AVSP calibration, a PTGui project or a Hugin project: it "
         "looks like text without AVSP camera parameter lines or project image lines"},
    };
    for (const contradiction& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_NE(refusal(c.path, c.given).find(c.message), std::string::npos) << refusal(c.path, c.given);
    }
    // The right type and no type at all must give the same result. The first entry spells out
    // std::pair so that the list has an element type for the braced entries after it.
    for (const auto& [path, type] : {std::pair{pto, AVS_TYPE_HUGIN}, {cal, AVS_TYPE_AVSP}, {pts, AVS_TYPE_PTGUI}}) {
        EXPECT_EQ(avs::read_calibration_file(path, type).type, type);
        EXPECT_EQ(avs::read_calibration_file(path, std::nullopt).type, type);
    }
}

TEST(CalibrationSource, AProjectLargerThanTheBlockKeepsTheLinesItsReaderReadsByteForByte)
{
    // The seven lines mix what a careless copy would alter: a CRLF end, a leading tab, a space
    // inside a file name and a last line without a newline.
    const std::string kept = "p f2 w4000 h2000 v360\r\n"
                             "#-viewpoint 0 0 0 0 0\n"
                             "#-dummyimage\n"
                             "\to f3 v185 b-0.02\n"
                             "#-imgfile 720 540 \"a b.jpg\"\n"
                             "o f3 y90 v=0\n"
                             "i w720 h540 f3 v185 y180";
    std::string text;
    std::size_t left_out_lines = 0;
    std::size_t left_out_bytes = 0;
    // Adds a line to the text and to the expected totals together, so the two cannot drift apart
    // when lines are changed.
    const auto skip = [&](const std::string& line) {
        text += line;
        ++left_out_lines;
        left_out_bytes += line.size();
    };
    std::size_t at = 0;
    // Puts 103 lines to be dropped before each kept one. length includes the newline: the first
    // line has its '\n' at index 22, so 23 bytes are copied. The last line has none, so the rest
    // of kept is taken and the loop ends.
    while (at < kept.size()) {
        const std::size_t end = kept.find('\n', at);
        const std::size_t length = end == std::string::npos ? kept.size() - at : end + 1 - at;
        for (int i = 0; i < 100; ++i) {
            skip("c n0 N1 x2610.5 y700.25 X80.75 Y712.5 t0\n");
        }
        // These three come close to being kept: a "#" line without the "-", an empty line, and a
        // first word that only begins with "p".
        skip("#hugin_optimizerMasterSwitch 1\n");
        skip("\n");
        skip("pano n\"p is not this line's first word\"\n");
        text += kept.substr(at, length);
        at += length;
    }
    // Without a text over the block size the checks on trimming below would mean nothing. The
    // 41-byte "c" lines alone give 7 x 100 x 41 = 28700 bytes, against a block of 22528.
    ASSERT_GT(text.size(), std::size_t{CALIBRATION_BLOCK_SIZE});
    avs::project_trim trim;
    EXPECT_EQ(avs::project_reader_lines(text, trim), kept);
    EXPECT_EQ(trim.kept_lines, 7u);
    EXPECT_EQ(trim.kept_bytes, kept.size());
    EXPECT_EQ(trim.left_out_lines, left_out_lines);
    EXPECT_EQ(trim.left_out_bytes, left_out_bytes);

    const avs_test::temporary_directory dir;
    const std::string path = write(dir, "big.pto", text);
    const avs::calibration_file file = avs::read_calibration_file(path, std::nullopt);
    // Building the string from a pointer stops at the first NUL, so equality also shows that the
    // kept text is terminated right after its last byte.
    EXPECT_EQ(std::string(file.block->data()), kept);
    // The size reported is that of the file on disk, not of the trimmed text.
    EXPECT_EQ(file.size, text.size());
    EXPECT_EQ(avs::trim_notice(file),
              "calibration file '" + path + "' is " + std::to_string(text.size()) +
                  " bytes, more than the 22528-byte calibration block: kept the 7 lines the camera model reads (" +
                  std::to_string(kept.size()) + " bytes), left out " + std::to_string(left_out_lines) +
                  " other lines (" + std::to_string(left_out_bytes) + " bytes)");
}

TEST(CalibrationSource, WhatDoesNotFitTheBlockEvenTrimmedIsRefused)
{
    const avs_test::temporary_directory dir;
    std::string images = "p f2 w4000 h2000 v360\n";
    // Image lines are ones the reader needs, so trimming cannot shrink this text below the limit.
    // The loop stops at the first size above the block.
    while (images.size() <= CALIBRATION_BLOCK_SIZE) {
        images += "i w2688 h1520 f3 v185 y0 p0 r0 a0 b-0.02 c0 d4.5 e-2 g0 t0 n\"a camera of a very large rig.jpg\"\n";
    }
    std::string avsp = avsp_text;
    // Pads with blank lines to 22529 bytes, the smallest size that does not fit. An AVSP text is
    // refused for its size even when the excess is only blank lines.
    avsp.resize(CALIBRATION_BLOCK_SIZE + 1, '\n');
    const std::string projects = write(dir, "images.pto", images);
    const std::string cal = write(dir, "rig.cal", avsp);
    // The words ", and its" continue the message past the plain size complaint, which tells this
    // refusal from the AVSP one below.
    EXPECT_NE(refusal(projects, std::nullopt).find("more than the 22528-byte calibration block, and its"),
              std::string::npos)
        << refusal(projects, std::nullopt);
    EXPECT_NE(refusal(cal, std::nullopt).find("is 22529 bytes, more than the 22528-byte calibration block"),
              std::string::npos)
        << refusal(cal, std::nullopt);
}

} // namespace
} // namespace offline_inputs
