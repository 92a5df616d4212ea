// Recording stand-ins for snfx: the particle creators, each call with its values, and the race's
// texture loads, start and stop.
#include "snfx.h"

#include "snfakes.h"

namespace
{
// Turns each particle request into one log line, with floats printed to a fixed number of
// decimals, and creates no particle. The two helpers serve those lines: one widens a float to the
// double that printf formatting takes, the other supplies a value for a null vector. Creators that
// skip the second helper read their vectors directly, so their callers must pass real ones.
double d(float f) { return static_cast<double>(f); }
// A null vector and a zero vector look the same in the log.
Vector or_zero(const Vector *v) { return v ? *v : Vector{0.0f, 0.0f, 0.0f}; }
} // namespace

void snfx_create_track_emitter(const Vector *position, const Vector *velocity, const Vector *offset, float size,
                               float growth, float size_limit, int32_t texture_index, int32_t additive, int32_t life,
                               float gravity, float opacity, float fade, int32_t attach, int32_t floor_flag,
                               float floor_height, int32_t spin_flag, float spin_range)
{
    // Position and velocity may be null here. The offset is logged just as "offset" or "null", so
    // a test can see that one was passed but not its values.
    Vector p = or_zero(position), v = or_zero(velocity);
    snfakes_call("snfx_create_track_emitter(%.2f %.2f %.2f, %.3f %.3f %.3f, %s, %.3f, %.2f, %.2f, %d, %d, %d, %.3f, "
                 "%.2f, %.2f, %d, %d, %.2f, %d, %.2f)",
                 d(p.x), d(p.y), d(p.z), d(v.x), d(v.y), d(v.z), offset ? "offset" : "null", d(size), d(growth),
                 d(size_limit), texture_index, additive, life, d(gravity), d(opacity), d(fade), attach, floor_flag,
                 d(floor_height), spin_flag, d(spin_range));
}

void snfx_create_haze_particle(const Vector *position, float size, float opacity, float *fade_level,
                               int32_t texture_index)
{
    // A null fade_level is logged as -1.00. Otherwise the value it points to at this moment is
    // logged, and later changes to it do not show. The position must not be null.
    snfakes_call("snfx_create_haze_particle(%.2f %.2f %.2f, %.3f, %.3f, %.2f, %d)", d(position->x), d(position->y),
                 d(position->z), d(size), d(opacity), fade_level ? d(*fade_level) : -1.0, texture_index);
}

void snfx_create_dirt(const Vector *position, const Vector *velocity, const Vector *offset, float size, int32_t life)
{
    // All three vectors may be null. Size has four decimals to keep small values apart: 0.0125 and
    // 0.0135 would both read 0.01 with two.
    Vector p = or_zero(position), v = or_zero(velocity), o = or_zero(offset);
    snfakes_call("snfx_create_dirt(%.2f %.2f %.2f, %.3f %.3f %.3f, %.2f %.2f %.2f, %.4f, %d)", d(p.x), d(p.y), d(p.z),
                 d(v.x), d(v.y), d(v.z), d(o.x), d(o.y), d(o.z), d(size), life);
}

void snfx_create_tree_debris(const Vector *position, const Vector *velocity)
{
    // Both pointers are read without a check, so neither may be null.
    snfakes_call("snfx_create_tree_debris(%.2f %.2f %.2f, %.3f %.3f %.3f)", d(position->x), d(position->y),
                 d(position->z), d(velocity->x), d(velocity->y), d(velocity->z));
}

void snfx_create_waterfall_particle(const Vector *position, const Vector *velocity, float size, float growth,
                                    int32_t texture_index)
{
    // Velocity has four decimals here against three in the other creators, so a drift of 0.0004
    // still shows instead of reading 0.000.
    snfakes_call("snfx_create_waterfall_particle(%.2f %.2f %.2f, %.4f %.4f %.4f, %.2f, %.2f, %d)", d(position->x),
                 d(position->y), d(position->z), d(velocity->x), d(velocity->y), d(velocity->z), d(size), d(growth),
                 texture_index);
}

// Answers "snfx_find_particle_texture".
uint32_t snfx_find_particle_texture(const char *prefix, int32_t n)
{
    snfakes_call("snfx_find_particle_texture(%s, %d)", prefix, n);
    // The answer ignores prefix and n, so every lookup gets the same value until the test sets
    // another. It passes through a signed int, so an answer of -1 comes back as 0xFFFFFFFF.
    return static_cast<uint32_t>(snfakes_int("snfx_find_particle_texture"));
}

// Loads and unloads are logged but not matched up, so a test checks their pairing from the log.
void snfx_load_particle_textures() { snfakes_call("snfx_load_particle_textures()"); }
void snfx_load_blizzard_textures() { snfakes_call("snfx_load_blizzard_textures()"); }
void snfx_load_flare_textures() { snfakes_call("snfx_load_flare_textures()"); }
void snfx_unload_particle_textures() { snfakes_call("snfx_unload_particle_textures()"); }
void snfx_unload_blizzard_textures() { snfakes_call("snfx_unload_blizzard_textures()"); }
void snfx_unload_flare_textures() { snfakes_call("snfx_unload_flare_textures()"); }
void snfx_start() { snfakes_call("snfx_start()"); }
void snfx_stop() { snfakes_call("snfx_stop()"); }
