// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

#include "files/png.hpp"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <vector>

#include "files/output_file.hpp"

namespace pelmak {
namespace {

// Encodes pixels as PNG through libpng, into an output_file that replaces its target only when
// complete. The public functions check the size, lay the pixels out as PNG rows and pass them to
// write_file(), which opens the file, runs encode() and closes it. Errors take two ways: libpng's
// own jump back into encode() through the png_failure, while failed writes stay in the output_file
// until close() returns them.
struct png_failure {
    std::jmp_buf jump;
    char message[256] = {};
};

// libpng requires that an error handler never returns, hence the jump to the setjmp() in encode().
// A message longer than 255 characters is cut.
void on_error(png_structp png, png_const_charp message) {
    auto* failure = static_cast<png_failure*>(png_get_error_ptr(png));
    std::snprintf(failure->message, sizeof failure->message, "%s", message);
    std::longjmp(failure->jump, 1);
}

// Warnings are dropped. Passing null instead would make libpng print them to stderr.
void on_warning(png_structp, png_const_charp) {}

struct png_image_layout {
    int width;
    int height;
    int bit_depth;
    int color_type;
    const png_color* palette;  // 16 entries, or null
    // The pointers lead into the caller's pixel buffer, which must stay alive and unmoved until
    // encode() returns.
    std::vector<png_bytep> rows;
};

// Everything between setjmp and the end of the write lives in plain C objects,
// so a longjmp out of libpng skips no destructor.
void write_bytes(png_structp png, png_bytep data, png_size_t size) {
    // A failed write is kept by the file and shows when it is closed.
    static_cast<output_file*>(png_get_io_ptr(png))->write(data, size);
}

// The output_file does its own buffering. The function must still exist, because with null libpng
// would use its default, which treats the io pointer as a FILE.
void flush_bytes(png_structp) {}

bool encode(output_file& file, const png_image_layout& image, png_failure& failure) {
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, on_error, on_warning);
    if (!png) {
        std::snprintf(failure.message, sizeof failure.message, "out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        std::snprintf(failure.message, sizeof failure.message, "out of memory");
        return false;
    }
    // setjmp() gives 0 at first and 1 when on_error() jumps back. png and info are set before it
    // and not changed while a jump can happen, so their values are still valid for the cleanup.
    if (setjmp(failure.jump)) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &file, write_bytes, flush_bytes);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
                 static_cast<png_uint_32>(image.height), image.bit_depth, image.color_type,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (image.palette) png_set_PLTE(png, info, image.palette, 16);
    png_write_info(png, info);
    png_write_image(png, const_cast<png_bytepp>(image.rows.data()));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

std::string write_file(const std::string& path, png_image_layout& image, output_batch* batch) {
    output_file file(path, batch);
    if (!file.is_open()) return file.error();
    png_failure failure;
    // Returning without close() leaves the file to its destructor, which removes the temporary
    // file, so a half-encoded picture doesn't reach the target.
    if (!encode(file, image, failure)) return path + ": " + failure.message;
    return file.close();
}

std::string check_size(int width, int height, std::size_t count) {
    if (width <= 0 || height <= 0) return "empty picture";
    // Both sides are widened before multiplying, as a product such as 65536 x 65536 doesn't fit an
    // int. A 3 x 2 picture needs exactly 6 pixels.
    if (count != static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
        return "picture size does not match its pixels";
    return {};
}

}  // namespace

std::string write_png(const std::string& path, int width, int height,
                      std::span<const std::uint8_t> indices,
                      const std::array<std::uint32_t, 16>& palette, output_batch* batch) {
    if (auto e = check_size(width, height, indices.size()); !e.empty()) return path + ": " + e;
    const auto w = static_cast<std::size_t>(width);
    const std::size_t stride = (w + 1) / 2;  // two 4-bit indices a byte, the left one high
    // The zeros matter: indices are merged in with |=, and with an odd width the low half of each
    // row's last byte stays 0. A width of 5 gives a stride of 3 bytes.
    std::vector<png_byte> packed(stride * static_cast<std::size_t>(height), 0);
    for (std::size_t i = 0; i < indices.size(); ++i) {
        // A larger value would spill into the neighbouring pixel's half or point past the 16
        // colours. The file is not opened yet, so nothing has to be undone.
        if (indices[i] > 15) return path + ": palette index above 15";
        const std::size_t row = i / w, col = i % w;
        // With width 5, pixel 7 is row 1, column 2, so it goes to byte 1 * 3 + 1 = 4, in the high
        // half.
        packed[row * stride + col / 2] |=
            static_cast<png_byte>(col % 2 == 0 ? indices[i] << 4 : indices[i]);
    }
    png_color colors[16];
    for (std::size_t i = 0; i < 16; ++i) {
        // The cast keeps the lowest byte after the shift: 0x123456 gives red 0x12, green 0x34 and
        // blue 0x56.
        colors[i].red = static_cast<png_byte>(palette[i] >> 16);
        colors[i].green = static_cast<png_byte>(palette[i] >> 8);
        colors[i].blue = static_cast<png_byte>(palette[i]);
    }
    png_image_layout image{width, height, 4, PNG_COLOR_TYPE_PALETTE, colors, {}};
    for (int r = 0; r < height; ++r) image.rows.push_back(packed.data() + stride * std::size_t(r));
    return write_file(path, image, batch);
}

std::string write_screen_png(const std::string& path, const pc::display_view& view,
                             output_batch* batch) {
    if (view.graphics)
        return write_png(path, pc::screen_width, pc::screen_height, view.pixels, view.palette,
                         batch);
    // Text mode is drawn here first, one palette index per pixel, so that both modes share
    // write_png().
    std::vector<std::uint8_t> text(std::size_t(pc::text_pixel_width) * pc::text_pixel_height);
    pc::render_text_screen(view, text, false);
    return write_png(path, pc::text_pixel_width, pc::text_pixel_height, text, pc::ega_palette,
                     batch);
}

std::string write_png_rgba(const std::string& path, int width, int height,
                           std::span<const std::uint32_t> pixels) {
    if (auto e = check_size(width, height, pixels.size()); !e.empty()) return path + ": " + e;
    // Taking the bytes out by shifts gives the order red, green, blue, alpha on any machine:
    // 0x11223380 becomes 11 22 33 80.
    std::vector<png_byte> bytes(pixels.size() * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        for (std::size_t b = 0; b < 4; ++b)
            bytes[i * 4 + b] = static_cast<png_byte>(pixels[i] >> (24 - 8 * b));
    png_image_layout image{width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, nullptr, {}};
    const std::size_t stride = static_cast<std::size_t>(width) * 4;
    for (int r = 0; r < height; ++r) image.rows.push_back(bytes.data() + stride * std::size_t(r));
    return write_file(path, image, nullptr);
}

}  // namespace pelmak
