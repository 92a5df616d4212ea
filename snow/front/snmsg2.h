// The race's picture banners: checkpoint, winner and finished.
#pragma once
#include <cstdint>

void snmsg2_show_checkpoint();
void snmsg2_show_winner(int32_t y);
void snmsg2_show_finished();
