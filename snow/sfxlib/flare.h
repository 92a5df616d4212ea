// Lens flares: textured screen squares along a line on the screen, faded in by an intensity.
// The weather effects project the source, set the line and the intensity each frame.
#pragma once
#include <cstdint>

#include "gamelib_types.h"

#define FLARE_DRAW_ID 600
#define FLARE_DRAW_ORDER 1000
#define FLARE_MIN_INTENSITY 0.1f
#define FLARE_MIN_EDGE 0.5f

struct flare_element_t {
    const char *texture_name;
    uint32_t texture_handle;
    float offset;    // along the line, in units of the axis
    float size;      // edge in pixels at full intensity
    float threshold; // intensity below which it is not shown; 1.0 or above never shows
};

void flare_start();
void flare_stop();
// Loads the elements' textures and adopts the list (1); on a failure 0 and no list.
int flare_set_list(int count, flare_element_t *list, int texture_id);
void flare_clear_list();
void flare_set_source(const Vector *point);
void flare_project_source(const Matrix *matrix, int *x_out, int *y_out);
void flare_set_axis(float origin_x, float origin_y, float axis_x, float axis_y);
void flare_set_intensity(float intensity);

void flare_draw(void *data);
