/*
 * Supplies neutral answers for callers of several modules: the volume level starts at 255, and
 * every state, countdown and node-mask query returns zero.
 */
#include "seams_wait.h"

int32_t coin_volume_level = 255;
void coin_hold_sounds(int32_t) {}
void sngame_init_sound_channels() {}
int32_t sngame_get_raw_game_state() { return 0; }
int32_t sngame_get_game_state() { return 0; }
int32_t sngame_get_attract_tune_countdown() { return 0; }
int32_t snatt_attract_game_running() { return 0; }
uint32_t snlink_get_live_nodes() { return 0; }
uint32_t snlink_get_session_nodes() { return 0; }
