// Recording stand-ins for sncb_l8: each call is logged with its message.
#include "sncb_l8.h"

#include "snfakes.h"

// Each callback logs its name and message without looking at the object, and no message value is
// treated specially. A repeated message adds another line, so the log shows how often a callback
// ran as well as with what. Since nothing is remembered here, clearing the log with snfakes_reset
// is enough to start the next test afresh.
void LVL8_GATE_CB(int32_t message, EASCallbackObject *)
{
    snfakes_call("LVL8_GATE_CB(%d)", message);
}

void LVL8_BAT_CB(int32_t message, EASCallbackObject *)
{
    snfakes_call("LVL8_BAT_CB(%d)", message);
}

void LVL8_DRAW_CB(int32_t message, EASCallbackObject *)
{
    snfakes_call("LVL8_DRAW_CB(%d)", message);
}

void LVL8_DOOR_CB(int32_t message, EASCallbackObject *)
{
    snfakes_call("LVL8_DOOR_CB(%d)", message);
}

void LVL8_GOLEM_CB(int32_t message, EASCallbackObject *)
{
    snfakes_call("LVL8_GOLEM_CB(%d)", message);
}

void LVL8_CBAR_CB(int32_t message, EASCallbackObject *)
{
    snfakes_call("LVL8_CBAR_CB(%d)", message);
}

void LVL8_SPIDER_CB(int32_t message, EASCallbackObject *)
{
    snfakes_call("LVL8_SPIDER_CB(%d)", message);
}

void LVL8_LIGHTCORE_CB(int32_t message, EASCallbackObject *)
{
    snfakes_call("LVL8_LIGHTCORE_CB(%d)", message);
}

// The three window callbacks differ in the log by one letter, so a test for this one must match up
// to "LVL8_WINDOWA_CB(".
void LVL8_WINDOWA_CB(int32_t message, EASCallbackObject *)
{
    snfakes_call("LVL8_WINDOWA_CB(%d)", message);
}

void LVL8_WINDOWB_CB(int32_t message, EASCallbackObject *)
{
    snfakes_call("LVL8_WINDOWB_CB(%d)", message);
}

void LVL8_WINDOWC_CB(int32_t message, EASCallbackObject *)
{
    snfakes_call("LVL8_WINDOWC_CB(%d)", message);
}

void LVL8_SPARK_CB(int32_t message, EASCallbackObject *)
{
    snfakes_call("LVL8_SPARK_CB(%d)", message);
}

void LVL8_FLASH_CB(int32_t message, EASCallbackObject *)
{
    snfakes_call("LVL8_FLASH_CB(%d)", message);
}

void LVL8_WHISPER_CB(int32_t message, EASCallbackObject *)
{
    snfakes_call("LVL8_WHISPER_CB(%d)", message);
}
