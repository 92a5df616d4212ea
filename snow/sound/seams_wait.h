// Calls the sound layer makes into the root process, coin, link and attract modules, until
// their declarations land with those modules' seams.
#pragma once
#include <cstdint>

extern int32_t coin_volume_level;
void coin_hold_sounds(int32_t hold);
void sngame_init_sound_channels();
int32_t sngame_get_raw_game_state();
int32_t sngame_get_game_state();
int32_t sngame_get_attract_tune_countdown();
int32_t snatt_attract_game_running();
uint32_t snlink_get_live_nodes();
uint32_t snlink_get_session_nodes();
constexpr int32_t GS_RACE = 9;
constexpr int32_t SNGAME_OUT_ATTRACT = 1;
