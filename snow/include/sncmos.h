// What the game keeps in the cabinet's CMOS store, as declared to vemko's setup_cmos: the
// record-layout block (image size, audit and adjustment slots, then the eight high-score tables
// and the game history) and the counts of the set-up record. The sample cabinet's writer builds
// its image from the same block, so the game accepts that image as its own.
#pragma once
#include <cstdint>

#include "pc/vemko/vemko.h"

constexpr int32_t CMOS_GAME_AUDITS = 57;
constexpr int CMOS_HSTD_TABLES = 8;
constexpr uint32_t CMOS_HSTD_ENTRIES = 10;
constexpr uint32_t CMOS_HSTD_ENTRY_SIZE = 16;
constexpr uint32_t CMOS_HISTORY_SIZE = 220;

extern const uint32_t cmos_layout_block[CMOS_LAYOUT_WORDS];
