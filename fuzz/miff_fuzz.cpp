// A scene file of any bytes: loaded and walked with every handler registered, queried through
// every database, then freed.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "geolib.h"
#include "gridlib.h"
#include "miff.h"
#include "misc.h"
#include "pathlib.h"
#include "pc/vemko/vemko_host.h"
#include "scene_fixture.h"
#include "tracklib.h"

namespace
{

void keep_going(const char *, const char *, const char *, int) {}

std::string folder()
{
    static std::string path;
    if (path.empty()) {
        char pattern[] = "/tmp/mifffuzzXXXXXX";
        path = mkdtemp(pattern);
        vemko_set_game_folder(path.c_str());
        misc_set_assert_handler(keep_going); // refused input is reported and the reader goes on
        scene_fixture_init();
    }
    return path;
}

void query_everything()
{
    const float points[][3] = {{0, 0, 0}, {1.5f, 0, 250}, {-20, 1, 10}, {20.5f, 0, 100.5f}, {1e30f, 0, -1e30f}};
    for (int i = 0; i < Geolib_GetCount(); i++) {
        GeolibObject *o = Geolib_GetNth(i);
        for (int p = 0; p < o->numPolys; p++)
            for (int32_t v : o->polys[p].v)
                (void)Geolib_GetVertex(o, v / 7)->x;
    }
    Geolib_CountObjsWithPrefix("");
    for (int i = 0; i < Pathlib_GetNumPaths(); i++) {
        PathInfo *path = Pathlib_GetNthPath(i);
        Pathlib_SetCurrentPath(path);
        int first, last;
        Pathlib_FindSectorRange(path, 1, 2, &first, &last);
    }
    for (int s = 0; s < Tracklib_GetNumSectors(); s++) {
        TrackPoly **polys = Tracklib_GetSectorPolys(s);
        for (int k = 0; k <= Tracklib_GetSectors()[s].lastPoly; k++)
            for (int c = 0; c < 3; c++)
                (void)Tracklib_GetPolyVert(polys[k], c)->y;
    }
    for (const auto &p : points) {
        Vector v = {p[0], p[1], p[2]};
        Pathlib_FindNearestVertFromHint(3, &v);
        for (const int32_t *list : {Tracklib_GetCellVerts(p[0], p[1], p[2]), Tracklib_GetCellPolys(p[0], p[1], p[2])})
            while (list && *list >= 0)
                list++;
        for (int set = 0; set < GRIDLIB_MAX; set++) {
            Gridlib_ClearAndAddToPolyList(set, p[0], p[1], p[2]);
            for (GridPoly **list = Gridlib_GetPolyList(nullptr); *list; list++)
                (void)(*list)->normal[1];
        }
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
    Miff_FreeAll();
    Tracklib_FreeAll();
    Gridlib_FreeAll();
    return 0;
}
