// The select screens' HUD: the frame, portrait tiles, cursor and stats over the carousel.
#pragma once
#include <cstdint>

void snsldhud_set_active(int32_t flag);
void snsldhud_set_highlight(int32_t item, int32_t selection); // item 0..5
