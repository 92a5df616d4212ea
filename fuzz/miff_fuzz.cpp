// A scene file of any bytes: loaded and walked with every handler registered, queried through
// every database at points over and around each grid and along each path, then freed.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <unistd.h>
#include <vector>

#include "geolib.h"
#include "gridlib.h"
#include "miff.h"
#include "misc.h"
#include "pathlib.h"
#include "vemko/vemko_host.h"
#include "scene_fixture.h"
#include "tracklib.h"

namespace
{

void keep_going(const char *, const char *, const char *, int) {}

std::string s_folder;

void remove_folder() { std::filesystem::remove_all(s_folder); }

// An empty s_folder doubles as the not-yet-set-up flag, so the scratch folder, the host's game
// folder, the assert handler and the scene fixture are set once per process and shared by later
// inputs.
const std::string &folder()
{
    if (s_folder.empty()) {
        // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable string.
        std::string pattern = (std::filesystem::temp_directory_path() / "mifffuzzXXXXXX").string();
        s_folder = mkdtemp(pattern.data());
        std::atexit(remove_folder);
        vemko_set_game_folder(s_folder.c_str());
        misc_set_assert_handler(keep_going); // refused input is reported and the reader goes on
        scene_fixture_init();
    }
    return s_folder;
}

// Coordinates along one axis of a grid: its edges and the floats beside them, every eighth of
// the way across, and far outside.
std::vector<float> axis_points(float origin, float size, int32_t cells)
{
    const float inf = std::numeric_limits<float>::infinity();
    float end = origin + size * static_cast<float>(cells);
    std::vector<float> v = {origin,
                            std::nextafter(origin, -inf),
                            end,
                            std::nextafter(end, -inf),
                            std::nextafter(end, inf),
                            -1e30f,
                            1e30f,
                            std::numeric_limits<float>::quiet_NaN()};
    // The half-cell shift moves the points off the exact eighths and can carry the last one past
    // the far edge: origin 0, size 2 and 3 cells give end 6, a first point of 1.75 and a last of
    // 6.25.
    for (int i = 1; i < 8; i++)
        v.push_back(origin + (end - origin) * static_cast<float>(i) / 8.0f + size * 0.5f);
    return v;
}

void query_point(float x, float z)
{
    Vector v = {x, 0.5f, z};
    // The hint stays 3 however many vertices the current path has, so short paths are asked with a
    // hint beyond their end.
    Pathlib_FindNearestVertFromHint(3, &v);
    Pathlib_GetNearestSector(&v);
    // Both lists are fetched before either is walked. A null list is skipped, and a negative entry
    // ends the walk.
    for (const int32_t *list : {Tracklib_GetCellVerts(x, 0, z), Tracklib_GetCellPolys(x, 0, z)})
        while (list && *list >= 0)
            list++;
    for (int set = 0; set < GRIDLIB_MAX; set++) {
        int ix, iz;
        Gridlib_GetGridIndexes(set, x, z, &ix, &iz);
        Gridlib_ClearAndAddToPolyList(set, x, 0, z);
        for (GridPoly **list = Gridlib_GetPolyList(nullptr); *list; list++)
            (void)(*list)->normal[1];
    }
}

// Every point of a lattice over a grid and around it.
void query_grid(float origin_x, float origin_z, float size_x, float size_z, int32_t cells_x, int32_t cells_z)
{
    // Each axis gives 15 values, so one grid costs 225 calls of query_point, each of which asks
    // every grid set and not just the one the points came from.
    std::vector<float> xs = axis_points(origin_x, size_x, cells_x), zs = axis_points(origin_z, size_z, cells_z);
    for (float x : xs)
        for (float z : zs)
            query_point(x, z);
}

void query_everything()
{
    for (int i = 0; i < Geolib_GetCount(); i++) {
        GeolibObject *o = Geolib_GetNth(i);
        // A corner value is divided by 7 to get its vertex number: 14 reads vertex 2.
        for (int p = 0; p < o->numPolys; p++)
            for (int32_t v : o->polys[p].v)
                (void)Geolib_GetVertex(o, v / 7)->x;
    }
    Geolib_CountObjsWithPrefix("");
    for (int i = 0; i < Pathlib_GetNumPaths(); i++) {
        PathInfo *path = Pathlib_GetNthPath(i);
        // The path lookups in query_point take no path argument, so the path is made current
        // first. The last one stays current during the grid queries below.
        Pathlib_SetCurrentPath(path);
        int first, last;
        Pathlib_FindSectorRange(path, 1, 2, &first, &last);
        // The step limits a path to eight points: 100 vertices give a step of 13 and visit 0 to
        // 91, while 6 vertices are all visited.
        for (int k = 0; k < path->numVerts; k += 1 + path->numVerts / 8)
            query_point(path->verts[k].x, path->verts[k].z);
    }
    for (int s = 0; s < Tracklib_GetNumSectors(); s++) {
        TrackPoly **polys = Tracklib_GetSectorPolys(s);
        // lastPoly is an inclusive index: 0 means one triangle, and -1 skips the loop.
        for (int k = 0; k <= Tracklib_GetSectors()[s].lastPoly; k++)
            for (int c = 0; c < 3; c++)
                (void)Tracklib_GetPolyVert(polys[k], c)->y;
    }
    const TrackHeader *h = Tracklib_GetHeader();
    query_grid(h->gridOriginX, h->gridOriginZ, h->cellSizeX, h->cellSizeZ, h->cellsX, h->cellsZ);
    for (int set = 0; set < GRIDLIB_MAX; set++) {
        const GridInfo *g = Gridlib_GetInfoStructure(set);
        query_grid(g->xOrigin, g->zOrigin, g->xSpotSize, g->zSpotSize, g->xSquares, g->zSquares);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string path = folder() + "/FUZZ.MIF";
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    fwrite(data, 1, size, f);
    fclose(f);
    if (Miff_LoadFile("fuzz") == 0) {
        Miff_ProcessChunks();
        query_everything();
    }
    // These run after a refused load too, so that what a partly read file left behind does not
    // carry into the next input.
    Miff_FreeAll();
    Tracklib_FreeAll();
    Gridlib_FreeAll();
    return 0;
}
