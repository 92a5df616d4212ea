// What the game keeps in the cabinet's CMOS store, as declared to vemko's setup_cmos: the
// record-layout block (image size, audit and adjustment slots, then the eight high-score tables
// and the game history) and the counts of the set-up record. The sample cabinet's writer builds
// its image from the same block, so the game accepts that image as its own.
#pragma once
#include <cstdint>

#include "vemko/vemko.h"

constexpr int32_t CMOS_GAME_AUDITS = 57;
constexpr int CMOS_HSTD_TABLES = 8;
constexpr uint32_t CMOS_HSTD_ENTRIES = 10;
constexpr uint32_t CMOS_HSTD_ENTRY_SIZE = 16;
constexpr uint32_t CMOS_HISTORY_SIZE = 220;

inline constexpr uint32_t cmos_layout_block[CMOS_LAYOUT_WORDS] = {
    0, 0x8000, 201, 201, 100, 100,
    CMOS_HSTD_TABLES + 1, // record kinds: the high-score tables, then the history (kind 8)
    CMOS_HSTD_ENTRIES, CMOS_HSTD_ENTRY_SIZE, CMOS_HSTD_ENTRIES, CMOS_HSTD_ENTRY_SIZE,
    CMOS_HSTD_ENTRIES, CMOS_HSTD_ENTRY_SIZE, CMOS_HSTD_ENTRIES, CMOS_HSTD_ENTRY_SIZE,
    CMOS_HSTD_ENTRIES, CMOS_HSTD_ENTRY_SIZE, CMOS_HSTD_ENTRIES, CMOS_HSTD_ENTRY_SIZE,
    CMOS_HSTD_ENTRIES, CMOS_HSTD_ENTRY_SIZE, CMOS_HSTD_ENTRIES, CMOS_HSTD_ENTRY_SIZE,
    1, CMOS_HISTORY_SIZE,
};

constexpr int CMOS_ADJ_HSTD_RESET = 47; // the operator's "reset high scores"

// At power-on: declares the game's CMOS contents to vemko, honours the high-score reset, loads
// the high scores and the game history.
void cmos_powerup();
void cmos_reset_game_data(); // vemko's reset callback
