// Recording stand-ins for attract mode (snatt).
#include "snatt.h"

#include "snfakes.h"

int32_t snatt_attract_game_running()
{
    snfakes_call("snatt_attract_game_running()");
    return static_cast<int32_t>(snfakes_value("snatt_attract_game_running"));
}
