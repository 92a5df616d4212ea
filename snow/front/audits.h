// The game's audits: the counters the game calls, the reader, and the writer of the audit pages
// that vemko puts into "audits.fmt" for the diagnostics.
#pragma once
#include <cstdint>
#include <cstdio>

constexpr int AUDIT_GAMES_STARTED = 34;
constexpr int AUDIT_CONTINUES = 37;
constexpr int AUDIT_INITIALS_ENTERED = 38;
constexpr int AUDIT_TRACK_BLOCK = 57; // per-track audits are named by their number in level 0's block
constexpr int AUDIT_TRACK_BLOCK_SIZE = 24;
constexpr int AUDIT_LEVELS = 8;
// Block bases by track level; levels 2 and 5 have none.
constexpr int AUDIT_LEVEL_BASES[AUDIT_LEVELS] = {57, 81, 0, 105, 129, 0, 153, 177};

uint32_t audits_get(int number); // 0 when it cannot be read
void audits_increment(int number); // counted in selection and real races only
void audits_level_increment(int level, int number);
void audits_write_definitions(FILE *file);
