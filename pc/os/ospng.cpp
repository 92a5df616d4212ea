/*
 * Writes and reads 8-bit RGB pictures as PNG files through libpng, with rows packed from top to
 * bottom at three bytes a pixel. libpng reports an error by jumping back to the setjmp, so both
 * functions leave `ok` false until the last step is done and free libpng's structures on one
 * shared path after it.
 */
#include "os/ospng.h"

#include <png.h>

#include <cstdio>
#include <memory>

namespace {

struct FileCloser {
    void operator()(FILE *f) const { fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

}  // namespace

bool os_png_write(const std::string &path, const uint8_t *rgb, int width, int height)
{
    // The picture is built beside its target and renamed at the end, so a failed write leaves an
    // older picture under `path` as it was.
    std::string temporary = path + ".tmp";
    volatile bool ok = false;  // survives libpng's longjmp
    {
        File file(fopen(temporary.c_str(), "wb"));
        if (!file) {
            fprintf(stderr, "png: cannot write %s\n", temporary.c_str());
            return false;
        }
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png ? png_create_info_struct(png) : nullptr;
        // An error in a libpng call below comes back here with a nonzero value, which skips the
        // block and leaves `ok` false.
        if (png && info && !setjmp(png_jmpbuf(png))) {
            png_init_io(png, file.get());
            png_set_IHDR(png, info, (png_uint_32)width, (png_uint_32)height, 8, PNG_COLOR_TYPE_RGB,
                         PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
            png_write_info(png, info);
            for (int y = 0; y < height; y++)
                png_write_row(png, rgb + (size_t)y * width * 3);
            png_write_end(png, nullptr);
            ok = true;
        }
        png_destroy_write_struct(&png, &info);
        // Data may still sit in stdio's buffer, so a full disk can show first at this flush; the
        // closer drops the result of fclose.
        ok = ok && fflush(file.get()) == 0;
    }
    // The block above has ended, so the file is closed before it is renamed.
    if (!ok || rename(temporary.c_str(), path.c_str()) != 0) {
        fprintf(stderr, "png: writing %s failed\n", path.c_str());
        remove(temporary.c_str());
        return false;
    }
    return true;
}

bool os_png_read(const std::string &path, std::vector<uint8_t> *rgb, int *width, int *height)
{
    File file(fopen(path.c_str(), "rb"));
    if (!file) {
        fprintf(stderr, "png: cannot open %s\n", path.c_str());
        return false;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    volatile bool ok = false;  // survives libpng's longjmp
    if (png && info && !setjmp(png_jmpbuf(png))) {
        png_init_io(png, file.get());
        png_read_info(png, info);
        int depth = png_get_bit_depth(png, info), type = png_get_color_type(png, info);
        png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
        // The limits keep the buffer to at most 16384 * 16384 * 3 = 805306368 bytes. Palette, grey
        // and 16-bit pictures are refused, not converted.
        if (w > 0 && h > 0 && w <= 16384 && h <= 16384 && depth == 8 && (type == PNG_COLOR_TYPE_RGB || type == PNG_COLOR_TYPE_RGB_ALPHA)) {
            if (type == PNG_COLOR_TYPE_RGB_ALPHA)
                png_set_strip_alpha(png);
            // Must follow the alpha setting: it makes libpng work out the row layout again, so
            // that a row has three bytes a pixel, as the buffer expects.
            png_read_update_info(png, info);
            *width = (int)png_get_image_width(png, info);
            *height = (int)png_get_image_height(png, info);
            rgb->assign((size_t)*width * *height * 3, 0);
            for (int y = 0; y < *height; y++)
                png_read_row(png, rgb->data() + (size_t)y * *width * 3, nullptr);
            ok = true;
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    // The size and pixels may already have been changed when a later row fails, so a caller may
    // use them only if the result is true.
    if (!ok)
        fprintf(stderr, "png: %s is not an 8-bit RGB PNG\n", path.c_str());
    return ok;
}
