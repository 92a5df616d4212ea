// Do-nothing bodies until the modules hobj, anim, snplayer, snship and snpup replace them.
#include "sled_pending.h"

void hobj_set_pause(int32_t) {}
void anim_set_pause(int32_t) {}
void hobj_free_skin_sets() {}
void anim_reset_lib_cache() {}
void snplayer_init_skeletons() {}
void snplayer_load() {}
void snship_init_skeletons() {}
void snship_load() {}
void snpup_load() {}
