// The blizzard field: one flake array, a process that moves, kills and rebirths flakes up to the
// density's count, and a draw of one screen triangle per flake.
#include "blizzard.h"

#include "camera.h"
#include "drstate.h"
#include "glide.h"
#include "mathlib.h"
#include "mem.h"
#include "misc.h"
#include "os/osrand.h"
#include "pexa/pexa.h"
#include "vemko/vemko.h"
#include "sfxcommon.h"
#include "triangle.h"

#include <cmath>
#include <cstdlib>

namespace
{

// Setters write these values and take effect at two different times. The mask, box, centre,
// heading, depth bias, flake size and the two speeds are read at birth, so a change shows only in
// flakes born later. Wind and floor are read in each pass, and opacity in each draw, so they reach
// living flakes at once.
struct BlizzardParams {
    uint32_t mask;
    float density;
    float opacity;
    float flake_size;
    float fall_speed;
    float drift_speed;
    Vector center;
    float box[6];
    float depth_bias;
    float heading;
    Vector wind;
    float wind_strength;
    float floor;
};

constexpr BlizzardParams RESET_PARAMS = {
    0, 0.0f, 0.8f, 0.75f, 0.5f, 0.5f, {0, 0, 0}, {0, 0, 0, 1, 1, 1}, 0.5f, 0.0f, {0, 0, 0}, 0.0f, 0.0f};

blizzard_flake_t *s_flakes;
int s_flakeCount;
// Slots below this index are refilled when their flake is dead. Lowering it kills nothing: flakes
// above it live on until they fall or leave the screen.
int s_activeCount;
BlizzardParams s_params = RESET_PARAMS;
// Points at the caller's own array, which must stay valid until it is replaced or unloaded.
const blizzard_texture_t *s_table;
int s_tableCount;
GameDrawState *s_state;

void reset_params()
{
    s_params = RESET_PARAMS;
    s_activeCount = 0;
}

void make_draw_state()
{
    s_state = sfx_new_draw_state(8);
    if (s_state)
        s_state->words[GDS_CULL_MODE] = 0;
}

// Counts the matching entries, draws a number below that count, then walks to that match. With
// flags 1, 3, 4 and mask 1 there are two matches, and a pick of 1 passes the first entry and
// returns the second. Mask 0 allows every entry.
uint32_t pick_texture()
{
    if (s_tableCount == 0)
        return 0;
    if (s_params.mask == 0)
        return s_table[os_rand() % s_tableCount].handle;
    int matching = 0;
    for (int i = 0; i < s_tableCount; i++)
        matching += (s_table[i].flags & s_params.mask) != 0;
    if (matching == 0)
        return 0;
    int pick = os_rand() % matching;
    // The flag test must stay left of the decrement, so that entries that don't match use up none
    // of the pick.
    for (int i = 0; i < s_tableCount; i++)
        if ((s_table[i].flags & s_params.mask) != 0 && pick-- == 0)
            return s_table[i].handle;
    return 0;
}

void birth(blizzard_flake_t *f)
{
    const BlizzardParams &p = s_params;
    f->texture_handle = pick_texture();
    const float u = math_rand_float(0, 1), v = math_rand_float(0, 1), w = math_rand_float(0, 1);
    const float *min = p.box, *max = p.box + 3;
    const float fx = min[0] + (max[0] - min[0]) * u;
    const float fz = min[2] + (max[2] - min[2]) * math_bias(p.depth_bias, v);
    // The turn is about the box's own origin, before the centre is added. At a quarter turn, box
    // point (1, 0, 0) with centre (10, 20, 30) lands at (10, 20, 31).
    const float c = std::cos(p.heading), s = std::sin(p.heading);
    f->position = {fx * c - fz * s + p.center.x, min[1] + p.center.y + (max[1] - min[1]) * w,
                   fx * s + fz * c + p.center.z};
    // Slots are reused, so the last flake's position must not remain as this one's previous one.
    f->previous_position = f->position;
    f->age = 0.0f;

    // Speeds become units per pass: a fall speed of 0.5 gives 0.5 * 10 / 60, about 0.083.
    const float fall = p.fall_speed * 10.0f / 60.0f, drift = p.drift_speed * 2.0f / 60.0f;
    f->velocity.x = math_rand_float(-drift, drift);
    f->velocity.z = math_rand_float(-drift, drift);
    // Squaring skews the bands. r up to 0.894 gives a normal fall (about 89%), up to 0.949 a fall
    // two to four times as fast (about 5%), and the rest a slow one.
    const float r = math_rand_float(0, 1), r2 = r * r;
    if (r2 <= 0.8f)
        f->velocity.y = math_rand_float(-fall, -0.5f * fall);
    else if (r2 <= 0.9f)
        f->velocity.y = math_rand_float(-4.0f * fall, -2.0f * fall);
    else
        f->velocity.y = math_rand_float(-0.25f * fall, -0.125f * fall);
    f->size = math_rand_float(p.flake_size / 30.0f, p.flake_size / 15.0f);
    f->sway_amplitude = math_rand_float(0.02f, 0.12f);
    f->sway_rate = math_rand_float(0.1f, 1.0f);
    f->alive = 1;
    f->spawned = 1;
}

// Moves the living flakes, then fills the dead slots. A newborn is not moved until the next pass.
void pass()
{
    const float strength = std::fmin(1.0f, std::fmax(0.0f, s_params.wind_strength));
    // A full-strength wind leaves a quarter of the flake's own motion; strength 0.5 leaves 0.625.
    // The wind vector itself is added unscaled.
    const float rate = 1.0f - 0.75f * strength;
    const Vector &wind = s_params.wind;
    for (int i = 0; i < s_flakeCount; i++) {
        blizzard_flake_t *f = &s_flakes[i];
        if (f->alive) {
            f->previous_position = f->position;
            f->position.x += wind.x + rate * f->velocity.x;
            f->position.y += wind.y + rate * f->velocity.y;
            f->position.z += wind.z + rate * f->velocity.z;
            f->age += BLIZZARD_FRAME_TIME;
            if (f->position.y < s_params.floor)
                f->alive = 0;
            f->spawned = 0;
        }
        // Tested after the move, not as its else branch, so a flake that just met the floor is
        // reborn in this same pass, as is one the draw killed.
        if (!f->alive && i < s_activeCount)
            birth(f);
    }
}

// Off the screen (or not a number) the flake dies and the process gives it a new birth.
void draw_flake(blizzard_flake_t *f, const Matrix *camera, const Vector *side)
{
    const float phase = f->age * f->sway_rate;
    // Only the fraction of the phase counts: age 2.5 at rate 0.5 is 1.25 turns, so 90 degrees.
    const int degrees = (int)((phase - std::floor(phase)) * 360.0f);
    const float c = math_cos_deg(degrees) * f->sway_amplitude, n = math_sin_deg(degrees) * f->sway_amplitude;
    // The sway goes into a copy; written back to the position, it would add up from pass to pass.
    const Vector at = {f->position.x + c - n, f->position.y, f->position.z + c + n};
    float sx, sy, q;
    math_project_point(at.x, at.y, at.z, camera, &sx, &sy, &q);
    // Written as a negated range test because comparisons with a NaN are false, so such a point is
    // rejected too.
    if (!(sx >= 0.0f && sx <= TRIANGLE_SCREEN_WIDTH && sy >= 0.0f && sy <= TRIANGLE_SCREEN_HEIGHT && q >= 0.0f &&
          q <= 1.0f)) {
        f->alive = 0;
        return;
    }
    float ex, ey, eq;
    math_project_point(at.x + side->x, at.y + side->y, at.z + side->z, camera, &ex, &ey, &eq);
    // The camera's right vector, projected from the flake's point, gives the pixel scale at that
    // depth.
    const float k = std::hypot(ex - sx, ey - sy) * f->size;
    // The legs are 4k long, just enough to hold a square of side 2k centred on the flake. Texture
    // coordinates are premultiplied by q, as Glide expects for perspective.
    const TriVertexTall v[3] = {{sx - k, sy + k, q, 0.5f * q, 0.5f * q},
                                {sx + 3.0f * k, sy + k, q, 511.5f * q, 0.5f * q},
                                {sx - k, sy - 3.0f * k, q, 0.5f * q, 511.5f * q}};
    grDrawTriangle(&v[0], &v[1], &v[2]);
}

} // namespace

// Resets the parameters, so the setters must be called after it, not before.
void blizzard_init(int flake_count)
{
    mem_check_paranoia(MEMPARANOIA, "blizzard", 140);
    std::free(s_flakes);
    s_flakes = nullptr;
    s_flakeCount = 0;
    reset_params();
    if (flake_count >= 0) // one record spare, so that a count of 0 still has an array
        s_flakes = static_cast<blizzard_flake_t *>(std::calloc((size_t)flake_count + 1, sizeof(blizzard_flake_t)));
    // Also reached for a negative count. Returning here leaves no process or draw object
    // registered.
    if (!s_flakes) {
        misc_debug("\nblizzard_init(): ERROR could not allocate %lld bytes for particles\n",
                   (long long)flake_count * (long long)sizeof(blizzard_flake_t));
        return;
    }
    s_flakeCount = flake_count;
    make_draw_state();
    pexa_add_draw_object("blizzard", BLIZZARD_DRAW_ID, 0, BLIZZARD_DRAW_ORDER, nullptr, blizzard_draw);
    qcreate("blizzard", BLIZZARD_PROCESS_CLASS, blizzard_proc, 0, 0, 0, 0);
}

// The draw object and the process go before the array they use is freed. The texture table is
// kept, so a new init can use it without another load.
void blizzard_stop()
{
    pexa_delete_draw_object_by_id(BLIZZARD_DRAW_ID);
    killall(BLIZZARD_PROCESS_CLASS, 0xFFFF);
    std::free(s_flakes);
    s_flakes = nullptr;
    s_flakeCount = 0;
    s_state = nullptr;
    reset_params();
}

int blizzard_load_textures(blizzard_texture_t *table, int texture_id)
{
    int count = 0;
    // The table ends at the entry with a null name. Handles are written into the caller's entries
    // along the way, even if a later one fails.
    for (blizzard_texture_t *entry = table; entry->name; entry++, count++) {
        const pexa_texture_t *texture = pexa_load_texture(entry->name, texture_id, 0, 0, 1, 1, 1, 1);
        if (!texture) {
            misc_debug("blizzard_load_textures(): ERROR could not create texture %s\n", entry->name);
            return 0;
        }
        entry->handle = texture->handle;
    }
    s_table = table;
    s_tableCount = count;
    return 1;
}

// Only forgets the table. Living flakes keep moving but none is drawn, since the draw walks the
// table.
void blizzard_unload_textures()
{
    s_table = nullptr;
    s_tableCount = 0;
}

void blizzard_set_texture_mask(uint32_t mask) { s_params.mask = mask; }

// A density outside 0..1 (or not a number) keeps the count within the flakes there are.
void blizzard_set_density(float density)
{
    s_params.density = density;
    const float count = (float)s_flakeCount * density;
    // The upper bound is tested before the cast, so no oversized float is converted. A NaN fails
    // both tests and gives 0; 1500 flakes at 0.5 give 750.
    s_activeCount = count >= (float)s_flakeCount ? s_flakeCount : count > 0.0f ? (int)count : 0;
}

void blizzard_set_opacity(float opacity) { s_params.opacity = opacity; }
void blizzard_set_flake_size(float size) { s_params.flake_size = size; }
void blizzard_set_fall_speed(float speed) { s_params.fall_speed = speed; }
void blizzard_set_drift_speed(float speed) { s_params.drift_speed = speed; }
void blizzard_set_center(const Vector *center) { s_params.center = *center; }

void blizzard_set_box(const float *box)
{
    for (int i = 0; i < 6; i++)
        s_params.box[i] = box[i];
}

void blizzard_set_depth_bias(float bias) { s_params.depth_bias = bias; }
void blizzard_set_heading(float heading) { s_params.heading = heading; }

void blizzard_set_wind(const Vector *wind)
{
    s_params.wind = *wind;
    // Kept with the vector so that the pass need not work out the length each time.
    s_params.wind_strength = math_vector_length(wind);
}

void blizzard_set_floor(float floor) { s_params.floor = floor; }

blizzard_flake_t *blizzard_get_flakes() { return s_flakes; }
int blizzard_get_active_count() { return s_activeCount; }

void blizzard_proc(intptr_t *)
{
    for (;;) {
        if (s_flakes)
            pass();
        // Yields until the next frame; without it the endless loop would never give up control.
        sleep_me(1);
    }
}

void blizzard_draw(void *)
{
    if (!s_flakes || !s_state)
        return;
    GameDrawState_Set(s_state);
    // The default opacity 0.8 becomes alpha 204, or 0xCC, over white.
    GameDrawState_SetConstantColor(sfx_alpha_color(s_params.opacity * 255.0f, 0xFFFFFF));
    const Matrix *camera = camera_get_camera_matrix();
    const Vector *side = camera_get_right_vector();
    // Goes through all flakes once per texture, so each texture is bound once rather than per
    // flake. Flakes with handle 0, born when nothing matched the mask, fit no loaded texture.
    for (int t = 0; t < s_tableCount; t++) {
        const uint32_t handle = s_table[t].handle;
        sfx_bind_texture(handle);
        for (int i = 0; i < s_flakeCount; i++) {
            blizzard_flake_t *f = &s_flakes[i];
            if (f->alive && f->texture_handle == handle)
                draw_flake(f, camera, side);
        }
    }
}
