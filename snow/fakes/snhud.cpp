// Recording stand-ins for the in-race HUD (snhud).
#include "snhud.h"
#include "snfakes.h"

// Logs HUD calls with scales to two decimals. No record is kept of what is on show, so a hide or
// clear without an earlier show or select is logged just the same.
void snhud_show_head2head(int32_t x, int32_t y, float scale_x, float scale_y, int32_t frames)
{
    snfakes_call("snhud_show_head2head(%d, %d, %.2f, %.2f, %d)", x, y, static_cast<double>(scale_x),
                 static_cast<double>(scale_y), frames);
}
void snhud_hide_head2head() { snfakes_call("snhud_hide_head2head()"); }
void snhud_select_weapon_icon(int32_t icon) { snfakes_call("snhud_select_weapon_icon(%d)", icon); }
void snhud_clear_weapon_icon() { snfakes_call("snhud_clear_weapon_icon()"); }
