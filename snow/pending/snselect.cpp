// Do-nothing bodies until the select screens (snselect) replace them: no linked race, the
// difficulty pair as reset.
#include "snselect.h"

int32_t snselect_get_linked_race() { return 0; }

void snselect_get_race_difficulty(float *difficulty, float *pace_factor)
{
    *difficulty = 0.5f;
    *pace_factor = 1.0f;
}
