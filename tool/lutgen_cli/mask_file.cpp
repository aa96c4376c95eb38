#include "mask_file.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>

namespace lutgen_cli {
namespace {

constexpr std::size_t png_signature_size = 8;

std::string expected_size(int32_t width, int32_t height)
{
    const auto bytes = static_cast<unsigned long long>(width) * static_cast<unsigned long long>(height) * 2;
    return std::to_string(width) + " x " + std::to_string(height) + " 16-bit values (" + std::to_string(bytes) +
           " bytes) or a " + std::to_string(width) + " x " + std::to_string(height) + " greyscale PNG";
}

mask_file_error refused(const std::string& path, const std::string& why)
{
    return {"mask file '" + path + "' " + why};
}

// The decoder state libpng's callbacks reach: the file bytes and the first
// error message. libpng reports errors by longjmp, so the functions that set
// the jump point below keep only trivially destructible locals.
struct png_source {
    const unsigned char* bytes;
    std::size_t size;
    std::size_t position;
    char message[256];
};

void png_read_from_memory(png_structp png, png_bytep out, png_size_t count)
{
    auto* source = static_cast<png_source*>(png_get_io_ptr(png));
    if (count > source->size - source->position) {
        png_error(png, "file ends inside the image");
    }
    std::memcpy(out, source->bytes + source->position, count);
    source->position += count;
}

void png_keep_error(png_structp png, png_const_charp message)
{
    auto* source = static_cast<png_source*>(png_get_error_ptr(png));
    std::snprintf(source->message, sizeof source->message, "%s", message);
}

void png_ignore_warning(png_structp, png_const_charp) {}

struct png_header {
    png_uint_32 width;
    png_uint_32 height;
    int bit_depth;
    int colour_type;
};

// Reads the header; false with source.message set when the file is no PNG.
bool read_png_header(png_structp png, png_infop info, png_header& header)
{
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_read_info(png, info);
    int interlace = 0;
    png_get_IHDR(png, info, &header.width, &header.height, &header.bit_depth, &header.colour_type, &interlace,
                 nullptr, nullptr);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    return true;
}

bool read_png_rows(png_structp png, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    return true;
}

std::variant<std::vector<uint16_t>, mask_file_error> decode_png(const std::string& path,
                                                                const std::vector<unsigned char>& bytes,
                                                                int32_t width, int32_t height)
{
    png_source source{bytes.data(), bytes.size(), 0, {}};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &source, png_keep_error, png_ignore_warning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        throw std::bad_alloc();
    }
    struct reader_release {
        png_structp& png;
        png_infop& info;
        ~reader_release() { png_destroy_read_struct(&png, &info, nullptr); }
    } release{png, info};
    png_set_read_fn(png, &source, png_read_from_memory);

    png_header header{};
    if (!read_png_header(png, info, header)) {
        return refused(path, std::string("is not a readable PNG: ") + source.message);
    }
    if (header.colour_type != PNG_COLOR_TYPE_GRAY) {
        return refused(path, "is a PNG of another colour type: expected an 8-bit or 16-bit greyscale PNG");
    }
    if (header.bit_depth != 8 && header.bit_depth != 16) {
        return refused(path, "is a " + std::to_string(header.bit_depth) +
                                 "-bit greyscale PNG: expected 8 or 16 bits per pixel");
    }
    if (header.width != static_cast<png_uint_32>(width) || header.height != static_cast<png_uint_32>(height)) {
        return refused(path, "is a " + std::to_string(header.width) + " x " + std::to_string(header.height) +
                                 " PNG: expected " + std::to_string(width) + " x " + std::to_string(height) +
                                 " pixels");
    }
    const std::size_t pixel_bytes = header.bit_depth / 8;
    const std::size_t row_bytes = static_cast<std::size_t>(width) * pixel_bytes;
    std::vector<unsigned char> pixels(row_bytes * static_cast<std::size_t>(height));
    std::vector<png_bytep> rows(static_cast<std::size_t>(height));
    for (std::size_t y = 0; y < rows.size(); ++y) {
        rows[y] = pixels.data() + y * row_bytes;
    }
    if (!read_png_rows(png, rows.data())) {
        return refused(path, std::string("is not a readable PNG: ") + source.message);
    }
    // PNG samples are stored most significant byte first.
    std::vector<uint16_t> mask(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (std::size_t i = 0; i < mask.size(); ++i) {
        mask[i] = pixel_bytes == 1 ? pixels[i] : static_cast<uint16_t>(pixels[2 * i] << 8 | pixels[2 * i + 1]);
    }
    return mask;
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
    if (bytes.size() >= png_signature_size && png_sig_cmp(bytes.data(), 0, png_signature_size) == 0) {
        return decode_png(path, bytes, width, height);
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
