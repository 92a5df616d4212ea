// Headless demo: loads pexa.so by name, runs two processes that move sprites and rewrite a
// string, a draw callback that draws through Glide, for 120 frames, and writes PNG frames.
// Usage: pexademo out_folder
#include "glide.h"
#include "pexa/pexa.h"
#include "pexa/pexa_fonts.h"
#include "vemko/vemko.h"
#include "vemko/vemko_host.h"

#include "mkvrk.h"
#include "os/osfile.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// A 64x64 snowflake-ish star in ARGB 4444, written as a ".vrk" image.
bool write_star(const std::string &path)
{
    std::vector<uint8_t> image = mkvrk_image(64, 64, GR_TEXFMT_ARGB_4444, [](int x, int y) {
        // The centre lies between texels 31 and 32, which keeps the star symmetric on an
        // even-sized grid.
        float dx = x - 31.5f, dy = y - 31.5f, r = std::sqrt(dx * dx + dy * dy);
        // The absolute cosine of three times the angle peaks six times a turn, giving six arms.
        // The edge lies at radius 30 on an arm and at 10.5 (30 * 0.35) between two.
        float arms = std::fabs(std::cos(3.0f * std::atan2(dy, dx)));
        unsigned a = r < 30.0f * (0.35f + 0.65f * arms) ? 15 : 0;
        // The corners are the farthest texels, at r of about 44.5: green falls to 3 there and red
        // rises to 15, so both stay within their four bits.
        unsigned b = 15, g = static_cast<unsigned>(15 - r / 4);
        unsigned rr = static_cast<unsigned>(8 + r / 6);
        return static_cast<uint16_t>((a << 12) | (rr << 8) | (g << 4) | b);
    });
    return os_write_file(path.c_str(), image.data(), image.size());
}

// The field offsets must match those given to grVertexLayout in draw_ground: x at 0, q at 8, s at
// 12, argb at 20.
struct Vertex {
    float x, y, q, s, t;
    uint32_t argb;
};

// A draw callback: a shaded ground band drawn straight through Glide.
void draw_ground(void *data)
{
    // The data pointer is the address of frame_number, so each call sees the current frame and the
    // band moves.
    float phase = static_cast<float>(*static_cast<int *>(data)) * 0.05f;
    grVertexLayout(GR_PARAM_XY, 0, GR_PARAM_ENABLE);
    grVertexLayout(GR_PARAM_Q, 8, GR_PARAM_ENABLE);
    grVertexLayout(GR_PARAM_ST0, 12, GR_PARAM_DISABLE);
    grVertexLayout(GR_PARAM_PARGB, 20, GR_PARAM_ENABLE);
    grColorCombine(GR_COMBINE_FUNCTION_LOCAL, GR_COMBINE_FACTOR_NONE, GR_COMBINE_LOCAL_ITERATED,
                   GR_COMBINE_OTHER_NONE, FXFALSE);
    // Source times one plus destination times zero: the band replaces what was drawn before it.
    grAlphaBlendFunction(GR_BLEND_ONE, GR_BLEND_ZERO, GR_BLEND_ONE, GR_BLEND_ZERO);
    grDepthBufferMode(GR_DEPTHBUFFER_DISABLE);
    // Screen y counts up from the bottom edge.
    float hill = 150.0f - 20.0f * std::sin(phase);
    // The corners run round the band from the top left. The two top corners move in opposite
    // directions: with a sine of 1 they stand at 130 and 140, with -1 at 170 and 100.
    Vertex v[4] = {{0, hill, 1, 0, 0, 0xFFE8F0FF}, {640, 120 + 20 * std::sin(phase), 1, 0, 0, 0xFFD0E0F8},
                   {640, 0, 1, 0, 0, 0xFF7090C0}, {0, 0, 1, 0, 0, 0xFF8098C8}};
    // Glide takes an array of pointers to vertices here, not the vertices themselves.
    const void *fan[4] = {&v[0], &v[1], &v[2], &v[3]};
    grDrawVertexArray(GR_TRIANGLE_FAN, 4, const_cast<void **>(fan));
}

int frame_number;

// Process one: three stars circle, turn and pulse.
void stars(intptr_t *)
{
    sprite_image_t star = {"STAR.VRK", 64, 64, 32, -32, 0, 1, 0, 1};
    pexa_sprite_t *s[3];
    for (int i = 0; i < 3; i++)
        s[i] = pexa_create_alpha_sprite(&star, 320, 240, 2.0f + i, 1);
    for (int t = 0;; t++) {
        for (int i = 0; i < 3; i++) {
            // 2.094 is a third of a full turn in radians, so the stars stay evenly spaced on their
            // ellipse.
            float a = t * 0.04f + i * 2.094f;
            s[i]->x = 320 + 180 * std::cos(a);
            s[i]->y = 250 + 90 * std::sin(a);
            s[i]->rotation = t * 0.05f * (i + 1);
            // The scale swings between 0.4 and 1.2, with i shifting the phase so that the stars do
            // not pulse together.
            s[i]->x_scale = s[i]->y_scale = 0.8f + 0.4f * std::sin(t * 0.1f + i);
            s[i]->color = i == 0 ? 0xFFFFFFFF : i == 1 ? 0xC0FFC080 : 0xFF80FFFF;
            pexa_change_sprite(s[i]);
        }
        // The loop has no exit, so this is where the process gives way once per step.
        sleep_me(1);
    }
}

// Process two: a countdown string rewritten each second, a title, and a fade in and out.
void texts(intptr_t *)
{
    // These calls set the current text state, which the next print uses, so each string's settings
    // must come before its print. The transparent mode is set once for all three strings.
    pexa_set_text_font(7);
    pexa_set_text_justify(PEXA_JUSTIFY_CENTER);
    pexa_set_text_mode(PEXA_TEXT_MODE_TRANSPARENT);
    pexa_set_text_color(0xFFFFFF00);
    pexa_set_text_position(320, 420, 1.0f);
    pexa_print_string("SNOW DEMO");
    pexa_set_text_font(5);
    pexa_set_text_color(0xFFFFFFFF);
    pexa_set_text_justify(PEXA_JUSTIFY_LEFT);
    pexa_set_text_position(12, 12, 1.0f);
    // The returned string is kept because the loop below rewrites its text; the other two stay as
    // printed.
    pexa_string_t *clock = pexa_printf_string("FRAME %03d", 0);
    pexa_set_text_font(6);
    pexa_set_text_justify(PEXA_JUSTIFY_RIGHT);
    pexa_set_text_color(0xFF00FF00);
    pexa_set_text_position(628, 12, 1.0f);
    pexa_print_string("PRESS START");
    pexa_fade_screen(0.0f, 0, 0);
    pexa_fade_screen(1.0f, 20, 0);
    for (int t = 1;; t++) {
        snprintf(clock->text, sizeof clock->text, "FRAME %03d", t);
        pexa_change_string(clock);
        // A fade of 20 started at step 100 ends about when main's 120 frames do.
        if (t == 100)
            pexa_fade_screen(0.0f, 20, 0);
        // The first argument falls by a tenth per step, from 1.0 at step 60 through 0.5 at 65 to
        // 0.0 at 70.
        if (t >= 60 && t <= 70)
            pexa_set_brightness((70 - t) / 10.0f, 1.0f);
        sleep_me(1);
    }
}

}  // namespace

int main(int argc, char **argv)
{
    std::string out = argc > 1 ? argv[1] : ".";
    // The image has to exist before the frames run, as the stars process names it for its sprites.
    if (!write_star(out + "/star.vrk")) {
        fprintf(stderr, "pexademo: cannot write %s/star.vrk\n", out.c_str());
        return 1;
    }
    // The loader has already printed the reason when the library or its ordinal is not found, so
    // the failure below returns without a message.
    pexa_interface = pexa_load_library("pexa.dll", nullptr);
    if (!pexa_interface)
        return 1;
    pexa_host_options_t options{1, 0, 1};
    pexa_interface->open(&options);
    // The star was written to this same folder, so the game's file name for it leads there.
    vemko_set_game_folder(out.c_str());
    vemko_set_step_mode(true);
    pexa_set_background_color(0xFF102040);
    // The ids 5, 6 and 7 are those the texts process selects.
    pexa_load_font(&pexa_font_HT14, 5);
    pexa_load_font(&pexa_font_HT18, 6);
    pexa_load_font(&pexa_font_HT32, 7);
    pexa_add_draw_object("ground", 10, 0, 100, &frame_number, draw_ground);
    qcreate("stars", 100, stars, 0, 0, 0, 0);
    qcreate("texts", 101, texts, 0, 0, 0, 0);
    pexa_set_run_flag(1);
    // The loop counts in the global itself, since draw_ground reads it through the pointer
    // registered above.
    for (frame_number = 1; frame_number <= 120; frame_number++) {
        pexa_interface->run_frames(1);
        // This saves seven images: frames 20, 40, 60, 65, 80, 100 and 120. Frame 65 falls in the
        // middle of the brightness ramp in texts.
        if (frame_number % 20 == 0 || frame_number == 65) {
            char path[1024];
            snprintf(path, sizeof path, "%s/frame%03d.png", out.c_str(), frame_number);
            if (!pexa_interface->write_frame_png(path))
                return 1;
        }
    }
    printf("pexademo: 120 frames, PNG frames in %s\n", out.c_str());
    return 0;
}
