// Recording stand-ins for the select screens (snselect).
#include "snselect.h"

#include "snfakes.h"

int32_t snselect_get_linked_race()
{
    snfakes_call("snselect_get_linked_race()");
    return snfakes_int("snselect_get_linked_race");
}

// The pair answered under "snselect.difficulty" and "snselect.pace_factor".
void snselect_get_race_difficulty(float *difficulty, float *pace_factor)
{
    snfakes_call("snselect_get_race_difficulty()");
    *difficulty = static_cast<float>(snfakes_value("snselect.difficulty"));
    *pace_factor = static_cast<float>(snfakes_value("snselect.pace_factor"));
}

// The sample is what the test answered under each getter's name.
void snselect_read_controls() { snfakes_call("snselect_read_controls()"); }
float snselect_get_steering() { return static_cast<float>(snfakes_value("snselect_get_steering")); }
float snselect_get_throttle() { return static_cast<float>(snfakes_value("snselect_get_throttle")); }
uint32_t snselect_get_switches() { return static_cast<uint32_t>(snfakes_value("snselect_get_switches")); }
