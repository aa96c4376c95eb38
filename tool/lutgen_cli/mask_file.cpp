/*
 * Reads a mask file into one weight per pixel, or says why it cannot. load_mask_file reads the
 * first eight bytes and lets them choose the path: a PNG signature hands the open file to
 * decode_png_mask, anything else is taken as raw values. The file is read forward once, so both
 * paths carry on after those bytes.
 */
#include "mask_file.h"

#include "mask_png.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

namespace lutgen_cli {
namespace {

std::string expected_size(int32_t width, int32_t height)
{
    // Widened before multiplying, so the product is not formed in 32 bits; 1920 x 1080 gives
    // 4147200 bytes.
    const auto bytes = static_cast<unsigned long long>(width) * static_cast<unsigned long long>(height) * 2;
    return std::to_string(width) + " x " + std::to_string(height) + " 16-bit values (" + std::to_string(bytes) +
           " bytes) or a " + std::to_string(width) + " x " + std::to_string(height) + " greyscale PNG";
}

bool is_png(const unsigned char* head, std::size_t size)
{
    static constexpr unsigned char signature[png_signature_size] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The size is compared first, since a shorter read leaves the end of head unset.
    return size == png_signature_size && std::equal(std::begin(signature), std::end(signature), head);
}

// why continues the sentence after the file's name, so it must start with a verb.
mask_file_error refused(const std::string& path, const std::string& why)
{
    return {"mask file '" + path + "' " + why};
}

}  // namespace

std::variant<std::vector<uint16_t>, mask_file_error> load_mask_file(const std::string& path, int32_t width,
                                                                    int32_t height)
{
    avs::regular_file file(path);
    switch (file.outcome().status) {
    case avs::read_status::cannot_open:
        return refused(path, std::string("cannot be read: ") + std::strerror(file.outcome().error));
    case avs::read_status::not_regular:
        return refused(path, "is " + avs::file_kind(file.outcome().type) + ", not a regular file");
    default: break;
    }
    unsigned char head[png_signature_size];
    // Fewer than eight bytes is no error here: a 1 x 1 raw mask has only two.
    const std::optional<std::size_t> got = file.read_up_to(head, sizeof head);
    if (!got) {
        return refused(path, std::string("cannot be read: ") + std::strerror(errno));
    }
    if (is_png(head, *got)) {
        auto decoded = decode_png_mask(file, width, height);
        if (auto* why = std::get_if<std::string>(&decoded)) {
            return refused(path, *why);
        }
        return std::get<std::vector<uint16_t>>(std::move(decoded));
    }
    // Raw values: judged from the file's size before any more is read.
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // Checked before the buffer is allocated, so a file of the wrong size costs no memory.
    if (file.size() != pixels * 2) {
        return refused(path, "is " + std::to_string(file.size()) + " bytes: expected " + expected_size(width, height));
    }
    std::vector<unsigned char> bytes(pixels * 2);
    // These bytes have left the file already and would be missing from the mask otherwise.
    std::copy_n(head, *got, bytes.begin());
    const std::optional<std::size_t> rest = file.read_up_to(bytes.data() + *got, bytes.size() - *got);
    // The size matched above, so a short read without an error means the file changed meanwhile.
    if (!rest || *got + *rest != bytes.size()) {
        return refused(path, std::string("cannot be read in full: ") + (rest ? "it changed" : std::strerror(errno)));
    }
    std::vector<uint16_t> mask(pixels);
    for (std::size_t i = 0; i < pixels; ++i) {
        // Low byte first whatever the host's byte order: 0x34, 0x12 gives 0x1234.
        mask[i] = static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    }
    return mask;
}

}  // namespace lutgen_cli
