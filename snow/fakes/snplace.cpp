// Recording stand-ins for the race position (snplace).
#include "snplace.h"

#include "snfakes.h"

// Logs each query, then returns the test's answer, 0 when unset. The linked flag is logged but
// does not change the place.
int32_t snplace_get_place(int32_t linked)
{
    snfakes_call("snplace_get_place(%d)", linked);
    return snfakes_int("snplace_get_place");
}

int32_t snplace_get_racer_count()
{
    snfakes_call("snplace_get_racer_count()");
    return snfakes_int("snplace_get_racer_count");
}

void snplace_stop() { snfakes_call("snplace_stop()"); }

void snplace_start() { snfakes_call("snplace_start()"); }
