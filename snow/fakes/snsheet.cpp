/*
 * Logs a sheet's creation settings as one text entry; the sheet itself is left untouched and
 * unlogged.
 */
#include "snsheet.h"
#include "snfakes.h"

void snsheet_create(snsheet_t *, float scale_v, float scale_v_rate, float scale_u, float scale_u_rate, float alpha_fade, int life, float u_wrap, float v_wrap)
{
    snfakes_call("snsheet_create(%g, %g, %g, %g, %g, %d, %g, %g)", scale_v, scale_v_rate, scale_u, scale_u_rate, alpha_fade, life, u_wrap, v_wrap);
}
