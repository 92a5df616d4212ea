// What the geometry library's texture half shares with its table half.
#pragma once

int geolib_textures_loaded(int index);
void geolib_set_textures_loaded(int index);
