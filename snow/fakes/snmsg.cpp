// Recording stand-ins for the on-screen messages and banners (snmsg, snmsg2).
#include "snmsg.h"
#include "snfakes.h"

// Logs message and banner calls with their arguments and draws nothing. Posting and asking are not
// connected: whether a slot is active comes from the test's answer, not from earlier posts.
void snmsg_post(int32_t slot, int32_t in_frames, int32_t hold_frames, int32_t out_frames, uint32_t colour, int32_t font,
                int32_t blink, const char *text, int32_t x_start, int32_t x_hold, int32_t x_end, int32_t y_start,
                int32_t y_hold, int32_t y_end)
{
    // The colour is padded to eight hex digits, so 0xFF reads 0x000000FF. The text goes in through
    // %s and must be a terminated string.
    snfakes_call("snmsg_post(%d, %d, %d, %d, 0x%08X, %d, %d, %s, %d, %d, %d, %d, %d, %d)", slot, in_frames, hold_frames,
                 out_frames, colour, font, blink, text, x_start, x_hold, x_end, y_start, y_hold, y_end);
}
void snmsg2_show_checkpoint() { snfakes_call("snmsg2_show_checkpoint()"); }
void snmsg2_show_winner(int32_t y) { snfakes_call("snmsg2_show_winner(%d)", y); }
void snmsg2_show_finished() { snfakes_call("snmsg2_show_finished()"); }
int snmsg_is_active(int32_t slot)
{
    snfakes_call("snmsg_is_active(%d)", slot);
    // One answer serves every slot. The slot shows in the log but does not change the result.
    return snfakes_int("snmsg_is_active");
}

void snmsg_init() { snfakes_call("snmsg_init()"); }
void snmsg_stop() { snfakes_call("snmsg_stop()"); }
void snmsg2_init() { snfakes_call("snmsg2_init()"); }
void snmsg2_stop() { snfakes_call("snmsg2_stop()"); }
void snmsg2_load_textures() { snfakes_call("snmsg2_load_textures()"); }
void snmsg2_start_countdown(int32_t number) { snfakes_call("snmsg2_start_countdown(%d)", number); }
void snmsg2_show_go() { snfakes_call("snmsg2_show_go()"); }
