// Bodies until the select screens (snselect) replace them: no linked race, the difficulty pair
// as reset, no special modes, the controls at rest; the end of select prepares and shows the loading screen for the
// local row of the roster, and the select's end takes it down, as the select screens will.
#include "snselect.h"

#include "snatt.h"
#include "sngame.h"
#include "snload.h"
#include "snship.h"

int32_t snselect_get_linked_race() { return 0; }

void snselect_get_race_difficulty(float *difficulty, float *pace_factor)
{
    *difficulty = 0.5f;
    *pace_factor = 1.0f;
}

int32_t snselect_get_expert_mode() { return 0; }
int32_t snselect_get_no_drones() { return 0; }
int32_t snselect_node_has_selected(int32_t *, int32_t) { return 0; }

// What select leaves for the race: the track the settings name, and the local player alone in
// roster row 0 with the sled and rider chosen last.
void snselect_run()
{
    sngame_set_track_index(sngame_get_select_track());
    const entity_roster_t &row = entity_roster[0];
    int32_t model = row.model >= 0 && row.model < SNSHIP_MODELS ? row.model : 0;
    snship_set_roster_entry(0, SNSHIP_LOCAL, model, row.character);
    for (int32_t e = 1; e < MAX_ENTITIES; e++)
        snship_set_roster_entry(e, SNSHIP_NONE, 0, 0);
    snload_setup_scene(row.character, model, sngame_get_track_index());
    snload_start_loading_screen();
}

void snselect_end()
{
    snload_stop_loading_screen();
    snload_unload_scene();
}

void snselect_read_controls() {}
float snselect_get_steering() { return 0.0f; }
float snselect_get_throttle() { return 0.0f; }
uint32_t snselect_get_switches() { return 0; }

// The roster empty, as the demo race then fills it.
void snselect_reset()
{
    for (int32_t e = 0; e < MAX_ENTITIES; e++)
        snship_set_roster_entry(e, SNSHIP_NONE, 0, 0);
}

// Attract gives way, as the select screens will have it.
void snselect_begin()
{
    if (!snatt_attract_game_running())
        snatt_stop();
}
void snselect_stop_fog() {}
void snselect_sync_and_clear_decide() {}
