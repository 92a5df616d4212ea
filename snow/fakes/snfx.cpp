// Recording stand-ins for the module snfx.
#include "snfx.h"
#include "snfakes.h"

void snfx_load_particle_textures() { snfakes_call("snfx_load_particle_textures()"); }
void snfx_load_blizzard_textures() { snfakes_call("snfx_load_blizzard_textures()"); }
void snfx_load_flare_textures() { snfakes_call("snfx_load_flare_textures()"); }
void snfx_unload_particle_textures() { snfakes_call("snfx_unload_particle_textures()"); }
void snfx_unload_blizzard_textures() { snfakes_call("snfx_unload_blizzard_textures()"); }
void snfx_unload_flare_textures() { snfakes_call("snfx_unload_flare_textures()"); }
void snfx_start() { snfakes_call("snfx_start()"); }
void snfx_stop() { snfakes_call("snfx_stop()"); }
