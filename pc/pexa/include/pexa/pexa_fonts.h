// The font tables compiled into the game (generated at build time from Liberation Sans),
// loaded with `pexa_load_font` under their ids: 2 HELV, 4 HT12, 5 HT14, 6 HT18, 7 HT32,
// 8 HT26, 9 HT53.
#pragma once
#include "pexa/pexa.h"

extern const pexa_font_table_t pexa_font_HELV;
extern const pexa_font_table_t pexa_font_HT12;
extern const pexa_font_table_t pexa_font_HT14;
extern const pexa_font_table_t pexa_font_HT18;
extern const pexa_font_table_t pexa_font_HT26;
extern const pexa_font_table_t pexa_font_HT32;
extern const pexa_font_table_t pexa_font_HT53;
