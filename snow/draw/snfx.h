// The game's effects: starts and stops the effects library with the race, owns the particle,
// flake and flare texture tables, runs the weather process that keeps the snowfall around the
// watched sled, and offers the particle creators of the sleds, power-ups and track behaviours.
#pragma once
#include <cstdint>

#include "gamelib_types.h"
#include "particle.h"

#define SNFX_PROCESS_CLASS 2023
#define SNFX_PARTICLE_TEXTURES 48 // entries before the table's null end
#define SNFX_FLAKES 1500
#define SNFX_FLARE_ELEMENTS 7
#define SNFX_WEATHER_GROUP 3 // the kind of script path point that carries weather

// Particle texture indices the creators name.
enum {
    SNFX_TEX_LIGHT1 = 0,
    SNFX_TEX_LIGHT3 = 2,
    SNFX_TEX_SPARK1 = 3,
    SNFX_TEX_SMOKE2 = 6,
    SNFX_TEX_SNOW1 = 7,
    SNFX_TEX_SNOW3 = 9,
    SNFX_TEX_TDIRT2 = 11,
    SNFX_TEX_BURST_A = 14, // "exp_t1" .. "exp_t10"
    SNFX_TEX_BURST_B = 24, // "exp_t11" .. "exp_t16"
    SNFX_TEX_BURST_C = 30, // "exp_t1" .. "exp_t10" again
    SNFX_TEX_BURST_END = 40,
    SNFX_TEX_NEEDLES = 40,
    SNFX_TEX_SQUIRREL = 43,
    SNFX_TEX_FIRE = 45,
    SNFX_TEX_RUG = 46,
};

// The effect words of particle_t::effect this module's callbacks use.
enum {
    SNFX_WORD_FLOOR_FLAG,
    SNFX_WORD_FLOOR_HEIGHT,
    SNFX_WORD_SIZE_LIMIT,
    SNFX_WORD_BOUNCE_DELAY,
    SNFX_WORD_FRAME,
    SNFX_WORD_END_FRAME,
    SNFX_WORD_FRAME_DELAY,
    SNFX_WORD_FRAME_COUNTDOWN,
};

extern particle_texture_t particle_textures[SNFX_PARTICLE_TEXTURES + 1];

// What the weather process applies to the blizzard field.
struct snfx_weather_t {
    uint32_t texture_mask;
    float density, opacity, fall_speed, drift_speed, flake_size;
};

void snfx_start();
void snfx_stop();
void snfx_load_particle_textures();
void snfx_load_blizzard_textures();
void snfx_load_flare_textures();
void snfx_unload_particle_textures();
void snfx_unload_blizzard_textures();
void snfx_unload_flare_textures();
void snfx_set_spray_flag(int32_t value);
void snfx_set_next_emitter_tag(uint32_t color); // one emitter particle only

// The snow texture of a spray kind (0: none) and, when factor_out is not null, its whiten factor.
uint32_t snfx_snow_texture(int32_t kind, float *factor_out);
// Each channel c of 0x00RRGGBB becomes 255 - (255 - c) x factor.
uint32_t snfx_fade_color_to_white(uint32_t color, float factor);
// The handle of the first entry matching prefix over n characters, any case; 0 when none or unloaded.
uint32_t snfx_find_particle_texture(const char *prefix, int32_t n);

// Creators: nothing is spawned when the pool is exhausted, the texture is missing or an index
// lies outside 0..47. An attached particle follows the point `position` designates, which must
// outlive it.
void snfx_create_spray_a(Vector *position, const Vector *offset, const Vector *velocity, float strength, int32_t kind,
                         uint32_t ground_color);
void snfx_create_spray_b(Vector *position, const Vector *offset, const Vector *velocity, float strength, int32_t kind,
                         uint32_t ground_color);
// A negative texture index takes "spark1"; size and growth of 0 or below keep 0.055 and 0.958.
void snfx_create_particle(Vector *position, const Vector *offset, const Vector *velocity, float size, float growth,
                          int32_t texture);
void snfx_create_timed_particle(Vector *position, const Vector *offset, const Vector *velocity, float size,
                                float growth, int32_t texture, int32_t bounce_delay);
void snfx_create_atomsb_particle_a(Vector *position, const Vector *offset, const Vector *velocity);
void snfx_create_atomsb_particle_b(Vector *position, const Vector *velocity);
void snfx_create_dirt(Vector *position, const Vector *velocity, const Vector *offset, float size, int32_t life);
void snfx_create_snow_burst(uint32_t ground_color, int32_t kind, Vector *position, const Vector *velocity,
                            const Vector *offset, float growth);
// Variant 0, 1 or any other picks one of the three explosion frame runs.
void snfx_create_colored_burst(Vector *position, const Vector *offset, float size, int32_t frame_delay,
                               int32_t variant);
void snfx_create_tree_debris(Vector *position, const Vector *velocity);
void snfx_create_rug_particle(Vector *position, const Vector *velocity, float size);
void snfx_create_slab_debris(Vector *position, const Vector *velocity, int32_t life, float size, float growth,
                             float fade);
void snfx_create_waterfall_particle(Vector *position, const Vector *velocity, float size, float growth,
                                    int32_t texture);
void snfx_create_fire(Vector *position, float size);
// fade_level is the caller's and must outlive the particle.
void snfx_create_haze_particle(Vector *position, float size, float opacity, float *fade_level, int32_t texture);
void snfx_create_track_emitter(Vector *position, const Vector *velocity, const Vector *offset, float size, float growth,
                               float size_limit, int32_t texture, int32_t additive, int32_t life, float gravity,
                               float opacity, float fade, int32_t attach, int32_t floor_flag, float floor_height,
                               int32_t spin_flag, float spin_range);
void snfx_create_particle_emitter(particle_callback_t create, particle_callback_t update, particle_callback_t kill,
                                  Vector *position, const Vector *velocity, const Vector *offset, float size,
                                  float growth, float size_limit, int32_t texture, int32_t additive, int32_t life,
                                  float gravity, float opacity, float fade, int32_t attach, int32_t floor_flag,
                                  float floor_height, int32_t spin_flag, float spin_range);
void snfx_emitter_particle_update(particle_t *particle);

// Where the weather process put the field last.
struct snfx_placement_t {
    float box[6]; // min x, y, z, then max x, y, z
    float depth_bias;
    float heading; // radians
    Vector center;
    Vector wind;
};

// Weather: the texture mask of a density, the blend of two points' records at t (0..1), and
// what the process applied last (zero before the first).
uint32_t snfx_weather_mask(float density);
void snfx_blend_weather(const snfx_weather_t *a, const snfx_weather_t *b, float t, snfx_weather_t *out);
const snfx_weather_t *snfx_get_weather();
const snfx_placement_t *snfx_get_placement();
void snfx_blizzard_proc(intptr_t *args);
