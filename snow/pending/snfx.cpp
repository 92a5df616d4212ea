// Do-nothing bodies until the module snfx replaces them.
#include "snfx.h"

void snfx_load_particle_textures() {}
void snfx_load_blizzard_textures() {}
void snfx_load_flare_textures() {}
void snfx_unload_particle_textures() {}
void snfx_unload_blizzard_textures() {}
void snfx_unload_flare_textures() {}
void snfx_start() {}
void snfx_stop() {}
