// Recording stand-ins for the race-event masks: they hold what is set.
#include "snevent.h"

#include "snfakes.h"

uint32_t snevent_get_mask1() { return static_cast<uint32_t>(snfakes_value("snevent.mask1")); }
uint32_t snevent_get_mask2() { return static_cast<uint32_t>(snfakes_value("snevent.mask2")); }

uint32_t snevent_set_mask1(uint32_t mask)
{
    uint32_t old = snevent_get_mask1();
    snfakes_set("snevent.mask1", mask);
    return old;
}

uint32_t snevent_set_mask2(uint32_t mask)
{
    uint32_t old = snevent_get_mask2();
    snfakes_set("snevent.mask2", mask);
    return old;
}
