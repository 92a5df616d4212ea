/*
 * Initialises the scene-file reader, then ties each chunk tag to the library function that handles
 * it, and last initialises the four databases, so a test can load scene files straight afterwards.
 */
#include "scene_fixture.h"

#include "geolib.h"
#include "gridlib.h"
#include "miff.h"
#include "pathlib.h"
#include "tracklib.h"

void scene_fixture_init()
{
    Miff_Init();
    Miff_InitHandlers();
    Miff_RegisterHandler(MIFF_TAG_FLOOR_GRID, Gridlib_MiffFloorHandler);
    Miff_RegisterHandler(MIFF_TAG_WALL_GRID, Gridlib_MiffWallHandler);
    Miff_RegisterHandler(MIFF_TAG_GEOMETRY, Geolib_MiffHandler);
    Miff_RegisterHandler(MIFF_TAG_ZONE, Geolib_MiffZoneHandler);
    Miff_RegisterHandler(MIFF_TAG_PATH, Pathlib_MiffHandler);
    Miff_RegisterHandler(MIFF_TAG_TRACK, Tracklib_MiffHandler);
    Geolib_Init();
    Pathlib_Init();
    Tracklib_Init();
    Gridlib_Init();
}
