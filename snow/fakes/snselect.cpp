// Recording stand-ins for the select screens (snselect).
#include "snselect.h"

#include <string>

#include "snatt.h"
#include "snfakes.h"
#include "snship.h"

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

int32_t snselect_get_expert_mode() { return snfakes_int("snselect_get_expert_mode"); }
int32_t snselect_get_no_drones() { return snfakes_int("snselect_get_no_drones"); }

// A node has selected once "snselect_node_has_selected.<node>" is answered non-zero.
int32_t snselect_node_has_selected(int32_t *record, int32_t node)
{
    for (int i = 0; i < 7; i++)
        record[i] = 0;
    return snfakes_int("snselect_node_has_selected." + std::to_string(node));
}

void snselect_run() { snfakes_call("snselect_run()"); }
void snselect_end() { snfakes_call("snselect_end()"); }

// The sample is what the test answered under each getter's name.
void snselect_read_controls() { snfakes_call("snselect_read_controls()"); }
float snselect_get_steering() { return static_cast<float>(snfakes_value("snselect_get_steering")); }
float snselect_get_throttle() { return static_cast<float>(snfakes_value("snselect_get_throttle")); }
uint32_t snselect_get_switches() { return static_cast<uint32_t>(snfakes_value("snselect_get_switches")); }

// Empties the roster as the real reset does, so the demo's roster is its own.
void snselect_reset()
{
    snfakes_call("snselect_reset()");
    for (int32_t e = 0; e < MAX_ENTITIES; e++)
        snship_set_roster_entry(e, SNSHIP_NONE, 0, 0);
}

// Attract gives way, as the select screens will have it.
void snselect_begin()
{
    snfakes_call("snselect_begin()");
    if (!snatt_attract_game_running())
        snatt_stop();
}
void snselect_stop_fog() { snfakes_call("snselect_stop_fog()"); }
void snselect_sync_and_clear_decide() { snfakes_call("snselect_sync_and_clear_decide()"); }
