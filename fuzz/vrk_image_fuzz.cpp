// ".vrk" texture images from disk: any bytes are checked and refused or read within bounds.
#include "../pc/pexa/pxinternal.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    pxvrk_image_t image;
    char error[160];
    if (pxvrk_parse(data, size, &image, error, sizeof error)) {
        if (image.texels < data || image.texels + image.texel_bytes > data + size)
            abort();
        volatile uint8_t sum = 0;
        for (size_t i = 0; i < image.texel_bytes; i++)
            sum = static_cast<uint8_t>(sum + image.texels[i]);
    }
    return 0;
}
