/*
 * Decodes packed LUT words into per-sample arrays of position and weight, and reads single LUT
 * files or a numbered set of them. Words and bytes alike are checked for size and then pass
 * through decode_all, which walks the samples and looks up each one's word in the tiled layout.
 * read_lut_set first settles how many files there are by probing their names and only then reads
 * them, so a gap in the numbering is reported before any file is loaded.
 */
#include "lut_file.h"

#include "preview_error.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace avs_preview {

lut_word decode_lut_word(std::uint64_t word)
{
    // Arithmetic shifts of the signed word sign-extend each 27-bit field.
    const auto x_fixed = static_cast<std::int64_t>(word) >> 37;
    // The left shift is done on the unsigned word and pushes x off the top, which brings y to the
    // same bits x had.
    const auto y_fixed = static_cast<std::int64_t>(word << 27) >> 37;
    // 8192 is 2 to the 13th, the weight of the fraction bits: a field of 12288 decodes to 1.5
    // pixels, one of -8192 to -1.
    return {static_cast<double>(x_fixed) / 8192.0, static_cast<double>(y_fixed) / 8192.0,
            static_cast<int>(word & 0x3ffu)};
}

std::size_t lut_word_index(int face, int t, int m)
{
    // Face 4, t 5, m 10 gives 262144 + 4096 + 1024 + 32 + 8 + 2 = 267306. The largest index, face
    // 5 with t and m at 255, is 523263 and stays below lut_word_count.
    return static_cast<std::size_t>(face / 3) * 262144 + static_cast<std::size_t>(t / 4) * 4096 +
           static_cast<std::size_t>(face % 3) * 1024 + static_cast<std::size_t>(m / 8) * 32 +
           static_cast<std::size_t>(t % 4) * 8 + static_cast<std::size_t>(m % 8);
}

camera_lut::camera_lut() : x_(lut_sample_count, 0.0f), y_(lut_sample_count, 0.0f), weight_(lut_sample_count, 0) {}

void camera_lut::set(std::size_t sample, const lut_word& word)
{
    // A float holds the 13 fraction bits exactly for positions below 2048 pixels in magnitude;
    // beyond that the lowest bits are rounded.
    x_[sample] = static_cast<float>(word.x);
    y_[sample] = static_cast<float>(word.y);
    weight_[sample] = static_cast<std::uint16_t>(word.weight);
}

namespace {

// word_at receives a word index, not a sample index, so each source only has to supply its 64-bit
// words. The zero blocks of the layout are never asked for, because face % 3 does not exceed 2.
template <class WordAt>
camera_lut decode_all(WordAt word_at)
{
    camera_lut lut;
    for (int face = 0; face < lut_face_count; ++face) {
        for (int t = 0; t < lut_grid_size; ++t) {
            for (int m = 0; m < lut_grid_size; ++m) {
                lut.set(lut_sample_index(face, t, m), decode_lut_word(word_at(lut_word_index(face, t, m))));
            }
        }
    }
    return lut;
}

std::string size_complaint(std::size_t size)
{
    return "holds " + std::to_string(size) + " bytes, a LUT holds " + std::to_string(lut_byte_count);
}

} // namespace

camera_lut camera_lut::from_words(std::span<const std::uint64_t> words)
{
    if (words.size() != lut_word_count) {
        throw preview_error("LUT buffer " + size_complaint(words.size() * 8));
    }
    return decode_all([&](std::size_t index) { return words[index]; });
}

camera_lut camera_lut::from_bytes(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() != lut_byte_count) {
        throw preview_error("LUT buffer " + size_complaint(bytes.size()));
    }
    // Assembling each word from its bytes makes the result independent of the host's byte order,
    // unlike from_words.
    return decode_all([&](std::size_t index) {
        std::uint64_t word = 0;
        for (int b = 7; b >= 0; --b) {
            word = (word << 8) | bytes[index * 8 + static_cast<std::size_t>(b)];
        }
        return word;
    });
}

camera_lut read_lut_file(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw preview_error("cannot read LUT file " + path + ": " + std::strerror(errno));
    }
    // Read one byte more than a LUT so that an oversized file is noticed
    // without reading all of it.
    std::vector<std::uint8_t> bytes(lut_byte_count + 1);
    file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A short file sets the end-of-file and fail bits, so only the bad bit counts as a read error
    // here; the size test below deals with the rest.
    if (file.bad()) {
        throw preview_error("cannot read LUT file " + path);
    }
    const auto got = static_cast<std::size_t>(file.gcount());
    if (got != lut_byte_count) {
        throw preview_error("LUT file " + path + (got > lut_byte_count ? " is larger than a LUT (" +
                                                                             std::to_string(lut_byte_count) + " bytes)"
                                                                       : " " + size_complaint(got)));
    }
    // from_bytes insists on the exact size, so the probe byte has to go first.
    bytes.resize(lut_byte_count);
    return camera_lut::from_bytes(bytes);
}

std::string lut_file_name(const std::string& prefix, int camera)
{
    // The prefix is joined as it stands: "out/" gives "out/avsp_mesh_out_0.bin", while "out" gives
    // "outavsp_mesh_out_0.bin".
    return prefix + "avsp_mesh_out_" + std::to_string(camera) + ".bin";
}

std::vector<camera_lut> read_lut_set(const std::string& prefix)
{
    constexpr int max_cameras = 8;
    const auto missing = [&](int camera) {
        struct stat status {};
        // Only ENOENT counts as missing. A file that stat fails on for another reason counts as
        // present, so that reading it reports the trouble instead of the rig silently getting
        // shorter.
        return ::stat(lut_file_name(prefix, camera).c_str(), &status) != 0 && errno == ENOENT;
    };
    int count = 0;
    while (count < max_cameras && !missing(count)) {
        ++count;
    }
    if (count == 0) {
        throw preview_error("no LUT file " + lut_file_name(prefix, 0));
    }
    // A gap in the numbering is a mistake, not the end of the rig.
    for (int later = count + 1; later < max_cameras; ++later) {
        // File number count is already known to be missing, so the search starts one later. With
        // files 0, 1 and 3 present, count is 2 and finding 3 throws.
        if (!missing(later)) {
            throw preview_error("LUT file " + lut_file_name(prefix, count) + " is missing, but " +
                                lut_file_name(prefix, later) + " exists");
        }
    }
    std::vector<camera_lut> luts;
    for (int camera = 0; camera < count; ++camera) {
        luts.push_back(read_lut_file(lut_file_name(prefix, camera)));
    }
    return luts;
}

} // namespace avs_preview
