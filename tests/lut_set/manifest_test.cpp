// The pieces of a LUT set's manifest: the digest that names each file, the
// document and its refusal of what is not one.
#include "input_error/input_error.h"
#include "lut_set/lut_set_manifest.h"
#include "sha256/sha256.h"
#include "temporary_directory.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

namespace {

// Test vectors of FIPS 180-4 (the NIST examples), and one that crosses the
// padding boundary of a block.
TEST(Sha256, DigestsOfTheStandardsExamples)
{
    // The third text has 56 bytes: with the padding byte and the 8-byte length it needs 65, one
    // more than a block holds, so the padding spills into a second block.
    const std::pair<std::string, const char*> cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& [text, digest] : cases) {
        EXPECT_EQ(avs::sha256_hex(text), digest) << text.size() << " bytes";
    }
    // Fed in pieces of every size across a block, the digest is the same.
    const std::string text(200, 'x');
    for (std::size_t piece = 1; piece < 130; piece += 7) {
        avs::sha256 hash;
        for (std::size_t at = 0; at < text.size(); at += piece) {
            // The last piece may be shorter: at 64 the 200 bytes go in as 64, 64, 64 and 8. The
            // named string keeps the bytes alive while update reads them through the span.
            const std::string part = text.substr(at, piece);
            hash.update(std::span(reinterpret_cast<const std::uint8_t*>(part.data()), part.size()));
        }
        EXPECT_EQ(hash.hex_digest(), avs::sha256_hex(text)) << "pieces of " << piece;
    }
}

avs::lut_set_manifest sample_manifest()
{
    avs::lut_set_manifest manifest;
    manifest.kind = AVS_TYPE_HUGIN;
    manifest.calibration_file = "rig.pto";
    manifest.calibration_sha256 = std::string(64, 'a');
    manifest.calibration_size = 30368;
    manifest.calibration_trim = avs::project_trim{5, 700, 420, 29668};
    // Makes 0 to 3 the valid camera numbers, which the refusal test oversteps with 4.
    manifest.cameras = 4;
    manifest.width = 2688;
    manifest.height = 1520;
    manifest.accuracy = AVS_LUT_ACCURACY_LOW;
    // Chosen because 2.1f is not the double 2.1: widened as it is, it would read 2.0999999. The
    // round trip test expects exactly 2.1 in the document, so the writer has to produce the short
    // decimal.
    manifest.stitch_distance = 2.1f;
    manifest.mask = {{"same_mask", true}};
    manifest.tunes = {{1, {150, -25, 1, 200, -300}}};
    manifest.program = "avs_lutgen";
    manifest.program_version = "1.0.0";
    // Two entries for four cameras: a set may be partial, and looking up camera 2 then gives null.
    // The digests are dummies, but have the 64 hex digits that the reader demands.
    manifest.luts = {{0, "avsp_mesh_out_0.bin", std::string(64, '0')},
                     {1, "avsp_mesh_out_1.bin", std::string(64, '1')}};
    return manifest;
}

TEST(LutSetManifest, ReadsBackWhatIsWritten)
{
    const avs::lut_set_manifest manifest = sample_manifest();
    const nlohmann::json document = avs::manifest_json(manifest);
    EXPECT_EQ(document["frame"], "panorama");
    EXPECT_EQ(document["stitch_distance"], 2.1);
    const avs::lut_set_manifest back = avs::manifest_from_json(document, "m.json");
    // Comparing the documents also covers the fields that the checks below don't name, as far as
    // the writer puts them out.
    EXPECT_EQ(avs::manifest_json(back), document);
    EXPECT_EQ(back.kind, AVS_TYPE_HUGIN);
    EXPECT_EQ(back.accuracy, AVS_LUT_ACCURACY_LOW);
    // Has to be fatal, since the next line dereferences the pointer.
    ASSERT_NE(back.lut(1), nullptr);
    EXPECT_EQ(back.lut(1)->sha256, std::string(64, '1'));
    EXPECT_EQ(back.lut(2), nullptr);
}

TEST(LutSetManifest, RefusesWhatIsNotAManifest)
{
    const nlohmann::json good = avs::manifest_json(sample_manifest());
    struct broken_case {
        const char* name;
        std::function<void(nlohmann::json&)> spoil;
        const char* why;
    };
    // A case breaks one thing and leaves the rest valid, so that the expected reason is the one
    // reported. The frame case, for instance, keeps the hugin kind, whose frame is "panorama", and
    // the repeated camera takes the 0 that the first entry already has.
    const broken_case cases[] = {
        {"another format", [](nlohmann::json& m) { m["format"] = "lut_list"; }, "not an avs_lut_set"},
        {"unknown kind", [](nlohmann::json& m) { m["calibration"]["kind"] = "cahvor"; }, "calibration kind"},
        {"frame of another kind", [](nlohmann::json& m) { m["frame"] = "avsp"; }, "frame does not belong"},
        {"accuracy", [](nlohmann::json& m) { m["accuracy"] = "medium"; }, "accuracy is not high or low"},
        {"no distance", [](nlohmann::json& m) { m.erase("stitch_distance"); }, "no member \"stitch_distance\""},
        {"camera beyond the rig", [](nlohmann::json& m) { m["luts"][1]["camera"] = 4; }, "LUT entry of camera 4"},
        {"camera twice", [](nlohmann::json& m) { m["luts"][1]["camera"] = 0; }, "LUT entry of camera 0"},
        {"digest not hex", [](nlohmann::json& m) { m["luts"][0]["sha256"] = "zz"; }, "LUT entry of camera 0"},
        {"file in another directory", [](nlohmann::json& m) { m["luts"][0]["file"] = "../x.bin"; },
         "LUT entry of camera 0"},
        {"not an object", [](nlohmann::json& m) { m = nlohmann::json::array(); }, "no member \"format\""},
    };
    for (const broken_case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy, so that the damage of one case does not carry over into the next.
        nlohmann::json document = good;
        c.spoil(document);
        try {
            avs::manifest_from_json(document, "dir/avs_lut_set.json");
            // Without this an accepted document would pass unnoticed, as the expectations sit in
            // the catch block.
            ADD_FAILURE() << "accepted";
        } catch (const avs::input_error& error) {
            EXPECT_NE(std::string(error.what()).find("LUT set manifest dir/avs_lut_set.json is not usable: "),
                      std::string::npos);
            EXPECT_NE(std::string(error.what()).find(c.why), std::string::npos) << error.what();
        }
    }
}

TEST(LutSetManifest, AbsentIsNoneAndUnreadableIsRefused)
{
    const avs_test::temporary_directory dir;
    // The reader takes a path prefix and appends the file name itself, so the closing slash is
    // needed.
    const std::string prefix = dir.path().string() + "/";
    EXPECT_FALSE(avs::read_lut_set_manifest(prefix));
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // read. The later write truncates the file and replaces this text.
    std::ofstream(prefix + "avs_lut_set.json") << "{not json";
    EXPECT_THROW(avs::read_lut_set_manifest(prefix), avs::input_error);
    std::ofstream(prefix + "avs_lut_set.json") << avs::manifest_json(sample_manifest()).dump();
    EXPECT_EQ(avs::read_lut_set_manifest(prefix)->cameras, 4u);
}

} // namespace
