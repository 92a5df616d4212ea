// The volume levels of game and attract mode.
#pragma once

// Menu action: 0 game mode, 1 attract mode; gives 0.
int set_volume_level(void *attract);
