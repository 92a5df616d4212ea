// Do-nothing bodies until the module sncb_l8 replaces them.
#include "sncb_l8.h"

// The integer argument selects nothing in these bodies: whatever its value, the call returns
// without touching the object.
void LVL8_GATE_CB(int32_t, EASCallbackObject *) {}
void LVL8_BAT_CB(int32_t, EASCallbackObject *) {}
void LVL8_DRAW_CB(int32_t, EASCallbackObject *) {}
void LVL8_DOOR_CB(int32_t, EASCallbackObject *) {}
void LVL8_GOLEM_CB(int32_t, EASCallbackObject *) {}
void LVL8_CBAR_CB(int32_t, EASCallbackObject *) {}
void LVL8_SPIDER_CB(int32_t, EASCallbackObject *) {}
// No callback here reports a result, so a caller can't tell from the call itself that nothing was
// done.
void LVL8_LIGHTCORE_CB(int32_t, EASCallbackObject *) {}
void LVL8_WINDOWA_CB(int32_t, EASCallbackObject *) {}
void LVL8_WINDOWB_CB(int32_t, EASCallbackObject *) {}
void LVL8_WINDOWC_CB(int32_t, EASCallbackObject *) {}
void LVL8_SPARK_CB(int32_t, EASCallbackObject *) {}
void LVL8_FLASH_CB(int32_t, EASCallbackObject *) {}
void LVL8_WHISPER_CB(int32_t, EASCallbackObject *) {}
