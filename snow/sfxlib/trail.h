// Trail ribbons: a ring of 60 textured quads laid in world space behind a moving thing, each
// fading out on its own. The creator owns the record and adds one quad at a time.
#pragma once
#include <cstdint>

#include "gamelib_types.h"
#include "sfxcommon.h"

#define TRAIL_QUADS 60
#define TRAIL_PROCESS_CLASS 304
#define TRAIL_DRAW_ID 302
#define TRAIL_OPACITY 0.6f // a fresh quad is drawn at 60 percent

struct trail_quad_t {
    int32_t unused;
    int32_t life;     // passes left; 0: the slot is free
    Vector corner[4]; // world space
    float alpha;      // 0..1
    float alpha_fade;
    float uv_offset[2];
};

struct trail_ribbon_t {
    int32_t next; // slot the next quad goes into
    int32_t live;
    uint32_t texture_handle;
    trail_quad_t quads[TRAIL_QUADS];
};

int trail_load_textures(particle_texture_t *table, int texture_id);
void trail_create(trail_ribbon_t *trail, int draw_order, uint32_t texture_handle);
void trail_add_quad(trail_ribbon_t *trail, const trail_quad_t *quad);
void trail_stop(); // every trail

void trail_proc(intptr_t *args);
void trail_draw(void *data);
