/*
 * Logs spew creation and deletion without touching the spew.
 */
#include "spew.h"
#include "snfakes.h"

void Spew_SideSpewCreate(spew_t *)
{
    snfakes_call("Spew_SideSpewCreate()");
}

void Spew_TrailSpewCreate(spew_t *, int num_points, float distance_repeat, int kind)
{
    // The distance is logged to one decimal, so 1.26 reads as 1.3.
    snfakes_call("Spew_TrailSpewCreate(%d, %.1f, %d)", num_points, distance_repeat, kind);
}

void Spew_SideSpewDelete(spew_t *)
{
    snfakes_call("Spew_SideSpewDelete()");
}

void Spew_TrailSpewDelete(spew_t *)
{
    snfakes_call("Spew_TrailSpewDelete()");
}
