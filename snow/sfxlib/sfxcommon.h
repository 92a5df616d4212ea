// What the effect modules share: the {name, handle} texture tables of particles, sheets and
// trails, the packing of an effect's alpha over its colour, and binding a texture by handle.
#pragma once
#include <cstdint>

// A texture-table entry: a ".vrk" name and the handle its load gave. A table ends with a null name.
struct particle_texture_t {
    const char *name;
    uint32_t handle;
};

// Alpha (0..255) in the top byte over the low 24 bits of rgb. Clamped first: a wrapped byte
// (an opacity of 1.5 gives 382) would draw the brightest effect dimmest.
uint32_t sfx_alpha_color(float alpha, uint32_t rgb);

// Loads every entry in order with pexa_load_texture(name, id, 0, 0, clamp, clamp, 1, 1). On the
// first failure prints "<who>(): ERROR could not create texture <name>" and gives 0; that entry
// and those after it get handle 0, so no handle of an earlier load (freed since) survives.
int sfx_load_textures(particle_texture_t *table, int texture_id, int clamp, const char *who);

struct GameDrawState;
// A new draw state for a textured effect: blend source alpha over one minus source alpha,
// texture times the constant colour (colour factor `color_factor`), depth less-or-equal without
// writes. The modules set their own words on top; null when the pool is full.
GameDrawState *sfx_new_draw_state(uint32_t color_factor);

// Binds a loaded texture by its handle; a handle without a texture binds nothing.
void sfx_bind_texture(uint32_t handle);
