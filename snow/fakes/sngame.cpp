#include "sngame.h"
#include "snfakes.h"

int32_t sngame_get_track_index()
{
    snfakes_call("sngame_get_track_index()");
    return snfakes_int("sngame_get_track_index");
}
