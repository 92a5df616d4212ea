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

void snavadrv_init() { snfakes_call("snavadrv_init()"); }
void snavadrv_exit() { snfakes_call("snavadrv_exit()"); }
