// The game's audits: the readers the game calls and the writer of their descriptions.
#pragma once
#include <cstdint>
#include <cstdio>

uint32_t audits_get(int number); // 0 when it cannot be read
void audits_write_definitions(FILE *file);
