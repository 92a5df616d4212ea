// For tests and fuzz targets of the scene-file databases: the store emptied, every
// database's handler registered and every database empty, as the game sets them up.
#pragma once

void scene_fixture_init();
