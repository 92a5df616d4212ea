#include "snplayer.h"
#include "snfakes.h"

player_object *snplayer_get_player_object(int32_t entity)
{
    snfakes_call("snplayer_get_player_object(%d)", entity);
    return nullptr;
}

void snplayer_init_skeletons() { snfakes_call("snplayer_init_skeletons()"); }
void snplayer_load() { snfakes_call("snplayer_load()"); }
