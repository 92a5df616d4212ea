// Do-nothing bodies until the select screens (snselect) replace them: no linked race, the
// difficulty pair as reset, the controls at rest.
#include "snselect.h"

int32_t snselect_get_linked_race() { return 0; }

void snselect_get_race_difficulty(float *difficulty, float *pace_factor)
{
    *difficulty = 0.5f;
    *pace_factor = 1.0f;
}

void snselect_read_controls() {}
float snselect_get_steering() { return 0.0f; }
float snselect_get_throttle() { return 0.0f; }
uint32_t snselect_get_switches() { return 0; }
