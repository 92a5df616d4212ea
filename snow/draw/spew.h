// Snow spray: side spews thrown out beside a sled and trail spews laid behind it, as textured
// strips that the sled code feeds every frame. Each sled record holds five spews.
#pragma once
#include <cstdint>

#include "gamelib_types.h"

#define SPEW_DRAW_ID 1308
#define SPEW_SIDE_DRAW_ORDER 506
#define SPEW_TRAIL0_DRAW_ORDER 302
#define SPEW_TRAIL1_DRAW_ORDER 301
#define SPEW_SIDE_POINTS 8
#define SPEW_MAX_POINTS 32
#define SPEW_NUM_TEXTURES 10

struct GameDrawState;

struct spew_vertex_t {
    Vector position;
    float alpha; // 0..255
    int stamp;   // draw pass of the screen values below
    float sx, sy, oow;
};

struct spew_point_t {
    uint32_t color;   // 0xRRGGBB
    uint32_t texture; // 0: the segment ending here is not drawn
    spew_vertex_t edge_a, edge_b;
    spew_vertex_t start_a, start_b; // the edge as laid (trail spews)
    float level;                    // 0..1; 0 marks a gap
    float spread;                   // outward growth a frame (side spews)
};

struct spew_t {
    int restart; // the next update re-seeds the newest point
    int kind;    // trail spews: 0 or 1
    int reset;   // the next trail update starts a new strip
    int num_points;
    int head; // the newest point
    float segment_length;
    float offset; // side: texture scroll; trail: distance since the last point
    uint32_t color;
    GameDrawState *draw_state;
    spew_point_t points[SPEW_MAX_POINTS];
};

void Spew_Init();
void Spew_Exit();
void Spew_LoadTextures();
void Spew_UnloadTextures();
uint32_t Spew_LoadATexture(const char *name);

void Spew_SideSpewCreate(spew_t *spew);
void Spew_TrailSpewCreate(spew_t *spew, int num_points, float distance_repeat, int kind);
void Spew_SideSpewUpdate(spew_t *spew, int no_texture, uint32_t color, const Vector *point_a, const Vector *point_b,
                         float slide, float strength, float side);
void Spew_TrailSpewUpdate(spew_t *spew, int surface, uint32_t color, const Vector *point_a, const Vector *point_b,
                          float distance, int on);
void Spew_CommonDraw(spew_t *spew, float s_offset, float s_scale, float t_offset, float t_scale);
void Spew_SideSpewDraw(void *spew);
void Spew_TrailSpewDraw(void *spew);
void Spew_SideSpewDelete(spew_t *spew);
void Spew_TrailSpewDelete(spew_t *spew);

