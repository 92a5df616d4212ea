/*
 * Compares the presented frame byte for byte with a stored PNG, or rewrites that PNG when
 * RENDER_GOLDEN_UPDATE starts with 1.
 */
#include "render_golden.h"

#include "glide/grhost.h"
#include "os/ospng.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

void render_expect_golden(const std::string &folder, const std::string &name)
{
    std::vector<uint8_t> actual(GRHOST_WIDTH * GRHOST_HEIGHT * 3);
    grhost_front_rgb(actual.data());
    std::string golden = folder + "/" + name + ".png";
    const char *update = getenv("RENDER_GOLDEN_UPDATE");
    if (update && *update == '1') {
        ASSERT_TRUE(os_png_write(golden, actual.data(), GRHOST_WIDTH, GRHOST_HEIGHT));
        return;
    }
    std::vector<uint8_t> expected;
    int w = 0, h = 0;
    // A golden that cannot be read counts as a mismatch. The sizes are tested too, since equal
    // byte counts could hide a different shape.
    if (!os_png_read(golden, &expected, &w, &h) || w != GRHOST_WIDTH || h != GRHOST_HEIGHT || expected != actual) {
        os_png_write(name + ".actual.png", actual.data(), GRHOST_WIDTH, GRHOST_HEIGHT);
        ADD_FAILURE() << name << ": frame differs from " << golden << " (actual written to the test folder)";
    }
}
