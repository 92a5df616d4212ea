// Attract pages as drawn: the title page at rest and the credits page with its scrolling text,
// with the sample images and the game's fonts, compared with golden frames
// (RENDER_GOLDEN_UPDATE=1 rewrites them).
#include <gtest/gtest.h>

#include <filesystem>

#include "flow_test_support.h"
#include "geolib.h"
#include "mainlib.h"
#include "mkgame.h"
#include "pexa/pexa.h"
#include "pexa/pexa_fonts.h"
#include "vemko/vemko.h"
#include "vemko/vemko_host.h"
#include "render_golden.h"
#include "scroll.h"
#include "snatt.h"
#include "sntest.h"
#include "testlib.h"
#include "test_paths.h"

PexaInterface *pexa_table();
void pexa_reset();

namespace
{
struct AttractFrames : testing::Test {
    FlowFolder folder;
    void SetUp() override
    {
        ASSERT_TRUE(mkgame_write_attract(folder.game.string()));
        vemko_reset();
        vemko_set_step_mode(true);
        vemko_set_game_folder(folder.game.c_str());
        pexa_reset();
        pexa_interface = pexa_table();
        pexa_host_options_t options{1, 0, 1};
        ASSERT_EQ(pexa_interface->open(&options), 1);
        for (auto [font, id] : {std::pair{&pexa_font_HT18, 6}, {&pexa_font_HT26, 8}})
            ASSERT_TRUE(pexa_load_font(font, id));
        screen_width = 640;
        screen_height = 480;
        Geolib_SetTextureContextBase(1322);
        sntest_reset();
    }
    void TearDown() override
    {
        snatt_stop();
        pexa_reset();
        vemko_reset();
    }
    // A page as attract's main runs it, from a process: it runs in the next pass.
    static inline intptr_t page_args[3];
    static void start(uint16_t class_id, const char *format, int32_t ticks, const char *text)
    {
        page_args[0] = reinterpret_cast<intptr_t>(format);
        page_args[1] = ticks;
        page_args[2] = reinterpret_cast<intptr_t>(text);
        static uint16_t page_class;
        page_class = class_id;
        qcreate(
            "attmain", SNATT_MAIN_CLASS,
            [](intptr_t *) {
                iqcreate("attpage", page_class, snatt_page_proc, page_args[0], page_args[1], page_args[2], 0);
                for (;;)
                    sleep_me(1);
            },
            0, 0, 0, 0);
    }
    static void frames(int n) { pexa_interface->run_frames(n); }
};
} // namespace

// The title page once its fade-in is over.
TEST_F(AttractFrames, TitleAtRest)
{
    start(SNATT_PAGE_CLASS, "title%02d.vrk", 240, nullptr);
    frames(20);
    render_expect_golden(test_golden_dir, "attract_title");
}

// The credits page: the text coming up from the bottom, then well on its way.
TEST_F(AttractFrames, CreditsScroll)
{
    start(SNATT_CREDITS_CLASS, "creds%02d.vrk", SNATT_CREDITS_TICKS, SNATT_CREDITS_TEXT);
    frames(120);
    render_expect_golden(test_golden_dir, "attract_credits_120");
    frames(480);
    render_expect_golden(test_golden_dir, "attract_credits_600");
}
