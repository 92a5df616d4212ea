// Character and sled select: the first select screen. The wheel turns a carousel of six
// characters, the attack button moves the sleds one key on, the throttle or start chooses; the
// screen ends when its timer runs out, with the local sled and character stored.
#pragma once
#include <cstdint>

constexpr int SNSELSLD_CHARACTERS = 6;
constexpr int32_t SNSELSLD_TEXT_ID = 1208;
constexpr uint16_t SNSELSLD_FIRST_CLASS = 2046, SNSELSLD_LAST_CLASS = 2048;

const char *snselsld_get_character_name(int32_t selection); // 6 is the blank entry
const char *snselsld_get_sled_name(int32_t selection);
void snselsld_run();
void snselsld_cleanup();
