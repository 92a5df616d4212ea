/*
 * Gives tests a freshly reset library that looks for its game files in a temporary folder, and
 * compares the presented frame with a stored PNG byte by byte. The folder is made on first use and
 * shared by the whole run, so a file written by one test is still there for the next. A failed
 * ASSERT in a helper ends that helper, not the calling test.
 */
#include "pxtest.h"

#include "glide/grhost.h"
#include "os/ospng.h"
#include "vemko/vemko_host.h"
#include "test_paths.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

std::string pxtest_folder()
{
    static std::string folder = [] {
        // mkdtemp writes the final name over the X's, so this has to be a writable array.
        char name[] = "/tmp/pexa_test_XXXXXX";
        return std::string(mkdtemp(name));
    }();
    return folder;
}

void pxtest_write(const std::string &name, const std::vector<uint8_t> &bytes)
{
    FILE *file = fopen((pxtest_folder() + "/" + name).c_str(), "wb");
    ASSERT_TRUE(file);
    if (!bytes.empty())
        fwrite(bytes.data(), 1, bytes.size(), file);
    fclose(file);
}

void pxtest_expect_golden(const std::string &name)
{
    std::vector<uint8_t> actual(GRHOST_WIDTH * GRHOST_HEIGHT * 3);
    grhost_front_rgb(actual.data());
    std::string golden = std::string(test_golden_dir) + "/" + name + ".png";
    const char *update = getenv("PEXA_GOLDEN_UPDATE");
    if (update && *update == '1') {
        ASSERT_TRUE(os_png_write(golden, actual.data(), GRHOST_WIDTH, GRHOST_HEIGHT));
        return;
    }
    std::vector<uint8_t> expected;
    int w = 0, h = 0;
    bool loaded = os_png_read(golden, &expected, &w, &h);
    if (!loaded || expected != actual) {
        os_png_write(name + ".actual.png", actual.data(), GRHOST_WIDTH, GRHOST_HEIGHT);
        ADD_FAILURE() << name << ": frame differs from " << golden << " (actual written to " << name
                      << ".actual.png)";
    }
}

void PexaTest::SetUp()
{
    vemko_reset();
    vemko_set_step_mode(true);
    vemko_set_game_folder(pxtest_folder().c_str());
    pexa_reset();
    pexa_interface = pexa_table();
    pexa_host_options_t options{1, 0, 1};
    pxhost_open(&options);
}

void PexaTest::TearDown()
{
    pexa_reset();
    vemko_reset();
}
