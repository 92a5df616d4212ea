#include "pxtest.h"

#include "glide.h"
#include "glide/grhost.h"
#include "vemko/vemko.h"
#include "vemko/vemko_host.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// An arrow pointing right on a dark translucent square, so anchor, scale and turn show.
uint16_t arrow(int x, int y)
{
    bool shaft = y >= 26 && y < 38 && x >= 8 && x < 40;
    bool head = x >= 40 && x < 60 && std::abs(y - 32) < (60 - x);
    if (shaft || head)
        return 0xFFFF;
    return (x < 4 || y < 4) ? 0xF00F : 0x4444;  // blue top and left edges
}

std::vector<uint8_t> frame_rgb()
{
    std::vector<uint8_t> rgb(GRHOST_WIDTH * GRHOST_HEIGHT * 3);
    grhost_front_rgb(rgb.data());
    return rgb;
}

// The presented pixel at x, y counted up from the bottom, as 0xRRGGBB.
uint32_t pixel(int x, int y_up)
{
    std::vector<uint8_t> rgb = frame_rgb();
    size_t at = (static_cast<size_t>(GRHOST_HEIGHT - 1 - y_up) * GRHOST_WIDTH + x) * 3;
    return (rgb[at] << 16) | (rgb[at + 1] << 8) | rgb[at + 2];
}

struct Frame : PexaTest {
    void SetUp() override
    {
        PexaTest::SetUp();
        pxtest_write("arrow.vrk", mkvrk_image(64, 64, GR_TEXFMT_ARGB_4444, arrow));
        pexa_set_background_color(0xFF203040);
    }
    pexa_sprite_t *sprite(float x, float y, float z, float ax = 32, float ay = -32, bool alpha = false)
    {
        sprite_image_t image = {"ARROW.VRK", 64, 64, ax, ay, 0, 1, 0, 1};
        return alpha ? pexa_create_alpha_sprite(&image, x, y, z, 5) : pexa_create_sprite(&image, x, y, z, 5);
    }
};

TEST_F(Frame, SpritesWithAnchorsScaleRotationColourAndDepth)
{
    sprite(80, 400, 1.0f, 0, 0);         // anchor at the top-left corner: hangs below its point
    sprite(240, 400, 1.0f);              // anchor in the middle
    pexa_sprite_t *wide = sprite(400, 400, 1.0f);
    wide->x_scale = 2.0f;
    wide->y_scale = 0.5f;
    pexa_change_sprite(wide);
    pexa_sprite_t *turned = sprite(560, 400, 1.0f);
    turned->rotation = static_cast<float>(M_PI / 2);  // a quarter turn counter-clockwise: points up
    pexa_change_sprite(turned);
    pexa_sprite_t *red = sprite(120, 200, 1.0f, 32, -32, true);
    red->color = 0x80FF4040;  // half see-through, reddened
    pexa_change_sprite(red);
    // Depth: the smaller z lies in front, whatever the order of creation.
    sprite(300, 200, 1.0f);
    pexa_sprite_t *front = sprite(330, 180, 0.5f);
    front->color = 0xFF40FF40;
    sprite(360, 160, 2.0f);
    pexa_sprite_t *hidden = sprite(520, 200, 0.1f);
    pexa_hide_sprite(hidden);
    pexa_interface->run_frames(1);
    pxtest_expect_golden("sprites");
}

void load_fonts()
{
    const struct {
        const pexa_font_table_t *table;
        int id;
    } fonts[] = {{&pexa_font_HELV, 2}, {&pexa_font_HT12, 4}, {&pexa_font_HT14, 5}, {&pexa_font_HT18, 6},
                 {&pexa_font_HT32, 7}, {&pexa_font_HT26, 8}, {&pexa_font_HT53, 9}};
    for (const auto &f : fonts)
        ASSERT_NE(pexa_load_font(f.table, f.id), nullptr) << f.id;
}

// A thin vertical line at x, as a plain-colour sprite.
void guide(float x)
{
    sprite_image_t line = {nullptr, 1, 480, 0, 0, 0, 1, 0, 1};
    pexa_sprite_t *s = pexa_create_sprite(&line, x, 480, 5.0f, 1);
    ASSERT_NE(s, nullptr);
    s->color = 0xFF808080;
}

TEST_F(Frame, StringsInEachJustificationAndFont)
{
    load_fonts();
    guide(320);
    pexa_set_text_mode(PEXA_TEXT_MODE_TRANSPARENT);
    pexa_set_text_bg_color(0xFFFF00FF);
    const int justify[] = {PEXA_JUSTIFY_LEFT, PEXA_JUSTIFY_RIGHT, PEXA_JUSTIFY_CENTER};
    const uint32_t colors[] = {0xFFFFFF00, 0xFF00FFFF, 0xFFFFFFFF};
    for (int j = 0; j < 3; j++) {
        pexa_set_text_font(6);
        pexa_set_text_justify(justify[j]);
        pexa_set_text_color(colors[j]);
        pexa_set_text_position(320, 440 - 24 * j, 1.0f);
        ASSERT_NE(pexa_print_string(j == 0 ? "LEFT 8" : j == 1 ? "RIGHT 9" : "CENTRE 10"), nullptr);
    }
    const int ids[] = {2, 4, 5, 6, 8, 7, 9};
    int y = 370;
    pexa_set_text_justify(PEXA_JUSTIFY_LEFT);
    pexa_set_text_color(0xFFE9D682);
    for (int id : ids) {
        y -= pexa_get_font_height(id);  // lines one under the other
        pexa_set_text_font(id);
        pexa_set_text_position(16, y, 1.0f);
        ASSERT_NE(pexa_printf_string("Font %d: Snow 0123 gjpq!", id), nullptr);
    }
    // Scaled, with a box behind it, half see-through.
    pexa_set_text_font(5);
    pexa_set_text_justify(PEXA_JUSTIFY_RIGHT);
    pexa_set_text_scale(2.0f, 1.0f);
    pexa_set_text_mode(PEXA_TEXT_MODE_BOX);
    pexa_set_text_bg_color(0xFF400000);
    pexa_set_text_color(0x80FFFFFF);
    pexa_set_text_position(630, 8, 1.0f);
    ASSERT_NE(pexa_print_string("WIDE BOXED"), nullptr);
    pexa_interface->run_frames(1);
    pxtest_expect_golden("strings");
}

TEST_F(Frame, StringsAreRebuiltCutAndDeletedWithTheirGlyphs)
{
    load_fonts();
    pexa_set_text_font(6);
    pexa_set_text_id(1205);
    pexa_set_string_id(77);
    pexa_string_t *s = pexa_print_string("12:34");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->id, 1205);
    // One glyph sprite per character; the newest, first in the list, is the last character.
    auto *glyph = static_cast<pexa_sprite_t *>(pexa_get_list(PEXA_LIST_ALPHA_SPRITES));
    std::string backwards;
    for (; glyph; glyph = glyph->next) {
        EXPECT_EQ(glyph->owner, s);
        EXPECT_EQ(glyph->id, 77);
        backwards += static_cast<char>(s->font->first_char + (glyph->glyph - s->font->glyphs));
    }
    EXPECT_EQ(backwards, "43:21");

    // Deleting sprites by id leaves a string's glyphs alone.
    pexa_delete_sprites_by_id(77, -1);
    EXPECT_NE(pexa_get_list(PEXA_LIST_ALPHA_SPRITES), nullptr);

    std::string longer(300, 'x');
    snprintf(s->text, sizeof s->text, "%s", longer.c_str());
    pexa_change_string(s);
    int count = 0;
    for (auto *g = static_cast<pexa_sprite_t *>(pexa_get_list(PEXA_LIST_ALPHA_SPRITES)); g; g = g->next)
        count++;
    EXPECT_EQ(count, PEXA_STRING_TEXT_SIZE - 1);
    pexa_string_t *cut = pexa_print_string(longer.c_str());
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(strlen(cut->text), static_cast<size_t>(PEXA_STRING_TEXT_SIZE - 1));

    pexa_delete_strings_by_id(1205, -1);
    EXPECT_EQ(pexa_get_list(PEXA_LIST_STRINGS), nullptr);
    EXPECT_EQ(pexa_get_list(PEXA_LIST_ALPHA_SPRITES), nullptr);
    pexa_delete_string(s);  // already gone: nothing
}

TEST_F(Frame, TextStateIsSavedAndRestored)
{
    pexa_set_text_position(100, 200, 3.0f);
    pexa_set_text_justify(PEXA_JUSTIFY_CENTER);
    pexa_set_text_color(0xFF123456);
    pexa_text_state_t saved;
    pexa_get_text_state(&saved);
    pexa_set_text_position(1, 2, 0.5f);
    pexa_set_text_color(0);
    pexa_set_text_state(&saved);
    pexa_string_t *s = pexa_print_string("");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->x, 100.0f);
    EXPECT_EQ(s->y, 200.0f);
    EXPECT_EQ(s->z, 3.0f);
    EXPECT_EQ(s->justify, PEXA_JUSTIFY_CENTER);
    EXPECT_EQ(s->color, 0xFF123456u);
    EXPECT_EQ(pexa_text_busy(), 0);
}

TEST_F(Frame, FadeAndBrightnessStepFrameByFrame)
{
    pexa_set_background_color(0xFFC08040);
    pexa_fade_screen(0.0f, 4, 0);
    // Level after each frame: 0.75, 0.5, 0.25, 0; the picture darkens with it.
    const uint32_t faded[] = {0x906030, 0x604020, 0x302010, 0x000000};
    for (uint32_t expected : faded) {
        pexa_interface->run_frames(1);
        uint32_t got = pixel(10, 10);
        for (int shift : {16, 8, 0})
            EXPECT_NEAR(static_cast<int>((got >> shift) & 255), static_cast<int>((expected >> shift) & 255), 8)
                << std::hex << got << " " << expected;
    }
    pexa_fade_screen(1.0f, 0, 0);  // at once
    pexa_set_brightness(0.5f, 1.0f);
    pexa_interface->run_frames(1);
    uint32_t half = pixel(10, 10);
    EXPECT_NEAR(static_cast<int>(half >> 16), (0xC0 + 0xFF) / 2, 8);
    EXPECT_NEAR(static_cast<int>(half & 255), (0x40 + 0xFF) / 2, 8);
    pexa_set_brightness(1.0f, 1.0f);
    pexa_interface->run_frames(1);
    EXPECT_EQ(pixel(10, 10), 0xFFFFFFu);
    pexa_set_brightness(0.0f, 1.0f);
    pexa_fade_screen(0.5f, 2, 0);
    sprite(320, 240, 1.0f);
    pexa_interface->run_frames(2);
    pxtest_expect_golden("half_faded");
}

std::vector<std::string> order;
void hook(int phase, pexa_draw_object_t *object)
{
    order.push_back("hook " + std::to_string(phase) + (object ? std::string(" ") + object->name : ""));
}
void callback(void *) { order.push_back("draw"); }
void process(intptr_t *)
{
    for (;;) {
        order.push_back("process");
        sleep_me(1);
    }
}

TEST_F(Frame, AFrameIsOnePassThenTheDrawingBetweenTheHooks)
{
    order.clear();
    qcreate("proc", 1, process, 0, 0, 0, 0);
    pexa_add_draw_object("obj", 1, 0, 1, nullptr, callback);
    EXPECT_EQ(pexa_set_draw_hook(hook), nullptr);
    pexa_set_run_flag(1);  // step mode: the host drives the frames
    pexa_interface->run_frames(2);
    EXPECT_EQ(order, (std::vector<std::string>{"process", "hook 0", "hook 0 obj", "draw", "hook 1", "process",
                                               "hook 0", "hook 0 obj", "draw", "hook 1"}));
    EXPECT_EQ(pexa_interface->frame_count(), 2u);
    pexa_set_clear_enable(0);  // the last picture stays under a frame that draws nothing
    pexa_set_background_color(0xFF00FF00);
    pexa_interface->run_frames(2);
    EXPECT_NE(pixel(5, 5), 0x00FF00u);
}

// The frames on a game thread of their own, on the virtual clock as fast as they run. The test's
// thread is the host: it starts them and stops them as the game program's stop does (the run
// flag cleared, the game thread joined). The game's passes ask for frames as a change of its
// pace does, and may stop them themselves.
enum class InPass { START_AS_THE_HOST_STOPS, STOP, STOP_THEN_START };

std::atomic<int> passes;
std::atomic<bool> host_stopping;
InPass in_pass;
constexpr int CALLS_WHILE_THE_HOST_STOPS = 20000;

void pass_asking(intptr_t *)
{
    for (;;) {
        passes++;
        passes.notify_all();
        if (in_pass == InPass::START_AS_THE_HOST_STOPS && passes == 2) {
            while (!host_stopping)  // the host stops while this pass runs
                std::this_thread::yield();
            for (int i = 0; i < CALLS_WHILE_THE_HOST_STOPS; i++) {
                pexa_set_run_flag(1);
                std::this_thread::yield();
            }
        } else if (in_pass != InPass::START_AS_THE_HOST_STOPS && passes == 4) {
            pexa_set_run_flag(0);
            if (in_pass == InPass::STOP_THEN_START)
                pexa_set_run_flag(1);
        }
        sleep_me(1);
    }
}

void wait_for_passes(int count)
{
    for (int seen = passes; seen < count; seen = passes)
        passes.wait(seen);
}

struct FrameThread : PexaTest, testing::WithParamInterface<InPass> {
    void SetUp() override
    {
        PexaTest::SetUp();
        vemko_set_step_mode(false);  // the clock stays virtual
        passes = 0;
        host_stopping = false;
        in_pass = GetParam();
        qcreate("asking", 1, pass_asking, 0, 0, 0, 0);
    }
    void TearDown() override
    {
        pexa_set_run_flag(0);
        PexaTest::TearDown();
    }
};

TEST_P(FrameThread, AStopEndsTheFramesWhateverThePassAsksMeanwhileAndTheHostStartsThemAgain)
{
    for (int round = 1; round <= 3; round++) {
        SCOPED_TRACE(round);
        passes = 0;
        host_stopping = false;
        pexa_set_run_flag(1);
        wait_for_passes(in_pass == InPass::START_AS_THE_HOST_STOPS ? 2 : 4);
        host_stopping = true;
        pexa_set_run_flag(0);  // returns once the game thread has ended
        uint32_t frames = pexa_interface->frame_count();
        int passes_run = passes;
        EXPECT_GE(frames, 2u);
        if (in_pass != InPass::START_AS_THE_HOST_STOPS) {
            EXPECT_EQ(passes_run, 4);  // none after the pass that stopped the frames
        }
        pexa_set_run_flag(0);
        EXPECT_EQ(pexa_interface->frame_count(), frames);
        EXPECT_EQ(passes, passes_run);
    }
}

std::string pass_name(const testing::TestParamInfo<InPass> &info)
{
    static const char *const NAMES[] = {"StartsAsTheHostStops", "Stops", "StopsThenStarts"};
    return NAMES[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Pass, FrameThread,
                         testing::Values(InPass::START_AS_THE_HOST_STOPS, InPass::STOP, InPass::STOP_THEN_START),
                         pass_name);

}  // namespace
