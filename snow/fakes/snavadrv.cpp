// Recording stand-ins for snavadrv: each call is logged with its message.
#include "snavadrv.h"

#include "snfakes.h"

void LVL19_BLOB0_CB(int32_t message, EASCallbackObject *)
{
    snfakes_call("LVL19_BLOB0_CB(%d)", message);
}

void LVL19_BLOB1_CB(int32_t message, EASCallbackObject *)
{
    snfakes_call("LVL19_BLOB1_CB(%d)", message);
}

void LVL19_BLOB2_CB(int32_t message, EASCallbackObject *)
{
    snfakes_call("LVL19_BLOB2_CB(%d)", message);
}
