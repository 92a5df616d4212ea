// The sample track drawn as the game draws it: the scene file loaded into the track database,
// its textures through the graphics-object library loaded by name, the frame hooks, the
// draw-state presets and the display objects "track" and "trackd" with the track drawing's
// callbacks; frames through the rasterizer compared with golden ones.
#include "drstate.h"
#include "light.h"
#include "miff.h"
#include "mkscript.h"
#include "mktrack.h"
#include "mkbgrnd.h"
#include "objlib.h"
#include "pathlib.h"
#include "pexa/pexa.h"
#include "vemko/vemko_host.h"
#include "vemko/vemko.h"
#include "render_fixture.h"
#include "render_golden.h"
#include "sectorm.h"
#include "snbgrnd.h"
#include "sndraw.h"
#include "sneas.h"
#include "sneasco.h"
#include "sntest.h"
#include "sngame.h"
#include "snfog.h"
#include "snmist.h"
#include "snship.h"
#include "tracklib.h"
#include "test_paths.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

constexpr uint32_t TRACK_TEXTURE_CONTEXT = 3;

class RenderTrack : public RenderTest
{
  protected:
    ObjlibObject track, trackd;

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(open_graphics("render_track_test", 0xFF8098C0));
        ASSERT_TRUE(mktrack_write_all(folder.string()));

        Miff_Init();
        Miff_InitHandlers();
        Miff_RegisterHandler(MIFF_TAG_TRACK, Tracklib_MiffHandler);
        Tracklib_Init();
        Pathlib_Init();
        Miff_RegisterHandler(MIFF_TAG_PATH, Pathlib_MiffHandler);

        init_draw_states();
        Objlib_InitObject(&track);
        track.drawState = draw_state_track;
        Objlib_AddObject(&track, "track", 1301, 200, nullptr, Draw_AllSectorsCallback);
        Objlib_InitObject(&trackd);
        trackd.drawState = draw_state_track_deferred;
        Objlib_AddObject(&trackd, "trackd", 1301, 504, nullptr, Draw_TrackDeferredCallback);
    }

    void TearDown() override
    {
        snfog_set_fog(0.0f); // Glide keeps its table: the next test's frames are not fogged
        Objlib_RemoveObject(&track);
        Objlib_RemoveObject(&trackd);
        Draw_FreeTrackInfoCache();
        close_graphics();
        Tracklib_FreeAll();
    }

    // Track n (1..20) loaded with its textures and cache; gives its path.
    static PathInfo *load(int n)
    {
        Miff_FreeAll();
        std::string name = "lvl" + std::to_string(n);
        EXPECT_EQ(Miff_LoadFile(name.c_str()), 0);
        Miff_ProcessChunks();
        EXPECT_EQ(Tracklib_LoadTextures(TRACK_TEXTURE_CONTEXT), 1);
        Draw_InitTrackInfoCache();
        return Pathlib_FindPath((name + "pth").c_str());
    }
};

// A camera just behind the start grid and one above the path further on, for three tracks.
TEST_F(RenderTrack, SampleTrackFrames)
{
    for (int n : {1, 2, 20}) {
        PathInfo *path = load(n);
        ASSERT_NE(path, nullptr);
        look({0, path->verts[0].y + 10, 15}, {path->verts[20].x, path->verts[20].y, path->verts[20].z});
        pexa_interface->run_frames(1);
        render_expect_golden(test_golden_dir, "track" + std::to_string(n) + "_start");

        const PathVert &from = path->verts[400], &to = path->verts[440];
        look({from.x, from.y + 14, from.z}, {to.x, to.y, to.z});
        pexa_interface->run_frames(1);
        render_expect_golden(test_golden_dir, "track" + std::to_string(n) + "_along");
    }
}

// High above the start, the first sector of track 0 lies wholly on the screen: drawn without
// clipping, the ice sheet ahead of the grid blended over the snow.
TEST_F(RenderTrack, SectorWhollyInside)
{
    ASSERT_NE(load(1), nullptr);
    look({0, 300, 40}, {0, 0, -100});
    pexa_interface->run_frames(1);
    EXPECT_EQ(Draw_GetSectorVisStatus(0), DRAW_SECTOR_INSIDE);
    render_expect_golden(test_golden_dir, "track_sector_inside");
}

// Low behind the start grid: the first sector runs under the eye and is clipped; the ice
// sheet lies ahead.
TEST_F(RenderTrack, SectorClipped)
{
    ASSERT_NE(load(1), nullptr);
    look({0, 14, -20}, {0, 0, -100});
    pexa_interface->run_frames(1);
    EXPECT_EQ(Draw_GetSectorVisStatus(0), DRAW_SECTOR_CLIPPED);
    render_expect_golden(test_golden_dir, "track_sector_clipped");
}

// The sample scene script of track 1 on its track: the two flags with their flipbook stand at
// the roadside ahead of the grid, drawn through their display objects; the grid pools light the snow.
TEST_F(RenderTrack, ScriptObjectsOnTheSampleTrack)
{
    Geolib_Init();
    Miff_RegisterHandler(MIFF_TAG_GEOMETRY, Geolib_MiffHandler);
    ASSERT_TRUE(mkscript_write_all(folder.string()));
    ASSERT_TRUE(mktrack_write_sector_files(folder.string()));
    sectorm_read_sector_files();
    PathInfo *path = load(1);
    ASSERT_NE(path, nullptr);
    Light_SetupTrack();
    Pathlib_SetCurrentPath(path);
    sngame_set_track_index(0);
    sneas_load();
    sneas_init();
    ASSERT_EQ(sneasco_get_count(), MKSCRIPT_OBJECTS + mkscript_behaviour_objects(0));
    sectorm_system_init(0);
    snow_ship_t *ship = snship_get_ship(snship_get_local_ship());
    ship->sector = 0;
    ship->sector_list = 1;
    Vector flag = mktrack_point(0, 0, 60, 0);
    look({0, path->verts[0].y + 8, 10}, {flag.x, flag.y + 2, flag.z});
    pexa_interface->run_frames(2);
    EXPECT_EQ(sneasco_get_object(0)->visible, 1);
    EXPECT_NE(sneasco_get_object(0)->dobj.geometry, nullptr);
    render_expect_golden(test_golden_dir, "script_objects");
    sneas_kill();
    sneas_unload_files();
    Light_Exit();
    Pathlib_ClearCurrentPath();
    *ship = snow_ship_t{};
}

// The start of track 1 under two coloured falloff lights where the sample script puts its
// grid pools, drawn through the lighting pass; inactivated, the lights give the unlit frame back.
TEST_F(RenderTrack, FalloffLightsOnTheStartGrid)
{
    PathInfo *path = load(1);
    ASSERT_NE(path, nullptr);
    Light_SetupTrack();
    Vector blue = {40, 90, 255}, pink = {255, 60, 200};
    Vector left = mktrack_point(0, -10, 30, 3), right = mktrack_point(0, 10, 30, 3);
    LightingGroup *lights[2] = {Light_CreateSphericalWithLinearFalloff(&left, &blue, 5.0f, 14.0f),
                                Light_CreateSphericalWithLinearFalloff(&right, &pink, 5.0f, 14.0f)};
    for (LightingGroup *g : lights) {
        ASSERT_NE(g, nullptr);
        Light_ActivateLightingGroup(g);
    }
    look({0, path->verts[0].y + 10, 15}, {path->verts[20].x, path->verts[20].y, path->verts[20].z});
    pexa_interface->run_frames(1);
    EXPECT_GT(lights[0]->numElems, 0);
    EXPECT_GT(lights[1]->numElems, 0);
    render_expect_golden(test_golden_dir, "track1_start_lit");

    for (LightingGroup *g : lights)
        Light_InactivateLightingGroup(g);
    pexa_interface->run_frames(1);
    render_expect_golden(test_golden_dir, "track1_start");
    Light_Exit();
}

// Track 1 with its background behind it: mountains and day sky round the look-at point, then
// the dusk sky swapped in row by row once the trigger point is passed.
TEST_F(RenderTrack, SkyBehindTheTrack)
{
    Geolib_Init();
    Miff_RegisterHandler(MIFF_TAG_GEOMETRY, Geolib_MiffHandler);
    ASSERT_TRUE(mkbgrnd_write_all(folder.string()));
    PathInfo *path = load(1);
    ASSERT_NE(path, nullptr);
    const PathVert &from = path->verts[100], &to = path->verts[130];
    look({from.x, from.y + 12, from.z}, {to.x, to.y, to.z});
    snbgrnd_load(0);
    snbgrnd_init();
    ASSERT_EQ(snbgrnd_get_slot_count(), 1);
    pexa_interface->run_frames(2);
    render_expect_golden(test_golden_dir, "track1_sky_day");

    snbgrnd_trigger_tex_sub(284);
    pexa_interface->run_frames(6);
    EXPECT_EQ(snbgrnd_get_tex_sub(0)->downloaded, 1);
    render_expect_golden(test_golden_dir, "track1_sky_dusk");
    snbgrnd_exit();
    snbgrnd_unload();
}

// Track index n's scene scripts and background on its track, the sleds' list driven from the
// sector at `along`; gives the racing path.
PathInfo *load_with_scripts(const std::filesystem::path &folder, int n, float along)
{
    Miff_FreeAll();
    Geolib_Init();
    Miff_RegisterHandler(MIFF_TAG_GEOMETRY, Geolib_MiffHandler);
    EXPECT_TRUE(mkscript_write_all(folder.string()));
    EXPECT_TRUE(mktrack_write_sector_files(folder.string()));
    EXPECT_TRUE(mkbgrnd_write_all(folder.string()));
    sectorm_read_sector_files();
    std::string name = "lvl" + std::to_string(n + 1);
    EXPECT_EQ(Miff_LoadFile(name.c_str()), 0);
    Miff_ProcessChunks();
    EXPECT_EQ(Tracklib_LoadTextures(TRACK_TEXTURE_CONTEXT), 1);
    Draw_InitTrackInfoCache();
    Light_SetupTrack();
    PathInfo *path = Pathlib_FindPath((name + "pth").c_str());
    Pathlib_SetCurrentPath(path);
    sngame_set_track_index(n);
    sneas_load();
    sneas_init();
    sectorm_system_init(n);
    snow_ship_t *ship = snship_get_ship(snship_get_local_ship());
    ship->sector = static_cast<int32_t>(along / MKTRACK_SECTOR_LENGTH);
    ship->sector_list = 1;
    snbgrnd_load(n);
    snbgrnd_init();
    return path;
}

void unload_with_scripts()
{
    snbgrnd_exit();
    snbgrnd_unload();
    sneas_kill();
    sneas_unload_files();
    Light_Exit();
    Pathlib_ClearCurrentPath();
    *snship_get_ship(snship_get_local_ship()) = snow_ship_t{};
}

// Track 1 from the mid-track fog point of its script: the fog of the race's start, then the
// point's 120-frame change to denser, bluer fog; the far hills keep the fog of the near cut-off.
TEST_F(RenderTrack, FogFromTheScriptsFogPoints)
{
    PathInfo *path = load_with_scripts(folder, 0, 0.0f);
    ASSERT_NE(path, nullptr);
    snfog_start();
    const int mid = 2 * MKTRACK_PATH_VERTS / 5;
    const PathVert &from = path->verts[mid - 30], &to = path->verts[mid];
    look({from.x, from.y + 6, from.z}, {to.x, to.y + 2, to.z});
    pexa_interface->run_frames(2);
    render_expect_golden(test_golden_dir, "track1_fog_start");
    snfog_set_from_pathpoint(mid);
    vemko_step(119); // passes alone: only the frame compared is drawn
    pexa_interface->run_frames(1);
    EXPECT_FLOAT_EQ(snfog_get_density(), 0.02f);
    render_expect_golden(test_golden_dir, "track1_fog_mid");
    snfog_stop();
    unload_with_scripts();
}

// The sliding water of track 2, a water spout beside it and the mist bank of track 5, seen
// from the track after their textures have moved for 30 frames; the spout stands past the
// left wall, so that view aims at the wall.
TEST_F(RenderTrack, WaterAndMistSlide)
{
    struct Case {
        int track;
        float along, across;
        const char *geometry, *golden;
    } cases[] = {{1, 220.0f, 0.0f, "lv2_wtr1", "track2_water"},
                 {1, 300.0f, -MKTRACK_HALF_WIDTH, "wspout1", "track2_spout"},
                 {4, 160.0f, 0.0f, "mist1", "track5_mist"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.golden);
        ASSERT_NE(load_with_scripts(folder, c.track, c.along), nullptr);
        const GeolibObject *g = Geolib_FindObject(c.geometry, 0);
        ASSERT_NE(g, nullptr);
        const float s0 = g->verts[0].s, t0 = g->verts[0].t;
        snmist_start();
        Vector eye = mktrack_point(c.track, -6, c.along - 22, 5), at = mktrack_point(c.track, c.across, c.along, 1.5f);
        look(eye, at);
        vemko_step(29);
        pexa_interface->run_frames(1);
        EXPECT_NE(g->verts[0].s + g->verts[0].t, s0 + t0);
        render_expect_golden(test_golden_dir, c.golden);
        killall(SNMIST_CLASS, 0xFFFF);
        unload_with_scripts();
    }
}

} // namespace
