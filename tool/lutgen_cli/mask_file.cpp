#include "mask_file.h"

#include "mask_png.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace lutgen_cli {
namespace {

std::string expected_size(int32_t width, int32_t height)
{
    const auto bytes = static_cast<unsigned long long>(width) * static_cast<unsigned long long>(height) * 2;
    return std::to_string(width) + " x " + std::to_string(height) + " 16-bit values (" + std::to_string(bytes) +
           " bytes) or a " + std::to_string(width) + " x " + std::to_string(height) + " greyscale PNG";
}

bool is_png(const std::vector<unsigned char>& bytes)
{
    static constexpr unsigned char signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return bytes.size() >= sizeof signature && std::equal(std::begin(signature), std::end(signature), bytes.begin());
}

mask_file_error refused(const std::string& path, const std::string& why)
{
    return {"mask file '" + path + "' " + why};
}

}  // namespace

std::variant<std::vector<uint16_t>, mask_file_error> load_mask_file(const std::string& path, int32_t width,
                                                                    int32_t height)
{
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored)) {
        return refused(path, "is a directory");
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return refused(path, std::string("cannot be read: ") + std::strerror(errno));
    }
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) {
        return refused(path, std::string("cannot be read: ") + std::strerror(errno));
    }
    if (is_png(bytes)) {
        auto decoded = decode_png_mask(bytes, width, height);
        if (auto* why = std::get_if<std::string>(&decoded)) {
            return refused(path, *why);
        }
        return std::get<std::vector<uint16_t>>(std::move(decoded));
    }
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    if (bytes.size() != pixels * 2) {
        return refused(path, "is " + std::to_string(bytes.size()) + " bytes: expected " +
                                 expected_size(width, height));
    }
    std::vector<uint16_t> mask(pixels);
    for (std::size_t i = 0; i < pixels; ++i) {
        mask[i] = static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    }
    return mask;
}

}  // namespace lutgen_cli
