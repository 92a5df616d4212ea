// Do-nothing bodies until the on-screen messages and banners (snmsg, snmsg2) replace them.
#include "snmsg.h"

void snmsg_post(int32_t, int32_t, int32_t, int32_t, uint32_t, int32_t, int32_t, const char *, int32_t, int32_t, int32_t,
                int32_t, int32_t, int32_t)
{
}
void snmsg2_show_checkpoint() {}
void snmsg2_show_winner(int32_t) {}
void snmsg2_show_finished() {}
int snmsg_is_active(int32_t) { return 0; }

void snmsg_init() {}
void snmsg_stop() {}
void snmsg2_init() {}
void snmsg2_stop() {}
void snmsg2_load_textures() {}
void snmsg2_start_countdown(int32_t) {}
void snmsg2_show_go() {}
