// For the scene-script tests: processes in step mode, and the graphics library's own draw list
// under the scene tests' texture stand-in, so that display objects are made, found and hidden.
#pragma once
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "mkscene.h"
#include "miff.h"
#include "sectorm.h"
#include "snship.h"
#include "tracklib.h"
#include "light.h"
#include "objlib.h"
#include "pathlib.h"
#include "pexa/pexa.h"
#include "scene_test_support.h"
#include "sneas.h"
#include "sntest.h"
#include "sngame.h"
#include "vemko/vemko_host.h"

PexaInterface *pexa_table();
void pexa_reset();

// After SceneTest::SetUp.
inline void sneas_test_start()
{
    vemko_reset();
    vemko_set_step_mode(true);
    pexa_reset();
    PexaInterface *real = pexa_table();
    pexa_host_options_t options{1, 0, 1};
    real->open(&options);
    pexa_interface->add_draw_object = real->add_draw_object;
    pexa_interface->delete_draw_object = real->delete_draw_object;
    pexa_interface->get_list = real->get_list;
}

// Before SceneTest::TearDown; the objects' own removal has run.
inline void sneas_test_stop()
{
    Light_Exit();
    pexa_reset();
    Objlib_RemoveAll();
    vemko_reset();
}

inline mkscene_bytes sneas_test_track_chunk; // the track database keeps pointers into it

// A track of `sectors` sectors along -z, one triangle each, loaded into the track database.
inline void load_strip_track(int sectors)
{
    Tracklib_FreeAll();
    mkscene_track t;
    t.textures = {"snow_t0.vrk"};
    for (int s = 0; s < sectors; s++) {
        float z = -10.0f * s;
        int32_t base = static_cast<int32_t>(t.verts.size());
        t.verts.push_back({0, 0, z, 0, 0, 0, 0, 0});
        t.verts.push_back({0, 0, z - 5, 0, 0, 0, 0, 0});
        t.verts.push_back({5, 0, z - 5, 0, 0, 0, 0, 0});
        t.polys.push_back({0, 0, {base, base + 1, base + 2}, 0});
        t.sectors.push_back({s});
    }
    t.cellX = t.cellZ = 10;
    t.cellsX = 1;
    t.cellsZ = sectors;
    t.originZ = -10.0f * sectors;
    sneas_test_track_chunk = mkscene_track_chunk(t);
    Tracklib_MiffHandler(MIFF_MODE_ADD, sneas_test_track_chunk.data(), static_cast<int>(sneas_test_track_chunk.size()));
}

// Three sectors along -z, one triangle each; sector 0 sees sectors 0 and 1. The lighting is set
// up on it, as the track load does.
inline void load_three_sectors()
{
    Light_Exit();
    load_strip_track(3);
    const std::string lists = "SECTORM_TRACK1_COUNT 3 t1msf0 0 1 SECTORM_EOL t1msf1 1 SECTORM_EOL t1msf2 2 SECTORM_EOL "
                              "t1msb0 0 1 SECTORM_EOL t1msb1 1 SECTORM_EOL t1msb2 2 SECTORM_EOL";
    sectorm_parse_sector_file(1, lists.data(), lists.size());
    sectorm_system_init(0);
    snow_ship_t *ship = snship_get_ship(snship_get_local_ship());
    ship->sector = 0;
    ship->sector_list = 1;
    Light_SetupTrack();
}

// `count` flat triangles facing up, 10 apart along x.
inline mkscene_geometry locators(const std::string &name, int count)
{
    mkscene_geometry g;
    g.name = name;
    for (int i = 0; i < count; i++) {
        float x = 10.0f * static_cast<float>(i);
        int32_t base = static_cast<int32_t>(g.verts.size());
        g.verts.push_back({x, 0, 0, 0, 0, 0, 0});
        g.verts.push_back({x + 1, 0, 0, 0, 0, 0, 0});
        g.verts.push_back({x, 0, -1, 0, 0, 0, 0});
        g.polys.push_back({{base, base + 1, base + 2}, 0, 0, 0});
    }
    return g;
}


// Scripts over small scene files on the three-sector track, in step mode.
struct SneasTrackTest : SceneTest {
    void SetUp() override
    {
        SceneTest::SetUp();
        sneas_test_start();
        sntest_reset();
        sngame_set_track_index(0);
        load_three_sectors();
    }
    void TearDown() override
    {
        sneas_kill();
        sneas_unload_files();
        Pathlib_ClearCurrentPath();
        sneas_test_stop();
        SceneTest::TearDown();
    }
    // The scene file's chunks and the track's script, through pass 2.
    void build(std::vector<mkscene_geometry> geometry, const std::string &script,
               std::vector<std::pair<uint32_t, mkscene_bytes>> chunks = {})
    {
        for (const mkscene_geometry &g : geometry)
            chunks.push_back({MIFF_TAG_GEOMETRY, mkscene_geometry_chunk(g)});
        ASSERT_EQ(load("T.MIF", chunks), 0);
        std::ofstream(folder / SNEAS_GLOBAL_SCRIPT) << "";
        std::ofstream(folder / "easlvl1.txt") << script;
        sneas_init();
    }
};
