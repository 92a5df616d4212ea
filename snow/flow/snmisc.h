// Geometry helpers the sled and track-behaviour code share, and the level's ambient sound: track
// callbacks raise an ambient level from the local sled's distance to a point, and the process
// "ambsnd" turns the loudest level of each frame into the volume of one sound on channel 1.
#pragma once
#include <cstdint>

#include "gamelib_types.h"

#define SNMISC_AMBSND_CLASS 2030
#define SNMISC_AMBIENT_FLAGS 0x80u // channel 1
#define SNMISC_AMBIENT_MASK 2u
#define SNMISC_AMBIENT_SLACK 400.0f // beyond the squared radius

// The axis-aligned bounds of `count` points, `stride` floats apart, as 8 corners `out_stride`
// floats apart: bit 0 of the corner's index picks the high x, bit 1 y, bit 2 z.
void snmisc_bbox_corners(const float *vertices, int32_t count, int32_t stride, float *out, int32_t out_stride);
// overlap = ra + rb - distance; 1 when it is above 0.
int32_t snmisc_spheres_overlap(const Vector *a, float ra, const Vector *b, float rb, float *overlap);

// A level callback: while the local sled's sector lies within `window` of `sector`, the ambient
// level of `call` follows its squared distance d to `position`: 1 - d / radius2. `level` and
// `active` are the caller's: the level asked for this frame, and 1 while in range.
void snmisc_ambient_by_distance(float radius2, float factor, float *level, int32_t *active, const Vector *position,
                                int32_t call, int32_t volume, int32_t sector, int32_t window);
// The loudest request of a frame plays: started on channel 1, or its volume set when it plays.
void snmisc_set_ambient_level(int32_t call, int32_t volume, float level);
void snmisc_ambsnd_start();
void snmisc_ambsnd_stop();
void snmisc_ambsnd_proc(intptr_t *args); // "ambsnd"
int32_t snmisc_ambient_call(); // the call playing, -1 for none
float snmisc_ambient_level();  // the level asked for this frame

// Not called by the game: the track-ground height below (x, z) probed from `ground`, else
// `ground`; a point's wall deflection; the handedness of a matrix's axes.
float snmisc_ground_callback(float x, float ground, float z, void *user);
int32_t snmisc_wall_deflect(float *x, float y, float *z, Vector *velocity, float radius);
float snmisc_handedness(const Matrix *m);
