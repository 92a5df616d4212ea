// The effects library's game layer: texture tables, start and stop, the particle creators with
// their per-frame updates, and the weather process "snfxbliz".
#include "snfx.h"

#include "blizzard.h"
#include "camera.h"
#include "drstate.h"
#include "explod3d.h"
#include "flare.h"
#include "geolib.h"
#include "mathlib.h"
#include "misc.h"
#include "os/osrand.h"
#include "vemko/vemko.h"
#include "sncam.h"
#include "sneaspp.h"
#include "snatt.h"
#include "snship.h"

#include <strings.h>

// Order is part of the contract: the SNFX_TEX_ constants are positions in this table, and
// burst_update steps through the explosion frames by index. "exp_t1" to "exp_t10" stand twice, at
// 14..23 and again at 30..39, so that the third burst run has an index range of its own. Inserting
// a row means shifting the constants after it. The null name at index 48 ends the search by
// prefix.
particle_texture_t particle_textures[SNFX_PARTICLE_TEXTURES + 1] = {
    {"light1.vrk", 0},   {"light2.vrk", 0},   {"light3.vrk", 0},   {"spark1.vrk", 0},   {"spark2.vrk", 0},
    {"smoke1.vrk", 0},   {"smoke2.vrk", 0},   {"snow1.vrk", 0},    {"snow2.vrk", 0},    {"snow3.vrk", 0},
    {"tdirt1.vrk", 0},   {"tdirt2.vrk", 0},   {"tdirt3.vrk", 0},   {"tdirt4.vrk", 0},   {"exp_t1.vrk", 0},
    {"exp_t2.vrk", 0},   {"exp_t3.vrk", 0},   {"exp_t4.vrk", 0},   {"exp_t5.vrk", 0},   {"exp_t6.vrk", 0},
    {"exp_t7.vrk", 0},   {"exp_t8.vrk", 0},   {"exp_t9.vrk", 0},   {"exp_t10.vrk", 0},  {"exp_t11.vrk", 0},
    {"exp_t12.vrk", 0},  {"exp_t13.vrk", 0},  {"exp_t14.vrk", 0},  {"exp_t15.vrk", 0},  {"exp_t16.vrk", 0},
    {"exp_t1.vrk", 0},   {"exp_t2.vrk", 0},   {"exp_t3.vrk", 0},   {"exp_t4.vrk", 0},   {"exp_t5.vrk", 0},
    {"exp_t6.vrk", 0},   {"exp_t7.vrk", 0},   {"exp_t8.vrk", 0},   {"exp_t9.vrk", 0},   {"exp_t10.vrk", 0},
    {"ppine_a1.vrk", 0}, {"ppine_a1.vrk", 0}, {"ppine_a1.vrk", 0}, {"squir_a1.vrk", 0}, {"smoke3.vrk", 0},
    {"fire1.vrk", 0},    {"rug1.vrk", 0},     {"gwatr_a3.vrk", 0}, {nullptr, 0},
};

namespace
{

// The null name closes the list, as the loader is given no count.
blizzard_texture_t s_flakes[] = {
    {"flake1.vrk", 0, 1}, {"flake2.vrk", 0, 3}, {"flake3.vrk", 0, 4}, {"flake4.vrk", 0, 6}, {nullptr, 0, 0}};

// Handed over with an explicit count, so there is no null end; a new element needs
// SNFX_FLARE_ELEMENTS raised too.
flare_element_t s_flare[SNFX_FLARE_ELEMENTS] = {
    {"FlareA1.vrk", 0, 0.0f, 64.0f, 0.0f},  {"FlareA2.vrk", 0, 0.22f, 16.0f, 0.0f}, {"FlareA3.vrk", 0, 0.26f, 64.0f, 0.0f},
    {"FlareA4.vrk", 0, 0.3f, 40.0f, 0.8f},  {"FlareA5.vrk", 0, 0.4f, 40.0f, 0.0f},  {"FlareA6.vrk", 0, 0.55f, 32.0f, 0.0f},
    {"FlareA4.vrk", 0, -0.15f, 32.0f, 0.0f}};

constexpr uint32_t WHITE = 0xFFFFFFFF;
// Copied into depth_test when a spray, snow burst or emitter particle is made, so a change affects
// later particles and not the living ones.
int32_t s_spray_flag = 1;
// A one-shot tint: the next emitter particle that is really made takes it and sets it back to
// white. A failed spawn leaves it pending.
uint32_t s_next_emitter_color = WHITE;
// Written by the weather process and exposed through the getters below as live pointers, not
// snapshots.
snfx_weather_t s_weather;
snfx_placement_t s_placement;

// Both accessors reach the same effect word, so a word must be read with the type it was stored
// as: size limit and floor height are floats, the other SNFX_WORD_ slots integers.
int32_t &word_i(particle_t *p, int w) { return p->effect[w].i; }
float &word_f(particle_t *p, int w) { return p->effect[w].f; }

// A particle made with entry 0, then given the handle of `texture`; null for an index outside
// the table (which would read past it) or an exhausted pool.
particle_t *spawn(particle_callback_t create, particle_callback_t update, int32_t attach, Vector *position,
                  const Vector *velocity, const Vector *offset, int32_t texture, particle_callback_t kill = nullptr)
{
    // The last usable index is 47; the null end at 48 is refused as well.
    if (texture < 0 || texture >= SNFX_PARTICLE_TEXTURES)
        return nullptr;
    particle_t *p = particle_create(create, update, kill, &particle_textures[0], attach, position, velocity, offset);
    // The handle is stored after creation, so it replaces one that a create callback may have
    // chosen.
    if (p)
        p->texture_handle = particle_textures[texture].handle;
    return p;
}

void set_scale(particle_t *p, float s) { p->scale = {s, s, s}; }
// Growth compounds with each update: a rate above 1 enlarges the particle, one below 1 shrinks it.
void grow(particle_t *p) { math_vector_scale(&p->scale, p->scale_rate); }
void grow_below(particle_t *p, float limit)
{
    // Testing x alone is enough because set_scale keeps the three axes equal. The test comes
    // before the step, so the last step may overshoot: with limit 1.5 and rate 1.05, a scale of
    // 1.49 still becomes about 1.56.
    if (p->scale.x < limit)
        grow(p);
}
void fade(particle_t *p) { p->alpha *= p->alpha_rate; }

void spin_step(particle_t *p)
{
    // A single correction suffices while the rate stays within a full turn: 355 plus 25 gives 380,
    // which wraps to 20.
    p->spin += p->spin_rate;
    if (p->spin > 360.0f)
        p->spin -= 360.0f;
    else if (p->spin < 0.0f)
        p->spin += 360.0f;
}

// Clears the flag that holds rotation off and picks a random rate in either direction, up to range
// per update.
void spinning(particle_t *p, float range)
{
    p->no_spin = 0;
    p->spin_rate = math_rand_float(-range, range);
}

// Displacement by the velocity before this frame's gravity, then placed on the parent point.
void attached_motion(particle_t *p, float gravity)
{
    math_vector_add_to(&p->displacement, &p->velocity);
    p->velocity.y += gravity;
    // The position is rebuilt from the parent on each update, so the particle travels with a
    // moving sled and its velocity is relative to it. Anything else written to position is lost at
    // the next update; lasting movement has to go into displacement.
    const Vector &parent = *p->parent_position;
    p->position = {parent.x + p->offset.x + p->displacement.x, parent.y + p->offset.y + p->displacement.y,
                   parent.z + p->offset.z + p->displacement.z};
}

void free_motion(particle_t *p, float lift)
{
    // No parent is involved here: position itself accumulates the movement, so the particle stays
    // behind when its creator moves on. A positive lift makes it rise.
    math_vector_add_to(&p->position, &p->velocity);
    p->velocity.y += lift;
}

void spray_update(particle_t *p, float gravity)
{
    attached_motion(p, gravity);
    grow(p);
    // A fade_start of 0 fades from the first update; otherwise fading waits until life has dropped
    // below it. The sprays use 8 with a rate of 0.55, so they keep their opacity for most of their
    // life and then vanish within a few frames.
    if (p->fade_start == 0 || p->fade_start > p->life)
        fade(p);
}
void spray_a_update(particle_t *p) { spray_update(p, -0.012f); }
void spray_b_update(particle_t *p) { spray_update(p, -0.008f); }

// Runs as the create callback, so plain_particle can still replace size and growth afterwards.
// With these values the particle shrinks to about a third of its size over 25 updates.
void particle_defaults(particle_t *p)
{
    set_scale(p, 0.055f);
    p->scale_rate = 0.958f;
    p->life = 25;
    p->additive = 1;
}
void particle_update(particle_t *p)
{
    attached_motion(p, -0.006f);
    grow(p);
}

void timed_update(particle_t *p)
{
    // Counts down in updates before a bounce is allowed: with a delay of 3, the first three
    // updates only count and the fourth is the earliest that can bounce.
    int32_t &delay = word_i(p, SNFX_WORD_BOUNCE_DELAY);
    // The bounce height is the parent point itself, without the offset, and the position compared
    // is that of the previous update. Requiring a downward velocity keeps a particle that has just
    // bounced from being turned back down while it is still below the point. A speed of -0.08
    // becomes 0.06.
    if (p->velocity.y < 0.0f && delay < 1 && p->parent_position->y > p->position.y)
        p->velocity.y *= -0.75f;
    else
        delay -= 1;
    particle_update(p);
}

// Picks one of three textures at random. This works only because the creator skips spawn, which
// would overwrite the handle.
void atomsb_a_defaults(particle_t *p)
{
    static constexpr int32_t TEXTURES[3] = {SNFX_TEX_LIGHT1, SNFX_TEX_SPARK1, SNFX_TEX_LIGHT3};
    p->texture_handle = particle_textures[TEXTURES[os_rand() % 3]].handle;
}
void atomsb_a_update(particle_t *p)
{
    free_motion(p, -0.006f);
    grow(p);
}

void atomsb_b_update(particle_t *p)
{
    free_motion(p, 0.0015f);
    grow_below(p, 1.5f);
    fade(p);
}

void dirt_update(particle_t *p) { attached_motion(p, -0.02f); }

// Leaves scale_rate alone: the creator sets it from its growth argument.
void snow_burst_defaults(particle_t *p)
{
    set_scale(p, 0.25f);
    p->alpha_rate = 0.97f;
    p->life = 60;
    spinning(p, 1.25f);
}
void snow_burst_update(particle_t *p)
{
    attached_motion(p, -0.005f);
    grow_below(p, 3.0f);
    fade(p);
    spin_step(p);
}

void burst_update(particle_t *p)
{
    // The slight positive value makes the burst drift upwards relative to its parent.
    attached_motion(p, 0.003f);
    grow(p);
    fade(p);
    // The countdown is tested for exactly zero, so the frame delay must be at least 1. Between
    // frame changes only motion, size and opacity advance.
    if (--word_i(p, SNFX_WORD_FRAME_COUNTDOWN) != 0)
        return;
    int32_t frame = ++word_i(p, SNFX_WORD_FRAME);
    // The end index is exclusive. Variant 0 runs from 14 to 24: with a delay of 3 each of its ten
    // frames lasts three updates, and the thirtieth update ends the particle before a texture of
    // the next run could show.
    if (frame >= word_i(p, SNFX_WORD_END_FRAME)) {
        p->life = 0;
        return;
    }
    p->texture_handle = particle_textures[frame].handle;
    word_i(p, SNFX_WORD_FRAME_COUNTDOWN) = word_i(p, SNFX_WORD_FRAME_DELAY);
}

void debris_update(particle_t *p)
{
    // Zero lift: the debris flies on in a straight line at constant velocity.
    free_motion(p, 0.0f);
    grow(p);
    fade(p);
    spin_step(p);
}

void rug_update(particle_t *p)
{
    attached_motion(p, -0.0125f);
    grow(p);
    fade(p);
    spin_step(p);
}

void slab_update(particle_t *p)
{
    free_motion(p, 0.0015f);
    grow_below(p, 1.5f);
    fade(p);
    spin_step(p);
}

void waterfall_defaults(particle_t *p)
{
    p->alpha_rate = 0.97f;
    p->life = 45;
}
void waterfall_update(particle_t *p)
{
    free_motion(p, 0.0012f);
    grow_below(p, 3.0f);
    fade(p);
}

void fire_update(particle_t *p)
{
    grow(p);
    fade(p);
}

void haze_update(particle_t *p) { fade(p); }

// The spray creators' shared body: nothing for a kind without snow.
void spray(particle_callback_t update, Vector *position, const Vector *offset, const Vector *velocity, float strength,
           int32_t kind, uint32_t ground_color, float scale, float scale_rate, int32_t life)
{
    float factor;
    uint32_t texture = snfx_snow_texture(kind, &factor);
    // Zero means either a kind without snow or a texture whose handle has not been loaded; both
    // end here before a particle is taken from the pool.
    if (!texture)
        return;
    // Entry 0 only serves to pass the index check; the snow handle replaces it below.
    particle_t *p = spawn(nullptr, update, 1, position, velocity, offset, 0);
    if (!p)
        return;
    p->texture_handle = texture;
    // Strength drives size and opacity together: at 0.5, spray A starts at scale 0.1 and alpha
    // about 121.
    set_scale(p, scale * strength);
    p->alpha = 242.25f * strength;
    p->scale_rate = scale_rate;
    p->alpha_rate = 0.55f;
    p->life = life;
    p->fade_start = 8;
    p->color = snfx_fade_color_to_white(ground_color, factor);
    p->depth_test = s_spray_flag;
}

particle_t *plain_particle(particle_callback_t update, Vector *position, const Vector *offset, const Vector *velocity,
                           float size, float growth, int32_t texture)
{
    // Only negative indices fall back to the spark; one above 47 is still refused by spawn.
    particle_t *p = spawn(particle_defaults, update, 1, position, velocity, offset, texture < 0 ? SNFX_TEX_SPARK1 : texture);
    if (!p)
        return nullptr;
    if (size > 0.0f)
        set_scale(p, size);
    if (growth > 0.0f)
        p->scale_rate = growth;
    return p;
}

// Nothing applied until the sled is between two weather points.
void apply_weather_from_points(const snow_ship_t *ship)
{
    if (ship->track_progress == -1)
        return;
    EASPathpoint *before = nullptr, *after = nullptr;
    sneas_find_EASPathpoints(ship->track_progress, SNFX_WEATHER_GROUP, &before, &after);
    if (!before || !after)
        return;
    // The point's floats are density, opacity, fall speed, drift speed and flake size, in the
    // member order of snfx_weather_t, which this initializer depends on. The mask is not stored in
    // the point but derived from the density.
    auto record = [](const EASPathpoint *pt) {
        const float *f = pt->floats;
        return snfx_weather_t{snfx_weather_mask(f[0]), f[0], f[1], f[2], f[3], f[4]};
    };
    const snfx_weather_t a = record(before), b = record(after);
    // Cast to float before dividing, as integer division would drop the fraction: between points
    // at 100 and 140, a progress of 110 gives 0.25. The clamp in the next statement keeps the
    // blend from extrapolating beyond either record.
    float t = static_cast<float>(ship->track_progress - before->point) / static_cast<float>(after->point - before->point);
    snfx_blend_weather(&a, &b, t < 0.0f ? 0.0f : t > 1.0f ? 1.0f : t, &s_weather);
    blizzard_set_texture_mask(s_weather.texture_mask);
    blizzard_set_density(s_weather.density);
    blizzard_set_opacity(s_weather.opacity);
    blizzard_set_fall_speed(s_weather.fall_speed);
    blizzard_set_drift_speed(s_weather.drift_speed);
    blizzard_set_flake_size(s_weather.flake_size);
}

void set_box(float x0, float y0, float z0, float x1, float y1, float z1)
{
    const float box[6] = {x0, y0, z0, x1, y1, z1};
    for (int i = 0; i < 6; i++)
        s_placement.box[i] = box[i];
}

void place_field(const snow_ship_t *ship, const CameraInfo *camera, bool demo)
{
    snfx_placement_t &f = s_placement;
    // The values are gathered in s_placement first and sent to the blizzard at the end, so the
    // overrides for the demo replace the defaults before anything is applied.
    f.center = ship->position;
    f.heading = -math_degrees_to_radians(ship->heading);
    set_box(-10.0f, -3.0f, -8.0f, 10.0f, 15.0f, 15.0f);
    f.depth_bias = 0.05f;
    // The horizontal wind comes from the sled's velocity, but the vertical part from its change in
    // height since the previous position, each scaled down.
    f.wind = {0.75f * ship->velocity.x, 0.6f * (ship->position.y - ship->prev_position.y), 0.75f * ship->velocity.z};
    // Without a valid ground hit the floor set earlier stays in force.
    if (ship->ground_valid)
        blizzard_set_floor(ship->ground_hit.y - 1.5f);
    // The attract mode gets a wider box. In view 6 the field is centred on the camera instead of
    // the sled, with a wider box still and no wind, since the sled's motion no longer describes
    // the centre's.
    if (demo) {
        set_box(-20.0f, -3.0f, -20.0f, 20.0f, 15.0f, 20.0f);
        if (sncam_get_view_index() == 6) {
            f.center = camera->position;
            set_box(-40.0f, -3.0f, -40.0f, 40.0f, 25.0f, 40.0f);
            f.wind = {0.0f, 0.0f, 0.0f};
            f.depth_bias = 0.5f;
        }
    }
    blizzard_set_box(f.box);
    blizzard_set_depth_bias(f.depth_bias);
    blizzard_set_heading(f.heading);
    blizzard_set_center(&f.center);
    blizzard_set_wind(&f.wind);
}

} // namespace

void snfx_start()
{
    particle_start();
    // Reset before the process is created, so nothing from a previous race carries over: no
    // leftover tint, weather or placement.
    s_spray_flag = 1;
    s_next_emitter_color = WHITE;
    s_weather = snfx_weather_t{};
    s_placement = snfx_placement_t{};
    blizzard_init(SNFX_FLAKES);
    explod3d_start();
    // Created after blizzard_init, because the process calls the blizzard setters on every pass.
    qcreate("snfxbliz", SNFX_PROCESS_CLASS, snfx_blizzard_proc, 0, 0, 0, 0);
    flare_start();
}

void snfx_stop()
{
    // The weather process goes first; otherwise it could still be driving the blizzard after
    // blizzard_stop.
    killall(SNFX_PROCESS_CLASS, 0xFFFF);
    particle_stop();
    explod3d_stop();
    blizzard_stop();
    flare_stop();
}

// Fills in the handles that the creators copy into their particles. Until then the handles are 0,
// and the snow and dirt creators make nothing.
void snfx_load_particle_textures() { particle_load_textures(particle_textures, Geolib_GetTextureContext()); }
void snfx_load_blizzard_textures() { blizzard_load_textures(s_flakes, Geolib_GetTextureContext()); }
void snfx_load_flare_textures() { flare_set_list(SNFX_FLARE_ELEMENTS, s_flare, Geolib_GetTextureContext()); }
void snfx_unload_particle_textures() {} // the texture context frees them
void snfx_unload_blizzard_textures() { blizzard_unload_textures(); }
void snfx_unload_flare_textures() { flare_clear_list(); }
void snfx_set_spray_flag(int32_t value) { s_spray_flag = value; }
void snfx_set_next_emitter_tag(uint32_t color) { s_next_emitter_color = color; }

// Kinds 0 and 2 draw one of the first two snow textures at random. Kinds 3 and 4 share the third
// and differ only in tint. Any other kind, 1 included, yields 0 with a neutral factor of 1.
uint32_t snfx_snow_texture(int32_t kind, float *factor_out)
{
    int32_t i;
    float factor;
    switch (kind) {
    case 0:
    case 2:
        i = SNFX_TEX_SNOW1 + os_rand() % 2, factor = 0.75f;
        break;
    case 3:
        i = SNFX_TEX_SNOW3, factor = 0.9f;
        break;
    case 4:
        i = SNFX_TEX_SNOW3, factor = 0.5f;
        break;
    default:
        if (factor_out)
            *factor_out = 1.0f;
        return 0;
    }
    if (factor_out)
        *factor_out = factor;
    return particle_textures[i].handle;
}

// A factor of 1 keeps the colour and 0 gives pure white, so the smaller factor is the whiter: a
// channel of 55 becomes 105 at 0.75 and 155 at 0.5.
uint32_t snfx_fade_color_to_white(uint32_t color, float factor)
{
    float rgb[3];
    GameDrawState_UnpackColor(color, rgb);
    for (float &c : rgb)
        c = 255.0f - (255.0f - c) * factor;
    return GameDrawState_PackColor(rgb);
}

uint32_t snfx_find_particle_texture(const char *prefix, int32_t n)
{
    // The first entry's handle stands for the whole table being loaded.
    if (particle_textures[0].handle == 0)
        return 0;
    // The first match in table order wins. "exp_t1" with n = 6 also fits "exp_t10" to "exp_t16",
    // but returns entry 14; n = 7 takes in the terminator and so demands the exact name.
    for (const particle_texture_t *t = particle_textures; t->name; t++)
        if (strncasecmp(t->name, prefix, n) == 0)
            return t->handle;
    return 0;
}

void snfx_create_spray_a(Vector *position, const Vector *offset, const Vector *velocity, float strength, int32_t kind,
                         uint32_t ground_color)
{
    // Starts larger but grows slowly: at full strength from 0.2 to about 0.6 in 28 updates. Spray
    // B starts at 0.11 and passes it, reaching about 1.9 in 30.
    spray(spray_a_update, position, offset, velocity, strength, kind, ground_color, 0.2f, 1.04f, 28);
}

void snfx_create_spray_b(Vector *position, const Vector *offset, const Vector *velocity, float strength, int32_t kind,
                         uint32_t ground_color)
{
    spray(spray_b_update, position, offset, velocity, strength, kind, ground_color, 0.11f, 1.1f, 30);
}

void snfx_create_particle(Vector *position, const Vector *offset, const Vector *velocity, float size, float growth,
                          int32_t texture)
{
    plain_particle(particle_update, position, offset, velocity, size, growth, texture);
}

void snfx_create_timed_particle(Vector *position, const Vector *offset, const Vector *velocity, float size,
                                float growth, int32_t texture, int32_t bounce_delay)
{
    particle_t *p = plain_particle(timed_update, position, offset, velocity, size, growth, texture);
    // Stored after creation, before the particle's first bounce test can use it.
    if (p)
        word_i(p, SNFX_WORD_BOUNCE_DELAY) = bounce_delay;
}

// The offset is accepted but ignored. particle_create is called directly because spawn would
// overwrite the texture that atomsb_a_defaults chooses.
void snfx_create_atomsb_particle_a(Vector *position, const Vector *, const Vector *velocity)
{
    particle_t *p = particle_create(atomsb_a_defaults, atomsb_a_update, nullptr, &particle_textures[0], 0, position,
                                    velocity, nullptr);
    if (!p)
        return;
    set_scale(p, 0.21f);
    p->scale_rate = 0.97f;
    p->life = 45;
    p->additive = 1;
}

void snfx_create_atomsb_particle_b(Vector *position, const Vector *velocity)
{
    particle_t *p = spawn(nullptr, atomsb_b_update, 0, position, velocity, nullptr, SNFX_TEX_SMOKE2);
    if (!p)
        return;
    set_scale(p, 0.5f);
    p->scale_rate = 1.05f;
    p->alpha_rate = 0.91f;
    p->life = 60;
    p->additive = 1;
}

void snfx_create_dirt(Vector *position, const Vector *velocity, const Vector *offset, float size, int32_t life)
{
    // Yields 11, 12 or 13, that is "tdirt2" to "tdirt4"; "tdirt1" is not used here.
    const int32_t texture = SNFX_TEX_TDIRT2 + os_rand() % 3;
    if (particle_textures[texture].handle == 0)
        return;
    particle_t *p = spawn(nullptr, dirt_update, 1, position, velocity, offset, texture);
    if (!p)
        return;
    set_scale(p, size);
    // dirt_update neither grows nor fades, so size and opacity hold until life runs out.
    p->scale_rate = 1.0f;
    p->alpha = 255.0f;
    p->life = life;
}

void snfx_create_snow_burst(uint32_t ground_color, int32_t kind, Vector *position, const Vector *velocity,
                            const Vector *offset, float growth)
{
    float factor;
    uint32_t texture = snfx_snow_texture(kind, &factor);
    if (!texture)
        return;
    // The defaults supply size, fade, life and spin; the texture, tint and growth set below depend
    // on the arguments.
    particle_t *p = spawn(snow_burst_defaults, snow_burst_update, 1, position, velocity, offset, 0);
    if (!p)
        return;
    p->texture_handle = texture;
    p->color = snfx_fade_color_to_white(ground_color, factor);
    p->scale_rate = growth;
    p->depth_test = s_spray_flag;
}

void snfx_create_colored_burst(Vector *position, const Vector *offset, float size, int32_t frame_delay,
                               int32_t variant)
{
    static const Vector RAISED = {0.0f, 0.75f, 0.0f};
    // The runs are 14..23, 24..29 and 30..39, so variant 1 has six frames and the others ten. Each
    // end is the next run's first index.
    const int32_t first = variant == 0 ? SNFX_TEX_BURST_A : variant == 1 ? SNFX_TEX_BURST_B : SNFX_TEX_BURST_C;
    const int32_t end = variant == 0 ? SNFX_TEX_BURST_B : variant == 1 ? SNFX_TEX_BURST_C : SNFX_TEX_BURST_END;
    // Without an offset the burst sits 0.75 above the point. It is given no velocity, so it moves
    // relative to the point only by the small lift in burst_update.
    particle_t *p = spawn(nullptr, burst_update, 1, position, nullptr, offset ? offset : &RAISED, first);
    if (!p)
        return;
    set_scale(p, size);
    p->scale_rate = 1.075f;
    p->alpha = 255.0f;
    p->alpha_rate = 0.995f;
    // Only a value too large to matter: burst_update ends the particle by zeroing life after the
    // last frame.
    p->life = 1000000;
    p->additive = 1;
    word_i(p, SNFX_WORD_FRAME) = first;
    word_i(p, SNFX_WORD_END_FRAME) = end;
    word_i(p, SNFX_WORD_FRAME_DELAY) = frame_delay;
    word_i(p, SNFX_WORD_FRAME_COUNTDOWN) = frame_delay;
}

void snfx_create_tree_debris(Vector *position, const Vector *velocity)
{
    // One time in thirty a squirrel flies out instead of needles. It is larger and turns slowly,
    // at most 1 degree per update against 25 for the needles.
    const bool squirrel = os_rand() % 30 == 0;
    particle_t *p = spawn(nullptr, debris_update, 0, position, velocity, nullptr,
                          squirrel ? SNFX_TEX_SQUIRREL : SNFX_TEX_NEEDLES + os_rand() % 3);
    if (!p)
        return;
    if (squirrel) {
        set_scale(p, math_rand_float(0.75f, 1.0f));
        spinning(p, 1.0f);
    } else {
        set_scale(p, math_rand_float(0.2f, 0.75f));
        spinning(p, 25.0f);
    }
    p->scale_rate = 1.1f;
    p->alpha_rate = 0.975f;
    p->life = 30;
}

void snfx_create_rug_particle(Vector *position, const Vector *velocity, float size)
{
    particle_t *p = spawn(nullptr, rug_update, 1, position, velocity, nullptr, SNFX_TEX_RUG);
    if (!p)
        return;
    spinning(p, 15.0f);
    // Size scales a random base: a size of 2 gives between 0.2 and 0.4.
    set_scale(p, math_rand_float(0.1f, 0.2f) * size);
    p->scale_rate = 1.005f;
    p->alpha_rate = 0.85f;
    p->life = 20;
}

void snfx_create_slab_debris(Vector *position, const Vector *velocity, int32_t life, float size, float growth,
                             float fade_rate)
{
    particle_t *p = spawn(nullptr, slab_update, 0, position, velocity, nullptr, SNFX_TEX_SNOW1 + os_rand() % 2);
    if (!p)
        return;
    spinning(p, 1.0f);
    set_scale(p, size);
    p->scale_rate = growth;
    p->alpha_rate = fade_rate;
    p->life = life;
}

void snfx_create_waterfall_particle(Vector *position, const Vector *velocity, float size, float growth,
                                    int32_t texture)
{
    particle_t *p = spawn(waterfall_defaults, waterfall_update, 0, position, velocity, nullptr, texture);
    if (!p)
        return;
    // Overrides only the scale; fade and life come from waterfall_defaults, and growth stops once
    // waterfall_update finds the scale at 3 or more.
    set_scale(p, size);
    p->scale_rate = growth;
}

void snfx_create_fire(Vector *position, float size)
{
    particle_t *p = spawn(nullptr, fire_update, 0, position, nullptr, nullptr, SNFX_TEX_FIRE);
    if (!p)
        return;
    set_scale(p, size);
    // Grows by a fifth per update while alpha falls from 200 to about 23 over 30 updates, so the
    // flame swells as it thins out.
    p->scale_rate = 1.2f;
    p->alpha = 200.0f;
    p->alpha_rate = 0.93f;
    p->life = 30;
    p->additive = 1;
}

void snfx_create_haze_particle(Vector *position, float size, float opacity, float *fade_level, int32_t texture)
{
    particle_t *p = spawn(nullptr, haze_update, 0, position, nullptr, nullptr, texture);
    if (!p)
        return;
    set_scale(p, size);
    p->scale_rate = 1.0f;
    p->alpha = opacity * 255.0f;
    p->alpha_rate = 0.5f;
    // Lives for just two frames, so a lasting haze has to be created again continually.
    p->life = 2;
    p->additive = 1;
    p->fade = 1;
    // Keeps the caller's pointer rather than the value, so the level can change while the particle
    // lives.
    p->fade_value = fade_level;
    p->depth_test = 0;
}

void snfx_create_track_emitter(Vector *position, const Vector *velocity, const Vector *offset, float size, float growth,
                               float size_limit, int32_t texture, int32_t additive, int32_t life, float gravity,
                               float opacity, float fade_rate, int32_t attach, int32_t floor_flag, float floor_height,
                               int32_t spin_flag, float spin_range)
{
    // Supplies the standard update, which reads the floor and size-limit words the general creator
    // stores.
    snfx_create_particle_emitter(nullptr, snfx_emitter_particle_update, nullptr, position, velocity, offset, size,
                                 growth, size_limit, texture, additive, life, gravity, opacity, fade_rate, attach,
                                 floor_flag, floor_height, spin_flag, spin_range);
}

void snfx_create_particle_emitter(particle_callback_t create, particle_callback_t update, particle_callback_t kill,
                                  Vector *position, const Vector *velocity, const Vector *offset, float size,
                                  float growth, float size_limit, int32_t texture, int32_t additive, int32_t life,
                                  float gravity, float opacity, float fade_rate, int32_t attach, int32_t floor_flag,
                                  float floor_height, int32_t spin_flag, float spin_range)
{
    // The create callback cannot fix the fields assigned below, as they are written after it. A
    // custom update has to apply gravity, size limit and floor itself, since they are only stored
    // here.
    particle_t *p = spawn(create, update, attach, position, velocity, offset, texture, kill);
    if (!p)
        return;
    set_scale(p, size);
    p->scale_rate = growth;
    word_f(p, SNFX_WORD_SIZE_LIMIT) = size_limit;
    p->additive = additive;
    p->life = life;
    p->gravity = gravity;
    // Opacity is a fraction: 0.5 gives an alpha of 127.5.
    p->alpha = opacity * 255.0f;
    p->alpha_rate = fade_rate;
    word_i(p, SNFX_WORD_FLOOR_FLAG) = floor_flag;
    word_f(p, SNFX_WORD_FLOOR_HEIGHT) = floor_height;
    p->depth_test = s_spray_flag;
    p->color = s_next_emitter_color;
    s_next_emitter_color = WHITE;
    // Without the flag, no_spin stays as creation left it.
    if (spin_flag)
        spinning(p, spin_range);
}

void snfx_emitter_particle_update(particle_t *p)
{
    if (p->attached) {
        // Passes no gravity because it is added further down for both branches; passing it here
        // would apply it twice to attached particles.
        attached_motion(p, 0.0f);
    } else {
        math_vector_add_to(&p->position, &p->velocity);
    }
    if (word_i(p, SNFX_WORD_FLOOR_FLAG) && word_f(p, SNFX_WORD_FLOOR_HEIGHT) > p->position.y)
        p->velocity.y *= -0.75f;
    p->velocity.y += p->gravity;
    // Once the scale has reached the limit it stays put, whatever the growth rate.
    grow_below(p, word_f(p, SNFX_WORD_SIZE_LIMIT));
    fade(p);
    if (p->no_spin == 0)
        spin_step(p);
}

uint32_t snfx_weather_mask(float d)
{
    // Neighbouring bands share a bit, so the textures change over gradually as density rises: 0.2
    // gives 1, 0.3 gives 3, 0.4 gives 2, 0.6 gives 6 and 0.8 gives 4. A density equal to a
    // threshold belongs to the band above it.
    return d < 0.25f ? 1 : d < 0.33f ? 3 : d < 0.5f ? 2 : d < 0.75f ? 6 : 4;
}

void snfx_blend_weather(const snfx_weather_t *a, const snfx_weather_t *b, float t, snfx_weather_t *out)
{
    auto mix = [t](float x, float y) { return x + (y - x) * t; };
    // A mask cannot be interpolated, so the middle third of the way uses both sets: masks 1 and 4
    // give 1 up to 0.33, then 5, and 4 beyond 0.66. The numeric fields blend linearly over the
    // whole range.
    out->texture_mask = t < 0.33f ? a->texture_mask : t > 0.66f ? b->texture_mask : a->texture_mask | b->texture_mask;
    out->density = mix(a->density, b->density);
    out->opacity = mix(a->opacity, b->opacity);
    out->fall_speed = mix(a->fall_speed, b->fall_speed);
    out->drift_speed = mix(a->drift_speed, b->drift_speed);
    out->flake_size = mix(a->flake_size, b->flake_size);
}

const snfx_weather_t *snfx_get_weather() { return &s_weather; }
const snfx_placement_t *snfx_get_placement() { return &s_placement; }

void snfx_blizzard_proc(intptr_t *)
{
    // Fetched once for the life of the process; view 6 reads the camera's current position through
    // this pointer.
    const CameraInfo *camera = camera_get_camera();
    for (;;) {
        const bool demo = snatt_attract_game_running() != 0;
        // In the attract mode the field follows the sled being viewed, otherwise the local
        // player's.
        const int32_t entity = demo ? snship_get_view_ship() : snship_get_local_ship();
        // No watched sled (a race of drones only): the field stays where it is.
        if (entity >= 0 && entity < MAX_ENTITIES) {
            const snow_ship_t *ship = snship_get_ship(entity);
            apply_weather_from_points(ship);
            place_field(ship, camera, demo);
        }
        // Gives up control until the next tick, so the field is updated once per tick. The loop
        // has no exit of its own; snfx_stop ends the process by its class.
        sleep_me(1);
    }
}
