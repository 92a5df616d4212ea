// Character and sled select: the names the other screens print.
#pragma once
#include <cstdint>

constexpr int SNSELSLD_CHARACTERS = 6;

const char *snselsld_get_character_name(int32_t selection); // 6 is the blank entry
