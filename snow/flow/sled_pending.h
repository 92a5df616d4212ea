// Calls of the root process and the frame pacing into the sleds, riders, power-ups and the
// hierarchical objects and animations, which their own headers declare once they land.
#pragma once
#include <cstdint>

void hobj_set_pause(int32_t flag);
void anim_set_pause(int32_t flag);
void hobj_free_skin_sets();
void anim_reset_lib_cache();
void snplayer_init_skeletons();
void snplayer_load();
void snship_init_skeletons();
void snship_load();
void snpup_load();
