// Recording stand-ins for the atomic snowball module.
#include "snatomsb.h"
#include "snfakes.h"

void snatomsb_init() { snfakes_call("snatomsb_init()"); }
void snatomsb_exit() { snfakes_call("snatomsb_exit()"); }

int32_t snatomsb_launch(const Vector *start, const Vector *direction, float speed, int32_t owner)
{
    // Start and direction are rounded to one decimal and speed to two, so a direction of 0.04 is
    // logged as 0.0. Smaller differences do not show in a test's log.
    snfakes_call("snatomsb_launch(%.1f, %.1f, %.1f, %.1f, %.1f, %.1f, %.2f, %d)", static_cast<double>(start->x),
                 static_cast<double>(start->y), static_cast<double>(start->z), static_cast<double>(direction->x),
                 static_cast<double>(direction->y), static_cast<double>(direction->z), static_cast<double>(speed),
                 owner);
    // No snowball is created; the caller gets the test's answer.
    return snfakes_int("snatomsb_launch");
}
