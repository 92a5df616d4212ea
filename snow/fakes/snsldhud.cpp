// Recording stand-ins for the select screens' HUD (snsldhud).
#include "snsldhud.h"

#include "snfakes.h"

void snsldhud_set_active(int32_t flag) { snfakes_call("snsldhud_set_active(%d)", flag); }
void snsldhud_set_highlight(int32_t item, int32_t selection)
{
    snfakes_call("snsldhud_set_highlight(%d, %d)", item, selection);
}
