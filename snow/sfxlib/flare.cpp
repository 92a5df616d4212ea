// The lens flare: a list of elements drawn as squares along the screen line; no process.
#include "flare.h"

#include "drstate.h"
#include "glide.h"
#include "mathlib.h"
#include "misc.h"
#include "pexa/pexa.h"
#include "sfxcommon.h"
#include "triangle.h"

#include <cmath>

namespace
{

// Keeps one flare's list, source, axis and intensity in file-level variables and draws them as
// textured squares when the registered draw object runs. flare_start has to come first, since it
// makes the draw state. The setters then fill the variables that flare_draw reads. The list is
// borrowed, not copied, so the caller must keep it alive until it is cleared or replaced.
const flare_element_t *s_list;
int s_count;
Vector s_source;
float s_originX, s_originY, s_axisX, s_axisY;
float s_intensity;
GameDrawState *s_state;

void make_draw_state()
{
    s_state = sfx_new_draw_state(8);
    if (!s_state)
        return;
    s_state->words[GDS_ALPHA_TEST_FUNCTION] = GR_CMP_ALWAYS;
    s_state->words[GDS_DEPTH_FUNCTION] = GR_CMP_ALWAYS; // never hidden by depth
}

// Corner 0 at the smaller x and y: that winding passes the default cull mode.
void draw_square(float cx, float cy, float e)
{
    const float l = cx - e * 0.5f, r = cx + e * 0.5f, top = cy - e * 0.5f, bottom = cy + e * 0.5f;
    // With q at 1 the texture coordinates go in as they are, without a perspective factor.
    const TriVertexTall v[4] = {{l, top, 1.0f, 0.5f, 0.5f},
                                {r, top, 1.0f, 255.5f, 0.5f},
                                {l, bottom, 1.0f, 0.5f, 255.5f},
                                {r, bottom, 1.0f, 255.5f, 255.5f}};
    Triangle_DrawClippedTall(&v[0], &v[1], &v[2]);
    Triangle_DrawClippedTall(&v[1], &v[3], &v[2]);
}

// Truncated toward zero; a source on the camera plane projects far out, beyond what an int holds.
int screen_int(float v)
{
    constexpr float LIMIT = 1e9f;
    // Written as a negated comparison so that NaN lands here too and gives 0. Converting a float
    // outside the range of int is undefined in C++, hence both limits.
    if (!(v > -LIMIT))
        return v != v ? 0 : -(int)LIMIT;
    return v < LIMIT ? (int)v : (int)LIMIT;
}

} // namespace

void flare_start()
{
    make_draw_state();
    pexa_add_draw_object("flare", FLARE_DRAW_ID, 0, FLARE_DRAW_ORDER, nullptr, flare_draw);
}

void flare_stop()
{
    flare_clear_list();
    pexa_delete_draw_object_by_id(FLARE_DRAW_ID);
}

// Handles are written into the caller's elements as they load, so after a failure the earlier
// elements keep theirs although no list is set.
int flare_set_list(int count, flare_element_t *list, int texture_id)
{
    flare_clear_list();
    for (int i = 0; i < count; i++) {
        const pexa_texture_t *texture = pexa_load_texture(list[i].texture_name, texture_id, 0, 0, 1, 1, 1, 1);
        if (!texture) {
            misc_debug("flare_set_list(): ERROR could not create texture %s\n", list[i].texture_name);
            return 0;
        }
        list[i].texture_handle = texture->handle;
    }
    s_list = list;
    s_count = count;
    return 1;
}

void flare_clear_list()
{
    s_list = nullptr;
    s_count = 0;
}

void flare_set_source(const Vector *point) { s_source = *point; }

// Adding 0.5 before truncation rounds positive coordinates to the nearest pixel: 327.6 becomes
// 328.1, then 328.
void flare_project_source(const Matrix *matrix, int *x_out, int *y_out)
{
    float x, y, q;
    math_project_point(s_source.x, s_source.y, s_source.z, matrix, &x, &y, &q);
    *x_out = screen_int(x + 0.5f);
    *y_out = screen_int(y + 0.5f);
}

void flare_set_axis(float origin_x, float origin_y, float axis_x, float axis_y)
{
    s_originX = origin_x;
    s_originY = origin_y;
    s_axisX = axis_x;
    s_axisY = axis_y;
}

void flare_set_intensity(float intensity) { s_intensity = intensity; }

// In single precision throughout: threshold 0.5 at intensity 0.6 draws at 51, as the game does.
void flare_draw(void *)
{
    if (!s_list || !s_state)
        return;
    float intensity = s_intensity;
    // The negated test also rejects a NaN intensity.
    if (!(intensity >= FLARE_MIN_INTENSITY))
        return;
    if (intensity > 1.0f)
        intensity = 1.0f;
    GameDrawState_Set(s_state);
    bool anyBound = false;
    uint32_t bound = 0;
    for (int i = 0; i < s_count; i++) {
        const flare_element_t &element = s_list[i];
        // Keeps the divisor below above zero.
        if (!(element.threshold < 1.0f))
            continue;
        // Stretches the range from threshold to 1 over 0 to 1: intensity 0.6 with threshold 0.5
        // gives 0.1 / 0.5 = 0.2, an alpha of 51. At or below the threshold the result is zero or
        // negative and the element is skipped.
        const float a = (intensity - element.threshold) / (1.0f - element.threshold);
        if (!(a >= FLARE_MIN_INTENSITY))
            continue;
        const float e = element.size * intensity;
        if (!(e >= FLARE_MIN_EDGE))
            continue;
        // Neighbours with the same texture share one bind. The flag is needed because a first
        // handle of 0 would match the initial value of bound.
        if (!anyBound || element.texture_handle != bound) {
            sfx_bind_texture(element.texture_handle);
            bound = element.texture_handle;
            anyBound = true;
        }
        GameDrawState_SetConstantColor(sfx_alpha_color(a * 255.0f, 0xFFFFFF));
        draw_square(s_originX + s_axisX * element.offset, s_originY + s_axisY * element.offset, e);
    }
}
