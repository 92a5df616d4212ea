// Do-nothing bodies until the module snfx replaces them.
#include "snfx.h"

// Loading and unloading hold no resources or counts here, so unmatched or repeated calls have no
// effect.
void snfx_load_particle_textures() {}
void snfx_load_blizzard_textures() {}
void snfx_load_flare_textures() {}
void snfx_unload_particle_textures() {}
void snfx_unload_blizzard_textures() {}
void snfx_unload_flare_textures() {}
void snfx_start() {}
void snfx_stop() {}

// No emitter is recorded and nothing is returned, so the caller has no handle to release.
void snfx_create_track_emitter(const Vector *, const Vector *, const Vector *, float, float, float, int32_t, int32_t,
                               int32_t, float, float, float, int32_t, int32_t, float, int32_t, float)
{
}
// The float pointer is neither read nor written; the caller's value stays as it was.
void snfx_create_haze_particle(const Vector *, float, float, float *, int32_t) {}
void snfx_create_dirt(const Vector *, const Vector *, const Vector *, float, int32_t) {}
void snfx_create_tree_debris(const Vector *, const Vector *) {}
void snfx_create_waterfall_particle(const Vector *, const Vector *, float, float, int32_t) {}
// Returns 0 whatever the name, even straight after the load calls above.
uint32_t snfx_find_particle_texture(const char *, int32_t) { return 0; }
