// Track fog: Glide's table fog made from a density, a colour and a far cut-off, and the timed
// changes along the track that the scene scripts' fog path points (kind 1) start.
#pragma once
#include <cstdint>

#define SNFOG_CLASS 2013
#define SNFOG_PATHPOINT_KIND 1
#define SNFOG_ENTRIES 64 // the depths the density rows are made for
#define SNFOG_ROWS 100

// The depth (w) entry i of a 64-entry table stands for: 2^(3 + i/4) / (8 - i mod 4).
const float *snfog_get_w_table();
// Row r (0..99) of the density table: the exponential fog of density 0.0025 (r + 1), row 0
// 0.0005, scaled so that its last entry is 255.
const uint8_t *snfog_get_density_row(int32_t row);

void snfog_set_fog(float density);        // builds the table for Glide's size and sends it with the colour
void snfog_set_fog_color(uint32_t color); // 0x00RRGGBB, for the next send
void snfog_start();                       // race set-up: the first fog point, then "fog_update"
void snfog_stop();
void snfog_reset();
void snfog_set_from_pathpoint(int32_t index); // fog targets from a script path point there
// A far distance of 0 clears the cut-off; else the depths from it on take the fog at the fill distance.
void snfog_set_far_cutoff(float far_distance, float fill_distance);
void snfog_update_proc(intptr_t *args); // "fog_update"

const uint8_t *snfog_get_table(int32_t *entries); // the last table sent; null before the first
float snfog_get_density();      // the fog's current density
const float *snfog_get_color(); // the fog's current colour: red, green, blue, 0..255
