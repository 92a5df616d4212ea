/*
 * Logs the two set-up calls and leaves the parameter and state blocks unwritten, so tests must
 * fill them.
 */
#include "snphysic.h"
#include "snfakes.h"

void snphysic_init_physics(snphysic_params_t *, int32_t entity, int32_t type)
{
    snfakes_call("snphysic_init_physics(%d, %d)", entity, type);
}

void snphysic_init_state(snphysic_state_t *, const Vector *start)
{
    snfakes_call("snphysic_init_state(%.1f, %.1f, %.1f)", start->x, start->y, start->z);
}
