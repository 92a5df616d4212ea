// Recording stand-ins for the modules hobj, anim, snplayer, snship and snpup.
#include "sled_pending.h"

#include "snfakes.h"

// The four hobj and anim functions here are also defined in hobj.cpp and anim.cpp, so this file
// cannot be linked with either.
void hobj_set_pause(int32_t flag) { snfakes_call("hobj_set_pause(%d)", flag); }
void anim_set_pause(int32_t flag) { snfakes_call("anim_set_pause(%d)", flag); }
void hobj_free_skin_sets() { snfakes_call("hobj_free_skin_sets()"); }
void anim_reset_lib_cache() { snfakes_call("anim_reset_lib_cache()"); }
// No skeleton is built and nothing is loaded; the log shows only which set-up calls came and in
// what order.
void snplayer_init_skeletons() { snfakes_call("snplayer_init_skeletons()"); }
void snplayer_load() { snfakes_call("snplayer_load()"); }
void snship_init_skeletons() { snfakes_call("snship_init_skeletons()"); }
void snship_load() { snfakes_call("snship_load()"); }
void snpup_load() { snfakes_call("snpup_load()"); }
