/*
 * Reads PNG and JPEG files into RGB images and encodes images back. On the way in, the size is
 * taken from the header and judged before any pixel is decoded; read_camera_images judges each
 * header itself first and then hands the size to read_image as the one to expect. On the way out,
 * a picture is encoded completely in memory and only then passed to write_file_whole. Unusable
 * pictures and names are reported as input_error.
 */
#include "image/image_io.h"

#include "durable_file/durable_file.h"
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
// Has to be defined before stb_image.h is included. It equals max_picture_side, so raising that
// constant alone has no effect: stb image would still refuse the longer side.
#define STBI_MAX_DIMENSIONS 16384
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#include <stb_image.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb_image_write.h>

namespace avs {
namespace {

// unique_ptr calls its deleter only for a non-null pointer, so fclose is not handed a null stream.
struct file_closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// The pixels are allocated inside stb image and have to go back through its own free function, not
// through delete.
struct pixels_freer {
    void operator()(unsigned char* pixels) const { stbi_image_free(pixels); }
};

enum class picture_format { png, jpeg, unknown };

// Judges by the name alone, ignoring case. A dot in front of the last slash belongs to a
// directory: "out.d/view" has its dot at 3 and its slash at 5, so it is unknown, while "a/b.JPG"
// is a JPEG.
picture_format format_of(const std::string& path)
{
    const std::size_t dot = path.find_last_of('.');
    const std::size_t slash = path.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return picture_format::unknown;
    }
    std::string extension = path.substr(dot + 1);
    // tolower is undefined for negative values other than EOF, so the characters are taken as
    // unsigned char.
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

// The callback stb image write calls, possibly many times for one picture. The context is the byte
// vector its caller passed along, and the pieces are appended in the order they arrive.
void append_bytes(void* context, void* data, int size)
{
    auto* bytes = static_cast<std::vector<std::uint8_t>*>(context);
    const auto* first = static_cast<const std::uint8_t*>(data);
    bytes->insert(bytes->end(), first, first + size);
}

std::string size_text(const picture_size& size)
{
    return std::to_string(size.width) + "x" + std::to_string(size.height);
}

// The open picture file, or why it cannot be read.
std::unique_ptr<std::FILE, file_closer> open_picture(const std::string& path)
{
    regular_file file(path);
    switch (file.outcome().status) {
    case read_status::cannot_open:
        throw input_error("cannot read " + path + ": " + std::strerror(file.outcome().error));
    case read_status::not_regular:
        throw input_error("cannot read " + path + ": it is " + file_kind(file.outcome().type) +
                          ", not a regular file");
    default: break;
    }
    // Wraps the descriptor that was just checked instead of opening the path again, so the file
    // that is read is the one found to be regular.
    std::unique_ptr<std::FILE, file_closer> stream(::fdopen(file.descriptor(), "rb"));
    if (!stream) {
        throw input_error("cannot read " + path + ": " + std::strerror(errno));
    }
    // The stream closes the descriptor from here on, so file has to give it up. If fdopen fails,
    // file still holds it.
    file.release();
    return stream;
}

// stbi_info_from_file puts the stream back where it was, so read_image can decode from the same
// stream afterwards.
picture_size header_size(std::FILE* file, const std::string& path)
{
    picture_size size;
    int channels = 0;
    if (!stbi_info_from_file(file, &size.width, &size.height, &channels)) {
        throw input_error("cannot read " + path + ": not a PNG or JPEG picture (" + stbi_failure_reason() + ")");
    }
    return size;
}

} // namespace

rgb_image read_image(const std::string& path, std::optional<picture_size> expected)
{
    const auto file = open_picture(path);
    picture_size size = header_size(file.get(), path);
    if (expected && size != *expected) {
        throw input_error("picture " + path + " is " + size_text(size) + " pixels, not the " + size_text(*expected) +
                          " expected");
    }
    // Both sides may pass while the area does not: 16384 x 16384 is 268435456 pixels, twice the
    // 134217728 allowed, whereas 16384 x 8192 just fits.
    if (size.width > max_picture_side || size.height > max_picture_side ||
        static_cast<long long>(size.width) * size.height > max_picture_pixels) {
        throw input_error("cannot read " + path + ": " + size_text(size) + " pixels is larger than accepted (" +
                          std::to_string(max_picture_side) + " per side, " + std::to_string(max_picture_pixels) +
                          " in all)");
    }
    int channels = 0;
    // The 3 asks for RGB whatever the file holds; channels receives the file's own count and is
    // not used. The decoder sets size again, and the image is built from that.
    std::unique_ptr<unsigned char, pixels_freer> pixels(
        stbi_load_from_file(file.get(), &size.width, &size.height, &channels, 3));
    if (!pixels) {
        throw input_error("cannot read " + path + ": damaged picture (" + stbi_failure_reason() + ")");
    }
    rgb_image image(size.width, size.height);
    std::copy_n(pixels.get(), image.pixels.size(), image.pixels.begin());
    return image;
}

std::vector<rgb_image> read_camera_images(const std::vector<std::string>& files, std::optional<picture_size> expected)
{
    // Remembered here because the loop overwrites expected, and the message must still tell a
    // calibration's size from camera 0's.
    const bool calibrated = expected.has_value();
    std::vector<rgb_image> images;
    for (const std::string& path : files) {
        // The stream is a temporary closed at the end of this statement. read_image opens the path
        // anew and checks the size again.
        const picture_size size = header_size(open_picture(path).get(), path);
        // Without a calibration only the first file meets this limit; later ones must equal its
        // size and so keep to it as well.
        if (!expected && (size.width > max_camera_side || size.height > max_camera_side)) {
            throw input_error("camera image " + path + " is " + size_text(size) +
                              " pixels, larger than any camera image (" + std::to_string(max_camera_side) +
                              " per side)");
        }
        if (expected && size != *expected) {
            throw input_error("camera image " + path + " is " + size_text(size) + " pixels, " +
                              (calibrated ? "the calibration's cameras are " : "camera 0's is ") +
                              size_text(*expected));
        }
        // After camera 0 this makes its size binding for the rest; with a calibration it assigns
        // the value already there.
        expected = size;
        images.push_back(read_image(path, size));
    }
    return images;
}

std::vector<std::uint8_t> encode_image(const std::string& path, const rgb_image& image)
{
    std::vector<std::uint8_t> bytes;
    int done = 0;
    switch (format_of(path)) {
    case picture_format::png:
        // The last argument is the length of a row in bytes: three per pixel, with no padding
        // between rows.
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
    // stb image write returns 0 on failure. The message gives the size because no path is known
    // here.
    if (!stbi_write_jpg_to_func(append_bytes, &bytes, image.width, image.height, 3, image.pixels.data(), quality)) {
        throw input_error("cannot encode a " + std::to_string(image.width) + "x" + std::to_string(image.height) +
                          " picture as JPEG");
    }
    return bytes;
}

// Tests the name first, by the same rule as encode_image, then the directory. Nothing is created
// or reserved, so write_image can still fail later.
void check_picture_output(const std::string& path)
{
    if (format_of(path) == picture_format::unknown) {
        throw input_error("cannot write " + path + ": name a .png, .jpg or .jpeg file");
    }
    if (const auto problem = output_directory_problem(path)) {
        throw input_error("cannot write " + path + ": " + *problem);
    }
}

void write_image(const std::string& path, const rgb_image& image)
{
    // The argument is evaluated first, so a picture that cannot be encoded throws before any file
    // is created.
    write_file_whole(path, encode_image(path, image));
}

} // namespace avs
