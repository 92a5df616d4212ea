// Do-nothing bodies until the riders module replaces them.
#include "snplayer.h"

// Stands in for the riders: no player object exists, so callers get null, and a sled animation
// query returns 0 with its outputs unwritten.
player_object *snplayer_get_player_object(int32_t) { return nullptr; }
int32_t snplayer_get_sled_anim(int32_t, Quaternion *, Vector *, Vector *) { return 0; }
void snplayer_init_skeletons() {}
void snplayer_load() {}
void snplayer_jolt(player_object *, float) {}
void snplayer_spawn_burst(const Vector *, const Vector *) {}
void snplayer_tick_speech_cooldown() {}
void snplayer_set_missile_accuracy(player_object *, float, int32_t) {}
// Nulls the caller's pointer, so it isn't left unset.
void snplayer_setup_display_hobj(hobj_t *, int32_t, anim_lib_t **library) { *library = nullptr; }
void snplayer_set_finish_result(int32_t) {}
