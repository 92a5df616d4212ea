/*
 * Stands in for calls into the coin, game, attract and link modules: the two functions without a
 * result are logged, while the getters return the test's answers and leave no trace in the log.
 */
#include "seams_wait.h"
#include "snfakes.h"

// A plain variable, so a test that changes it must restore it for the next one.
int32_t coin_volume_level = 255;
void coin_hold_sounds(int32_t hold) { snfakes_call("coin_hold_sounds(%d)", hold); }
void sngame_init_sound_channels() { snfakes_call("sngame_init_sound_channels()"); }
int32_t sngame_get_raw_game_state() { return snfakes_int("sngame_get_raw_game_state"); }
int32_t sngame_get_game_state() { return snfakes_int("sngame_get_game_state"); }
int32_t sngame_get_attract_tune_countdown() { return snfakes_int("sngame_get_attract_tune_countdown"); }
// snatt.cpp has a version that also logs, so only one of the two files can be linked.
int32_t snatt_attract_game_running() { return snfakes_int("snatt_attract_game_running"); }
uint32_t snlink_get_live_nodes() { return static_cast<uint32_t>(snfakes_int("snlink_get_live_nodes")); }
uint32_t snlink_get_session_nodes() { return static_cast<uint32_t>(snfakes_int("snlink_get_session_nodes")); }
