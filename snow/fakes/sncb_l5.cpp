// Recording stand-ins for sncb_l5: each call is logged with its message.
#include "sncb_l5.h"

#include "snfakes.h"

// Each callback logs its name and message and ignores the object. "LVL5_TEMPLEGOD" is also the
// start of the LVL5_TEMPLEGODEYES_CB line, so a prefix check needs "LVL5_TEMPLEGOD_CB(" to tell
// them apart.
void LVL5_GUARDIAN_CB(int32_t message, EASCallbackObject *)
{
    snfakes_call("LVL5_GUARDIAN_CB(%d)", message);
}

void LVL5_CRATE_CB(int32_t message, EASCallbackObject *)
{
    snfakes_call("LVL5_CRATE_CB(%d)", message);
}

void LVL5_HUT_CB(int32_t message, EASCallbackObject *)
{
    snfakes_call("LVL5_HUT_CB(%d)", message);
}

void LVL5_TEMPLEGOD_CB(int32_t message, EASCallbackObject *)
{
    snfakes_call("LVL5_TEMPLEGOD_CB(%d)", message);
}

void LVL5_TEMPLEGODEYES_CB(int32_t message, EASCallbackObject *)
{
    snfakes_call("LVL5_TEMPLEGODEYES_CB(%d)", message);
}
