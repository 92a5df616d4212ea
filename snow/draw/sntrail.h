// Ski trails: a ribbon of quads behind a sled, one joining last frame's point to this frame's
// whenever the sled touched the snow in both.
#pragma once
#include <cstdint>

#include "gamelib_types.h"
#include "trail.h"

#define SNTRAIL_DRAW_ORDER 300

struct trail_t {
    int32_t unused;
    float half_width;
    float alpha_fade; // handed to every quad
    float life;       // passes, handed to every quad truncated
    float u_offset;
    float u_wrap;
    float v_offset;
    float v_wrap;
    int32_t enabled; // a quad is laid this frame
    Vector point;
    Vector side;
    int32_t was_enabled;
    Vector previous_point;
    Vector previous_side;
    trail_ribbon_t ribbon;
};

// Race data: loads "track_a0.vrk" into the current texture context.
void sntrail_load();
void sntrail_unload();
void sntrail_init();
void sntrail_create(trail_t *trail, float half_width, float alpha_fade, int life, float u_wrap, float v_wrap);
// Once a frame: the point under the sled, its side axis, the fresh quad's alpha, the texture
// scroll and whether the sled is on the snow.
void sntrail_update(trail_t *trail, const Vector *point, const Vector *side, float alpha, float du, float dv,
                    int32_t enabled);
void sntrail_exit(); // race end: every trail

// An offset grown by step, wrapped once by wrap when it passes it.
float sntrail_wrap(float offset, float step, float wrap);
