// The sample cabinet's CMOS image, taken up with the game's own layout, lets the power-on pass,
// and its calibration fits the modelled wheel: full force either way turns it to full lock, no
// force leaves it at the centre.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "adjust.h"
#include "control.h"
#include "feedback.h"
#include "iolib/vboard.h"
#include "mkgame.h"
#include "os/osrand.h"
#include "vemko/vemko.h"
#include "vemko/vemko_host.h"
#include "sncmos.h"
#include "snatt.h"

namespace fs = std::filesystem;

// The power-on screen, as the feedback unit prints to it.
std::vector<std::string> screen;
// The test defines both print functions itself and keeps what is printed; a skipped line is stored
// as an empty string, so even blank output shows up in the list.
void poweron_print_line(const char *text, uint32_t) { screen.push_back(text); }
void poweron_skip_line() { screen.push_back(""); }

namespace
{

bool done;
int32_t always_active() { return 1; }

// The power-on runs as a vemko process that the test steps from outside. `done` is set once it has
// come back, and the long sleep then keeps the process from returning while the test goes on
// stepping.
void poweron_process(intptr_t *)
{
    feedback_poweron();
    done = true;
    sleep_me(30000);
}

TEST(SampleCabinet, StartsWithTheModelledWheelCalibrated)
{
    char pattern[] = "/tmp/mkgametestXXXXXX";
    fs::path game = mkdtemp(pattern);
    ASSERT_TRUE(mkgame_write_cmos(game.string()));
    vemko_reset();
    vemko_set_step_mode(true);
    // The folder has to be set before setup_cmos, which takes up the image just written there.
    vemko_set_game_folder(game.c_str());
    const cmos_setup_t setup = {nullptr, nullptr, nullptr, cmos_layout_block, adjust_definitions, ADJUST_COUNT,
                                CMOS_GAME_AUDITS};
    ASSERT_EQ(setup_cmos(&setup), 0);
    vboard_reset();
    vboard_set_wheel(nullptr);
    vboard_set_analog(0, VBOARD_WHEEL_REST);
    control_init();
    feedback_reset();
    os_srand(1);
    // With manual ticks the feedback advances by the test's own feedback_tick calls in the force
    // loop below.
    feedback_set_manual_tick(1);
    feedback_set_enabled(1);
    screen.clear();

    done = false;
    qcreate("mkgametest", 1, poweron_process, 0, 0, 0, 0);
    // Ten steps at the most: a power-on still waiting by then leaves `done` false and fails the
    // check below.
    for (int n = 0; n < 10 && !done; n++)
        vemko_step(1);
    EXPECT_TRUE(done);
    EXPECT_TRUE(screen.empty());
    EXPECT_TRUE(feedback_is_calibrated());

    feedback_set_active_callback(always_active);
    // Zero comes last so that the wheel has to return from full lock and cannot pass by having
    // stayed at rest.
    for (float force : {-1.0f, 1.0f, 0.0f}) {
        feedback_set_force(force);
        for (int n = 0; n < 10; n++) {
            feedback_tick();
            vemko_step(1);
        }
        EXPECT_NEAR(control_get_analog(CONTROL_CHANNEL_STEERING), force, 0.01f) << force;
    }

    // The feedback, vemko and the folder setting are global, so they are put back for later tests
    // before the directory goes.
    feedback_poweroff();
    vemko_reset();
    vemko_set_game_folder(".");
    fs::remove_all(game);
}

} // namespace

// The continue screen's tiles: one file per grid cell, each its cell's size.
TEST(SampleCabinet, BackdropTilesFitTheGrid)
{
    char pattern[] = "/tmp/mkgame_tilesXXXXXX";
    fs::path dir = mkdtemp(pattern);
    ASSERT_TRUE(mkgame_write_backdrop(dir.string(), "cont%02d.vrk"));
    for (int i = 0; i < SNATT_TILES; i++) {
        char name[32];
        snprintf(name, sizeof name, "cont%02d.vrk", i);
        std::ifstream in(dir / name, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        // The whole header has to be there before the size fields at bytes 16 and 20 are read.
        ASSERT_GE(bytes.size(), static_cast<size_t>(PEXA_VRK_HEADER_SIZE)) << name;
        uint32_t width, height;
        memcpy(&width, &bytes[16], 4);
        memcpy(&height, &bytes[20], 4);
        EXPECT_EQ(width, static_cast<uint32_t>(SNATT_GRID[i].width)) << name;
        EXPECT_EQ(height, static_cast<uint32_t>(SNATT_GRID[i].height)) << name;
        EXPECT_EQ(bytes.size(), PEXA_VRK_HEADER_SIZE + 2u * width * height) << name;
    }
    fs::remove_all(dir);
}

// The free-race banners: their words as opaque texels, centred, with a clear border.
TEST(SampleCabinet, BannerTexturesHoldTheirWords)
{
    char pattern[] = "/tmp/mkgame_bannersXXXXXX";
    fs::path dir = mkdtemp(pattern);
    ASSERT_TRUE(mkgame_write_banners(dir.string()));
    for (const char *name : {"freerace.vrk", "free.vrk", "race.vrk"}) {
        SCOPED_TRACE(name);
        std::ifstream in(dir / name, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        ASSERT_EQ(bytes.size(), PEXA_VRK_HEADER_SIZE + 2u * MKGAME_BANNER_WIDTH * MKGAME_BANNER_HEIGHT);
        // The bounds start inverted, so the first opaque texel sets both; with none found, the
        // count check below fails.
        uint32_t left = MKGAME_BANNER_WIDTH, right = 0, opaque = 0;
        for (uint32_t y = 0; y < MKGAME_BANNER_HEIGHT; y++)
            for (uint32_t x = 0; x < MKGAME_BANNER_WIDTH; x++) {
                uint16_t texel;
                memcpy(&texel, &bytes[PEXA_VRK_HEADER_SIZE + 2 * (y * MKGAME_BANNER_WIDTH + x)], 2);
                // The top four bits are the alpha: 0x7FFF gives 7 and is passed over, 0x8FFF gives
                // 8 and counts.
                if (texel >> 12 < 8)
                    continue;
                opaque++;
                left = std::min(left, x);
                right = std::max(right, x);
                EXPECT_GT(y, 0u);
                EXPECT_LT(y, MKGAME_BANNER_HEIGHT - 1);
            }
        EXPECT_GT(opaque, MKGAME_BANNER_WIDTH * MKGAME_BANNER_HEIGHT / 20);
        EXPECT_GT(left, 0u);
        // The side margins may differ by 8 texels: words from column 40 to 210 leave 40 and 45 and
        // pass.
        EXPECT_NEAR(static_cast<double>(left), static_cast<double>(MKGAME_BANNER_WIDTH - 1 - right), 8.0);
    }
    fs::remove_all(dir);
}
