// Do-nothing bodies until the module snatt (attract mode) replaces them.
#include "snatt.h"

int32_t snatt_attract_game_running() { return 0; }
