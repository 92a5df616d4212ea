// The effects library's test set-up: the recording Glide, a graphics-object table with textures
// by name and a real draw list, the scheduler in step mode and a camera set by hand.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "gamelib_types.h"
#include "pexa/pexa.h"
#include "render_fakes.h"

// Loads of a texture named here fail.
extern std::vector<std::string> sfx_failing_textures;
// "load NAME id tmu reserved clamp_s clamp_t min mag" for every load.
extern std::vector<std::string> sfx_texture_loads;

// Installs the table, empties the draw list and the recording, resets the draw states and
// vemko (step mode) and sets the camera: screen x = 320 + 32 X / Z, y = 240 + 32 Y / Z,
// q = 1 / Z, orientation the identity.
void sfx_fixture_setup();
void sfx_fixture_teardown();

// The handle a texture of that name gets when loaded.
uint32_t sfx_texture_handle(const std::string &name);
// Entries of the draw list with this id.
std::vector<pexa_draw_object_t> sfx_draw_entries(int id);
// Runs the draw-list callbacks of one frame, in order.
void sfx_draw_frame();

// The recorded texts that start with one of the prefixes, in order.
std::vector<std::string> sfx_calls(const std::vector<std::string> &prefixes);
// The vertices of the recorded triangles, in order.
std::vector<RecVertex> sfx_triangle_vertices();
// For each recorded draw (triangle or clipped fan), the constant colour it was drawn with.
std::vector<uint32_t> sfx_triangle_colors();
