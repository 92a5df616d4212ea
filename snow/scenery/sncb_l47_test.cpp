// The behaviours of tracks 4 and 7, event by event on objects in memory, with the game's effects,
// lights, fog and blob driver running and the calls out recorded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "explod3d.h"
#include "grinternal.h"
#include "light.h"
#include "os/osrand.h"
#include "pathlib.h"
#include "vemko/vemko.h"
#include "sncb_scene_test_support.h"
#include "sncb_l4.h"
#include "sncb_l7.h"
#include "sncb_test_support.h"
#include "sncbmisc.h"
#include "sneas_test_support.h"
#include "snavadrv.h"
#include "snblob.h"
#include "snfog.h"
#include "snfx.h"
#include "snmisc.h"
#include "sngame.h"
#include "snplayer.h"
#include "testlib.h"

namespace
{

int active_lights()
{
    int n = 0;
    const LightingGroup *head = Light_GetGroupHead(2);
    for (const LightingGroup *g = head->next; g && g != head; g = g->next)
        n++;
    return n;
}

bool no_lights() { return Light_GetGroupHead(1)->next == Light_GetGroupHead(1) && active_lights() == 0; }

// The whole fog table: 0 for no fog, more for thicker.
int fog_depth()
{
    int32_t n = 0;
    const uint8_t *table = snfog_get_table(&n);
    int sum = 0;
    for (int32_t i = 0; table && i < n; i++)
        sum += table[i];
    return sum;
}

bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

constexpr uint32_t GREEN = 0x19C832, WHITE = 0xFFFFFF;

struct Sncb47 : SncbSceneTest {
    void SetUp() override { start_scene(0); }
    void level_over() override
    {
        snavadrv_exit();
        sngame_set_game_state(GS_START_ATTRACT);
        sneas_kill();
        sneas_unload_files();
        Pathlib_ClearCurrentPath();
    }
    void pieces(const std::vector<std::string> &names)
    {
        std::vector<std::pair<uint32_t, mkscene_bytes>> chunks;
        for (const std::string &n : names)
            chunks.push_back({MIFF_TAG_GEOMETRY, mkscene_geometry_chunk(sncb_piece(n))});
        ASSERT_EQ(load("P.MIF", chunks), 0);
    }
    // A floor 50 below the origin, so that areas can be registered and the ground probed.
    void floor_grid()
    {
        mkscene_grid g;
        g.originX = g.originZ = -500;
        g.spotX = g.spotZ = 100;
        g.squaresX = g.squaresZ = 10;
        g.polys.push_back(mkscene_grid_triangle({-500, -50, -500}, {-500, -50, 500}, {500, -50, -500}, 0, 0));
        mkscene_grid_bin(&g);
        ASSERT_EQ(load("G.MIF", {{MIFF_TAG_FLOOR_GRID, mkscene_grid_chunk(g)}}), 0);
    }
    // Script objects made by the track's script, for the callbacks that look one up by name.
    void script(const std::vector<mkscene_geometry> &geometry, const std::string &text)
    {
        std::vector<std::pair<uint32_t, mkscene_bytes>> chunks;
        for (const mkscene_geometry &g : geometry)
            chunks.push_back({MIFF_TAG_GEOMETRY, mkscene_geometry_chunk(g)});
        ASSERT_EQ(load("T.MIF", chunks), 0);
        std::ofstream(folder / SNEAS_GLOBAL_SCRIPT) << "";
        std::ofstream(folder / "easlvl1.txt") << text;
        sneas_init();
    }
};

// ---- Track 4 -------------------------------------------------------------------------------------

// The meltdown over its reacting frames: the alarms at 10 and 30; from 31 the reactor's fog is
// gone for good, and until 199 the screen takes the closeness to the sled (full at the meltdown,
// none at 25 units) with the quake and the wheel beside it, the light on; at 200 all back.
TEST_F(Sncb47, MeltdownTimeline)
{
    struct Case {
        float distance;
        std::string flash;
    };
    const Case cases[] = {
        {0.0f, "pexa_set_brightness(1.0, 1.0); quake(0.25, 0.40, 1.000, 60, 1); rumble(1.000)"},
        {25.0f, "pexa_set_brightness(0.0, 1.0)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.distance);
        sncb_local({c.distance, 0, 0});
        SncbObject melt, reactor({0, 0, 5000});
        LVL4_REACTOR_FOG_CB(EAS_CB_INIT, reactor.cb());
        LVL4_MELTMAIN_CB(EAS_CB_INIT, melt.cb());
        EXPECT_EQ(active_lights(), 0);
        for (int n = 0; n <= 205; n++) {
            SCOPED_TRACE(n);
            LVL4_MELTMAIN_CB(EAS_CB_REACTION, melt.cb());
            std::string e = sncb_effects();
            int lights = active_lights();
            snfog_set_fog_color(0x123456);
            snfog_set_fog(0.0f);
            LVL4_REACTOR_FOG_CB(EAS_CB_REACTION, reactor.cb());
            sncb_effects();
            sncb_particles();
            if (n == 10)
                EXPECT_EQ(e, "sound(142, 255, 127, 0x8180)");
            else if (n == 30)
                EXPECT_EQ(e, "sound(141, 255, 127, 0x8100)");
            else if (n >= 31 && n < 200)
                EXPECT_EQ(e, c.flash);
            else if (n == 200)
                EXPECT_EQ(e, "pexa_set_brightness(0.0, 1.0)");
            else
                EXPECT_EQ(e, "");
            EXPECT_EQ(lights, n >= 31 && n < 200 ? 1 : 0);
            if (n <= 30)
                EXPECT_TRUE(gr_state.fog_color == GREEN || gr_state.fog_color == WHITE) << gr_state.fog_color;
            else if (n == 31)
                EXPECT_EQ(gr_state.fog_color, 0u); // cleared once
            else
                EXPECT_EQ(gr_state.fog_color, 0x123456u); // and left alone
        }
        LVL4_MELTMAIN_CB(EAS_CB_EXIT, melt.cb());
        LVL4_REACTOR_FOG_CB(EAS_CB_EXIT, reactor.cb());
        EXPECT_TRUE(no_lights());
        EXPECT_EQ(sncb_effects(), "");
    }
}

// A meltdown stopped in the middle of its flash, by its rest, its delete or the level's end,
// leaves the screen at 0 and the light off.
TEST_F(Sncb47, MeltdownCutShortPutsTheScreenBack)
{
    enum { REST, REMOVE, LEVEL_END };
    for (int stop : {REST, REMOVE, LEVEL_END}) {
        SCOPED_TRACE(stop);
        sncb_local({0, 0, 0});
        SncbObject melt;
        LVL4_MELTMAIN_CB(EAS_CB_INIT, melt.cb());
        for (int n = 0; n <= 100; n++)
            LVL4_MELTMAIN_CB(EAS_CB_REACTION, melt.cb());
        sncam_get_state()->quake = {};
        sncb_effects();
        if (stop == REST)
            LVL4_MELTMAIN_CB(EAS_CB_NORMAL_EDGE, melt.cb());
        else if (stop == REMOVE)
            LVL4_MELTMAIN_CB(EAS_CB_EXIT, melt.cb());
        else
            sncb_level_exit();
        EXPECT_EQ(sncb_effects(), "pexa_set_brightness(0.0, 1.0)");
        if (stop != LEVEL_END) { // its event 5 comes first
            EXPECT_EQ(active_lights(), 0);
        }
        if (stop != REMOVE)
            LVL4_MELTMAIN_CB(EAS_CB_EXIT, melt.cb());
        EXPECT_EQ(sncb_effects(), "");
        EXPECT_TRUE(no_lights());
    }
}

// The meltdown's sparks fly toward their parent from within 50 units, two frames in three, off
// the floor found below the meltdown; a spark without a parent throws nothing.
TEST_F(Sncb47, MeltdownSparksFlyToTheParent)
{
    floor_grid();
    SncbObject melt({0, 0, -20}), near({0, 0, 0}), far({0, 0, 30}), orphan;
    near.o->parent = far.o->parent = melt.o.get();
    LVL4_MELTMAIN_CB(EAS_CB_INIT, melt.cb());
    for (SncbObject *s : {&near, &far, &orphan})
        LVL4_MELTMAIN_SPARKS_CB(EAS_CB_INIT, s->cb());
    int frames_with_sparks = 0;
    for (int f = 0; f < 300; f++) {
        LVL4_MELTMAIN_SPARKS_CB(EAS_CB_REACTION, near.cb());
        std::vector<particle_t> p = sncb_particles();
        ASSERT_LE(p.size(), 1u);
        if (p.empty())
            continue;
        frames_with_sparks++;
        EXPECT_LT(p[0].velocity.z, -0.5f); // toward the meltdown
        EXPECT_EQ(p[0].effect[SNFX_WORD_FLOOR_FLAG].i, 1);
        EXPECT_NEAR(p[0].effect[SNFX_WORD_FLOOR_HEIGHT].f, -50.0f, 1e-3f);
        EXPECT_EQ(p[0].life, 90);
    }
    EXPECT_NEAR(frames_with_sparks, 200, 30);
    for (int f = 0; f < 60; f++) {
        LVL4_MELTMAIN_SPARKS_CB(EAS_CB_REACTION, far.cb());
        LVL4_MELTMAIN_SPARKS_CB(EAS_CB_REACTION, orphan.cb());
    }
    EXPECT_TRUE(sncb_particles().empty());
    LVL4_MELTMAIN_CB(EAS_CB_EXIT, melt.cb());
}

// The green pulse by the sled's distance: strongest at the reactor, weaker at 450, none from 900
// on (also at 1800, where the unheld closeness would be full again).
TEST_F(Sncb47, ReactorFogFadesWithDistance)
{
    std::vector<int> deepest;
    for (float d : {0.0f, 450.0f, 900.0f, 1800.0f}) {
        SCOPED_TRACE(d);
        snfog_set_fog(0.0f);
        sncb_local({0, 0, d});
        SncbObject reactor;
        LVL4_REACTOR_FOG_CB(EAS_CB_INIT, reactor.cb());
        int most = 0;
        for (int f = 0; f < 200; f++) {
            LVL4_REACTOR_FOG_CB(EAS_CB_REACTION, reactor.cb());
            if (gr_state.fog_color == GREEN)
                most = std::max(most, fog_depth());
            else
                EXPECT_EQ(gr_state.fog_color, WHITE);
            if (d >= 900.0f) {
                EXPECT_EQ(fog_depth(), 0);
            }
        }
        deepest.push_back(most);
        LVL4_REACTOR_FOG_CB(EAS_CB_EXIT, reactor.cb());
        sncb_particles();
        sncb_effects();
    }
    EXPECT_GT(deepest[0], deepest[1]);
    EXPECT_GT(deepest[1], 0);
}

// Lightning: a crack (139 or 113) and four white frames, no crack while they run.
TEST_F(Sncb47, ReactorLightning)
{
    sncb_local({0, 0, 10});
    SncbObject reactor;
    LVL4_REACTOR_FOG_CB(EAS_CB_INIT, reactor.cb());
    sncb_effects();
    std::vector<bool> crack, white;
    for (int f = 0; f < 900; f++) {
        LVL4_REACTOR_FOG_CB(EAS_CB_REACTION, reactor.cb());
        std::string e = sncb_effects();
        crack.push_back(has(e, "sound(139, ") || has(e, "sound(113, "));
        white.push_back(gr_state.fog_color == WHITE);
        if (!white.back()) {
            EXPECT_EQ(gr_state.fog_color, GREEN);
        }
    }
    int strikes = 0;
    for (size_t f = 0; f + 4 < crack.size(); f++) {
        if (!crack[f])
            continue;
        strikes++;
        for (size_t k = f; k < f + 4; k++)
            EXPECT_TRUE(white[k] && (k == f || !crack[k])) << k;
    }
    for (size_t f = 0; f < white.size(); f++)
        if (white[f]) {
            EXPECT_TRUE(crack[f] || (f >= 1 && crack[f - 1]) || (f >= 2 && crack[f - 2]) || (f >= 3 && crack[f - 3]))
                << f;
        }
    EXPECT_GT(strikes, 10);
    LVL4_REACTOR_FOG_CB(EAS_CB_EXIT, reactor.cb());
}

// The hum and the wheel within 600 units: the wheel only for the local player's sled with its
// rider up and not being reset.
TEST_F(Sncb47, ReactorRumbleIsTheLocalRidersOnly)
{
    static player_object rider;
    struct Case {
        int32_t type, rider_state, recovery;
        bool rumble;
    };
    const Case cases[] = {{SNSHIP_LOCAL, 0, 0, true},
                          {SNSHIP_DRONE, 0, 0, false},
                          {SNSHIP_LOCAL, SNPLAYER_STATE_DOWN, 0, false},
                          {SNSHIP_LOCAL, 0, 30, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(&c - cases);
        snmisc_ambsnd_stop();
        snow_ship_t *sled = sncb_local({0, 0, std::sqrt(180000.0f)}); // level 0.5
        sled->type = c.type;
        rider.state = c.rider_state;
        sled->player = &rider;
        sled->recovery_timer = c.recovery;
        SncbObject reactor;
        LVL4_REACTOR_FOG_CB(EAS_CB_INIT, reactor.cb());
        EXPECT_EQ(has(sncb_effects(), "rumble(0.125)"), c.rumble);
        EXPECT_NEAR(snmisc_ambient_level(), 0.75f, 1e-5f);
        EXPECT_EQ(snmisc_ambient_call(), 138);
        LVL4_REACTOR_FOG_CB(EAS_CB_EXIT, reactor.cb());
        sncb_effects();
    }
    snmisc_ambsnd_stop();
    sncb_local({0, 0, 600.01f});
    SncbObject reactor;
    LVL4_REACTOR_FOG_CB(EAS_CB_INIT, reactor.cb());
    EXPECT_EQ(sncb_effects(), "");
    EXPECT_EQ(snmisc_ambient_call(), -1);
    LVL4_REACTOR_FOG_CB(EAS_CB_EXIT, reactor.cb());
}

// Blobs 0 and 1 of the driver: made at event 0, started by the hit, gone at event 5; heard and
// felt in a race within 200 units, not at 200.
TEST_F(Sncb47, BlobsThroughTheDriver)
{
    floor_grid();
    sngame_set_game_state(GS_RACE);
    EASCallback callbacks[] = {LVL4_BLOB0_CB, LVL4_BLOB1_CB};
    for (int id = 0; id < 2; id++) {
        SCOPED_TRACE(id);
        snmisc_ambsnd_stop();
        snow_ship_t *sled = sncb_local({0, 0, 100}); // level 0.75
        SncbObject blob;
        callbacks[id](EAS_CB_INIT, blob.cb());
        ASSERT_NE(snavadrv_blob(id), nullptr);
        EXPECT_EQ(snavadrv_blob(id)->process, nullptr);
        std::string e = sncb_effects();
        EXPECT_TRUE(has(e, "sound(137, 191, ")) << e;
        EXPECT_TRUE(has(e, "rumble(0.281)")) << e;
        callbacks[id](EAS_CB_REACTION_EDGE, blob.cb());
        EXPECT_NE(snavadrv_blob(id)->process, nullptr);
        sncb_effects();
        snmisc_ambsnd_stop();
        sled->position = {0, 0, 200};
        callbacks[id](EAS_CB_REACTION, blob.cb());
        EXPECT_EQ(sncb_effects(), "");
        EXPECT_EQ(snmisc_ambient_call(), -1);
        callbacks[id](EAS_CB_EXIT, blob.cb());
        EXPECT_EQ(snavadrv_blob(id), nullptr);
    }
    EXPECT_EQ(testlib_assert_count(), 0);
}

// Submarine calls by its reacting frame: 135 at 1, 143 at 45, every 120 frames while seen 135
// before 230 and 136 from then on.
TEST_F(Sncb47, SubmarineSounds)
{
    SncbObject sub;
    LVL4_SUB_CB(EAS_CB_INIT, sub.cb());
    std::vector<std::string> heard(482);
    for (int n = 1; n <= 481; n++) {
        sub.o->visible = n != 480;
        LVL4_SUB_CB(EAS_CB_REACTION, sub.cb());
        heard[n] = sncb_effects();
    }
    for (int n = 1; n <= 481; n++) {
        SCOPED_TRACE(n);
        if (n == 1 || n == 120)
            EXPECT_EQ(heard[n], "sound(135, 255, 127, 0x8100)");
        else if (n == 45)
            EXPECT_EQ(heard[n], "sound(143, 255, 127, 0x8200)");
        else if (n == 240 || n == 360)
            EXPECT_EQ(heard[n], "sound(136, 200, 127, 0x8100)");
        else
            EXPECT_EQ(heard[n], "");
    }
}

// Two windows of a kind each load, throw and free their own pieces; the fence its own.
TEST_F(Sncb47, WindowsAndFenceBreakIntoTheirOwnPieces)
{
    pieces({"winlpc1", "winlpc2", "winrpc1", "arpc1", "arpc2", "arpc3"});
    sncb_local({0, 0, 0});
    struct Case {
        EASCallback cb;
        size_t pieces;
        std::string sound;
    };
    const Case cases[] = {{LVL4_WINLEFT_CB, 2, "sound(120, 255, 127, 0x8100)"},
                          {LVL4_WINRIGHT_CB, 1, "sound(120, 255, 127, 0x8100)"},
                          {LVL4_FENCE_CB, 3, "sound(115, 255, 127, 0x8100)"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sound);
        SncbObject a, b({25, 0, 0});
        c.cb(EAS_CB_INIT, a.cb());
        c.cb(EAS_CB_INIT, b.cb());
        a.hit(5, &a);
        c.cb(EAS_CB_REACTION_EDGE, a.cb());
        EXPECT_EQ(sncb_thrown().size(), c.pieces);
        EXPECT_EQ(sncb_effects(), c.sound);
        c.cb(EAS_CB_EXIT, a.cb());
        b.hit(5, &b);
        c.cb(EAS_CB_REACTION_EDGE, b.cb());
        EXPECT_EQ(sncb_thrown().size(), 2 * c.pieces);
        EXPECT_EQ(sncb_effects(), "sound(" + c.sound.substr(6, 3) + ", 191, 127, 0x8100)"); // 25 units away
        c.cb(EAS_CB_EXIT, b.cb());
        explod3d_stop();
        explod3d_start();
    }
}

// The pink sparks: their own emitter values, a light of their colour that flares with a burst.
TEST_F(Sncb47, PinkSparksAndTheirLight)
{
    SncbObject spark({2, 1, -2});
    LVL4_SPARKS_CB(EAS_CB_INIT, spark.cb());
    int bursts = 0;
    for (int f = 0; f < 3000 && bursts < 5; f++) {
        LVL4_SPARKS_CB(EAS_CB_NORMAL, spark.cb());
        std::vector<particle_t> p = sncb_particles();
        if (p.empty())
            continue;
        bursts++;
        EXPECT_EQ(p[0].life, 100);
        EXPECT_EQ(sncb_texture_name(p[0].texture_handle), "light2.vrk");
        const LightingGroup *head = Light_GetGroupHead(2);
        ASSERT_NE(head->next, head);
        EXPECT_EQ(head->next->color.x, 255.0f);
        EXPECT_EQ(head->next->color.y, 200.0f);
        EXPECT_EQ(head->next->color.z, 255.0f);
    }
    EXPECT_EQ(bursts, 5);
    LVL4_SPARKS_CB(EAS_CB_EXIT, spark.cb());
    EXPECT_TRUE(no_lights());
}

// ---- Track 7 -------------------------------------------------------------------------------------

// The basket over frames 33 to 41: two drops a pass from 35 to 39 at 23.5 below it, its sound
// as frame 34 comes, once however long the frame shows; again on the next swing.
TEST_F(Sncb47, BasketDropsSnowMidSwing)
{
    SncbObject basket({0, 30, 0});
    LVL7_BASKET_CB(EAS_CB_INIT, basket.cb());
    struct Pass {
        int frame;
        bool sound;
    };
    const Pass passes[] = {{33, false}, {34, true},  {34, false}, {35, false}, {36, false}, {37, false}, {38, false},
                           {39, false}, {40, false}, {41, false}, {0, false},  {34, true}};
    for (const Pass &p : passes) {
        SCOPED_TRACE(&p - passes);
        basket.o->react_frame = p.frame;
        LVL7_BASKET_CB(EAS_CB_REACTION, basket.cb());
        std::vector<particle_t> drops = sncb_particles();
        EXPECT_EQ(drops.size(), p.frame > 34 && p.frame < 40 ? 2u : 0u);
        for (const particle_t &d : drops)
            EXPECT_FLOAT_EQ(d.position.y, 6.5f);
        EXPECT_EQ(sncb_effects(), p.sound ? "sound(156, 200, 127, 0x8100)" : "");
    }
}

// Every breakable bursts into its pieces with its sound at each hit; the types with snow throw
// ten snow particles of their colour at the local sled on the first hit only, and only for the
// local player's hit; the shack never does.
TEST_F(Sncb47, BreakablesBurstAndSnowOnce)
{
    pieces({"cratepc1", "drumpc1", "shackpc1", "plnkpc1", "minepc1"});
    snow_ship_t *sled = sncb_local({0, 0, 0});
    struct Case {
        EASCallback cb;
        int call;
        uint32_t colour; // 0: no snow
        float opacity;
    };
    const Case cases[] = {{LVL7_CRATE_CB, 31, 0xFF887802u, 0.6f},
                          {LVL7_DRUM_CB, 118, 0xFF101010u, 1.0f},
                          {LVL7_SHACK_CB, 120, 0, 0.0f},
                          {LVL7_WOOD2_CB, 31, 0xFF887802u, 0.7f},
                          {LVL7_MINE_CB, 31, 0xFF887802u, 0.6f}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.call);
        for (int kind : {1, 3}) {
            SncbObject o;
            c.cb(EAS_CB_INIT, o.cb());
            for (int hit = 0; hit < 2; hit++) {
                o.hit(kind, sled);
                c.cb(EAS_CB_REACTION_EDGE, o.cb());
                EXPECT_EQ(sncb_thrown().size(), static_cast<size_t>(hit + 1));
                EXPECT_EQ(sncb_effects(), "sound(" + std::to_string(c.call) + ", 255, 127, 0x8100)");
                std::vector<particle_t> snow = sncb_particles();
                const bool first_by_player = hit == 0 && kind == 1 && c.colour != 0;
                ASSERT_EQ(snow.size(), first_by_player ? 10u : 0u);
                for (const particle_t &p : snow) {
                    EXPECT_EQ(p.color, c.colour);
                    EXPECT_FLOAT_EQ(p.position.x, 0.0f);
                }
            }
            c.cb(EAS_CB_EXIT, o.cb());
            explod3d_stop();
            explod3d_start();
        }
    }
}

// The planks fly looser and fall faster than the crates.
TEST_F(Sncb47, PlanksHaveTheirOwnFlight)
{
    pieces({"cratepc1", "plnkpc1"});
    SncbObject crate, plank;
    LVL7_CRATE_CB(EAS_CB_INIT, crate.cb());
    LVL7_WOOD2_CB(EAS_CB_INIT, plank.cb());
    const sncb_pieces_t *a = sncb_user<sncb_pieces_t>(crate.cb()), *b = sncb_user<sncb_pieces_t>(plank.cb());
    EXPECT_EQ(a->setup.velocity_spread, 0.25f);
    EXPECT_EQ(a->setup.gravity, 0.03025f);
    EXPECT_EQ(a->setup.drag, 0.999f);
    EXPECT_STREQ(a->setup.name, "lvl7_crate_piece");
    EXPECT_EQ(b->setup.velocity_spread, 0.5f);
    EXPECT_EQ(b->setup.spin_spread, 0.01f);
    EXPECT_EQ(b->setup.gravity, 0.0825f);
    EXPECT_EQ(b->setup.drag, 0.975f);
    EXPECT_EQ(b->setup.vertex_colors, 1);
    LVL7_CRATE_CB(EAS_CB_EXIT, crate.cb());
    LVL7_WOOD2_CB(EAS_CB_EXIT, plank.cb());
}

// The oil sprays four black drops a pass, at rest and reacting, while seen; nothing else.
TEST_F(Sncb47, OilSprays)
{
    SncbObject oil({1, 2, 3});
    for (int event : {EAS_CB_INIT, EAS_CB_NORMAL, EAS_CB_REACTION_EDGE, EAS_CB_REACTION, EAS_CB_NORMAL_EDGE,
                      EAS_CB_EXIT}) {
        SCOPED_TRACE(event);
        LVL7_OIL_SPRAY_CB(event, oil.cb());
        std::vector<particle_t> drops = sncb_particles();
        ASSERT_EQ(drops.size(), event == EAS_CB_NORMAL || event == EAS_CB_REACTION ? 4u : 0u);
        for (const particle_t &p : drops)
            EXPECT_EQ(p.color, 0xFF101010u);
    }
    oil.o->visible = 0;
    LVL7_OIL_SPRAY_CB(EAS_CB_REACTION, oil.cb());
    EXPECT_TRUE(sncb_particles().empty());
}

// The water swells to full in about 200 frames of its begin object, and fades to silence in
// about 334 frames of its end object once full.
TEST_F(Sncb47, WaterSwellsAndFades)
{
    SncbObject begin, end;
    LVL7_WATERSNDBEGIN_CB(EAS_CB_INIT, begin.cb());
    LVL7_WATERSNDEND_CB(EAS_CB_INIT, end.cb());
    auto level = [](EASCallback cb, SncbObject &o) {
        snmisc_ambsnd_stop(); // a fresh frame: the level asked for anew
        cb(EAS_CB_REACTION, o.cb());
        return snmisc_ambient_call() == 151 ? snmisc_ambient_level() : -1.0f;
    };
    EXPECT_EQ(level(LVL7_WATERSNDEND_CB, end), -1.0f); // not full yet: the end waits
    int frames = 0;
    float now = 0.0f;
    for (; now < 1.0f && frames < 300; frames++) {
        float next = level(LVL7_WATERSNDBEGIN_CB, begin);
        EXPECT_GT(next, now);
        EXPECT_LE(next - now, 0.0051f);
        now = next;
    }
    EXPECT_NEAR(frames, 200, 1);
    EXPECT_EQ(level(LVL7_WATERSNDBEGIN_CB, begin), 1.0f);
    for (frames = 0; now > 0.0f && frames < 400; frames++)
        now = level(LVL7_WATERSNDEND_CB, end);
    EXPECT_NEAR(frames, 334, 1);
    EXPECT_EQ(level(LVL7_WATERSNDEND_CB, end), -1.0f);
    EXPECT_EQ(level(LVL7_WATERSNDBEGIN_CB, begin), -1.0f);
    LVL7_WATERSNDBEGIN_CB(EAS_CB_EXIT, begin.cb());
    LVL7_WATERSNDEND_CB(EAS_CB_EXIT, end.cb());
}

// The cart throws its sparks about one pass in 13 while seen, up to six at a time.
TEST_F(Sncb47, CartSparks)
{
    SncbObject cart;
    LVL7_CART_CB(EAS_CB_INIT, cart.cb());
    int sprays = 0;
    for (int f = 0; f < 1300; f++) {
        LVL7_CART_CB(EAS_CB_REACTION, cart.cb());
        size_t n = sncb_particles().size();
        EXPECT_LE(n, 6u);
        sprays += n > 0;
    }
    EXPECT_NEAR(sprays, 100, 30);
    cart.o->visible = 0;
    for (int f = 0; f < 100; f++)
        LVL7_CART_CB(EAS_CB_REACTION, cart.cb());
    EXPECT_TRUE(sncb_particles().empty());
    LVL7_CART_CB(EAS_CB_EXIT, cart.cb());
}

// The pump, its point the script object its string names: a player or drone sled touching the
// point is shoved away from it; the player's sled hears call 71 when 60 frames have passed
// since the last shove, and feels the wheel every time.
TEST_F(Sncb47, PumpThrowsSledsAside)
{
    script({locators("LOC", 1)},
           "FUNCTION CREATE_OBJECT\nSTART\nTYPE DUMMY_OBJECT\nID pumppt\nLOCATORS LOC\nEND\n");
    ASSERT_NE(sneas_find_EASObject("pumppt"), nullptr);
    const Vector point = sneas_find_EASObject("pumppt")->object->position;
    snow_ship_t *sled = sncb_local({point.x + 2.9f, point.y, point.z}); // the spheres just touch
    SncbObject pump;
    std::strcpy(pump.o->string, "PUMPPT");
    LVL7_PUMP_CB(EAS_CB_INIT, pump.cb());
    pump.hit(1, sled);
    LVL7_PUMP_CB(EAS_CB_REACTION, pump.cb());
    std::string e = sncb_effects();
    EXPECT_EQ(e, "sound(71, 200, 127, 0x8100); rumble(1.000); impulse(1.00 0.00, 0.250)");
    EXPECT_EQ(sncb_particles().size(), 40u); // the snow burst
    sled->position.x += 0.2f;
    LVL7_PUMP_CB(EAS_CB_REACTION, pump.cb());
    EXPECT_EQ(sncb_effects(), "");
    pump.hit(3, sled); // a drone: shoved, silent
    sled->position = point;
    sled->position.x += 1.0f;
    sled->type = SNSHIP_DRONE;
    LVL7_PUMP_CB(EAS_CB_REACTION, pump.cb());
    EXPECT_EQ(sncb_effects(), "impulse(1.00 0.00, 0.250)");
    sled->type = SNSHIP_LOCAL;
    pump.hit(2, sled); // a linked sled: none of it
    LVL7_PUMP_CB(EAS_CB_REACTION, pump.cb());
    EXPECT_EQ(sncb_effects(), "");
    sncb_particles();

    // Shoves at 0, 30, 70 and 200 of a run-out cool-down: 0 and 200 sound; so does one exactly
    // 60 frames after another.
    for (const std::vector<int> &touches : {std::vector<int>{0, 30, 70, 200}, std::vector<int>{0, 60}}) {
        pump.hit(0, nullptr);
        for (int f = 0; f < 100; f++)
            LVL7_PUMP_CB(EAS_CB_REACTION, pump.cb());
        std::vector<int> sounds;
        for (int f = 0; f <= touches.back(); f++) {
            bool touch = std::find(touches.begin(), touches.end(), f) != touches.end();
            pump.hit(touch ? 1 : 0, touch ? sled : nullptr);
            LVL7_PUMP_CB(EAS_CB_REACTION, pump.cb());
            if (has(sncb_effects(), "sound(71, "))
                sounds.push_back(f);
        }
        EXPECT_EQ(sounds, touches.size() == 2 ? touches : (std::vector<int>{0, 200}));
    }
    LVL7_PUMP_CB(EAS_CB_EXIT, pump.cb());
    SncbObject lost; // its point names nothing: never shoves
    std::strcpy(lost.o->string, "nowhere");
    LVL7_PUMP_CB(EAS_CB_INIT, lost.cb());
    lost.hit(1, sled);
    sled->position = {0, 0, 0};
    LVL7_PUMP_CB(EAS_CB_REACTION, lost.cb());
    EXPECT_EQ(sncb_effects(), "");
    LVL7_PUMP_CB(EAS_CB_EXIT, lost.cb());
}

} // namespace
