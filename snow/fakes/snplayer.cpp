#include "snplayer.h"
#include "snfakes.h"

namespace
{
player_object riders[12];
}

player_object *snfakes_rider(int32_t entity) { return &riders[entity]; }

// Riders exist once a test answers "snplayer_get_player_object" with 1.
player_object *snplayer_get_player_object(int32_t entity)
{
    snfakes_call("snplayer_get_player_object(%d)", entity);
    if (!snfakes_int("snplayer_get_player_object") || entity < 0 || entity >= 12)
        return nullptr;
    return &riders[entity];
}

void snplayer_init_skeletons() { snfakes_call("snplayer_init_skeletons()"); }
void snplayer_load() { snfakes_call("snplayer_load()"); }
