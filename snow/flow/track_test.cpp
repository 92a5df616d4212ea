// The track table and the race set-up of the tracks: with the real drawing, lighting and race
// clock, the recording audio table, the graphics-object library (headless, step
// mode) and scene files written into a folder of the test's own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ambsnd.h"
#include "flow_test_support.h"
#include "geolib.h"
#include "light.h"
#include "miff.h"
#include "mkscene.h"
#include "mktrack.h"
#include "objlib.h"
#include "mkbank.h"
#include "pathlib.h"
#include "pexa/pexa.h"
#include "vemko/vemko.h"
#include "vemko/vemko_host.h"
#include "scene_fixture.h"
#include "sntest.h"
#include "sngame.h"
#include "snsnd.h"
#include "sntimer.h"
#include "testlib.h"
#include "track.h"
#include "tracklib.h"


namespace
{

// Runs the track code against small generated scenes in a temporary game folder. The fixture
// starts the flow environment, writes scenes of four triangles and a path, and offers the recorded
// calls and the draw list for comparison. Tests load a track, create it, step the process system
// by hand and look at what changed, so timing is exact to the frame. RampTest builds on the
// fixture by adding texture files, some of them removed on purpose. Tear-down puts the shared
// library state back, since it outlives a single test.
struct TrackTest : testing::Test {
    FlowFolder folder;

    void SetUp() override
    {
        flow_start(folder.game.c_str());
        // A fatal assertion inside flow_start returns only from that helper, so the failure has to
        // be checked here before more is set up.
        if (HasFatalFailure())
            return;
        scene_fixture_init();
        sntest_reset();
    }
    void TearDown() override
    {
        // Some tests let the code run on after a failed assert; that mode is global and would
        // otherwise leak into the next test.
        testlib_throw_on_assert();
        pexa_reset();
        Objlib_RemoveAll();
        Miff_FreeAll();
        Tracklib_FreeAll();
        vemko_reset();
        vemko_set_game_folder(".");
        // The environment belongs to the whole test process, so a value left by one test would
        // change the next track_create.
        unsetenv("GLOBAL_PLAY_THRU");
    }

    std::vector<std::string> calls(const std::string &prefix = "")
    {
        std::vector<std::string> out;
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test. The empty default prefix lets the whole log through.
        for (const std::string &c : sntest_log())
            if (c.rfind(prefix, 0) == 0)
                out.push_back(c);
        return out;
    }

    static std::vector<std::pair<std::string, int>> draw_list()
    {
        std::vector<std::pair<std::string, int>> out;
        // Entries are taken in list order, so comparing the result checks the drawing sequence as
        // well as the names.
        for (auto *e = static_cast<pexa_draw_object_t *>(pexa_get_list(PEXA_LIST_DRAW_OBJECTS)); e; e = e->next)
            out.push_back({e->name, e->order});
        return out;
    }

    // A scene file with a path of `verts` vertices and a track of two sectors: a snow triangle
    // and a ramp triangle (flag byte 4) in each.
    void write_scene(const std::string &file, const std::string &path_name, int verts = 1000)
    {
        mkscene_track t;
        t.textures = {"snow_t0.vrk"};
        // Gives four polygons: 0 and 2 are snow, 1 and 3 are ramps. The ramp tests rely on these
        // indexes.
        for (int s = 0; s < 2; s++)
            for (uint32_t surface : {0u, 4u}) {
                // Each triangle has its own three vertices, so base runs 0, 3, 6, 9.
                int32_t base = static_cast<int32_t>(t.verts.size());
                // Polygon count times -10 puts the triangles at z 0, -10, -20 and -30, each
                // reaching 5 further; the last ends at -35.
                float z = -10.0f * static_cast<float>(t.polys.size());
                t.verts.push_back({0, 0, z, 0, 0, 0, 0, 0});
                t.verts.push_back({0, 0, z - 5, 0, 0, 0, 0, 0});
                t.verts.push_back({5, 0, z - 5, 0, 0, 0, 0, 0});
                t.polys.push_back({0, surface, {base, base + 1, base + 2}, 0});
            }
        t.sectors = {{0, 1}, {2, 3}};
        // One cell of 50 starting at z -50 reaches up to 0, which covers the triangles as well as
        // the default path, whose last point is at -49.95.
        t.cellX = t.cellZ = 50;
        t.cellsX = t.cellsZ = 1;
        t.originZ = -50;
        mkscene_path path;
        path.name = path_name;
        // Integer division gives the first half of the points sector 0 and the second half sector
        // 1: with 1000 points the change is at 500. The default length also lies beyond the
        // highest zone point in use, 720.
        for (int i = 0; i < verts; i++)
            path.verts.push_back({0, 0, -0.05f * i, i * 2 / verts, 0});
        mkscene_bytes bytes = mkscene_header();
        mkscene_add_chunk(&bytes, MIFF_TAG_PATH, mkscene_path_chunk(path));
        mkscene_add_chunk(&bytes, MIFF_TAG_TRACK, mkscene_track_chunk(t));
        ASSERT_TRUE(mkbank_write_file((folder.game / file).string(), bytes));
    }
};

TEST_F(TrackTest, TableRowsAndBadTrackNumbers)
{
    // A sample of rows with both ends of the table and both time values, 55000 and 900000.
    const struct {
        int track;
        const char *scene, *path;
        int sector, end, time;
    } rows[] = {
        {0, "lvl1", "lvl1pth", 0, 988, 55000},   {1, "lvl2", "lvl2pth", 1, 982, 55000},
        {2, "lvl3", "lvl3pth", 2, 956, 900000},  {7, "lvl8", "lvl8pth", 7, 973, 55000},
        {8, "lvl9", "lvl9pth", 8, 994, 900000},  {19, "lvl20", "lvl20pth", 19, 994, 900000},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.track);
        EXPECT_STREQ(track_table[r.track].scene, r.scene);
        EXPECT_STREQ(track_table[r.track].path, r.path);
        EXPECT_EQ(track_table[r.track].sector_index, r.sector);
        EXPECT_EQ(track_table[r.track].level_time, r.time);
        EXPECT_EQ(track_get_end_path_point(r.track), r.end);
    }

    // Lets a call go on after its assert, so that the early return behind the check is run too.
    testlib_continue_on_assert();
    // A plain function pointer takes the void calls directly. The end-point getter returns a
    // value, so it is wrapped in a lambda without captures, which converts to the same type and
    // checks the 0 as well.
    const struct {
        void (*call)(int32_t);
        const char *message, *expression;
    } checks[] = {
        {track_load_all, "track_load_all(): Invalid track number",
         "((track_selection < 0) || (track_selection > MAX_TRACKS))"},
        {track_unload_all, "track_unload_all(): Invalid track number",
         "((track_selection < 0) || (track_selection > MAX_TRACKS))"},
        {track_create, "track_create(): Invalid track number",
         "((track_selection < 0) || (track_selection > MAX_TRACKS))"},
        {track_unload_visual_textures, "track_unload_visual_textures(): Invalid track number",
         "((level < 0) || (level > MAX_TRACKS))"},
        {[](int32_t t) { EXPECT_EQ(track_get_end_path_point(t), 0); },
         "track_get_end_path_point(): Invalid track number", "((level < 0) || (level > MAX_TRACKS))"},
    };
    // -1 and 20 are the nearest numbers outside the valid range 0 to 19.
    for (const auto &c : checks)
        for (int track : {-1, 20}) {
            SCOPED_TRACE(std::string(c.message) + " " + std::to_string(track));
            // Cleared for each call, so a count of 1 means that this call reported exactly once.
            testlib_reset_asserts();
            c.call(track);
            EXPECT_EQ(testlib_assert_count(), 1);
            EXPECT_EQ(testlib_last_assert().message, c.message);
            EXPECT_EQ(testlib_last_assert().expression, c.expression);
        }
    EXPECT_TRUE(sntest_log().empty()); // nothing set up for a bad track
    EXPECT_EQ(Miff_GetFileCount(), 0);
}

TEST_F(TrackTest, LoadMakesThePathCurrentAndUnloadClearsIt)
{
    // The table says "lvl20" for track 19, and the load finds it as LVL20.MIF in the game folder.
    write_scene("LVL20.MIF", "lvl20pth");
    track_load_all(19);
    ASSERT_NE(Pathlib_GetCurrentPath(), nullptr);
    EXPECT_STREQ(Pathlib_GetCurrentPath()->name, "lvl20pth");
    EXPECT_EQ(Tracklib_GetNumSectors(), 2);
    track_unload_all(19);
    EXPECT_EQ(Pathlib_GetCurrentPath(), nullptr);
    EXPECT_EQ(Miff_GetFileCount(), 0);
    EXPECT_EQ(Tracklib_GetNumSectors(), 0);

    testlib_continue_on_assert();
    track_load_all(1); // no file
    EXPECT_EQ(testlib_last_assert().message, "track_load_all(): load failure for file lvl2");
    // The scene itself loads, but its path has another name than the table's lvl3pth, so the
    // failure comes from the path lookup and not from the file.
    write_scene("LVL3.MIF", "otherpth");
    track_load_all(2);
    EXPECT_EQ(testlib_last_assert().message, "track_load_all(): Could not find path name - lvl3pth\n");
    EXPECT_EQ(testlib_last_assert().expression, "!psPath");
    // Still null from the unload above: neither failed load got as far as setting a path.
    EXPECT_EQ(Pathlib_GetCurrentPath(), nullptr);
}

// Never returns, so if a process running it is gone, something killed it.
void sleeper(intptr_t *)
{
    for (;;)
        sleep_me(1);
}

TEST_F(TrackTest, CreateSetsUpAndDestroyTearsDown)
{
    // Variable and global start out different, so a 1 in the global afterwards must have been read
    // from the environment.
    setenv("GLOBAL_PLAY_THRU", "1", 1);
    sngame_global_play_thru = 0;
    write_scene("LVL5.MIF", "lvl5pth"); // the lighting's pool is sized by the track's vertices
    track_load_all(4);
    ASSERT_GT(Tracklib_GetNumVerts(), 0);
    sntest_reset();
    // Zero is not the track's limit, so the value checked below has to come from track_create.
    sntimer_set_remaining(0);
    track_create(4);
    EXPECT_EQ(sngame_global_play_thru, 1);
    EXPECT_EQ(sntimer_get_remaining(), track_table[4].level_time); // no CMOS: the track's own limit
    // The lighting adds an entry of its own, LitePre, ahead of the two track objects.
    EXPECT_EQ(draw_list(),
              (std::vector<std::pair<std::string, int>>{{"LitePre", 1}, {"track", 200}, {"trackd", 504}}));
    EXPECT_GT(Light_GetNumLitVerts(), LIGHT_SPARE_LIT_VERTS); // the lighting's pool for the track
    ASSERT_NE(Objlib_FindObjectByName("track"), nullptr);
    // Both track objects share the id; the search by id has to give the one named "track".
    EXPECT_EQ(Objlib_FindObjectByName("track")->drawObject, Objlib_FindObjectById(TRACK_OBJECT_ID)->drawObject);

    unsetenv("GLOBAL_PLAY_THRU");
    // One process of each class, to show that track_destroy ends the zone class and leaves the
    // ramp class alone.
    qcreate("zone", TRACK_ZONE_CLASS, sleeper, 0, 0, 0, 0);
    qcreate("ramp", TRACK_RAMP_CLASS, sleeper, 0, 0, 0, 0);
    vemko_step(1);
    // Empties the log, so a call found after track_destroy could only be its own.
    sntest_reset();
    track_destroy();
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(Light_GetNumLitVerts(), 0);
    EXPECT_TRUE(draw_list().empty());
    EXPECT_EQ(existp(TRACK_ZONE_CLASS, 0xFFFF), 0);
    EXPECT_NE(existp(TRACK_RAMP_CLASS, 0xFFFF), 0); // the race's tear-down ends it

    track_create(4); // GLOBAL_PLAY_THRU absent counts as 0
    EXPECT_EQ(sngame_global_play_thru, 0);
    track_destroy();
    track_unload_all(4);
}

// Descriptor values: name, extents A and B, process, priority, minimum, maximum, scale (mode,
// keep flag and further word 0); then the block's path point.
std::string block_text(const ambsnd_block_t *b)
{
    char text[160];
    const ambsnd_desc_t &d = b->desc;
    // A function's address is no stable text, so the process is shown only as present or absent. A
    // wrong process in a descriptor would not show up here.
    std::snprintf(text, sizeof text, "%s %d %d %d %d %s %d %d %d %.2f %d @%d", d.name, d.mode, d.keep, d.extent_a,
                  d.extent_b, d.process ? "proc" : "none", d.priority, d.minimum, d.maximum, d.volume_scale,
                  d.further, b->centre);
    return text;
}

TEST_F(TrackTest, ZoneSetsAddTheirBlocksInOrder)
{
    const std::vector<std::string> set1 = {
        "GONDOLA 0 0 25 25 proc 10 40 220 2.00 0 @225",    "FURNICULAR 0 0 15 15 proc 10 40 200 1.25 0 @300",
        "FURNICULAR 0 0 15 15 proc 10 40 200 1.25 0 @322", "FURNICULAR 0 0 15 15 proc 10 40 200 1.25 0 @348",
        "WATER1 0 0 10 10 proc 10 40 250 1.25 0 @621",     "WATER2 0 0 20 20 proc 10 40 255 1.75 0 @657",
        "WATER1 0 0 10 10 proc 10 40 250 1.25 0 @685",     "WATER1 0 0 10 10 proc 10 40 250 1.25 0 @700",
        "WATER1 0 0 10 10 proc 10 40 250 1.25 0 @720",
    };
    const std::vector<std::string> set2 = {
        "FLARE2 0 0 6 6 proc 10 40 220 1.50 0 @45",   "FLARE2 0 0 6 6 proc 10 40 220 1.50 0 @51",
        "FLARE2 0 0 6 6 proc 10 40 220 1.50 0 @68",   "FLARE2 0 0 6 6 proc 10 40 220 1.50 0 @76",
        "WIND 0 0 55 55 proc 10 40 255 2.50 0 @250",  "GHOST 0 0 45 50 proc 10 40 250 2.50 0 @356",
    };
    // Covers the tracks that have zones, plus 0 and 19, which must come out with an empty list.
    const struct {
        int track;
        std::vector<std::string> blocks;
    } cases[] = {
        {0, {}},
        {1, set1},
        {4, set2},
        {6, {"WIND 0 0 115 91 proc 10 40 255 1.50 0 @330"}},
        {7, {"WIND 0 0 50 100 proc 25 60 255 1.50 0 @60"}},
        {19, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.track);
        // Scene names count from 1 and tracks from 0: track 4 loads LVL5.MIF with the path
        // lvl5pth.
        std::string n = std::to_string(c.track + 1);
        write_scene("LVL" + n + ".MIF", "lvl" + n + "pth");
        track_load_all(c.track);
        // The block list has to be ready before track_create adds to it, and ambsnd_stop ends the
        // round before the next track begins.
        ambsnd_init();
        track_create(c.track);
        std::vector<std::string> blocks;
        for (int i = 0; i < ambsnd_get_block_count(); i++)
            blocks.push_back(block_text(ambsnd_get_block(i)));
        EXPECT_EQ(blocks, c.blocks);
        ambsnd_stop();
        track_destroy();
        track_unload_all(c.track);
    }
}

// The zone process on the recording audio library: it plays its call on the block's slot and
// follows the block's volume while the block plays.
TEST_F(TrackTest, ZoneProcessFollowsTheBlocksVolumeWhilePlaying)
{
    sntest_install_audio();
    ambsnd_init(); // the track slot: id 0x8080, mask 2
    // The block is a local variable that the process reads through its address, so the process
    // must have ended before the test returns; clearing playing below sees to that.
    ambsnd_block_t block{};
    std::snprintf(block.name, sizeof block.name, "GONDOLA");
    block.playing = 1;
    block.volume = 100;
    block.slot_id = AMBSND_SLOT_ID;
    qcreate("AMBSND_2", AMBSND_SOUND_CLASS, track_gondola_proc, reinterpret_cast<intptr_t>(&block), 0, 0, 0);
    vemko_step(2);
    EXPECT_EQ(calls("audio"), (std::vector<std::string>{"audio_thunk_SoundCall(standfxw, 70, 100, 127, 0x8080)"}));
    block.volume = 180;
    vemko_step(1);
    // Two steps at the same volume, yet a single call for 60 is expected in the log: an unchanged
    // volume is not sent again.
    block.volume = 60;
    vemko_step(2);
    EXPECT_NE(existp(AMBSND_SOUND_CLASS, 0xFFFF), 0);
    // Both fields change before the process runs again. It looks at playing first and leaves, so
    // 200 must not appear in the log.
    block.playing = 0;
    block.volume = 200; // no longer followed
    vemko_step(2);
    EXPECT_EQ(existp(AMBSND_SOUND_CLASS, 0xFFFF), 0);
    EXPECT_EQ(calls("audio"), (std::vector<std::string>{"audio_thunk_SoundCall(standfxw, 70, 100, 127, 0x8080)",
                                                        "audio_thunk_SetChannelsVolume(2, 180)",
                                                        "audio_thunk_SetChannelsVolume(2, 60)"}));
    ambsnd_stop();
    // Takes the recording table out again, since later tests share the sound code.
    snsnd_set_audio(nullptr);
}

struct RampTest : TrackTest {
    std::vector<uint32_t> handles; // of the loaded ramp textures, in order

    void load(const std::vector<std::string> &missing)
    {
        // The complete set of files is written first and the unwanted ones are deleted, so a test
        // names only what should be missing.
        ASSERT_TRUE(mktrack_write_all(folder.game.string()));
        for (const std::string &name : missing)
            std::filesystem::remove(folder.game / name);
        write_scene("LVL1.MIF", "lvl1pth");
        track_load_all(0);
        // The loader asks for this context, and the lookup below uses the same 3 to find what was
        // loaded.
        Geolib_SetTextureContext(3);
        track_load_ramp_textures();
        // Follows the loader's own list and skips names that were not loaded, so handles[0] is the
        // first texture of the cycle.
        for (const char *name : track_ramp_textures)
            if (pexa_texture_t *t = pexa_find_texture(name, 3))
                handles.push_back(t->handle);
    }
    static uint32_t texture(int poly) { return Tracklib_GetPolys()[poly].texture; }
};

TEST_F(RampTest, RampPolygonsStepThroughTheTexturesEveryTenFrames)
{
    load({});
    ASSERT_EQ(handles.size(), 6u);
    uint32_t snow = texture(0);
    EXPECT_NE(snow, 0u);
    vemko_step(1); // the process's first run
    // Fourteen steps are two full rounds of six and two more, so the wrap from the last texture to
    // the first is passed twice.
    for (int step = 0; step < 14; step++) {
        SCOPED_TRACE(step);
        EXPECT_EQ(texture(1), handles[step % 6]);
        EXPECT_EQ(texture(3), handles[step % 6]);
        EXPECT_EQ(texture(0), snow);
        EXPECT_EQ(texture(2), snow);
        // Nine frames and then one make up the sleep of ten; checking in between catches a change
        // that comes too early.
        vemko_step(9);
        EXPECT_EQ(texture(1), handles[step % 6]); // not before the tenth frame
        vemko_step(1);
    }
}

TEST_F(RampTest, AMissingTextureStopsTheLoadingAndTheRestCycle)
{
    // Has to exist before load, because the error is printed during loading.
    CapturedOutput out;
    load({"nramp_t4.vrk"}); // the third in the list
    EXPECT_NE(out.text().find("track_load_ramp_textures(): ERROR could not get ptr to -2- nramp_t4.vrk\n"),
              std::string::npos);
    // Files for t5, t0 and t1 are present, so a count of 2 shows that loading stopped at the gap
    // and did not step over it.
    ASSERT_EQ(handles.size(), 2u); // t2 and t3; t5, t0, t1 were not loaded after it
    vemko_step(1);
    for (int step = 0; step < 4; step++) {
        EXPECT_EQ(texture(1), handles[step % 2]);
        vemko_step(10);
    }
}

TEST_F(RampTest, NoRampTextureStartsNoProcess)
{
    // The first name in the list is missing, so the loop ends at once with no texture, although
    // the other five files exist.
    load({"nramp_t2.vrk"});
    EXPECT_TRUE(handles.empty());
    vemko_step(1);
    EXPECT_EQ(existp(TRACK_RAMP_CLASS, 0xFFFF), 0);
}

} // namespace
