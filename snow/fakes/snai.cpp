#include "snai.h"

#include <string>

#include "pathlib.h"
#include "snfakes.h"

void snai_init_ship_ai(snow_ship_t *ship, int32_t track)
{
    snfakes_call("snai_init_ship_ai(%d, %d)", snfakes_entity(ship), track);
}

void snai_free_ship_ai(snow_ship_t *ship)
{
    snfakes_call("snai_free_ship_ai(%d)", snfakes_entity(ship));
}

// The test's drone paths are the loaded paths named "drone<n>".
PathInfo *snai_get_path(int32_t n)
{
    return Pathlib_FindPath(("drone" + std::to_string(n)).c_str());
}
