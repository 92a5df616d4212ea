// Sheet effect: a ring of 15 textured quads that follow a moving point, drift, slow, fall a
// little, stretch and fade out. The creator owns the record and adds one segment at a time.
#pragma once
#include <cstdint>

#include "gamelib_types.h"
#include "sfxcommon.h"

#define SHEET_SEGMENTS 15
#define SHEET_PROCESS_CLASS 303
#define SHEET_DRAW_ID 301
#define SHEET_DRAG 0.98f
#define SHEET_FALL 0.005f

struct sheet_segment_t {
    int32_t unused;
    int32_t life; // passes left; 0: the slot is free
    Vector position; // from the parent point
    Vector axis_u;   // half-axes of the quad
    Vector axis_v;
    const Vector *parent; // read every frame
    Vector velocity;
    float scale_u;
    float scale_u_rate;
    float scale_v;
    float scale_v_rate;
    int32_t unused2;
    float alpha; // 0..1
    float alpha_fade;
    uint32_t color; // RGB in the low 24 bits
    float uv_offset[2];
};

struct sheet_t {
    int32_t next; // slot the next segment goes into
    int32_t live;
    uint32_t texture_handle;
    sheet_segment_t segments[SHEET_SEGMENTS];
};

int sheet_load_textures(particle_texture_t *table, int texture_id);
void sheet_create(sheet_t *sheet, int draw_order, uint32_t texture_handle);
void sheet_add_segment(sheet_t *sheet, const sheet_segment_t *segment);
void sheet_stop(); // every sheet effect

void sheet_proc(intptr_t *args);
void sheet_draw(void *data);
