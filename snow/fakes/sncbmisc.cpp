// Recording stand-ins for sncbmisc: each call is logged with its message.
#include "sncbmisc.h"

#include "snfakes.h"

void PLUME_CALLBACK(int32_t message, EASCallbackObject *)
{
    snfakes_call("PLUME_CALLBACK(%d)", message);
}

void SMOKE_CB(int32_t message, EASCallbackObject *)
{
    snfakes_call("SMOKE_CB(%d)", message);
}

void HAZE_CB(int32_t message, EASCallbackObject *)
{
    snfakes_call("HAZE_CB(%d)", message);
}

void BOUNCE_CB(int32_t message, EASCallbackObject *)
{
    snfakes_call("BOUNCE_CB(%d)", message);
}
