#include "snpoint.h"

#include "pexa/pexa.h"
#include "vemko/vemko.h"

namespace
{
int32_t points;
// The "POINTS" label and the number; no screen of the race shows them, so they stay none
// and the stop deletes them only if one was made.
pexa_string_t *label_text, *number_text;

void delete_text(pexa_string_t *&text)
{
    if (text)
        pexa_delete_string(text);
    text = nullptr;
}
} // namespace

void snpoint_init()
{
    points = 0;
    label_text = number_text = nullptr;
}

void snpoint_add(int32_t amount) { points += amount; }

int32_t snpoint_get() { return points; }

void snpoint_stop()
{
    points = 0;
    delete_text(label_text);
    delete_text(number_text);
    killall(SNPOINT_PROCESS_CLASS, 0xFFFF);
}
