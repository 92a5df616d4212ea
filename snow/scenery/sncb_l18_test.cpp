// The behaviours of tracks 1 and 8, event by event on objects in memory, with the game's effects,
// lights and fog running and the calls out recorded.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "drstate.h"
#include "grinternal.h"
#include "explod3d.h"
#include "light.h"
#include "os/osrand.h"
#include "vemko/vemko.h"
#include "sncb_scene_test_support.h"
#include "sncb_l1.h"
#include "sncb_l8.h"
#include "sncb_test_support.h"
#include "sncbmisc.h"
#include "sneas_test_support.h"
#include "snfog.h"
#include "snfx.h"
#include "snmisc.h"
#include "sngame.h"
#include "testlib.h"

namespace
{

// The particles made since the last call, taken out of the pool.
// The velocity a piece was thrown with, before the type's spread of 0.2.
Vector base_velocity(const explod3d_piece_t *p)
{
    return {p->velocity.x + 0.2f - p->random[1] * 0.04f, p->velocity.y - 0.2f - p->random[2] * 0.04f, 0.0f};
}

int active_lights()
{
    int n = 0;
    const LightingGroup *head = Light_GetGroupHead(2);
    for (const LightingGroup *g = head->next; g && g != head; g = g->next)
        n++;
    return n;
}

struct Sncb18 : SncbSceneTest {
    void pieces(const std::vector<std::string> &names)
    {
        std::vector<std::pair<uint32_t, mkscene_bytes>> chunks;
        for (const std::string &n : names)
            chunks.push_back({MIFF_TAG_GEOMETRY, mkscene_geometry_chunk(sncb_piece(n))});
        ASSERT_EQ(load("P.MIF", chunks), 0);
    }
};

// ---- Track 1 -------------------------------------------------------------------------------------

// Every breakable: its prefix, the hitting sled's velocity x its factor (the sign's vertical part
// at half that), its call at the full scale beside the sled and none at 50 units; the snowball
// throws the pieces still.
TEST_F(Sncb18, TrackOneBreakables)
{
    struct Case {
        EASCallback cb;
        const char *prefix;
        float factor, upward;
        int call, scale;
    };
    const Case cases[] = {
        {LVL1_BENCH_CB, "bnchprt", 1.5f, 1.5f, 115, 200},   {LVL1_SIGN_CB, "sign", 1.5f, 0.75f, 115, 200},
        {LVL1_USDR_CB, "usdrpc", 1.5f, 1.5f, 116, 200},     {LVL1_USWN_CB, "uswinpc", 1.5f, 1.5f, 120, 200},
        {LVL1_GATE_CB, "whgtpc", 1.5f, 1.5f, 122, 200},     {LVL1_RAIL_CB, "whrlpc", 1.5f, 1.5f, 115, 255},
        {LVL1_WHDR_CB, "whwin2pc", 1.5f, 1.5f, 119, 200},   {LVL1_DOORS_CB, "doorpc", 1.5f, 1.5f, 118, 200},
        {LVL1_CHAIRS_CB, "charpc", 1.25f, 1.25f, 114, 200}, {LVL1_DESKS_CB, "deskpc", 1.25f, 1.25f, 114, 200},
        {LVL1_HORSES_CB, "conpc", 1.25f, 1.25f, 122, 200},  {LVL1_STOPPERS_CB, "stoper", 1.25f, 1.25f, 122, 255},
    };
    std::vector<std::string> names;
    for (const Case &c : cases)
        names.push_back(std::string(c.prefix) + "1");
    pieces(names);
    snow_ship_t *hitter = snship_get_ship(3);
    hitter->velocity = {0.2f, 0.4f, -0.8f};
    CapturedOutput out;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.prefix);
        SncbObject o({10, 0, 0});
        c.cb(EAS_CB_INIT, o.cb());
        sncb_local({10, 0, 0});
        o.hit(3, hitter);
        c.cb(EAS_CB_REACTION_EDGE, o.cb());
        EXPECT_EQ(sncb_effects(), "sound(" + std::to_string(c.call) + ", " + std::to_string(c.scale) + ", 127, 0x8100)");
        auto p = sncb_thrown();
        ASSERT_EQ(p.size(), 1u);
        EXPECT_NEAR(base_velocity(p[0]).x, 0.2f * c.factor, 1e-5f);
        EXPECT_NEAR(base_velocity(p[0]).y, 0.4f * c.upward, 1e-5f);
        sncb_local({60, 0, 0});
        o.hit(5, &o);
        c.cb(EAS_CB_REACTION_EDGE, o.cb());
        EXPECT_EQ(sncb_effects(), "");
        p = sncb_thrown();
        ASSERT_EQ(p.size(), 2u);
        EXPECT_NEAR(base_velocity(p[1]).x, 0.0f, 1e-5f);
        EXPECT_NEAR(base_velocity(p[1]).y, 0.0f, 1e-5f);
        c.cb(EAS_CB_EXIT, o.cb());
        explod3d_stop();
        explod3d_start();
    }
    Miff_FreeAll();
    SncbObject bare;
    LVL1_BENCH_CB(EAS_CB_INIT, bare.cb());
    bare.hit(5, &bare);
    LVL1_BENCH_CB(EAS_CB_REACTION_EDGE, bare.cb());
    LVL1_BENCH_CB(EAS_CB_EXIT, bare.cb());
    EXPECT_TRUE(sncb_thrown().empty());
    EXPECT_EQ(sncb_effects(), "");
    EXPECT_EQ(out.text(), "");
}

// Call 112 once for three trains; the quake and rumble within 30000 squared units only; the
// lights made at event 0 stay dark until the flicker and go at event 5.
TEST_F(Sncb18, TrainWhistlesOnceAndShakesNearby)
{
    SncbObject trains[3] = {SncbObject({0, 0, 0}), SncbObject({0, 0, 0}), SncbObject({0, 0, 0})};
    for (SncbObject &t : trains) {
        t.o->visible = 0;
        LVL1_TRAIN_CB(EAS_CB_INIT, t.cb());
    }
    EXPECT_EQ(active_lights(), 0);
    sncb_local({std::sqrt(29999.0f), 0, 0});
    std::string first = sncb_effects();
    for (SncbObject &t : trains)
        LVL1_TRAIN_CB(EAS_CB_REACTION, t.cb());
    std::string e = sncb_effects();
    EXPECT_EQ(e.rfind("sound(112, 200, 127, 0x8180)", 0), 0u) << e;
    EXPECT_EQ(e.find("sound(112", 1), std::string::npos);
    EXPECT_NE(e.find("quake(0.05, 0.03, 0.000, 60, 1)"), std::string::npos) << e;
    EXPECT_NE(e.find("rumble("), std::string::npos);
    sncb_local({std::sqrt(30000.0f) + 0.01f, 0, 0});
    LVL1_TRAIN_CB(EAS_CB_REACTION, trains[0].cb());
    EXPECT_EQ(sncb_effects(), "");
    for (SncbObject &t : trains)
        LVL1_TRAIN_CB(EAS_CB_EXIT, t.cb());
    EXPECT_EQ(active_lights(), 0);
    EXPECT_EQ(Light_GetGroupHead(1)->next, Light_GetGroupHead(1)); // removed, not only dark
}

// While visible: exhaust every frame, a lamp lit for 10 frames at a time with a strength of
// 0.2, 0.5 or 1.0 and as many sparks as its step; the horn (113) only once armed; all dark when
// the train cannot be seen.
TEST_F(Sncb18, TrainLampsFlicker)
{
    sncb_local({0, 0, 50}); // d2 2500: level 0.917
    SncbObject train;
    LVL1_TRAIN_CB(EAS_CB_INIT, train.cb());
    int horns = 0, lit_frames = 0;
    for (int f = 0; f < 600; f++) {
        LVL1_TRAIN_CB(EAS_CB_REACTION, train.cb());
        std::string e = sncb_effects();
        if (e.find("sound(113, 91, 127, 0x8180)") != std::string::npos) {
            horns++;
            EXPECT_GE(f, 59); // armed by the 60-frame counter
        }
        int sparks = 0, puffs = 0;
        for (const particle_t &p : sncb_particles())
            (p.additive ? sparks : puffs)++;
        EXPECT_EQ(puffs, 2);
        const LightingGroup *head = Light_GetGroupHead(2);
        if (head->next != head) {
            lit_frames++;
            const float s = head->next->strength;
            EXPECT_TRUE(s == 0.2f || s == 0.5f || s == 1.0f) << s;
            EXPECT_EQ(sparks, s == 0.2f ? 0 : s == 0.5f ? 1 : 2);
        }
    }
    EXPECT_GT(horns, 0);
    EXPECT_LE(horns, 10);
    EXPECT_GT(lit_frames, 50);
    train.o->visible = 0;
    LVL1_TRAIN_CB(EAS_CB_REACTION, train.cb());
    EXPECT_EQ(active_lights(), 0);
    EXPECT_TRUE(sncb_particles().empty());
    LVL1_TRAIN_CB(EAS_CB_EXIT, train.cb());
}

// The blade rocks a degree a frame between 270 and 360.
TEST_F(Sncb18, PloughBladeRocks)
{
    SncbObject blade;
    blade.o->rotation[0] = 300.0f;
    LVL1_TRUCK_PLOW_CB(EAS_CB_INIT, blade.cb());
    std::vector<float> angles;
    for (int f = 0; f < 200; f++) {
        LVL1_TRUCK_PLOW_CB(EAS_CB_REACTION, blade.cb());
        angles.push_back(blade.o->rotation[0]);
    }
    EXPECT_EQ(angles[0], 301.0f);
    EXPECT_EQ(angles[59], 360.0f);
    EXPECT_EQ(angles[60], 359.0f);
    EXPECT_EQ(angles[149], 270.0f);
    EXPECT_EQ(angles[150], 271.0f);

    // In the game the motion wraps the angle to 0..360 after each call, and a fresh blade is at 0.
    SncbObject fresh;
    LVL1_TRUCK_PLOW_CB(EAS_CB_INIT, fresh.cb());
    for (int f = 0; f < 400; f++) {
        LVL1_TRUCK_PLOW_CB(EAS_CB_REACTION, fresh.cb());
        fresh.o->rotation[0] = std::fmod(fresh.o->rotation[0], 360.0f);
        float a = fresh.o->rotation[0] < 180.0f ? fresh.o->rotation[0] + 360.0f : fresh.o->rotation[0];
        ASSERT_GE(a, 270.0f) << "frame " << f;
        ASSERT_LE(a, 361.0f) << "frame " << f;
    }
}

// The collision truck: the engine heard below 6400 squared units; a sled touching one of the
// three spheres is pushed, sprayed and jolted; call 71 once per 120-frame cool-down.
TEST_F(Sncb18, TruckShovesSledsAside)
{
    sngame_set_game_state(GS_RACE);
    snow_ship_t *ship = sncb_local({0, 0, 80});
    SncbObject truck;
    LVL1_TRUCK_COLLISION_CB(EAS_CB_INIT, truck.cb());
    truck.o->visible = 0;
    LVL1_TRUCK_COLLISION_CB(EAS_CB_REACTION, truck.cb());
    EXPECT_EQ(snmisc_ambient_level(), 0.0f);
    EXPECT_EQ(sncb_effects(), "");
    struct Contact {
        Vector at;
        bool touches;
    };
    const Contact contacts[] = {
        {{0, 0, 2.5f + 5.4f}, true},  {{0, 0, -2.5f}, true}, {{5.4f, 0, -7.5f}, true},
        {{0, 0, 2.5f + 5.6f}, false}, {{0, 0, -13.1f}, false},
    };
    truck.o->visible = 1;
    for (const Contact &c : contacts) {
        SCOPED_TRACE(c.at.z);
        ship->position = c.at;
        truck.hit(1, ship);
        LVL1_TRUCK_COLLISION_CB(EAS_CB_REACTION, truck.cb());
        std::string e = sncb_effects();
        EXPECT_EQ(!sncb_particles().empty(), c.touches) << e; // the spray off the truck
        EXPECT_EQ(e.find("impulse(") != std::string::npos, c.touches) << e;
    }
    // Contacts at frames 0, 50 and 200 of a fresh cool-down: the first and the last sound.
    for (int f = 0; f < 130; f++)
        LVL1_TRUCK_COLLISION_CB(EAS_CB_REACTION, truck.cb());
    sncb_effects();
    std::vector<int> sounds;
    for (int f = 0; f <= 200; f++) {
        bool touch = f == 0 || f == 50 || f == 200;
        ship->position = touch ? Vector{0, 0, 0} : Vector{0, 0, 60};
        truck.hit(touch ? 1 : 0, touch ? ship : nullptr);
        LVL1_TRUCK_COLLISION_CB(EAS_CB_REACTION, truck.cb());
        if (sncb_effects().find("sound(71, 200, 127, 0x8100)") != std::string::npos)
            sounds.push_back(f);
    }
    EXPECT_EQ(sounds, (std::vector<int>{0, 200}));
    LVL1_TRUCK_COLLISION_CB(EAS_CB_EXIT, truck.cb());
    sngame_set_game_state(GS_START_ATTRACT);
}

// ---- Track 8 -------------------------------------------------------------------------------------

// The golem turns the fog blue and pulses it while the local sled is nearer than 500; lightning
// turns it white; beyond, it goes black and clear.
TEST_F(Sncb18, GolemPulsesTheFog)
{
    snow_ship_t *ship = sncb_local({0, 0, 500});
    SncbObject golem;
    LVL8_GOLEM_CB(EAS_CB_INIT, golem.cb());
    snfog_set_fog_color(0x123456);
    snfog_set_fog(0.5f);
    LVL8_GOLEM_CB(EAS_CB_NORMAL, golem.cb());
    EXPECT_EQ(gr_state.fog_color, 0x123456u); // not active at 500
    ship->position = {0, 0, 250};             // c = 0.5
    int blue = 0, white = 0, misty = 0;
    for (int f = 0; f < 300; f++) {
        LVL8_GOLEM_CB(EAS_CB_NORMAL, golem.cb());
        if (gr_state.fog_color == 0x6464FFu)
            blue++;
        else if (gr_state.fog_color == 0xFFFFFFu)
            white++;
        int32_t n = 0;
        const uint8_t *table = snfog_get_table(&n);
        misty += n > 0 && table[n - 1] > 0;
    }
    EXPECT_EQ(blue + white, 300);
    EXPECT_GT(white, 8);
    EXPECT_GT(blue, 200);
    EXPECT_GT(misty, 100);
    ship->position = {0, 0, 499};
    LVL8_GOLEM_CB(EAS_CB_NORMAL, golem.cb());
    EXPECT_NE(gr_state.fog_color, 0u);
    ship->position = {0, 0, 500};
    LVL8_GOLEM_CB(EAS_CB_NORMAL, golem.cb());
    EXPECT_EQ(gr_state.fog_color, 0u);
    int32_t n = 0;
    const uint8_t *table = snfog_get_table(&n);
    ASSERT_GT(n, 0);
    EXPECT_EQ(table[n - 1], 0);
}

// A burst of n sparks lights the yellow light at n tenths, falling a tenth a frame to dark; a
// burst of none leaves it dark.
TEST_F(Sncb18, SparksLightTheirLight)
{
    SncbObject spark({2, 1, -2});
    LVL8_SPARK_CB(EAS_CB_INIT, spark.cb());
    EXPECT_EQ(active_lights(), 0);
    std::vector<float> strengths;
    int bursts = 0;
    for (int f = 0; f < 2000 && bursts < 20; f++) {
        LVL8_SPARK_CB(EAS_CB_NORMAL, spark.cb());
        std::vector<particle_t> sparks = sncb_particles();
        const LightingGroup *head = Light_GetGroupHead(2);
        const bool lit = head->next != head;
        if (!sparks.empty()) {
            bursts++;
            EXPECT_EQ(sparks[0].effect[SNFX_WORD_FLOOR_FLAG].i, 0); // no floor grid here
            EXPECT_EQ(sparks[0].effect[SNFX_WORD_FLOOR_HEIGHT].f, 0.0f);
        }
        if (lit) {
            const float now = head->next->strength;
            if (!strengths.empty() && now < strengths.back()) { // falling; a new burst may restart it
                EXPECT_NEAR(strengths.back() - now, 0.1f, 1e-5f);
            }
            strengths.push_back(now);
        } else if (!strengths.empty()) {
            EXPECT_NEAR(strengths.back(), 0.1f, 1e-5f); // dark the frame after its last tenth
            strengths.clear();
        }
    }
    EXPECT_EQ(bursts, 20);
    LVL8_SPARK_CB(EAS_CB_EXIT, spark.cb());
    EXPECT_EQ(Light_GetGroupHead(1)->next, Light_GetGroupHead(1));
}

// Flash colours: white without data, the three ints as red, green and blue, each kept to 8
// bits; the object's own draw state comes back after each flash.
TEST_F(Sncb18, FlashColours)
{
    struct Case {
        int32_t r, g, b;
        uint32_t colour;
    };
    const Case cases[] = {{0, 0, 0, 0xFFFFFFFFu}, {16, 32, 48, 0xFF102030u}, {300, 0, 0, 0xFF2C0000u}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.colour);
        SncbObject flash;
        flash.o->int_data[0] = 2;
        flash.o->int_data[2] = c.r;
        flash.o->int_data[3] = c.g;
        flash.o->int_data[4] = c.b;
        flash.o->dobj.drawState = &g_sDefaultDrawState;
        const GameDrawState *own = flash.o->dobj.drawState;
        LVL8_FLASH_CB(EAS_CB_INIT, flash.cb());
        int flashed = 0;
        for (int f = 0; f < 100; f++) {
            LVL8_FLASH_CB(EAS_CB_NORMAL, flash.cb());
            if (flash.o->dobj.drawState != own) {
                flashed++;
                EXPECT_EQ(flash.o->dobj.drawState->words[GDS_CONSTANT_COLOR], c.colour);
            }
        }
        EXPECT_GT(flashed, 10);
        flash.o->visible = 0;
        LVL8_FLASH_CB(EAS_CB_NORMAL, flash.cb());
        LVL8_FLASH_CB(EAS_CB_NORMAL, flash.cb());
    }
}

// Gate, drawbridge and door sound when they start to move; the creatures' ambient sounds follow
// the local sled in a race by their radius.
TEST_F(Sncb18, DoorsAndCreatures)
{
    struct Door {
        EASCallback cb;
        std::string sound;
    };
    for (const Door &d : {Door{LVL8_GATE_CB, "sound(173, 255, 127, 0x8100)"},
                          Door{LVL8_DRAW_CB, "sound(174, 255, 127, 0x8100)"},
                          Door{LVL8_DOOR_CB, "sound(175, 255, 127, 0x8100)"}}) {
        SncbObject o;
        d.cb(EAS_CB_REACTION_EDGE, o.cb());
        EXPECT_EQ(sncb_effects(), d.sound);
        d.cb(EAS_CB_REACTION, o.cb());
        EXPECT_EQ(sncb_effects(), "");
    }
    sngame_set_game_state(GS_RACE);
    struct Creature {
        EASCallback cb;
        float radius2;
        int32_t call;
    };
    for (const Creature &c : {Creature{LVL8_BAT_CB, 5625.0f, 176}, Creature{LVL8_SPIDER_CB, 10000.0f, 178},
                              Creature{LVL8_GOLEM_CB, 62500.0f, 177}, Creature{LVL8_LIGHTCORE_CB, 122500.0f, 179}}) {
        SCOPED_TRACE(c.call);
        SncbObject o;
        sncb_local({0, 0, std::sqrt(c.radius2) * 0.5f});
        c.cb(EAS_CB_INIT, o.cb());
        EXPECT_NEAR(snmisc_ambient_level(), 0.75f, 1e-4f);
        c.cb(EAS_CB_EXIT, o.cb());
        sncb_particles();
        sncb_effects();
    }
    sngame_set_game_state(GS_START_ATTRACT);
}

// The crowbar and the windows: each object its own pieces.
TEST_F(Sncb18, CrowbarAndWindowsBreak)
{
    pieces({"cbar1", "cbar2", "mw_A_pc1", "mw_B_pc1", "mw_C_pc1"});
    sncb_local({0, 0, 0});
    struct Case {
        EASCallback cb;
        size_t pieces;
        std::string sound;
    };
    const Case cases[] = {{LVL8_CBAR_CB, 2, "sound(118, 255, 127, 0x8180)"},
                          {LVL8_WINDOWA_CB, 1, "sound(120, 255, 127, 0x8100)"},
                          {LVL8_WINDOWB_CB, 1, "sound(120, 255, 127, 0x8100)"},
                          {LVL8_WINDOWC_CB, 1, "sound(120, 255, 127, 0x8100)"}};
    for (const Case &c : cases) {
        SncbObject o;
        c.cb(EAS_CB_INIT, o.cb());
        o.hit(5, &o);
        c.cb(EAS_CB_REACTION_EDGE, o.cb());
        EXPECT_EQ(sncb_thrown().size(), c.pieces);
        EXPECT_EQ(sncb_effects(), c.sound);
        c.cb(EAS_CB_EXIT, o.cb());
        explod3d_stop();
        explod3d_start();
    }
}

} // namespace
