/*
 * Compares the presented frame byte for byte with a stored PNG, or rewrites that PNG when the
 * environment asks for it. Both routes use the same row-flipped pixels, so a rewritten golden
 * matches the next identical frame.
 */
#include "render_golden.h"

#include "glide/grhost.h"
#include "os/ospng.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace
{

std::vector<uint8_t> frame_as_shown()
{
    std::vector<uint8_t> rgb(GRHOST_WIDTH * GRHOST_HEIGHT * 3), shown;
    grhost_front_rgb(rgb.data());
    // Copies whole rows from the last to the first, which turns the picture over without mirroring
    // it.
    for (int y = GRHOST_HEIGHT - 1; y >= 0; y--)
        shown.insert(shown.end(), rgb.begin() + y * GRHOST_WIDTH * 3, rgb.begin() + (y + 1) * GRHOST_WIDTH * 3);
    return shown;
}

} // namespace

void render_expect_golden(const std::string &name)
{
    std::vector<uint8_t> actual = frame_as_shown();
    std::string golden = std::string(RENDER_GOLDEN_DIR) + "/" + name + ".png";
    const char *update = getenv("RENDER_GOLDEN_UPDATE");
    // Looks at the first character alone, and returns before any comparison.
    if (update && *update == '1') {
        ASSERT_TRUE(os_png_write(golden, actual.data(), GRHOST_WIDTH, GRHOST_HEIGHT));
        return;
    }
    std::vector<uint8_t> expected;
    int w = 0, h = 0;
    // An unreadable golden or a wrong size counts as a mismatch too.
    if (!os_png_read(golden, &expected, &w, &h) || w != GRHOST_WIDTH || h != GRHOST_HEIGHT || expected != actual) {
        os_png_write(name + ".actual.png", actual.data(), GRHOST_WIDTH, GRHOST_HEIGHT);
        ADD_FAILURE() << name << ": frame differs from " << golden << " (actual written to the test folder)";
    }
}
