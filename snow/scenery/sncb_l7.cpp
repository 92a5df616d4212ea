// Behaviour callbacks of track 7. So far: the six avalanches.
#include "sncb_l7.h"

#include "snavadrv.h"
#include "sneasco.h"
#include "snsnd.h"

namespace
{

// Event 0 builds the slab at rest and shows it, a hit throws it, the exit frees it.
void avalanche(int32_t avaID, int32_t message, EASCallbackObject *object)
{
    switch (message) {
    case 0: {
        EASObject *parent = object->object ? object->object->parent : nullptr;
        snavadrv_create_avalanche(avaID, parent ? &parent->cb : nullptr, object);
        snavadrv_start_avalanche(avaID);
        break;
    }
    case 2:
        snsnd_effect_call(153, 200, 256);
        snsnd_effect_call(154, 200, 384);
        snavadrv_trigger_avalanche(avaID);
        break;
    case 5:
        snavadrv_stop_avalanche(avaID);
        break;
    default:
        break;
    }
}

} // namespace

void LVL7_AVALANCHE1_CB(int32_t message, EASCallbackObject *object) { avalanche(1, message, object); }
void LVL7_AVALANCHE2_CB(int32_t message, EASCallbackObject *object) { avalanche(2, message, object); }
void LVL7_AVALANCHE3_CB(int32_t message, EASCallbackObject *object) { avalanche(3, message, object); }
void LVL7_AVALANCHE4_CB(int32_t message, EASCallbackObject *object) { avalanche(4, message, object); }
void LVL7_AVALANCHE5_CB(int32_t message, EASCallbackObject *object) { avalanche(5, message, object); }
void LVL7_AVALANCHE6_CB(int32_t message, EASCallbackObject *object) { avalanche(6, message, object); }
