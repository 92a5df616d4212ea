// Do-nothing bodies until the in-race HUD (snhud) replaces them.
#include "snhud.h"

void snhud_show_head2head(int32_t, int32_t, float, float, int32_t) {}
void snhud_hide_head2head() {}
void snhud_select_weapon_icon(int32_t) {}
void snhud_clear_weapon_icon() {}
