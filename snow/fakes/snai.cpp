/*
 * Logs the drone AI calls with the ship's entity number and steers nothing; the path lookup goes
 * to the loaded paths, and the stuck check returns the test's answer.
 */
#include "snai.h"

#include <string>

#include "pathlib.h"
#include "snfakes.h"

void snai_init_ship_ai(snow_ship_t *ship, int32_t track)
{
    snfakes_call("snai_init_ship_ai(%d, %d)", snfakes_entity(ship), track);
}

void snai_free_ship_ai(snow_ship_t *ship) { snfakes_call("snai_free_ship_ai(%d)", snfakes_entity(ship)); }

// The test's drone paths are the loaded paths named "drone<n>".
PathInfo *snai_get_path(int32_t n) { return Pathlib_FindPath(("drone" + std::to_string(n)).c_str()); }

void snai_update_sled_paths(snow_ship_t *ship) { snfakes_call("snai_update_sled_paths(%d)", snfakes_entity(ship)); }
void snai_catchup(snow_ship_t *ship) { snfakes_call("snai_catchup(%d)", snfakes_entity(ship)); }

int32_t snai_is_stuck(snow_ship_t *ship)
{
    snfakes_call("snai_is_stuck(%d)", snfakes_entity(ship));
    // The same answer serves all ships; the log line shows which one was asked about.
    return snfakes_int("snai_is_stuck");
}
