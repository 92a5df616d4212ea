// Particle systems: a fixed pool of short-lived textured quads. The creating effect installs the
// callbacks that move, grow, spin and fade a particle; the library counts its life down, frees
// it, and draws every live particle once a frame, grouped by texture.
#pragma once
#include <cstdint>

#include "gamelib_types.h"
#include "sfxcommon.h"

#define PARTICLE_MAX 1000
#define PARTICLE_PROCESS_CLASS 302
#define PARTICLE_DRAW_ID 300
#define PARTICLE_DRAW_ORDER 1000
#define PARTICLE_MAX_WIDTH 320.0f // projected wider than this: killed instead of drawn
#define PARTICLE_FADE_STEP 0.05f
#define PARTICLE_EFFECT_WORDS 14

struct particle_t;
typedef void (*particle_callback_t)(particle_t *particle);

// A word of the creating effect's own: the library neither sets nor reads it.
union particle_word_t {
    int32_t i;
    float f;
};

struct particle_t {
    particle_texture_t *texture; // the entry it was created with
    uint32_t texture_handle;     // what the draw binds and batches on
    int32_t no_spin;             // 1 at creation: spin is applied only while 0
    uint32_t color;              // RGB in the low 24 bits
    Vector position;
    int32_t user_int; // 0 at creation
    Vector scale;     // half-size along the quad's own axes
    Vector scale_limit;
    Vector offset;
    int32_t attached;
    Vector *parent_position; // the creation position while attached
    Vector displacement;     // from the parent while attached
    float spin;              // degrees about the quad's normal
    float spin_rate;         // kept from the record's last user
    Vector velocity;
    float gravity;      // kept from the record's last user
    float user_float;   // 1.0 at creation
    Vector user_vector; // zero at creation
    float scale_rate;
    int32_t user_count; // 0 at creation
    int32_t life;       // update passes left
    int32_t fade_start; // 0 at creation
    float alpha;        // 0..255
    float alpha_rate;
    particle_callback_t create_callback;
    particle_callback_t update_callback;
    particle_callback_t kill_callback;
    int32_t additive;   // 0 normal blending, else additive
    int32_t flat;       // 0 faces the camera, else lies in its own x-z plane
    int32_t depth_test; // 1 less-or-equal, 0 always
    int32_t fade;       // non-zero: the draw steps *fade_value in and out of the screen
    float *fade_value;  // owned by the creator; kept from the record's last user
    particle_word_t effect[PARTICLE_EFFECT_WORDS]; // kept from the record's last user
    particle_t *prev, *next;
    int32_t is_free;
    int32_t keep; // never taken for reuse while live
    int32_t kill_mark;
    uint32_t drawn_pass;
};

void particle_start();
void particle_stop();
// 1 when every texture of the table loaded (also for an empty one), else 0.
int particle_load_textures(particle_texture_t *table, int texture_id);
// A record taken from the pool and filled, or null (pool kept whole, no texture entry, or the
// library stopped). position must not be null; velocity and offset may be (zero).
particle_t *particle_create(particle_callback_t create_callback, particle_callback_t update_callback,
                            particle_callback_t kill_callback, particle_texture_t *texture_entry, int attach,
                            Vector *position, const Vector *velocity, const Vector *offset);
void particle_free(particle_t *particle);
// The live particles, oldest first: up to max of them into out; gives how many live (tests, tools).
int particle_get_active(particle_t **out, int max);

void particle_proc(intptr_t *args);
void particle_draw(void *data);
