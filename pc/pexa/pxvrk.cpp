// ".vrk" texture images: a 40-byte header of little-endian words, then the texels row-major.
#include "pxinternal.h"

#include "glide.h"

#include <cstdio>

namespace {

// Lowest byte first: 78 56 34 12 gives 0x12345678. The caller must know that offset + 3 is inside
// the data. The top byte is widened to unsigned before its shift, as a plain int would be shifted
// into its sign bit.
uint32_t word_at(const uint8_t *data, size_t offset)
{
    return data[offset] | (data[offset + 1] << 8) | (data[offset + 2] << 16) | (static_cast<uint32_t>(data[offset + 3]) << 24);
}

// Gives -1 for anything but an exact power of two: 12 stops at n = 4, where 16 differs from it,
// and 0 stops at once. Callers keep the value small, since the shift must stay below 32.
int log2_of(uint32_t value)
{
    int n = 0;
    while ((1u << n) < value)
        n++;
    return (1u << n) == value ? n : -1;
}

}  // namespace

// 0 stands for an unsupported format, which pxvrk_parse turns into a refusal.
int pxvrk_texel_bytes(int32_t format)
{
    switch (format) {
    case GR_TEXFMT_RGB_332:
    case GR_TEXFMT_ALPHA_8:
    case GR_TEXFMT_INTENSITY_8:
    case GR_TEXFMT_ALPHA_INTENSITY_44: return 1;
    case GR_TEXFMT_ARGB_8332:
    case GR_TEXFMT_RGB_565:
    case GR_TEXFMT_ARGB_1555:
    case GR_TEXFMT_ARGB_4444:
    case GR_TEXFMT_ALPHA_INTENSITY_88: return 2;
    default: return 0;
    }
}

// The image is filled in only after the last check, so a failure leaves it untouched and explains
// itself in error. The texels are not copied: data must outlive the image.
bool pxvrk_parse(const uint8_t *data, size_t size, pxvrk_image_t *image, char *error, size_t error_size)
{
    // This has to come first: the header words are read without further checks, and the later size
    // - PEXA_VRK_HEADER_SIZE would wrap around.
    if (size < static_cast<size_t>(PEXA_VRK_HEADER_SIZE)) {
        snprintf(error, error_size, "file too short for a header (%zu bytes)", size);
        return false;
    }
    if (word_at(data, 0) != PEXA_VRK_MAGIC) {
        snprintf(error, error_size, "not a texture image (bad magic)");
        return false;
    }
    uint32_t version = word_at(data, 4);
    if (version != PEXA_VRK_VERSION) {
        snprintf(error, error_size, "version %u not supported", version);
        return false;
    }
    uint32_t width = word_at(data, 16), height = word_at(data, 20);
    int32_t format = static_cast<int32_t>(word_at(data, 36));
    int wl = width <= 256 ? log2_of(width) : -1, hl = height <= 256 ? log2_of(height) : -1;
    // The logs may differ by 3 at most: 64x8 gives 6 - 3 and passes, 128x8 gives 7 - 3 and does
    // not.
    if (wl < 0 || hl < 0 || wl - hl > 3 || hl - wl > 3) {
        snprintf(error, error_size, "size %ux%u not a power of two up to 256 with sides at most 8:1", width, height);
        return false;
    }
    int bytes = pxvrk_texel_bytes(format);
    if (bytes == 0) {
        snprintf(error, error_size, "texel format %d not supported", format);
        return false;
    }
    size_t needed = static_cast<size_t>(width) * height * bytes;
    // Bytes beyond the needed ones are accepted and ignored.
    if (size - PEXA_VRK_HEADER_SIZE < needed) {
        snprintf(error, error_size, "file too short (%zu bytes of texels, %zu needed)", size - PEXA_VRK_HEADER_SIZE,
                 needed);
        return false;
    }
    image->width = width;
    image->height = height;
    image->format = format;
    image->lod = wl > hl ? wl : hl;
    // Positive for wide images and negative for tall ones: 64x32 gives 1, 32x64 gives -1.
    image->aspect = wl - hl;
    image->texels = data + PEXA_VRK_HEADER_SIZE;
    image->texel_bytes = needed;
    return true;
}
