// The race loading screen on the sample cabinet's own files (sled kit and loading-screen data
// written into a folder of the test's own), the graphics-object library itself (headless, step
// mode) and the sound recorded.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "camera.h"
#include "drstate.h"
#include "flow_test_support.h"
#include "geolib.h"
#include "glide.h"
#include "mainlib.h"
#include "mathlib.h"
#include "miff.h"
#include "mkload.h"
#include "mksled.h"
#include "objlib.h"
#include "os/osrand.h"
#include "pexa/pexa.h"
#include "pexa/pexa_fonts.h"
#include "vemko/vemko.h"
#include "vemko/vemko_host.h"
#include "scene_fixture.h"
#include "sndraw.h"
#include "sntest.h"
#include "snselect.h"
#include "timer.h"
#include "net.h"
#include "snlink_medium.h"
#include "snlink.h"
#include "snfog.h"
#include "snload.h"
#include "snship.h"
#include "testlib.h"


namespace
{
std::function<void()> s_job;
bool s_done;

void job_proc(intptr_t *)
{
    s_job();
    s_done = true;
}

struct LoadingScreen : testing::Test {
    FlowFolder folder;

    void SetUp() override
    {
        flow_start(folder.game.c_str());
        if (HasFatalFailure())
            return;
        pexa_load_font(&pexa_font_HT12, 4);
        pexa_load_font(&pexa_font_HT18, 6);
        pexa_load_font(&pexa_font_HT26, 8);
        screen_width = 640.0f;
        screen_height = 480.0f;
        scene_fixture_init();
        GameDrawState_Init();
        Draw_InitDrawStates();
        sntest_reset();
        ASSERT_TRUE(mksled_write_all(folder.game.string()));
        ASSERT_TRUE(mkload_write_all(folder.game.string()));
        snship_init_skeletons();
        snship_load();
        for (int32_t e = 0; e < MAX_ENTITIES; e++)
            snship_set_roster_entry(e, SNSHIP_NONE, 0, 0);
        snship_set_roster_entry(0, SNSHIP_LOCAL, 1, 2);
        camera_reset();
        files_before = Miff_GetFileCount();
    }
    void TearDown() override
    {
        testlib_throw_on_assert();
        sntest_set_demo_running(0);
        snload_stop_loading_screen();
        snload_unload_scene();
        snload_remloc_free_all();
        for (snload_locator_t &l : snload_locators)
            l = snload_locator_t{};
        vemko_reset();
        Objlib_RemoveAll();
        Miff_FreeAll();
        pexa_reset();
        camera_reset();
        vemko_set_game_folder(".");
        if (Net_IsRunning())
            snlink_medium_stop();
    }

    int files_before = 0;

    // Runs `job` in a process until it returns; gives the passes it took.
    // Runs the job in a process until it returns; `after_pass` is called after each pass.
    static int run(std::function<void()> job, const std::function<void()> &after_pass = [] {})
    {
        s_job = std::move(job);
        s_done = false;
        qcreate("job", 1, job_proc, 0, 0, 0, 0);
        int passes = 0;
        while (!s_done && passes < 500) {
            vemko_step(1);
            after_pass();
            passes++;
        }
        return passes;
    }
    static void show(int32_t track, uint32_t seed = 1)
    {
        run([=] {
            snload_setup_scene(2, 1, track);
            os_srand(seed);
            snload_start_loading_screen();
        });
    }
    struct Text {
        std::string text;
        int x, y, justify;
        uint32_t color;
        int font;
    };
    // The screen's strings by their text (of several with one text, the first printed).
    static std::map<std::string, Text> strings()
    {
        std::map<std::string, Text> out;
        for (auto *s = static_cast<pexa_string_t *>(pexa_get_list(PEXA_LIST_STRINGS)); s; s = s->next) {
            EXPECT_EQ(s->id, SNLOAD_TEXT_ID);
            EXPECT_EQ(s->z, 1.0f);
            out[s->text] = {s->text,  static_cast<int>(s->x),    static_cast<int>(s->y), s->justify,
                            s->color, s->font ? s->font->id : -1};
        }
        return out;
    }
    // Whether a string of that text stands at (x, y).
    static bool printed_at(const std::string &text, int x, int y)
    {
        for (auto *s = static_cast<pexa_string_t *>(pexa_get_list(PEXA_LIST_STRINGS)); s; s = s->next)
            if (text == s->text && static_cast<int>(s->x) == x && static_cast<int>(s->y) == y)
                return true;
        return false;
    }
    static int processes(const char *name)
    {
        int n = 0;
        for (process_record_t *p = get_process_head(); p; p = p->next)
            n += std::string(p->name) == name;
        return n;
    }
    static int draw_objects(int id)
    {
        int n = 0;
        for (auto *e = static_cast<pexa_draw_object_t *>(pexa_get_list(PEXA_LIST_DRAW_OBJECTS)); e; e = e->next)
            n += e->id == id;
        return n;
    }
    static int sprites()
    {
        int n = 0;
        for (auto *s = static_cast<pexa_sprite_t *>(pexa_get_list(PEXA_LIST_SPRITES)); s; s = s->next)
            n++;
        return n;
    }
    // Three other cabinets (nodes 2, 5 and 7) have chosen; the local one is node 0.
    // Over the in-process link: each node's heartbeat in this session and its final record.
    static void link_three()
    {
        snlink_medium_start(1);
        snselect_set_test_race(1, 0, 0);
        for (int32_t node : {2, 5, 7}) {
            const uint32_t beat[2] = {timer_get_time(), 0xA9FE0001u + static_cast<uint32_t>(node)};
            snlink_medium_receive(static_cast<uint16_t>(node), SNLINK_HEARTBEAT, beat, sizeof beat);
            const select_entity_t record = {node, static_cast<int32_t>(timer_get_time()), 1 << node, 0, node % 3, node % 6,
                                            SNSELECT_PRESENT | SNSELECT_CHOSEN | SNSELECT_FINAL};
            snlink_medium_receive(static_cast<uint16_t>(node), SNLINK_SELECT_ENTITY, &record, sizeof record);
            snship_set_roster_entry(node, SNSHIP_REMOTE, node % 3, node % 6);
        }
    }
};

TEST_F(LoadingScreen, TrackToSceneAndBadScene)
{
    const int32_t scenes[][2] = {{0, 0}, {1, 1}, {2, 1}, {3, 2},  {4, 3}, {5, 1},
                                 {6, 4}, {7, 5}, {8, 1}, {19, 1}, {-1, 1}};
    for (const auto &c : scenes)
        EXPECT_EQ(snload_scene_for_track(c[0]), c[1]) << c[0];
    for (int32_t scene : {-1, 6}) {
        try {
            snload_load_scene(scene);
            ADD_FAILURE() << scene;
        } catch (const AssertionFailure &f) {
            EXPECT_EQ(f.message, "snava assert \n");
            EXPECT_EQ(f.expression, "!((track >= 0)&&(track < 6 ))");
            EXPECT_EQ(f.line, 746);
        }
    }
}

// A single race: backdrop and map loaded in their texture context, the camera on the backdrop's
// camera object, the player's models hidden until the start; no records, no locators, the
// players line " " and the names at 552 and 88.
TEST_F(LoadingScreen, SingleRace)
{
    uint32_t context_before = Geolib_GetTextureContext();
    *camera_get_camera() = CameraInfo{}; // as no camera was ever set: no view distance
    run([] { snload_setup_scene(2, 1, 3); });
    EXPECT_EQ(Geolib_GetTextureContext(), context_before);
    EXPECT_EQ(Miff_GetFileCount(), files_before + 2);
    EXPECT_EQ(draw_objects(SNLOAD_OBJECT_ID), 2); // "L_LAND" and "L4_MAP"
    ObjlibObject *map = nullptr, *land = nullptr;
    for (auto *e = static_cast<pexa_draw_object_t *>(pexa_get_list(PEXA_LIST_DRAW_OBJECTS)); e; e = e->next)
        if (e->id == SNLOAD_OBJECT_ID) {
            auto *o = static_cast<ObjlibObject *>(e->data);
            (std::string(o->geometry->name) == "L4_MAP" ? map : land) = o;
            EXPECT_EQ(o->drawState, draw_state_scenery);
            EXPECT_EQ(e->order, 100);
        }
    ASSERT_NE(map, nullptr);
    ASSERT_NE(land, nullptr);
    EXPECT_STREQ(land->geometry->name, "L_LAND");
    for (int k = 0; k < land->geometry->numTextures; k++)
        EXPECT_EQ(pexa_get_texture(land->geometry->textures[k].handle)->id, SNLOAD_TEXTURE_CONTEXT);
    const CameraInfo *camera = camera_get_camera();
    EXPECT_EQ(camera->position.z, MKLOAD_CAMERA.z);
    EXPECT_EQ(camera->target.z, MKLOAD_CAMERA.z - 1.0f);
    EXPECT_EQ(camera->viewDistance, CAMERA_DEFAULT_VIEW_DISTANCE);
    EXPECT_EQ(camera->distanceScale, 1.0f);
    EXPECT_EQ(processes("sel_animate"), 1);
    EXPECT_TRUE(sntest_log().empty());
    EXPECT_EQ(snload_locators[0].sprite, nullptr);
    EXPECT_EQ(strings().size(), 0u);

    run([] { snload_start_loading_screen(); });
    auto text = strings();
    EXPECT_TRUE(printed_at(" ", 490, 400)); // the linked players line
    EXPECT_EQ(text["VINTRA GAME TIP"].x, 20);
    EXPECT_EQ(text["VINTRA GAME TIP"].y, 90);
    EXPECT_EQ(text["VINTRA GAME TIP"].font, 4);
    const Text &name = text["Tamsin"]; // character 2
    EXPECT_EQ(name.x, 552);
    EXPECT_EQ(name.y, 156);
    EXPECT_EQ(name.justify, PEXA_JUSTIFY_RIGHT);
    EXPECT_EQ(name.color, 0xFFFFFF00u);
    EXPECT_EQ(text["CHERNOBYL MELTDOWN"].x, 88);
    EXPECT_EQ(text["CHERNOBYL MELTDOWN"].y, 373);
    EXPECT_EQ(text["CHERNOBYL MELTDOWN"].font, 8);
    EXPECT_EQ(processes("snload_proc"), 1);
    EXPECT_EQ(sprites(), 0);
    vemko_step(1);
    // The map stands up beside the player's sled, left of the camera's target.
    EXPECT_FLOAT_EQ(map->matrix->m[3], camera->target.x - 1.8f);
    EXPECT_FLOAT_EQ(map->matrix->m[7], camera->target.y + 0.3f);
    EXPECT_NEAR(map->matrix->m[6], -1.0f, 1e-6f); // RotX(pi/2): the map's far edge up
}

// Game-tip and power-up pages by the generator's draws: which page, which colours, and the
// power-up model (made here) with a draw state of its own.
TEST_F(LoadingScreen, TipPages)
{
    mkscene_geometry pup;
    pup.name = "pup_sp1";
    pup.textures = {"lwhite.vrk"};
    pup.verts = {{0, 0, 0, 0, 0, 0xFFFFFF, 0}, {1, 0, 0, 0, 0, 0xFFFFFF, 0}, {0, 1, 0, 0, 0, 0xFFFFFF, 0}};
    pup.polys = {{{0, 1, 2}, 0, 0, 0}};
    mkscene_bytes file = mkscene_header();
    mkscene_add_chunk(&file, MIFF_TAG_GEOMETRY, mkscene_geometry_chunk(pup));
    std::FILE *f = std::fopen((folder.game / "pupgeom.mif").c_str(), "wb");
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);
    ASSERT_EQ(Miff_LoadFile("pupgeom.mif"), 0);
    Miff_ProcessChunks();
    bool seen_game = false, seen_pup = false;
    for (uint32_t seed = 1; seed < 40 && !(seen_game && seen_pup); seed++) {
        os_srand(seed);
        int page = os_rand() % 6;
        bool game_tip = os_rand() % 3 == 0;
        show(0, seed);
        auto text = strings();
        const char *const *lines = game_tip ? snload_game_tip_text[page] : snload_pup_tip_text[page];
        for (int i = 0; i < 3; i++)
            EXPECT_TRUE(printed_at(lines[i], 20, 70 - 20 * i)) << seed << " " << i;
        EXPECT_EQ(text[lines[0]].font, 6);
        if (game_tip) {
            seen_game = true;
            EXPECT_EQ(text["VINTRA GAME TIP"].color, 0xFFFFFF00u);
            EXPECT_EQ(text[lines[0]].color, 0xFFFFFFFFu);
            EXPECT_EQ(draw_objects(SNLOAD_PUP_ID), 0);
        } else {
            EXPECT_EQ(text["VINTRA GAME TIP"].color, 0xFFFFFFFFu);
            EXPECT_EQ(text[lines[0]].color, snload_pup_title_color[page]);
            if (page == 0) {
                seen_pup = true;
                auto *o = static_cast<ObjlibObject *>(Objlib_FindObjectByName("loadpup"));
                ASSERT_NE(o, nullptr);
                EXPECT_EQ(draw_objects(SNLOAD_PUP_ID), 1);
                EXPECT_NE(o->drawState, &g_sDefaultDrawState);
                EXPECT_EQ(o->drawState->words[GDS_ALPHA_TEST_REFERENCE], 10u);
                EXPECT_EQ(o->drawState->words[GDS_ALPHA_FUNCTION], 3u);
                EXPECT_EQ(o->matrix->m[0], 0.16f);
                EXPECT_EQ(g_sDefaultDrawState.words[GDS_ALPHA_TEST_REFERENCE], 255u); // left as it was
            }
        }
        run([] {
            snload_stop_loading_screen();
            snload_unload_scene();
        });
        EXPECT_EQ(draw_objects(SNLOAD_PUP_ID), 0);
        EXPECT_EQ(strings().size(), 0u);
    }
    EXPECT_TRUE(seen_game);
    EXPECT_TRUE(seen_pup);
}

// The start returns after the fade's 31 frames: fog from full to 0 over the last ten, the
// loading sound after the first frame.
TEST_F(LoadingScreen, FadeIn)
{
    run([] { snload_setup_scene(0, 0, 0); });
    sntest_reset();
    using Table = std::vector<uint8_t>;
    auto last_table = [] {
        int32_t entries = 0;
        const uint8_t *t = snfog_get_table(&entries);
        return t ? Table(t, t + entries) : Table{};
    };
    snfog_set_fog(0.5f); // a table the fade never sends, to tell its first one from
    const Table before = last_table();
    std::vector<Table> fog; // each new table Glide was sent
    int passes = run([] { snload_start_loading_screen(); }, [&] {
        if (Table t = last_table(); t != (fog.empty() ? before : fog.back()))
            fog.push_back(t);
    });
    EXPECT_EQ(passes, 32); // the job's first pass, then 31 frames
    std::vector<std::string> sounds;
    for (const std::string &call : sntest_log())
        if (call.rfind("audio_thunk_SoundCall(", 0) == 0)
            sounds.push_back(call);
    auto table_for = [&](float level) {
        snfog_set_fog(level);
        return last_table();
    };
    ASSERT_EQ(fog.size(), 11u);
    EXPECT_EQ(fog[0], table_for(1.0f));
    EXPECT_EQ(fog[1], table_for(0.264f)); // 9 / 30 x 0.88
    EXPECT_EQ(fog[10], table_for(0.0f));
    ASSERT_EQ(sounds.size(), 1u);
    EXPECT_EQ(sounds[0].rfind("audio_thunk_SoundCall(standfxw, 184, 150,", 0), 0u);
}

// Three linked cabinets that have chosen: their records in node order, locators with their
// nodes' textures over sleds 3, 1 and -1 above the camera's target, the count of players and
// the special-mode line.
TEST_F(LoadingScreen, LinkedRace)
{
    link_three();
    snship_set_roster_entry(3, SNSHIP_DRONE, 0, 0); // a drone is no player
    snselect_set_test_race(1, 0, 1);
    show(1);
    EXPECT_EQ(processes("sel_animate"), 4);
    const int32_t nodes[] = {2, 5, 7};
    vemko_step(1);
    const Vector target = camera_get_camera()->target;
    for (int k = 0; k < 3; k++) {
        SCOPED_TRACE(k);
        const snload_locator_t &l = snload_locators[k];
        EXPECT_EQ(l.ord, nodes[k]);
        ASSERT_NE(l.sprite, nullptr);
        EXPECT_EQ(std::string(l.sprite->name), snload_remloc_file_name[nodes[k]]);
        EXPECT_EQ(l.sprite->id, 0); // the texture context before the set-up
        EXPECT_FLOAT_EQ(l.position->y, target.y + 3.0f - 2.0f * k);
        EXPECT_FLOAT_EQ(l.position->x, target.x + 7.0f);
        EXPECT_FALSE(l.sprite->flags & PEXA_SPRITE_HIDDEN);
        EXPECT_EQ(l.sprite->x_scale, 0.8f);
        EXPECT_GT(l.sprite->x, 320.0f);
        EXPECT_LT(l.sprite->x, 640.0f);
    }
    EXPECT_EQ(snload_locators[3].sprite, nullptr);
    auto text = strings();
    EXPECT_EQ(text.count("4 LINKED PLAYERS"), 1u);
    EXPECT_EQ(text["EXPERT MODE\n"].x, 320);
    EXPECT_EQ(text["EXPERT MODE\n"].y, 108);
    EXPECT_EQ(text["Tamsin"].x, 450);
    EXPECT_EQ(text["SWISS ALPS"].x, 20);
}

TEST_F(LoadingScreen, SpecialModeLines)
{
    const struct {
        int expert, no_drones;
        const char *text;
    } cases[] = {{1, 1, "NO DRONES | EXPERT MODE\n"}, {0, 1, "NO DRONES\n"}, {0, 0, " "}};
    link_three();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        snselect_set_test_race(1, c.no_drones, c.expert);
        show(0);
        auto text = strings();
        ASSERT_EQ(text.count(c.text), 1u);
        EXPECT_EQ(text[c.text].y, 108);
        run([] {
            snload_stop_loading_screen();
            snload_unload_scene();
        });
    }
}

// A locator projected beyond either edge of the screen is hidden, and shown again at its
// projection once it is back.
TEST_F(LoadingScreen, OffScreenLocatorsHide)
{
    link_three();
    show(0);
    vemko_step(1);
    pexa_sprite_t *sprite = snload_locators[0].sprite;
    float shown_x = sprite->x;
    CameraInfo *camera = camera_get_camera();
    camera->viewDistance = 8.0f; // zoomed in: right of the screen
    camera_compute_camera_matrix();
    vemko_step(1);
    EXPECT_TRUE(sprite->flags & PEXA_SPRITE_HIDDEN);
    EXPECT_EQ(sprite->x, shown_x);
    camera->viewDistance = CAMERA_DEFAULT_VIEW_DISTANCE;
    camera->target = {camera->position.x + 1.0f, camera->position.y, camera->position.z}; // looking along +x
    camera_compute_camera_matrix();
    vemko_step(1);
    EXPECT_TRUE(sprite->flags & PEXA_SPRITE_HIDDEN);
    camera->target = {camera->position.x, camera->position.y, camera->position.z - 1.0f};
    camera_compute_camera_matrix();
    vemko_step(1);
    EXPECT_FALSE(sprite->flags & PEXA_SPRITE_HIDDEN);
    EXPECT_FLOAT_EQ(sprite->x, shown_x);
}

TEST_F(LoadingScreen, LocatorSlots)
{
    Vector a = {1, 2, 3};
    snload_remloc_create(4, &a, 6);
    pexa_sprite_t *first = snload_locators[4].sprite;
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->name, "remloc7.vrk");
    EXPECT_EQ(first->x, 320.0f);
    EXPECT_EQ(first->y, 240.0f);
    snload_remloc_create(4, &a, 6); // the same ord keeps its sprite
    EXPECT_EQ(snload_locators[4].sprite, first);
    EXPECT_EQ(sprites(), 1);
    snload_remloc_create(4, &a, 1); // another ord: a new sprite with its texture
    EXPECT_EQ(sprites(), 1);
    EXPECT_STREQ(snload_locators[4].sprite->name, "remloc2.vrk");
    snload_remloc_set(4, 100, 50, 0.5f);
    EXPECT_EQ(snload_locators[4].sprite->x, 100.0f);
    EXPECT_EQ(snload_locators[4].sprite->y, 50.0f);
    EXPECT_EQ(snload_locators[4].sprite->x_scale, 0.5f);
    EXPECT_EQ(snload_locators[4].sprite->y_scale, 0.5f);
    snload_remloc_set(5, 1, 1, 1.0f); // no sprite: nothing
    snload_remloc_free_all();
    EXPECT_EQ(sprites(), 0);
    EXPECT_EQ(snload_locators[4].ord, 1); // kept
    const struct {
        std::function<void()> call;
        const char *expression;
        int line;
    } bad[] = {
        {[&] { snload_remloc_create(8, &a, 0); }, "!((num >= 0)&&(num < 8))", 902},
        {[&] { snload_remloc_create(-1, &a, 0); }, "!((num >= 0)&&(num < 8))", 902},
        {[&] { snload_remloc_create(0, &a, 8); }, "!((ord >= 0)&&(ord < 8))", 903},
        {[] { snload_remloc_set(8, 0, 0, 1.0f); }, "!((idx >= 0)&&(idx < 8))", 966},
    };
    for (const auto &b : bad) {
        try {
            b.call();
            ADD_FAILURE() << b.expression;
        } catch (const AssertionFailure &f) {
            EXPECT_EQ(f.message, "snava assert \n");
            EXPECT_EQ(f.expression, b.expression);
            EXPECT_EQ(f.line, b.line);
        }
    }
    EXPECT_EQ(sprites(), 0);
}

// While the attract demo runs, only the locator calls do anything.
TEST_F(LoadingScreen, AttractDemoHasNoLoadingScreen)
{
    sntest_set_demo_running(1);
    link_three();
    int passes = run([] {
        snload_setup_scene(0, 0, 0);
        snload_start_loading_screen();
        snload_stop_loading_screen();
        snload_unload_scene();
    });
    EXPECT_EQ(passes, 1);
    EXPECT_EQ(Miff_GetFileCount(), files_before);
    EXPECT_EQ(strings().size(), 0u);
    EXPECT_EQ(processes("sel_animate"), 0);
    Vector a = {0, 0, 0};
    snload_remloc_create(0, &a, 3);
    EXPECT_NE(snload_locators[0].sprite, nullptr);
}

// Stop hides and frees what start made; unload frees the rest: models and their processes, the
// display objects, the files. A second unload finds nothing left.
TEST_F(LoadingScreen, StopAndUnload)
{
    link_three();
    int draw_before = draw_objects(SNSHIP_DRAW_ID);
    show(4);
    EXPECT_EQ(draw_objects(SNSHIP_DRAW_ID), draw_before + 4);
    run([] { snload_stop_loading_screen(); });
    EXPECT_EQ(processes("snload_proc"), 0);
    EXPECT_EQ(strings().size(), 0u);
    EXPECT_EQ(sprites(), 0);
    for (const snload_locator_t &l : snload_locators)
        EXPECT_EQ(l.sprite, nullptr);
    EXPECT_EQ(processes("sel_animate"), 4); // until the unload
    run([] { snload_unload_scene(); });
    EXPECT_EQ(processes("sel_animate"), 0);
    EXPECT_EQ(draw_objects(SNSHIP_DRAW_ID), draw_before);
    EXPECT_EQ(draw_objects(SNLOAD_OBJECT_ID), 0);
    EXPECT_EQ(Miff_GetFileCount(), files_before);
    run([] { snload_unload_scene(); });
    EXPECT_EQ(Miff_GetFileCount(), files_before);
}

// Without the scene files the screen goes on with what it has: a message per file, the camera at
// the origin looking along -z; the unload skips the arrays it never got, twice.
TEST_F(LoadingScreen, FailedLoadAndUnloadTwice)
{
    std::filesystem::remove(folder.game / "L_land.mif");
    std::filesystem::remove(folder.game / "map_l1.mif");
    CapturedOutput out;
    testlib_continue_on_assert();
    show(0);
    EXPECT_NE(out.text().find("snload_load_scene(): file L_land.mif failed to load\n"), std::string::npos);
    EXPECT_NE(out.text().find("snload_load_scene(): file map_l1.mif failed to load\n"), std::string::npos);
    EXPECT_EQ(draw_objects(SNLOAD_OBJECT_ID), 0);
    const CameraInfo *camera = camera_get_camera();
    EXPECT_EQ(camera->position.x, 0.0f);
    EXPECT_EQ(camera->position.z, 0.0f);
    EXPECT_EQ(camera->target.z, -1.0f);
    vemko_step(2);
    run([] {
        snload_stop_loading_screen();
        snload_unload_scene();
        snload_unload_scene();
    });
    EXPECT_EQ(processes("sel_animate"), 0);
    EXPECT_EQ(Miff_GetFileCount(), files_before);
}
} // namespace

// A frame of the screen (written as loading_screen.png beside the test program, for the eye):
// sky over the backdrop, the map's board on the left, the locator of node 2 (a green badge) where
// its sprite stands.
TEST_F(LoadingScreen, Frame)
{
    link_three();
    show(0, 3);
    pexa_interface->run_frames(2);
    const std::filesystem::path beside = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    ASSERT_EQ(pexa_interface->write_frame_png((beside / "loading_screen.png").c_str()), 1);
    auto rgb = [](float x, float y) {
        uint16_t p = 0;
        grLfbReadRegion(GR_BUFFER_FRONTBUFFER, static_cast<FxU32>(x), static_cast<FxU32>(y), 1, 1, 2, &p);
        return std::array<int, 3>{(p >> 11) << 3, ((p >> 5) & 63) << 2, (p & 31) << 3};
    };
    auto sky = rgb(320, 470);
    EXPECT_GT(sky[2], sky[0] + 40);
    const Vector target = camera_get_camera()->target;
    Vector board = {target.x - 3.2f, target.y + 0.3f, target.z - 3.3f}; // the linked race's place
    float w[4];
    math_matrix_transform_homogeneous(w, camera_get_camera_matrix(), &board);
    auto map = rgb(w[0] / w[3], w[1] / w[3] + 60.0f); // above the start, off the red line
    EXPECT_GT(map[2], map[0] + 40);
    EXPECT_LT(map[1], sky[1]);
    const pexa_sprite_t *badge = snload_locators[0].sprite;
    auto green = rgb(badge->x - 9.0f, badge->y);
    EXPECT_GT(green[1], green[0] + 80);
    EXPECT_GT(green[1], green[2] + 80);
}
