// grabcheck GRAB.raw SHOT.png: whether a raw screen grab holds the frame of a PNG shot. Each
// grabbed component is the 5-6-5 value scaled up (x 8, x 4, x 8), so it lies at most 7 (red,
// blue) or 3 (green) below the shot's 8-bit component. Exit 0 when every pixel does, 1 with the
// count and the first pixel that does not, 2 on unreadable input.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "os/ospng.h"

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: grabcheck GRAB.raw SHOT.png\n");
        return 2;
    }
    std::vector<uint8_t> shot;
    int width = 0, height = 0;
    if (!os_png_read(argv[2], &shot, &width, &height))
        return 2;
    std::vector<uint8_t> grab(static_cast<size_t>(width) * height * 6 + 1);
    FILE *file = std::fopen(argv[1], "rb");
    size_t got = file ? std::fread(grab.data(), 1, grab.size(), file) : 0;
    if (file)
        std::fclose(file);
    if (got != grab.size() - 1) {
        std::fprintf(stderr, "grabcheck: %s is not a %d x %d grab (%zu bytes)\n", argv[1], width, height, got);
        return 2;
    }
    const int slack[3] = {7, 3, 7};
    size_t bad = 0, first = 0;
    for (size_t i = 0; i < shot.size(); i++) {
        int grabbed = grab[2 * i] | grab[2 * i + 1] << 8;
        int below = shot[i] - grabbed;
        if (below < 0 || below > slack[i % 3]) {
            if (!bad++)
                first = i;
        }
    }
    if (bad) {
        size_t pixel = first / 3;
        std::printf("%zu components differ; the first at x %zu, y %zu: grab %d, shot %d\n", bad,
                    pixel % width, pixel / width, grab[2 * first] | grab[2 * first + 1] << 8, shot[first]);
        return 1;
    }
    return 0;
}
