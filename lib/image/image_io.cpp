#include "image/image_io.h"

#include "image/output_files.h"
#include "input_error/input_error.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_FAILURE_USERMSG
#define STBI_MAX_DIMENSIONS 16384
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#include <stb_image.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb_image_write.h>

namespace avs {
namespace {

struct file_closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

struct pixels_freer {
    void operator()(unsigned char* pixels) const { stbi_image_free(pixels); }
};

enum class picture_format { png, jpeg, unknown };

picture_format format_of(const std::string& path)
{
    const std::size_t dot = path.find_last_of('.');
    const std::size_t slash = path.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return picture_format::unknown;
    }
    std::string extension = path.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension == "png") {
        return picture_format::png;
    }
    if (extension == "jpg" || extension == "jpeg") {
        return picture_format::jpeg;
    }
    return picture_format::unknown;
}

void append_bytes(void* context, void* data, int size)
{
    auto* bytes = static_cast<std::vector<std::uint8_t>*>(context);
    const auto* first = static_cast<const std::uint8_t*>(data);
    bytes->insert(bytes->end(), first, first + size);
}

} // namespace

rgb_image read_image(const std::string& path)
{
    std::unique_ptr<std::FILE, file_closer> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        throw input_error("cannot read " + path + ": " + std::strerror(errno));
    }
    int width = 0;
    int height = 0;
    int channels = 0;
    if (!stbi_info_from_file(file.get(), &width, &height, &channels)) {
        throw input_error("cannot read " + path + ": not a PNG or JPEG picture (" + stbi_failure_reason() + ")");
    }
    if (width > max_picture_side || height > max_picture_side ||
        static_cast<long long>(width) * height > max_picture_pixels) {
        throw input_error("cannot read " + path + ": " + std::to_string(width) + "x" + std::to_string(height) +
                            " pixels is larger than accepted (" + std::to_string(max_picture_side) + " per side, " +
                            std::to_string(max_picture_pixels) + " in all)");
    }
    std::unique_ptr<unsigned char, pixels_freer> pixels(
        stbi_load_from_file(file.get(), &width, &height, &channels, 3));
    if (!pixels) {
        throw input_error("cannot read " + path + ": damaged picture (" + stbi_failure_reason() + ")");
    }
    rgb_image image(width, height);
    std::copy_n(pixels.get(), image.pixels.size(), image.pixels.begin());
    return image;
}

std::vector<std::uint8_t> encode_image(const std::string& path, const rgb_image& image)
{
    std::vector<std::uint8_t> bytes;
    int done = 0;
    switch (format_of(path)) {
    case picture_format::png:
        done = stbi_write_png_to_func(append_bytes, &bytes, image.width, image.height, 3, image.pixels.data(),
                                      image.width * 3);
        break;
    case picture_format::jpeg:
        return encode_jpeg(image, 95);
    case picture_format::unknown:
        throw input_error("cannot write " + path + ": name a .png, .jpg or .jpeg file");
    }
    if (!done) {
        throw input_error("cannot encode " + path);
    }
    return bytes;
}

std::vector<std::uint8_t> encode_jpeg(const rgb_image& image, int quality)
{
    std::vector<std::uint8_t> bytes;
    if (!stbi_write_jpg_to_func(append_bytes, &bytes, image.width, image.height, 3, image.pixels.data(), quality)) {
        throw input_error("cannot encode a " + std::to_string(image.width) + "x" + std::to_string(image.height) +
                          " picture as JPEG");
    }
    return bytes;
}

void write_image(const std::string& path, const rgb_image& image)
{
    write_file_whole(path, encode_image(path, image));
}

} // namespace avs
