// Track fog.
#pragma once
#include <cstdint>

void snfog_set_from_pathpoint(int32_t index); // fog targets from a script path point there
float snfog_get_density();        // the fog's current density
const float *snfog_get_color();   // the fog's current colour: red, green, blue, 0..255
void snfog_start();               // the fog process of a level, from its settings
void snfog_set_fog(float level);  // 0 clears the fog table, from 0.99 on the full table
