/*
 * Decodes a greyscale PNG into 16-bit mask values, starting just after its signature.
 * decode_png_mask has the header read first, refuses an unsuitable kind, depth or size, and only
 * then allocates and reads the rows. A libpng failure leaves its text in the shared png_source and
 * jumps back into read_png_header or read_png_rows, which return false; decode_png_mask then
 * builds the refusal from that text.
 */
#include "mask_png.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

namespace lutgen_cli {
namespace {

// The decoder state libpng's callbacks reach: the file and the first error
// message. libpng reports errors by longjmp, so the functions that set the
// jump point below keep only trivially destructible locals.
struct png_source {
    avs::regular_file* file;
    char message[256];
};

// libpng expects exactly count bytes or an error; after a quiet short read it would go on with
// bytes that never came from the file. png_error does not return.
void png_read_from_file(png_structp png, png_bytep out, png_size_t count)
{
    auto* source = static_cast<png_source*>(png_get_io_ptr(png));
    const std::optional<std::size_t> got = source->file->read_up_to(out, count);
    if (!got) {
        png_error(png, std::strerror(errno));
    }
    if (*got != count) {
        png_error(png, "file ends inside the image");
    }
}

void png_keep_error(png_structp png, png_const_charp message)
{
    auto* source = static_cast<png_source*>(png_get_error_ptr(png));
    // Copied because the text may live in a stack frame that the jump discards; anything beyond
    // 255 characters is cut.
    std::snprintf(source->message, sizeof source->message, "%s", message);
}

void png_ignore_warning(png_structp, png_const_charp) {}

struct png_header {
    png_uint_32 width;
    png_uint_32 height;
    int bit_depth;
    int colour_type;
};

bool read_png_header(png_structp png, png_infop info, png_header& header)
{
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_read_info(png, info);
    png_get_IHDR(png, info, &header.width, &header.height, &header.bit_depth, &header.colour_type, nullptr, nullptr,
                 nullptr);
    // Must come before png_read_update_info, which settles the row layout. No other conversion is
    // asked for, so rows keep the file's bit depth, and decode_png_mask sizes its buffer on that.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    return true;
}

bool read_png_rows(png_structp png, png_bytepp rows)
{
    // Set again because the jump point of read_png_header died when that function returned.
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_read_image(png, rows);
    // Reads on to the closing chunk, so a file cut off after its pixels is refused too.
    png_read_end(png, nullptr);
    return true;
}

// Owns the two libpng structures. The source passed in serves both the error and the read
// callbacks, so it must outlive the reader.
class png_reader {
public:
    explicit png_reader(png_source& source)
    {
        png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, &source, png_keep_error, png_ignore_warning);
        info_ = png_ ? png_create_info_struct(png_) : nullptr;
        if (!info_) {
            // The destructor does not run when a constructor throws, so a half-made pair is
            // released here.
            png_destroy_read_struct(&png_, nullptr, nullptr);
            throw std::bad_alloc();
        }
        png_set_read_fn(png_, &source, png_read_from_file);
        // Without this libpng would look for the signature in the bytes that follow it and refuse
        // the file.
        png_set_sig_bytes(png_, static_cast<int>(png_signature_size));
    }
    ~png_reader() { png_destroy_read_struct(&png_, &info_, nullptr); }
    png_reader(const png_reader&) = delete;
    png_reader& operator=(const png_reader&) = delete;

    png_structp png() const { return png_; }
    png_infop info() const { return info_; }

private:
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
};

}  // namespace

std::variant<std::vector<uint16_t>, std::string> decode_png_mask(avs::regular_file& file, int32_t width,
                                                                 int32_t height)
{
    png_source source{&file, {}};
    png_reader reader(source);
    png_header header{};
    if (!read_png_header(reader.png(), reader.info(), header)) {
        return std::string("is not a readable PNG: ") + source.message;
    }
    if (header.colour_type != PNG_COLOR_TYPE_GRAY) {
        return std::string("is a colour or alpha PNG: expected an 8-bit or 16-bit greyscale PNG");
    }
    if (header.bit_depth != 8 && header.bit_depth != 16) {
        return "is a " + std::to_string(header.bit_depth) + "-bit greyscale PNG: expected 8 or 16 bits per pixel";
    }
    // Once this has passed, the buffers below can be sized from the caller's width and height.
    if (header.width != static_cast<png_uint_32>(width) || header.height != static_cast<png_uint_32>(height)) {
        return "is a " + std::to_string(header.width) + " x " + std::to_string(header.height) + " PNG: expected " +
               std::to_string(width) + " x " + std::to_string(height) + " pixels";
    }
    const std::size_t pixel_bytes = static_cast<std::size_t>(header.bit_depth / 8);
    const std::size_t row_bytes = static_cast<std::size_t>(width) * pixel_bytes;
    std::vector<unsigned char> pixels(row_bytes * static_cast<std::size_t>(height));
    // Row pointers into one block let the loop below index the pixels straight through. Both
    // vectors belong to this frame, so a jump inside read_png_rows skips no destructor.
    std::vector<png_bytep> rows(static_cast<std::size_t>(height));
    for (std::size_t y = 0; y < rows.size(); ++y) {
        rows[y] = pixels.data() + y * row_bytes;
    }
    if (!read_png_rows(reader.png(), rows.data())) {
        return std::string("is not a readable PNG: ") + source.message;
    }
    // PNG samples are stored most significant byte first.
    std::vector<uint16_t> mask(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    for (std::size_t i = 0; i < mask.size(); ++i) {
        // An 8-bit 200 stays 200; the 16-bit bytes 0x12, 0x34 become 0x1234.
        mask[i] = pixel_bytes == 1 ? pixels[i] : static_cast<uint16_t>(pixels[2 * i] << 8 | pixels[2 * i + 1]);
    }
    return mask;
}

}  // namespace lutgen_cli
