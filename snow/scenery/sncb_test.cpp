// The behaviour callbacks of the breakables, the generic callbacks and tracks 5 and 2, driven
// event by event on an object in memory, with the game's effects running and the calls out
// recorded.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "explod3d.h"
#include "camera.h"
#include "os/osrand.h"
#include "vemko/vemko.h"
#include "sncb_scene_test_support.h"
#include "sncb_l2.h"
#include "sncb_l5.h"
#include "sncb_test_support.h"
#include "sncbmisc.h"
#include "sneas_test_support.h"
#include "sngame.h"
#include "testlib.h"

namespace
{

struct Sncb : SncbSceneTest {
    void pieces(const std::vector<mkscene_geometry> &geometry)
    {
        std::vector<std::pair<uint32_t, mkscene_bytes>> chunks;
        for (const mkscene_geometry &g : geometry)
            chunks.push_back({MIFF_TAG_GEOMETRY, mkscene_geometry_chunk(g)});
        ASSERT_EQ(load("P.MIF", chunks), 0);
    }
    // The callback over `events`; what each one set off.
    static std::vector<std::string> run(EASCallback cb, SncbObject &o, const std::vector<int> &events)
    {
        std::vector<std::string> out;
        for (int e : events) {
            cb(e, o.cb());
            out.push_back(sncb_effects());
        }
        return out;
    }
};

// ---- Pieces ---------------------------------------------------------------------------------------

// Shared pieces load at the first object's event 0, are recentred once, thrown from each
// object's own place and turned with it, and freed at the last object's event 5; a type loaded
// again in the same level finds its centres kept, not the moved vertices.
TEST_F(Sncb, SharedPiecesLoadOnceAndKeepTheirCentres)
{
    pieces({sncb_piece("crate_piece1", {2, 0, 0}), sncb_piece("crate_piece2", {0, 4, 0})});
    sncb_local({500, 0, 0});
    SncbObject a({10, 0, 0}), b({0, 0, 20});
    Matrix turned;
    math_matrix_rotate_y(&turned, &math_identity_matrix, math_degrees_to_radians(90.0f));
    const Vector b_at = {0, 0, 20};
    b.o->dobj.ownMatrix = turned;
    math_matrix_set_translation(&b.o->dobj.ownMatrix, &b_at);
    CapturedOutput out;
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round);
        LVL5_CRATE_CB(EAS_CB_INIT, a.cb());
        LVL5_CRATE_CB(EAS_CB_INIT, b.cb());
        const GeolibObject *g = Geolib_FindObject("crate_piece1", 0);
        EXPECT_FLOAT_EQ(g->verts[0].x + g->verts[1].x + g->verts[2].x, 0.0f);
        a.hit(5, &a);
        LVL5_CRATE_CB(EAS_CB_REACTION_EDGE, a.cb());
        LVL5_CRATE_CB(EAS_CB_EXIT, a.cb()); // b still holds the pieces
        b.hit(5, &b);
        LVL5_CRATE_CB(EAS_CB_REACTION_EDGE, b.cb());
        auto p = sncb_thrown();
        ASSERT_EQ(p.size(), 4u);
        Vector centre = {2, 1, 0}, world;
        math_matrix_transform_direction(&world, &turned, &centre);
        EXPECT_FLOAT_EQ(p[0]->position.x, 12.0f);
        EXPECT_FLOAT_EQ(p[1]->position.y, 5.0f);
        EXPECT_NEAR(p[2]->position.x, world.x, 1e-5f);
        EXPECT_NEAR(p[2]->position.z, 20.0f + world.z, 1e-5f);
        EXPECT_EQ(p[0]->fixed_orientation, 1);
        LVL5_CRATE_CB(EAS_CB_EXIT, b.cb());
        LVL5_CRATE_CB(EAS_CB_REACTION_EDGE, b.cb()); // freed: nothing more
        EXPECT_EQ(sncb_thrown().size(), 4u);
        explod3d_stop();
        explod3d_start();
    }
    EXPECT_EQ(out.text(), "");
}

// A type whose prefix names nothing never explodes and says nothing; the level's end frees what
// an object left loaded and says so.
TEST_F(Sncb, AbsentPiecesAndTheLevelExit)
{
    pieces({sncb_piece("crate_piece1", {0, 0, 0})});
    sncb_local({0, 0, 0});
    SncbObject hut, crate;
    CapturedOutput out;
    LVL5_HUT_CB(EAS_CB_INIT, hut.cb());
    hut.hit(5, &hut);
    LVL5_HUT_CB(EAS_CB_REACTION_EDGE, hut.cb());
    EXPECT_TRUE(sncb_thrown().empty());
    EXPECT_EQ(sncb_effects(), "");
    EXPECT_EQ(out.text(), "");
    LVL5_CRATE_CB(EAS_CB_INIT, crate.cb());
    sncb_level_exit();
    EXPECT_NE(out.text().find("sncb_level_exit WARNING : crate_piece pieces still loaded\n"), std::string::npos);
    out.clear();
    LVL5_CRATE_CB(EAS_CB_EXIT, crate.cb()); // the counter is already 0
    sncb_level_exit();
    EXPECT_EQ(out.text(), "");
}

// Per-object pieces: two objects of one type over the same geometry each throw from their own
// place; the velocity is the hitter's x 1.5 for hit kinds 1 to 4 (a trigger without a hitter and
// the snowball: zero), the volume falls with the squared distance and stops at the limit.
TEST_F(Sncb, PerObjectPiecesVelocityAndVolume)
{
    pieces({sncb_piece("drum_piece1", {0, 2, 0})});
    explod3d_setup_t setup = sncb_piece_setup(100, 100, 1.0f, 0.0f, 0.0f, "drum");
    SncbObject one({10, 0, 0}), two({-10, 0, 0});
    sncb_pieces_t *p1 = sncb_object_pieces(one.cb(), "drum_piece", &setup, 101, 256);
    sncb_pieces_t *p2 = sncb_object_pieces(two.cb(), "drum_piece", &setup, 101, 256);
    snow_ship_t *hitter = snship_get_ship(3);
    hitter->velocity = {0.4f, 0.0f, -0.8f};
    struct Case {
        int kind;
        bool with_hitter;
        float d2;
        float scale;
        std::string sound;
    };
    const Case cases[] = {
        {1, true, 0.0f, 1.5f, "sound(101, 255, 127, 0x8100)"},
        {2, true, 1250.0f, 1.5f, "sound(101, 127, 127, 0x8100)"},
        {3, true, 2500.0f, 1.5f, ""},
        {4, false, 0.0f, 0.0f, "sound(101, 255, 127, 0x8100)"},
        {5, true, 0.0f, 0.0f, "sound(101, 255, 127, 0x8100)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        sncb_local({10.0f + std::sqrt(c.d2), 0, 0});
        one.hit(c.kind, c.with_hitter ? hitter : nullptr);
        sncb_explode(one.cb(), p1);
        EXPECT_EQ(sncb_effects(), c.sound);
        auto p = sncb_thrown();
        ASSERT_EQ(p.size(), 1u);
        EXPECT_FLOAT_EQ(p[0]->position.x, 10.0f);
        EXPECT_FLOAT_EQ(p[0]->position.y, 3.0f);
        EXPECT_FLOAT_EQ(p[0]->velocity.x, 0.4f * c.scale);
        EXPECT_FLOAT_EQ(p[0]->velocity.z, -0.8f * c.scale);
        explod3d_stop();
        explod3d_start();
    }
    two.hit(5, nullptr);
    sncb_explode(two.cb(), p2);
    ASSERT_EQ(sncb_thrown().size(), 1u);
    EXPECT_FLOAT_EQ(sncb_thrown()[0]->position.x, -10.0f); // its own centre, not a zero one
    EXPECT_FLOAT_EQ(sncb_thrown()[0]->position.y, 3.0f);
    sncb_explode_global_free(p1);
    sncb_explode_global_free(p2);
    sncb_explode_global_free(p2);
}

// ---- Track 5 --------------------------------------------------------------------------------------

TEST_F(Sncb, GuardianStampsAsItsFramesArrive)
{
    snow_ship_t *ship = sncb_local({100, 0, 0}); // d2 10000: k 0.84
    SncbObject g;
    LVL5_GUARDIAN_CB(EAS_CB_INIT, g.cb());
    const std::string stamp = "; quake(0.20, 0.50, 0.706, 20, 2); rumble(0.706)";
    struct Step {
        int frame;
        std::string effects;
    };
    const std::vector<Step> steps = {
        {18, ""}, {19, ""}, {20, "sound(30, 168, 127, 0x8100)" + stamp}, {20, ""}, {21, ""}, {24, ""},
        {25, "sound(27, 168, 127, 0x8180)" + stamp}, {26, ""}, {18, ""}, {21, ""}, {25, ""},
    };
    for (const Step &s : steps) {
        g.o->react_frame = s.frame;
        LVL5_GUARDIAN_CB(EAS_CB_REACTION, g.cb());
        EXPECT_EQ(sncb_effects(), s.effects) << s.frame;
    }
    ship->position = {250, 0, 0}; // d2 62500: felt no more
    for (int f : {19, 20}) {
        g.o->react_frame = f;
        EXPECT_EQ(run(LVL5_GUARDIAN_CB, g, {EAS_CB_REACTION})[0], "");
    }
}

// The god calls once, rises with dust on every frame and a growing quake, wakes at frame 27
// (after 26), then shakes 30 frames and lets its dust settle. The dust rides on the local sled,
// ten above it and ten frames of its motion ahead.
TEST_F(Sncb, TempleGodWakes)
{
    snow_ship_t *ship = sncb_local({0, 0, 0});
    ship->velocity = {0.1f, 0.0f, 0.0f};
    SncbObject god;
    LVL5_TEMPLEGOD_CB(EAS_CB_INIT, god.cb());
    std::vector<std::string> frames;
    std::vector<std::vector<particle_t>> dust;
    for (int f = 0; f < 240; f++) {
        god.o->react_frame = f < 27 ? f : 27;
        LVL5_TEMPLEGOD_CB(EAS_CB_REACTION, god.cb());
        frames.push_back(sncb_effects());
        dust.push_back(sncb_particles());
    }
    for (int f = 1; f < 240; f++)
        for (const particle_t &d : dust[f]) {
            SCOPED_TRACE(f);
            const std::string texture = sncb_texture_name(d.texture_handle);
            EXPECT_TRUE(texture == "tdirt2.vrk" || texture == "tdirt3.vrk" || texture == "tdirt4.vrk") << texture;
            EXPECT_EQ(d.parent_position, &ship->position);
            EXPECT_NEAR(d.offset.x, 1.0f, 8.0f);
            EXPECT_FLOAT_EQ(d.offset.y, 10.0f);
            EXPECT_NEAR(d.offset.z, 0.0f, 8.0f);
            EXPECT_LE(std::fabs(d.velocity.x), 0.05f);
            EXPECT_EQ(d.velocity.y, 0.0f);
            EXPECT_EQ(d.life, 35);
        }
    EXPECT_EQ(frames[0], "sound(48, 200, 127, 0x8100)");
    EXPECT_TRUE(dust[0].empty());
    EXPECT_EQ(frames[1], "quake(0.20, 0.50, 0.002, 1, 1); rumble(0.005)");
    EXPECT_EQ(frames[26], "quake(0.20, 0.50, 0.065, 26, 1); rumble(0.130)");
    EXPECT_EQ(frames[27], "sound(49, 225, 127, 0x8100); quake(0.20, 0.50, 0.500, 30, 1); rumble(1.000)");
    for (int f = 1; f <= 27; f++) {
        ASSERT_EQ(dust[f].size(), 1u) << f;
        EXPECT_FLOAT_EQ(dust[f][0].scale.x, 0.125f) << f;
    }
    auto settled = [](const particle_t &d, int f) { return std::fabs(d.scale.x - (177 - f) * 0.0066667f * 0.225f) < 1e-4f; };
    int settling = 0;
    for (int f = 28; f < 240; f++) {
        SCOPED_TRACE(f);
        bool shaking = f < 58, dusty = f < 178;
        EXPECT_EQ(frames[f], shaking ? "quake(0.20, 0.50, 1.000, 30, 1); rumble(1.000)" : "");
        const std::vector<particle_t> &d = dust[f];
        size_t first_settling = 0;
        if (shaking) { // the shaking's dust first, then maybe the settling's
            ASSERT_GE(d.size(), 1u);
            EXPECT_GE(d[0].scale.x, 0.2f);
            EXPECT_LE(d[0].scale.x, 0.4f);
            first_settling = 1;
        }
        ASSERT_LE(d.size(), first_settling + 1);
        if (d.size() > first_settling) {
            EXPECT_TRUE(dusty);
            EXPECT_TRUE(settled(d.back(), f)) << d.back().scale.x;
            settling += shaking ? 0 : 1;
        }
    }
    EXPECT_GT(settling, 40); // one frame in two of the 120 after the shaking
    EXPECT_LT(settling, 80);
    EXPECT_EQ(frames[239], "");
    EXPECT_TRUE(dust[239].empty());
}

TEST_F(Sncb, EyesFlashOncePerReaction)
{
    SncbObject eyes;
    LVL5_TEMPLEGODEYES_CB(EAS_CB_INIT, eyes.cb());
    uint32_t dirt_texture;
    std::memcpy(&dirt_texture, eyes.o->user + 8, sizeof dirt_texture);
    EXPECT_EQ(sncb_texture_name(dirt_texture), "tdirt1.vrk");
    std::vector<std::string> seen = run(LVL5_TEMPLEGODEYES_CB, eyes, std::vector<int>(25, EAS_CB_REACTION));
    std::vector<std::string> expected(25, "");
    expected[8] = "pexa_set_brightness(0.2, 1.0)";
    expected[10] = "pexa_set_brightness(0.7, 1.0); sound(59, 200, 127, 0x8080)";
    expected[12] = "pexa_set_brightness(1.0, 1.0)";
    expected[14] = "pexa_set_brightness(0.6, 1.0)";
    expected[16] = "pexa_set_brightness(0.2, 1.0)";
    expected[18] = "pexa_set_brightness(0.0, 1.0)";
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(run(LVL5_TEMPLEGODEYES_CB, eyes, {EAS_CB_NORMAL_EDGE, EAS_CB_REACTION_EDGE, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3}),
              std::vector<std::string>(12, ""));
    // Cut short at the brightest: the screen goes back at event 5, and not again at level exit.
    SncbObject early;
    LVL5_TEMPLEGODEYES_CB(EAS_CB_INIT, early.cb());
    run(LVL5_TEMPLEGODEYES_CB, early, std::vector<int>(13, EAS_CB_REACTION));
    EXPECT_EQ(run(LVL5_TEMPLEGODEYES_CB, early, {EAS_CB_EXIT}), std::vector<std::string>{"pexa_set_brightness(0.0, 1.0)"});
    sncb_level_exit();
    EXPECT_EQ(sncb_effects(), "");
}

// ---- Track 2 --------------------------------------------------------------------------------------

TEST_F(Sncb, TreesByHitKind)
{
    snow_ship_t *local = sncb_local({3, 0, 4});
    local->velocity = {0.5f, 0.0f, 0.0f};
    snow_ship_t *drone = snship_get_ship(5);
    drone->position = {0, 0, -2};
    float ball[3] = {7, 8, 9};
    SncbObject tree;
    LVL2_TREES_CB(EAS_CB_INIT, tree.cb());
    struct Case {
        int kind;
        void *hitter;
        std::vector<std::string> has;
        bool puffs;     // needles on a coin's toss, between the sled and the tree
        Vector puff_at; // or always, around the snowball
    };
    const std::vector<std::string> shaken = {"impulse(0.60 0.80, 0.065)", "sound(74, ", "rumble(0.500)",
                                             "quake(0.15, 0.15, 0.500, 10, 2)"};
    const Case cases[] = {
        {1, local, shaken, true, {2.55f, 0, 3.4f}},
        {2, local, {}, false, {}},
        {3, drone, {}, true, {0, 0, -1.7f}}, // the push goes to the drone; no sound, no feel
        {4, drone, {}, true, {0, 0, -1.7f}},
        {5, ball, {}, true, {7, 8, 9}},
        {1, nullptr, {}, false, {}},
    };
    std::vector<int> puffs(6);
    for (int round = 0; round < 20; round++)
        for (const Case &c : cases) {
            SCOPED_TRACE(c.kind);
            tree.hit(c.kind, c.hitter);
            LVL2_TREES_CB(EAS_CB_REACTION, tree.cb());
            std::string e = sncb_effects();
            if (round == 0 && c.has.empty()) {
                EXPECT_EQ(e, "");
            }
            for (const std::string &h : round == 0 ? c.has : std::vector<std::string>{})
                EXPECT_NE(e.find(h), std::string::npos) << e;
            std::vector<particle_t> made = sncb_particles();
            ASSERT_LE(made.size(), c.puffs ? 1u : 0u);
            if (made.empty())
                continue;
            puffs[c.kind]++;
            const particle_t &p = made[0];
            const std::string texture = sncb_texture_name(p.texture_handle);
            EXPECT_TRUE(texture == "ppine_a1.vrk" || texture == "squir_a1.vrk") << texture;
            EXPECT_EQ(p.attached, 0);
            EXPECT_NEAR(p.position.x, c.puff_at.x, 1e-5f);
            EXPECT_NEAR(p.position.y, c.puff_at.y, 1e-5f);
            EXPECT_NEAR(p.position.z, c.puff_at.z, 1e-5f);
            if (c.kind == 5) {
                EXPECT_GE(std::fabs(p.velocity.y), 0.1f); // thrown off the ball
            } else {
                EXPECT_GE(p.velocity.y, 0.1f); // shaken up, with the sled's own motion
                EXPECT_NEAR(p.velocity.x, (c.hitter == local ? 0.5f : 0.0f), 0.15f);
            }
        }
    EXPECT_EQ(puffs[5], 20); // the snowball on every hit
    for (int kind : {1, 3, 4}) {
        EXPECT_GT(puffs[kind], 3) << kind;
        EXPECT_LT(puffs[kind], 17) << kind;
    }
    EXPECT_EQ(drone->impulses[0].weight, 0.065f);
    // The rustle on the first call and every eleventh after; the rumble and quake on every call.
    SncbObject other;
    LVL2_TREES_CB(EAS_CB_INIT, other.cb());
    other.hit(1, local);
    std::vector<int> sounds;
    for (int call = 1; call <= 25; call++) {
        LVL2_TREES_CB(call == 1 ? EAS_CB_REACTION_EDGE : EAS_CB_REACTION, other.cb());
        std::string e = sncb_effects();
        if (e.find("sound(74, ") != std::string::npos)
            sounds.push_back(call);
        EXPECT_NE(e.find("rumble(0.500)"), std::string::npos);
    }
    EXPECT_EQ(sounds, (std::vector<int>{1, 12, 23}));
    *drone = snow_ship_t{};
}

// The bell swings while the local sled is within 650 units and not past it, tolls every 100
// swinging frames, and no more once a toll came while the local sled was not a player's.
TEST_F(Sncb, BellTollsEveryHundredFrames)
{
    snow_ship_t *ship = sncb_local({100, 0, 0});
    SncbObject bell;
    LVL2_BELL_CB(EAS_CB_INIT, bell.cb());
    std::vector<int> tolls;
    for (int f = 1; f <= 300; f++) {
        LVL2_BELL_CB(EAS_CB_REACTION, bell.cb());
        std::string e = sncb_effects();
        if (e.find("sound(69, 248, 127, 0x8100)") != std::string::npos) {
            tolls.push_back(f);
            EXPECT_EQ(e, "sound(69, 248, 127, 0x8100); shake(0, 180.0, 0.488); shake(1, 180.0, 0.195); rumble(0.976)");
        }
        if (f == 50) { // phase 90: the swing is at rest, and the matrix is the bell's own again
            EXPECT_NEAR(bell.o->dobj.ownMatrix.m[1], 0.0f, 1e-4f);
        }
    }
    EXPECT_EQ(tolls, (std::vector<int>{100, 200, 300}));
    ship->ride_state = 1; // in the air: a quarter of the feel, the same sound
    run(LVL2_BELL_CB, bell, std::vector<int>(99, EAS_CB_REACTION));
    EXPECT_EQ(run(LVL2_BELL_CB, bell, {EAS_CB_REACTION})[0],
              "sound(69, 248, 127, 0x8100); shake(0, 180.0, 0.122); shake(1, 180.0, 0.049); rumble(0.244)");
    ship->position = {650, 0, 0};
    EXPECT_EQ(run(LVL2_BELL_CB, bell, std::vector<int>(100, EAS_CB_REACTION)), std::vector<std::string>(100, ""));
    ship->position = {100, 0, 0};
    ship->type = SNSHIP_DRONE;
    run(LVL2_BELL_CB, bell, std::vector<int>(100, EAS_CB_REACTION));
    ship->type = SNSHIP_LOCAL;
    for (const std::string &e : run(LVL2_BELL_CB, bell, std::vector<int>(200, EAS_CB_REACTION)))
        EXPECT_EQ(e, "");
}

// A sled dropping past an icicle sends its chunk down faster than it falls; the chunk list lives
// while any icicle does.
TEST_F(Sncb, IcicleChunks)
{
    pieces({sncb_piece("lvl2_ice_chunk1", {0, 0, 0}), sncb_piece("lvl2_ice_chunk2", {0, 0, 0})});
    snow_ship_t *ship = sncb_local({0, 9, 0});
    ship->prev_position = {0, 10, 0};
    SncbObject a({0, 20, 0}), b;
    CapturedOutput out;
    LVL2_ICICLE_CB(EAS_CB_INIT, a.cb());
    LVL2_ICICLE_CB(EAS_CB_INIT, b.cb());
    LVL2_ICICLE_CB(EAS_CB_EXIT, b.cb());
    a.hit(1, ship);
    LVL2_ICICLE_CB(EAS_CB_REACTION_EDGE, a.cb());
    auto p = sncb_thrown();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_LT(p[0]->velocity.y, -1.0f + 0.5f); // the drop of 1 and more, less the spread
    EXPECT_NEAR(p[0]->position.y, 10.65f, 1.01f);
    std::string e = sncb_effects();
    EXPECT_EQ(e.rfind("sound(75, ", 0), 0u);
    EXPECT_NE(e.find("quake(0.05, 0.05, 0.500, 10, 2); rumble(0.200)"), std::string::npos);
    LVL2_ICICLE_CB(EAS_CB_EXIT, a.cb());
    LVL2_ICICLE_CB(EAS_CB_REACTION, a.cb());
    EXPECT_EQ(sncb_thrown().size(), 1u);
    EXPECT_EQ(out.text(), "");
    SncbObject lonely;
    Miff_FreeAll();
    LVL2_ICICLE_CB(EAS_CB_INIT, lonely.cb());
    EXPECT_EQ(out.text(), "lvl2_icicle_cb ERROR: Cannot find icicle geometry in database\n");
}

// Each gondola keeps its own cool-down: two knock the local sled in one frame, and both sound.
TEST_F(Sncb, GondolasKnockSledsAside)
{
    snow_ship_t *ship = sncb_local({0, 0, 5});
    SncbObject a({0, 30, 0}), b({0, 30, 10});
    for (SncbObject *g : {&a, &b}) {
        LVL2_GONDOLA_CB(EAS_CB_INIT, g->cb());
        g->hit(1, ship);
    }
    EXPECT_EQ(run(LVL2_GONDOLA_CB, a, {EAS_CB_REACTION})[0],
              "sound(71, 200, 127, 0x8100); "
              "quake(0.25, 0.25, 0.500, 20, 2); rumble(1.000); impulse(0.00 1.00, 0.200)"); // the quake ends the shakes
    EXPECT_NE(run(LVL2_GONDOLA_CB, b, {EAS_CB_REACTION})[0].find("sound(71, "), std::string::npos);
    EXPECT_EQ(run(LVL2_GONDOLA_CB, a, {EAS_CB_REACTION})[0].find("sound"), std::string::npos); // cooling down
    ship->type = SNSHIP_DRONE; // pushed and sprayed, heard by no one
    EXPECT_EQ(run(LVL2_GONDOLA_CB, b, {EAS_CB_REACTION_EDGE, EAS_CB_REACTION})[1],
              "impulse(0.00 -1.00, 0.200)");
    ship->position = {0, 0, 41}; // 31 from the sphere below b
    EXPECT_EQ(run(LVL2_GONDOLA_CB, b, {EAS_CB_REACTION})[0], "");
}

// The funicular car spins the sled it touches, one turn at 8 degrees a frame.
TEST_F(Sncb, FunicularSpinsTheSled)
{
    snow_ship_t *ship = sncb_local({0, 5, 9});
    SncbObject car;
    LVL2_FURNICULAR_CB(EAS_CB_INIT, car.cb());
    car.hit(1, ship);
    std::string e = run(LVL2_FURNICULAR_CB, car, {EAS_CB_REACTION})[0];
    EXPECT_EQ(e, "sound(73, 200, 127, 0x8100); "
                 "shake(0, 10.0, 0.500); shake(1, 10.0, 0.200); rumble(1.000); impulse(0.00 1.00, 0.200)");
    EXPECT_EQ(e.find("quake"), std::string::npos);
    EXPECT_NE(ship->flags & SNSHIP_FLAG_TRACK_DRIVEN, 0u);
    ship->flags = 0;
    ship->position = {0, 5, 17.6f}; // past the last sphere
    EXPECT_EQ(run(LVL2_FURNICULAR_CB, car, {EAS_CB_REACTION})[0], "");
    EXPECT_EQ(ship->flags & SNSHIP_FLAG_TRACK_DRIVEN, 0u);
}

// One drop a call, whatever the event, within 5 of the fall's foot and drifting outwards.
TEST_F(Sncb, WaterfallSpraysWhileVisible)
{
    SncbObject fall({0, 10, 0});
    for (int e : {0, 1, 2, 3, 4, 5}) {
        SCOPED_TRACE(e);
        EXPECT_EQ(run(LVL2_WATERFALL_CB, fall, {e})[0], "");
        std::vector<particle_t> drops = sncb_particles();
        ASSERT_EQ(drops.size(), 1u);
        const particle_t &d = drops[0];
        EXPECT_EQ(sncb_texture_name(d.texture_handle), "smoke3.vrk");
        EXPECT_EQ(d.attached, 0);
        EXPECT_LE(std::fabs(d.position.x), 5.0f);
        EXPECT_FLOAT_EQ(d.position.y, 10.0f);
        EXPECT_LE(std::fabs(d.position.z), 5.0f);
        EXPECT_NEAR(d.velocity.x, 0.009f * d.position.x, 1e-6f);
        EXPECT_EQ(d.velocity.y, 0.0f);
        EXPECT_NEAR(d.velocity.z, 0.009f * d.position.z, 1e-6f);
        EXPECT_FLOAT_EQ(d.scale.x, 2.0f);
        EXPECT_FLOAT_EQ(d.scale_rate, 1.05f);
    }
    fall.o->visible = 0;
    run(LVL2_WATERFALL_CB, fall, {1});
    EXPECT_TRUE(sncb_particles().empty());
}

// ---- Generic callbacks ---------------------------------------------------------------------------

// Spawn chance 3: about a third of the frames, one or two puffs; no direction given: straight up
// with the spread around it; the emitter's defaults on each puff.
TEST_F(Sncb, SmokeRisesOnAThirdOfTheFrames)
{
    SncbObject smoke({1, 2, 3});
    smoke.o->int_data[2] = 3;
    SMOKE_CB(EAS_CB_INIT, smoke.cb());
    int frames = 0;
    std::vector<int> bursts(3);
    for (int f = 0; f < 300; f++) {
        EXPECT_EQ(run(SMOKE_CB, smoke, {EAS_CB_NORMAL})[0], "");
        std::vector<particle_t> puffs = sncb_particles();
        ASSERT_LE(puffs.size(), 2u);
        bursts[puffs.size()]++;
        frames += puffs.empty() ? 0 : 1;
        for (const particle_t &p : puffs) {
            SCOPED_TRACE(f);
            EXPECT_EQ(sncb_texture_name(p.texture_handle), "smoke1.vrk");
            EXPECT_EQ(p.attached, 0);
            EXPECT_FLOAT_EQ(p.position.x, 1.0f);
            EXPECT_FLOAT_EQ(p.position.y, 2.0f);
            EXPECT_FLOAT_EQ(p.position.z, 3.0f);
            EXPECT_LE(std::fabs(p.velocity.x), 0.1f);
            EXPECT_GE(p.velocity.y, 0.0f); // 0.1 to 0.2 up, give or take the spread
            EXPECT_LE(p.velocity.y, 0.3f);
            EXPECT_LE(std::fabs(p.velocity.z), 0.1f);
            EXPECT_GE(p.scale.x, 0.1f);
            EXPECT_LE(p.scale.x, 0.2f);
            EXPECT_FLOAT_EQ(p.scale_rate, 1.0f);
            EXPECT_FLOAT_EQ(p.effect[SNFX_WORD_SIZE_LIMIT].f, 1.1f);
            EXPECT_EQ(p.additive, 0);
            EXPECT_EQ(p.life, 30);
            EXPECT_EQ(p.gravity, 0.0f);
            EXPECT_FLOAT_EQ(p.alpha, 255.0f);
            EXPECT_FLOAT_EQ(p.alpha_rate, 0.9f);
            EXPECT_EQ(p.effect[SNFX_WORD_FLOOR_FLAG].i, 0);
            EXPECT_EQ(p.no_spin, 0);
            EXPECT_LE(std::fabs(p.spin_rate), 5.0f);
        }
    }
    EXPECT_GT(frames, 70);
    EXPECT_LT(frames, 130);
    EXPECT_GT(bursts[1], 20);
    EXPECT_GT(bursts[2], 20);
    smoke.o->visible = 0;
    EXPECT_EQ(run(SMOKE_CB, smoke, std::vector<int>(30, EAS_CB_REACTION)), std::vector<std::string>(30, ""));
    EXPECT_TRUE(sncb_particles().empty());
}

// One haze particle a frame, its size and opacity from the camera's distance, fading by the
// object's own level.
TEST_F(Sncb, HazeFadesWithTheCameraDistance)
{
    struct Case {
        float near_alpha, distance;
        float size, opacity;
    };
    const Case cases[] = {
        {0.0f, 199.0f, 19.840f, 0.0f}, // at far: the fading formula
        {0.0f, 199.5f, 19.920f, 0.0f},
        {0.0f, 300.0f, 0.0f, 0.0f},
        {0.0f, 2.0f, 4.0f, 0.5f},
        {199.0f, 199.0f, 19.840f, 0.5f}, // far = near
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.distance);
        SncbObject haze;
        haze.o->float_data[1] = c.near_alpha;
        HAZE_CB(EAS_CB_INIT, haze.cb());
        *camera_get_eye_position() = {c.distance, 0, 0};
        EXPECT_EQ(run(HAZE_CB, haze, {EAS_CB_NORMAL})[0], "");
        std::vector<particle_t> made = sncb_particles();
        ASSERT_EQ(made.size(), 1u);
        const particle_t &p = made[0];
        EXPECT_EQ(sncb_texture_name(p.texture_handle), "light3.vrk");
        EXPECT_EQ(p.position.x, 0.0f);
        EXPECT_EQ(p.position.y, 0.0f);
        EXPECT_EQ(p.position.z, 0.0f);
        EXPECT_NEAR(p.scale.x, c.size, 1e-3f);
        EXPECT_NEAR(p.alpha, c.opacity * 255.0f, 1e-3f);
        const auto *level = reinterpret_cast<const uint8_t *>(p.fade_value); // the object's own, outliving the particle
        EXPECT_GE(level, haze.o->user);
        EXPECT_LT(level, haze.o->user + sizeof haze.o->user);
        EXPECT_EQ(*p.fade_value, 1.0f);
        EXPECT_EQ(p.fade, 1);
        EXPECT_EQ(*reinterpret_cast<int32_t *>(haze.o->user), 2);
    }
}

// The bob rides on the motion's matrix: phases step and wrap, and the object never drifts.
TEST_F(Sncb, BounceBobsAndWraps)
{
    SncbObject buoy({0, 5, 0});
    buoy.o->float_data[2] = 2.0f;   // channel 1 (y): amplitude
    buoy.o->float_data[3] = 100.0f; // and speed
    buoy.o->float_data[10] = 30.0f; // channel 5 (about z): amplitude, no speed
    BOUNCE_CB(EAS_CB_INIT, buoy.cb());
    const float phases[] = {0, 100, 200, 300, 40, 140};
    for (float phase : phases) {
        BOUNCE_CB(EAS_CB_NORMAL, buoy.cb());
        EXPECT_NEAR(buoy.o->dobj.ownMatrix.m[7], 5.0f + 2.0f * std::sin(math_degrees_to_radians(phase)), 1e-4f)
            << phase;
        EXPECT_FLOAT_EQ(buoy.o->dobj.ownMatrix.m[0], 1.0f); // channel 5 stays at phase 0
    }
    // A matrix rebuilt by the motion is the new base.
    Vector moved = {3, 5, 0};
    math_matrix_set_translation(&buoy.o->dobj.ownMatrix, &moved);
    BOUNCE_CB(EAS_CB_REACTION, buoy.cb());
    EXPECT_FLOAT_EQ(buoy.o->dobj.ownMatrix.m[3], 3.0f);
    EXPECT_NEAR(buoy.o->dobj.ownMatrix.m[7], 5.0f + 2.0f * std::sin(math_degrees_to_radians(240.0f)), 1e-4f);
}

} // namespace
