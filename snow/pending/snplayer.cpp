// Do-nothing bodies until the riders module replaces them.
#include "snplayer.h"

player_object *snplayer_get_player_object(int32_t) { return nullptr; }
void snplayer_init_skeletons() {}
void snplayer_load() {}
