// The entry HUD's letter strip on its own: single steps, the held wheel's scroll, the bounds, the
// dead band, the freeze once the entry is over, the underline's throb and missing sprites.
#include "control.h"
#include "hstd_test_support.h"
#include "misc.h"
#include "window_keys_test_support.h"

namespace
{
struct Strip : HstdTest {
    void SetUp() override
    {
        HstdTest::SetUp();
        Geolib_CreateTextureContext();
    }
    void TearDown() override
    {
        snhstdhud_delete_sprites();
        snhstdhud_stop();
        Geolib_DestroyTextureContext();
        HstdTest::TearDown();
    }
    // The HUD as the entry's input process starts it; its process first runs in the next pass,
    // pass 0 of the strip.
    static void start(float steering_at_open = 0.0f)
    {
        snhstdhud_create_sprites();
        controls(steering_at_open);
        qcreate(
            "hstd04", HSTD_CLASS, [](intptr_t *) { snhstdhud_start(2, 4); }, 0, 0, 0, 0);
        step();
    }
    // The passes (counted from 0) in which the letter in the window changed, over `passes`
    // passes, with the wheel at `steering` from pass `from` on.
    static std::vector<int> changes(float steering, int passes, int from = 1)
    {
        std::vector<int> out;
        int32_t last = snhstdhud_get_strip_index();
        for (int pass = 0; pass < passes; pass++) {
            controls(pass >= from ? steering : 0.0f);
            step();
            if (snhstdhud_get_strip_index() != last)
                out.push_back(pass);
            last = snhstdhud_get_strip_index();
        }
        return out;
    }
    static int clicks()
    {
        std::vector<std::string> s = sounds();
        return static_cast<int>(std::count(s.begin(), s.end(), "170/210/0x8080"));
    }
    static std::vector<pexa_sprite_t *> tiles()
    {
        std::vector<pexa_sprite_t *> out;
        for (int k = 1; k <= SNHSTDHUD_STRIP_IMAGES; k++) {
            std::vector<pexa_sprite_t *> named = sprites_named(("ei_tt_" + std::to_string(k) + ".vrk").c_str());
            out.insert(out.end(), named.begin(), named.end());
        }
        return out; // tiles 0..11 in order: the two end pieces last, in creation order
    }
};
} // namespace

TEST_F(Strip, HeldWheel)
{
    struct Case {
        const char *name;
        float steering;
        float at_open;
        int passes;
        std::vector<int> changes;
    } cases[] = {
        // A step at once; the scroll takes over 49 passes later at 12 pixels a pass.
        {"full lock", 1.0f, 0.0f, 80, {1, 55, 61, 67, 73, 79}},
        {"full lock back from A", -1.0f, 0.0f, 80, {}},
        {"in the dead band", 0.09f, 0.0f, 200, {}},
        {"at 0.105 no scroll", 0.105f, 0.0f, 400, {1}},
        {"at 0.1075 under a quarter pixel", 0.1075f, 0.0f, 400, {1}},
        // 0.2503 pixels a pass from pass 50: the 256th quarter passes the letter.
        {"at 0.1077 a letter in 256 passes", 0.1077f, 0.0f, 400, {1, 305}},
        {"half lock: 1.8 pixels a pass", 0.5f, 0.0f, 100, {1, 85}},
        {"turned at open scrolls at once", 1.0f, 1.0f, 12, {5, 11}},
    };
    for (const Case &c : cases) {
        snhstdhud_delete_sprites();
        snhstdhud_stop();
        stop_cabinet();
        start_cabinet(); // texture contexts start afresh
        Geolib_CreateTextureContext();
        start(c.at_open);
        EXPECT_EQ(changes(c.steering, c.passes, c.at_open != 0.0f ? 0 : 1), c.changes) << c.name;
        EXPECT_EQ(clicks(), static_cast<int>(c.changes.size())) << c.name;
    }
}

// Each turn past 0.1 and back into the centre band steps once, as fast as the player turns;
// the tiles move by whole letters and only those on the screen are shown.
TEST_F(Strip, StepsAndTiles)
{
    start();
    step(); // the HUD's first pass, the wheel centred
    for (int n = 0; n < 4; n++) {
        controls(0.4f);
        step();
        controls(0.0f);
        step();
    }
    EXPECT_EQ(snhstdhud_get_strip_index(), 4);
    EXPECT_EQ(clicks(), 4);
    std::vector<pexa_sprite_t *> t = tiles();
    ASSERT_EQ(t.size(), 12u);
    const float expected_x[12] = {-9, 247, 503, 759, 1015, 1271, 1527, 1783, 2039, 2295, 2551, -265};
    for (int k = 0; k < 12; k++) {
        EXPECT_EQ(t[k]->x, expected_x[k]) << k;
        EXPECT_EQ(!(t[k]->flags & PEXA_SPRITE_HIDDEN), expected_x[k] > -256 && expected_x[k] < 640) << k;
    }
    controls(-0.4f); // and back
    step();
    EXPECT_EQ(snhstdhud_get_strip_index(), 3);
    EXPECT_EQ(t[0]->x, 55.0f);
}

// The strip read from the keyboard's wheel on the board, as the window's pump moves it once a
// frame before the game's pass: a press and its release within one frame, or a press held over
// one frame, is a step; a wheel let go rests, however long and however it came back (a slower
// machine's frames included).
TEST_F(Strip, KeyTapsStepOnceAndAWheelAtRestMovesNothing)
{
    constexpr double FRAME_MS = window_keys_t::FRAME_MS, SLOW_FRAME_MS = 22.0;
    control_init();
    vbinput_close();
    vboard_set_analog(CONTROL_CHANNEL_STEERING, VBOARD_WHEEL_REST);
    window_keys_t keys;
    start();
    snselect_set_test_controls(nullptr);
    keys.frames(2);
    struct Case {
        const char *what;
        SDL_Keycode code;
        int held_frames; // 0: released before the next frame
        int index;       // after it and a rest
        double frame_ms = FRAME_MS;
        int rest_frames = 30;
    } cases[] = {
        {"Right held 286 ms at 45 frames a second, then 10 s at rest", SDLK_RIGHT, 13, 1, SLOW_FRAME_MS, 455},
        {"Right, 5 ms", SDLK_RIGHT, 0, 2},
        {"Right, a frame", SDLK_RIGHT, 1, 3},
        {"Right, 5 ms again", SDLK_RIGHT, 0, 4},
        {"Left, a frame", SDLK_LEFT, 1, 3},
        {"Left, 5 ms", SDLK_LEFT, 0, 2},
        {"Right held 200 ms", SDLK_RIGHT, 12, 3},
        {"Right held 500 ms, then 10 s at rest", SDLK_RIGHT, 30, 4, FRAME_MS, 600},
    };
    for (const Case &c : cases) {
        keys.tap(c.code, c.held_frames, c.rest_frames, c.frame_ms);
        EXPECT_EQ(snhstdhud_get_strip_index(), c.index) << c.what;
    }
    vbinput_close();
}

// At "+" the strip stops; a refused move clicks nothing.
TEST_F(Strip, StopsAtTheLastLetter)
{
    start();
    changes(1.0f, 400);
    EXPECT_EQ(snhstdhud_get_strip_index(), SNHSTDHUD_LETTERS - 1);
    EXPECT_EQ(clicks(), SNHSTDHUD_LETTERS - 1);
    EXPECT_EQ(tiles()[9]->x, 55.0f); // "+" in the window
    EXPECT_TRUE(changes(1.0f, 100, 0).empty());
    EXPECT_EQ(clicks(), SNHSTDHUD_LETTERS - 1);
    // A step back from the end goes.
    controls(0.0f);
    step();
    EXPECT_EQ(changes(-1.0f, 1, 0), std::vector<int>{0});
}

// Once the entry is over the strip stays where it is, whatever the wheel does; the underline is
// hidden and its throb goes on.
TEST_F(Strip, FrozenWhenDone)
{
    start();
    changes(1.0f, 2);
    ASSERT_EQ(snhstdhud_get_strip_index(), 1);
    snhstdhud_set_done(1);
    pexa_sprite_t *underline = sprites_named("ei_tline.vrk").at(0);
    EXPECT_TRUE(underline->flags & PEXA_SPRITE_HIDDEN);
    uint32_t color = underline->color;
    EXPECT_TRUE(changes(1.0f, 100, 0).empty());
    EXPECT_TRUE(changes(-1.0f, 100, 0).empty());
    EXPECT_EQ(clicks(), 1);
    EXPECT_NE(underline->color, color);
}

TEST_F(Strip, UnderlineThrob)
{
    start();
    pexa_sprite_t *underline = sprites_named("ei_tline.vrk").at(0);
    EXPECT_FALSE(underline->flags & PEXA_SPRITE_HIDDEN);
    std::vector<uint32_t> alphas;
    for (int n = 0; n < 50; n++) {
        alphas.push_back(underline->color >> 24);
        EXPECT_EQ(underline->color & 0xFFFFFF, 0xFFFFFFu);
        step();
    }
    std::vector<uint32_t> expected;
    for (uint32_t a = 203; a <= 254; a += 3) // brightening from the start
        expected.push_back(a);
    while (expected.size() < 50)
        for (uint32_t a = 255; a >= 189 && expected.size() < 50; a -= 3) // then fading, a cycle of 23
            expected.push_back(a);
    EXPECT_EQ(alphas, expected);
    // The cursor moves it under the initial being chosen; other values leave it.
    for (auto [cursor, x] : {std::pair{1, 300.0f}, {2, 354.0f}, {3, 354.0f}, {0, 244.0f}, {-1, 244.0f}}) {
        snhstdhud_set_cursor(cursor);
        EXPECT_EQ(underline->x, x) << cursor;
    }
    // Sprite number 0 is refused.
    testlib_continue_on_assert();
    testlib_reset_asserts();
    iqcreate("throb", SNHSTDHUD_THROB_CLASS, snhstdhud_throb_proc, 0, 3, 0, 0);
    ASSERT_EQ(testlib_assert_count(), 1);
    EXPECT_EQ(testlib_last_assert().message, "snava assert \n");
    EXPECT_EQ(testlib_last_assert().expression, "!(args[0] != 0)");
}

// With the sprite pool nearly full, a set stops at its first failed sprite and the next set is
// tried; the HUD runs on without the missing sprites.
TEST_F(Strip, MissingSprites)
{
    for (int room : {9, 3}) {
        snhstdhud_delete_sprites();
        snhstdhud_stop();
        std::vector<pexa_sprite_t *> filler;
        static const sprite_image_t plain = {nullptr, 1, 1, 0, 0, 0, 1, 0, 1};
        while (pexa_sprite_t *s = pexa_create_sprite(&plain, 0, 0, 1.0f, 1))
            filler.push_back(s);
        for (int n = 0; n < room; n++)
            pexa_delete_sprite(filler[filler.size() - 1 - n]);
        CapturedOutput out;
        start();
        std::string text = out.text();
        size_t messages = 0;
        for (size_t at = 0; (at = text.find("<snhstdhud> Couldn't allocate user sprite!\n", at)) != std::string::npos;
             at++)
            messages++;
        EXPECT_EQ(messages, room == 9 ? 2u : 3u) << room;
        EXPECT_EQ(sprites_named("ei_p2.vrk").size(), room == 9 ? 1u : 0u) << room;
        EXPECT_TRUE(tiles().empty());
        EXPECT_EQ(changes(1.0f, 60), (std::vector<int>{1, 55})) << room;
        snhstdhud_set_cursor(1);
        snhstdhud_set_done(1);
        step(30);
        for (size_t n = room; n < filler.size(); n++)
            pexa_delete_sprite(filler[filler.size() - 1 - n]);
    }
}
