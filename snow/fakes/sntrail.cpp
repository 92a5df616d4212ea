/*
 * Logs a trail's creation settings; the trail itself is left untouched.
 */
#include "sntrail.h"
#include "snfakes.h"

void sntrail_create(trail_t *, float half_width, float alpha_fade, int life, float u_wrap, float v_wrap)
{
    snfakes_call("sntrail_create(%g, %g, %d, %g, %g)", half_width, alpha_fade, life, u_wrap, v_wrap);
}
