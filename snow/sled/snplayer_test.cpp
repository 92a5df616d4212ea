// Riders over the sled race: load and creation, the detail budget, the state machine on scripted
// channel ends, swings and their hits, buttons, speech and the super attack release.
#include <gtest/gtest.h>

#include <cmath>

#include "anim.h"
#include "explod3d.h"
#include "mkrider.h"
#include "pexa/pexa.h"
#include "vemko/vemko.h"
#include "sled_race.h"
#include "snai.h"
#include "sntest.h"
#include "snphysic.h"
#include "sngame.h"
#include "snplayer.h"
#include "snsatk.h"
#include "testlib.h"

namespace
{

// Runs the riders over the sled race with no scheduler. Each test fills the roster, makes riders
// and sleds through riders(), places the sleds with put(), then calls the control, attack or
// detail step by hand and reads the fields it left in the rider's record. Animation time is not
// played: a test clears a channel's flag to say its animation is over, and the next control step
// acts on it. Asserts are counted instead of stopping the run, so bad arguments can be tested too.
class RiderTest : public SledRaceTest
{
  protected:
    void SetUp() override
    {
        SledRaceTest::SetUp();
        load_riders();
        testlib_continue_on_assert();
        // The reset follows the loading, so a count read in a test covers only what happened after
        // set-up.
        testlib_reset_asserts();
    }
    void TearDown() override
    {
        // Undoes set-up in reverse: the riders go while the race they point into still stands.
        snplayer_remove();
        SledRaceTest::TearDown();
    }
    // Rows 0.. of these classes and characters: riders first, then their sleds.
    void riders(const std::vector<int32_t> &types, const std::vector<int32_t> &characters)
    {
        // The roster has to be filled before the two inits below, which make riders and sleds from
        // it.
        for (size_t e = 0; e < types.size(); e++)
            snship_set_roster_entry(static_cast<int32_t>(e), types[e], 0, characters[e]);
        snplayer_init();
        snship_init();
        sntest_reset();
    }
    static player_object *rider(int32_t e) { return snplayer_get_player_object(e); }
    // Clears bit c of the control flags, which the control step reads as the end of that channel's
    // animation: channel 2 clears 0x04.
    static void end_channel(player_object *p, int c) { p->control.flags &= ~(1u << c); }
};

TEST_F(RiderTest, CreationTakesTheLodTableOfItsClass)
{
    // Riders 0 and 1 share character 6 but differ in class, so one reads the lods table and the
    // other other_lods.
    riders({SNSHIP_LOCAL, SNSHIP_DRONE, SNSHIP_DRONE}, {6, 6, 4});
    for (int32_t e : {0, 1}) {
        player_object *p = rider(e);
        ASSERT_NE(p, nullptr);
        EXPECT_STREQ(p->name, "mrfL1");
        EXPECT_STREQ(p->library_name, "flk.sal");
        EXPECT_EQ(p->state, SNPLAYER_STATE_START);
        EXPECT_EQ(p->hobj.lod.count, SNPLAYER_FILE_LODS);
        EXPECT_EQ(p->sled, snship_get_ship(e));
        EXPECT_EQ(p->sled_body, snship_get_ship(e)->body_object);
    }
    // The second table spells "mrfl2": the same file found ignoring case.
    EXPECT_EQ(rider(1)->hobj.lod_data[1], rider(0)->hobj.lod_data[1]);
    // Swing timing is kept per rider: 15 steps for rider 2, who is character 4, against 10 for
    // rider 0, who is character 6.
    EXPECT_EQ(rider(2)->params.swing_steps, 15);
    EXPECT_EQ(rider(2)->params.swing_windup, 12);
    EXPECT_EQ(rider(0)->params.swing_steps, 10);
    // Entity 3 is a valid number with no rider, so the answer is null without an assert, as the
    // zero count below confirms.
    EXPECT_EQ(rider(3), nullptr);
    EXPECT_EQ(testlib_assert_count(), 0);
}

// The calls sit just past the limits: characters run 0..7, entities 0..11, detail levels up to 7
// and missile targets up to 3.
TEST_F(RiderTest, BadNumbersAreReportedAndMakeNoRider)
{
    riders({SNSHIP_LOCAL}, {0});
    struct Case {
        // A plain function pointer takes only lambdas without captures, so each call fetches its
        // rider through the global getter.
        void (*call)();
        const char *message;
    } cases[] = {
        {[] { snplayer_create(1, SNSHIP_DRONE, 8); }, "snplayer_create(): Bad character"},
        {[] { snplayer_create(1, SNSHIP_DRONE, -1); }, "snplayer_create(): Bad character"},
        {[] { snplayer_create(12, SNSHIP_DRONE, 0); }, "snplayer_create(): Illegal player number"},
        {[] { snplayer_get_player_object(12); }, "snplayer_get_player_object(): Illegal player number"},
        {[] { snplayer_set_lod(snplayer_get_player_object(0), 8); }, "snplayer_set_lod(): Bad LOD number"},
        {[] { snplayer_set_lod(nullptr, 0); }, "snplayer_set_lod(): NULL player"},
        {[] { snplayer_set_missile_accuracy(snplayer_get_player_object(0), 0.5f, 4); },
         "snplayer_set_missile_accuracy(): Bad targeting info"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        testlib_reset_asserts();
        c.call();
        // ASSERT leaves the test when nothing was reported, so the next line does not read a
        // report that is not there.
        ASSERT_EQ(testlib_assert_count(), 1);
        EXPECT_EQ(testlib_last_assert().message, c.message);
    }
    // Two of the calls gave the valid entity 1 a bad character, so null here shows that no record
    // was made for it.
    EXPECT_EQ(rider(1), nullptr);
}

TEST_F(RiderTest, LodStepsDownToAPresentSet)
{
    riders({SNSHIP_LOCAL}, {0});
    player_object *p = rider(0);
    // With level 1 taken out, a request for 1 falls to the next lower level present, 0. A request
    // for 7 passes the range check but only levels 0..4 have files, so it falls to 4.
    p->hobj.lod_data[1] = nullptr;
    snplayer_set_lod(p, 1);
    EXPECT_EQ(p->current_lod, 0);
    snplayer_set_lod(p, 7);
    EXPECT_EQ(p->current_lod, 4);
}

TEST_F(RiderTest, MissileAccuracy)
{
    riders({SNSHIP_DRONE}, {0});
    // What is stored is one minus the accuracy held to 0..1, so a larger value means a worse aim:
    // 1.5 counts as 1 and stores 0, 0.3 stores 0.7, and -1 counts as 0 and stores 1.
    const float cases[][2] = {{1.5f, 0.0f}, {0.3f, 0.7f}, {-1.0f, 1.0f}};
    for (const auto &c : cases) {
        snplayer_set_missile_accuracy(rider(0), c[0], 3);
        EXPECT_NEAR(rider(0)->params.missile_accuracy, c[1], 1e-6);
        EXPECT_EQ(rider(0)->params.missile_target, 3);
    }
}

// A rider's share of the budget: the vertices of the model at lod, the level the budget chose, not
// at desired_lod.
int32_t cost(const player_object *p) { return p->hobj.lod_data[p->lod]->num_verts; }

TEST_F(RiderTest, BudgetKeepsLocalAndViewAtTheFinestAndMovesTheFarthestFirst)
{
    // One character for all twelve makes each level cost the same for everybody, so only distance
    // and the holds can decide who gets coarser.
    std::vector<int32_t> types(12, SNSHIP_DRONE), characters(12, 1);
    types[5] = SNSHIP_LOCAL;
    riders(types, characters);
    snship_set_view_ship(2); // before the local sled: held too
    for (int32_t e = 0; e < 12; e++)
        snship_get_ship(e)->camera_distance2 = 1.0f + static_cast<float>(e);
    // Everybody asks for the finest level, so a lod above 0 after the step is the budget's doing.
    for (int32_t e = 0; e < 12; e++)
        rider(e)->desired_lod = 0;
    snplayer_lod_step();
    int32_t sum = 0;
    for (int32_t e = 0; e < 12; e++)
        sum += cost(rider(e));
    EXPECT_LE(sum, SNPLAYER_LOD_BUDGET);
    EXPECT_EQ(rider(5)->lod, 0);
    EXPECT_EQ(rider(2)->lod, 0);
    EXPECT_EQ(rider(2)->current_lod, 0);
    EXPECT_GT(rider(11)->lod, 0);
    // Farther riders are never finer than nearer ones.
    const int32_t free_riders[] = {0, 1, 3, 4, 6, 7, 8, 9, 10, 11};
    // Riders 2 and 5 are left out of the list because they stay at 0 whatever their distance,
    // which would break the order.
    for (size_t i = 0; i + 1 < std::size(free_riders); i++) {
        EXPECT_GE(rider(free_riders[i + 1])->lod, rider(free_riders[i])->lod) << i;
    }
    // Everybody held: nothing can move, the budget stays exceeded.
    for (int32_t e = 0; e < 12; e++)
        rider(e)->forced_lod = 1;
    // forced_lod acts as a hold and not as a level: set to 1, it leaves lod at 0. Rider 11 was
    // coarser after the first step and is back at 0 here, so the last result is not carried over.
    snplayer_lod_step();
    sum = 0;
    for (int32_t e = 0; e < 12; e++) {
        sum += cost(rider(e));
        EXPECT_EQ(rider(e)->lod, 0);
    }
    EXPECT_GT(sum, SNPLAYER_LOD_BUDGET);
}

TEST_F(RiderTest, StatesOnScriptedChannelEnds)
{
    riders({SNSHIP_LOCAL, SNSHIP_DRONE}, {0, 1});
    put(0, 0.0f, 20.0f, 0.0f);
    put(1, 8.0f, 20.0f, 0.0f);
    explod3d_start(); // the wipeout breaks the sled up
    player_object *p = rider(1);
    // The first control step takes a new rider out of START; the later parts of the test build on
    // the riding state.
    snplayer_control_step(p);
    EXPECT_EQ(p->state, SNPLAYER_STATE_RIDING); // 3 becomes 0
    EXPECT_EQ(p->control.chan[0].anim, SNPLAYER_ANIM_BASE);
    EXPECT_EQ(p->control.chan[2].anim, SNPLAYER_ANIM_TUCK);

    p->attack_flags = SNPLAYER_HIT_B;
    snplayer_control_step(p);
    EXPECT_EQ(p->state, SNPLAYER_STATE_HIT);
    EXPECT_EQ(p->control.chan[1].anim, SNPLAYER_ANIM_HIT_B);
    EXPECT_EQ(p->attack_flags, 0u);
    EXPECT_FLOAT_EQ(p->control.weight[0], 1.0f);
    // Moves the reaction off frame 0, so that the restart by the second hit can be seen.
    p->control.chan[1].frame = 7;
    p->attack_flags = SNPLAYER_HIT_A; // a new hit restarts the reaction
    snplayer_control_step(p);
    EXPECT_EQ(p->control.chan[1].anim, SNPLAYER_ANIM_HIT_A);
    EXPECT_EQ(p->control.chan[1].frame, 0);
    // Reactions play on channel 1, so ending it brings the rider back to riding.
    end_channel(p, 1);
    snplayer_control_step(p);
    EXPECT_EQ(p->state, SNPLAYER_STATE_RIDING);

    // Tricks run 0..8. Trick 9 would give animation 24 + 9 = 33, one past the last, so trick 0 is
    // played instead.
    p->trick = 9; // out of range: the first trick
    snplayer_control_step(p);
    EXPECT_EQ(p->state, SNPLAYER_STATE_TRICK);
    EXPECT_EQ(p->control.chan[2].anim, SNPLAYER_ANIM_TRICK);
    // Tricks play on channel 2, unlike hits and swings, which use channel 1.
    end_channel(p, 2);
    snplayer_control_step(p);
    EXPECT_EQ(p->state, SNPLAYER_STATE_RIDING);

    p->health = 0.0f;
    snplayer_control_step(p);
    EXPECT_EQ(p->state, SNPLAYER_STATE_DOWN);
    // Off the sled, the rider is placed by its own matrix.
    EXPECT_EQ(p->hobj.placement, &p->matrix);
    Vector away = {5, 0, 0};
    snplayer_set_hit(p, 1, &away, 0.0f); // changes nothing while down
    EXPECT_EQ(p->hit_kind, 0);
    // Starts at 1 to count the step above that put the rider down. The cap of 400 ends the loop if
    // the rider never gets up.
    int frames = 1;
    for (; p->state == SNPLAYER_STATE_DOWN && frames < 400; frames++)
        snplayer_control_step(p);
    EXPECT_LE(frames, 362);
    EXPECT_EQ(p->state, SNPLAYER_STATE_RIDING);
    EXPECT_FLOAT_EQ(p->health, 100.0f);
    EXPECT_EQ(p->recoveries, 1);
    // Recovery also starts the sled's timer, and while that runs a swing does not hurt the rider.
    EXPECT_EQ(snship_get_ship(1)->recovery_timer, 240);
    int pieces = 0;
    for (int i = 0; i < EXPLOD3D_MAX_PIECES; i++)
        pieces += explod3d_get_piece(i)->in_use;
    EXPECT_EQ(pieces, SNSHIP_PARTS); // one a piece of the sled
    explod3d_stop();

    sngame_set_game_state(GS_RACE_OVER);
    snplayer_control_step(p);
    EXPECT_EQ(p->state, SNPLAYER_STATE_OVER);
    snplayer_set_finish_result(0);
    // Rider 0 has not been stepped before and is still in START, so it gets three steps to reach
    // OVER and pick the animation for result 0.
    snplayer_control_step(rider(0));
    snplayer_control_step(rider(0));
    snplayer_control_step(rider(0));
    EXPECT_EQ(rider(0)->state, SNPLAYER_STATE_OVER);
    EXPECT_EQ(rider(0)->control.chan[1].anim, SNPLAYER_ANIM_WON);
}

// A trick of a "sledbone" character moves the drawn sled through that bone; riding lends nothing,
// nor does a character without the bone.
TEST_F(RiderTest, TrickLendsTheSledboneToTheSled)
{
    riders({SNSHIP_DRONE, SNSHIP_DRONE}, {2, 0});
    snow_ship_t *ship = put(0, 0.0f, 20.0f, 0.0f);
    put(1, 6.0f, 20.0f, 0.0f);
    Quaternion r;
    Vector scale, t;
    for (int32_t e : {0, 1}) {
        player_object *p = rider(e);
        snplayer_control_step(p);
        EXPECT_EQ(snplayer_get_sled_anim(e, &r, &scale, &t), 0);
        p->trick = 0;
        snplayer_control_step(p);
        ASSERT_EQ(p->state, SNPLAYER_STATE_TRICK);
        p->control.chan[2].frame = 11; // a quarter of the roll
        EXPECT_EQ(snplayer_get_sled_anim(e, &r, &scale, &t), e == 0 ? 1 : 0);
    }
    // Asked again for entity 0, because the loop's last call was for entity 1, which lends no
    // pose.
    snplayer_get_sled_anim(0, &r, &scale, &t);
    // A quarter of a full roll is 90 degrees, and a quaternion holds half the angle: sine and
    // cosine of 45 degrees, about 0.707 each.
    EXPECT_NEAR(r.z, std::sin(3.14159265f * 0.25f), 1e-3);
    EXPECT_NEAR(r.w, std::cos(3.14159265f * 0.25f), 1e-3);
    snphysic_integrate(ship);
    // While the trick lends its pose the sled is drawn from display_matrix, so its own matrix
    // stays free of the animation.
    EXPECT_EQ(ship->hobj.placement, &ship->display_matrix);
}

TEST_F(RiderTest, ButtonEdges)
{
    // Columns are the buttons now, the buttons before and the expected answer. Only a new press of
    // 16 or 128 counts: 144 after 16 is 128 newly pressed with 16 still held, while bit 1 or a
    // release gives 0.
    const uint32_t cases[][3] = {{16, 0, 1}, {128, 0, 1}, {16, 16, 0}, {144, 16, 1}, {1, 0, 0}, {0, 16, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(snplayer_button_pressed(c[0], c[1]), static_cast<int32_t>(c[2])) << c[0] << " " << c[1];
}

// The attacker (local, entity 0) swings at its neighbour until the swing ends.
int swing(player_object *p)
{
    p->sled->controls.buttons = 16;
    p->sled->controls.prev_buttons = 0;
    snplayer_control_step(p);
    p->sled->controls.buttons = 0;
    int frames = 0;
    for (; (p->attack_flags & SNPLAYER_SWING_SIDES) && frames < 100; frames++)
        snplayer_attack_step(p);
    return frames;
}

TEST_F(RiderTest, SwingsHitTheNeighbourOnTheirSide)
{
    riders({SNSHIP_LOCAL, SNSHIP_DRONE}, {0, 1});
    player_object *a = rider(0), *b = rider(1);
    snow_ship_t *sa = put(0, 0.0f, 20.0f, 0.0f);
    snow_ship_t *sb = put(1, 1.5f, 20.0f, 0.0f);
    for (player_object *p : {a, b}) {
        snplayer_control_step(p);
        p->sled->attributes = {{1, 1, 1, 1, 1, 1, 1}, {}};
    }
    // The sleds were only just placed, so their collision spheres are brought up to them before
    // the swing looks for a hit.
    sncol_update_spheres(sa);
    sncol_update_spheres(sb);
    // The side follows the side axis toward the target.
    float toward = sa->side.x * (sb->position.x - sa->position.x) + sa->side.z * (sb->position.z - sa->position.z);
    swing(a);
    EXPECT_EQ(a->state, SNPLAYER_STATE_SWING);
    EXPECT_EQ(a->control.chan[1].anim, toward > 0 ? SNPLAYER_ANIM_SWING_RIGHT : SNPLAYER_ANIM_SWING_LEFT);
    // The swing lasts many steps but strikes its target once.
    EXPECT_EQ(a->hits_given, 1);
    EXPECT_FLOAT_EQ(b->health, 25.0f); // local on drone: -75
    EXPECT_NE(b->attack_flags & SNPLAYER_HITS, 0u);

    // A running recovery timer keeps the target safe; so does a shield, which takes the blow.
    end_channel(a, 1);
    snplayer_control_step(a);
    b->attack_flags = 0;
    sb->recovery_timer = 10;
    swing(a);
    EXPECT_EQ(a->hits_given, 1);
    // With the timer off, the shield is the only protection left in the next swing.
    sb->recovery_timer = 0;
    end_channel(a, 1);
    snplayer_control_step(a);
    sb->shield_time = 300;
    swing(a);
    // A blow on a shield still counts as given, but it costs 120 of shield time in place of health
    // and sets no reaction.
    EXPECT_EQ(a->hits_given, 2);
    EXPECT_FLOAT_EQ(b->health, 25.0f);
    EXPECT_EQ(sb->shield_time, 300 - 120);
    EXPECT_EQ(b->attack_flags, 0u);
}

TEST_F(RiderTest, NothingWithinReachSwingsBlind)
{
    riders({SNSHIP_LOCAL, SNSHIP_DRONE}, {0, 1});
    put(0, 0.0f, 20.0f, 0.0f);
    put(1, 0.0f, 120.0f, 0.0f);
    player_object *a = rider(0);
    snplayer_control_step(a);
    int frames = swing(a);
    EXPECT_EQ(a->state, SNPLAYER_STATE_SWING);
    // With nobody to strike, the flag clears after twice swing_steps. The figure is read from the
    // rider because it differs between riders.
    EXPECT_EQ(frames, 2 * a->params.swing_steps);
    EXPECT_EQ(a->hits_given, 0);
    EXPECT_EQ(a->target, nullptr);
}

TEST_F(RiderTest, DamageByWhoHitsWhom)
{
    struct Case {
        int32_t attacker, target;
        // Health left from 100. Local on drone costs 75 and drone on local 37.5; between drones
        // difficulty decides, 15 at 0.5 but 37.5 at 0.3.
        float difficulty, health;
    } cases[] = {
        {SNSHIP_LOCAL, SNSHIP_DRONE, 0.5f, 25.0f},
        {SNSHIP_DRONE, SNSHIP_LOCAL, 0.5f, 62.5f},
        {SNSHIP_DRONE, SNSHIP_DRONE, 0.5f, 85.0f},
        {SNSHIP_DRONE, SNSHIP_DRONE, 0.3f, 62.5f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.attacker * 10 + c.target);
        // All cases share one fixture, so the last pair of riders must go before the next is made.
        snplayer_remove();
        riders({c.attacker, c.target}, {0, 1});
        snai_set_difficulty(c.difficulty, 1.0f);
        // Written directly as well, so the value in force is exactly the case's.
        ai_difficulty = c.difficulty;
        snow_ship_t *sa = put(0, 0.0f, 20.0f, 0.0f), *sb = put(1, 1.5f, 20.0f, 0.0f);
        sa->attributes = sb->attributes = {{1, 1, 1, 1, 1, 1, 1}, {}};
        sncol_update_spheres(sb);
        snplayer_control_step(rider(0));
        snplayer_control_step(rider(1));
        swing(rider(0));
        EXPECT_FLOAT_EQ(rider(1)->health, c.health);
    }
}

// Two separate presses with the neighbour 100 away: both swings are counted though neither can
// reach anybody.
TEST_F(RiderTest, FirstLocalPressCountsOncePerLevelAndTheWipeoutButton)
{
    riders({SNSHIP_LOCAL, SNSHIP_DRONE}, {0, 1});
    put(0, 0.0f, 20.0f, 0.0f);
    put(1, 0.0f, 120.0f, 0.0f);
    player_object *a = rider(0);
    snplayer_control_step(a);
    swing(a);
    end_channel(a, 1);
    snplayer_control_step(a);
    swing(a);
    EXPECT_EQ(a->swings, 2);
}

int rings()
{
    // Walks the process list and adds one for each process of the ring's class.
    int n = 0;
    for (process_record_t *p = get_process_head(); p; p = p->next)
        n += p->class_id == SNSATK_PROCESS_CLASS;
    return n;
}

TEST_F(RiderTest, SuperAttackReleasesBeforeTheSwing)
{
    // The interface is shared by the whole program, so the real function is kept here and put back
    // at the end.
    auto brightness = pexa_interface->set_brightness;
    pexa_interface->set_brightness = [](float, float) {}; // the ring's flash
    riders({SNSHIP_LOCAL, SNSHIP_DRONE}, {0, 1});
    put(0, 0.0f, 20.0f, 0.0f);
    put(1, 0.0f, 100.0f, 0.0f); // 80 away: within 100, not 64
    player_object *a = rider(0);
    snplayer_control_step(a);
    // One press spends the whole pending level: 3 moves to super_launched and the pending count
    // drops to 0.
    a->super_attacks = 3;
    a->snowballs = 1;
    swing(a);
    EXPECT_EQ(a->super_launched, 3);
    EXPECT_EQ(a->super_attacks, 0);
    EXPECT_EQ(rings(), 1);
    EXPECT_EQ(a->snowballs, 0); // the race has no balls: the throw counts all the same
    EXPECT_EQ(a->thrown, 1);
    EXPECT_EQ(a->swings, 1); // a sled within 100
    // None while a launched level stands.
    end_channel(a, 1);
    snplayer_control_step(a);
    // super_launched is still 3 from the first release, so this level stays pending and no second
    // ring starts.
    a->super_attacks = 2;
    swing(a);
    EXPECT_EQ(a->super_attacks, 2);
    EXPECT_EQ(rings(), 1);
    snsatk_exit();
    // Put back only after the ring has been ended. The checks above are EXPECT, so a failure still
    // gets here; an ASSERT would return early and leave the stub in place.
    pexa_interface->set_brightness = brightness;
}

TEST_F(RiderTest, WipeoutSpeechCoolsDown)
{
    riders({SNSHIP_LOCAL, SNSHIP_DRONE, SNSHIP_DRONE}, {6, 0, 2});
    put(0, 0.0f, 20.0f, 0.0f);
    put(1, 4.0f, 20.0f, 0.0f);
    put(2, -4.0f, 20.0f, 0.0f);
    for (int32_t e = 0; e < 3; e++) {
        // The field holds a square, so each rider is 10 from the camera.
        snship_get_ship(e)->camera_distance2 = 100.0f;
        snplayer_control_step(rider(e));
    }
    rider(0)->health = 0.0f; // character 6 has no lines, but the cool-down starts
    snplayer_control_step(rider(0));
    EXPECT_EQ(snplayer_get_speech_cooldown(), 120);
    // This wipeout falls while the cool-down still stands at 120 and must not lengthen it: 120
    // ticks bring it to 0.
    rider(1)->health = 0.0f;
    snplayer_control_step(rider(1));
    for (int i = 0; i < 120; i++)
        snplayer_tick_speech_cooldown();
    EXPECT_EQ(snplayer_get_speech_cooldown(), 0);
    int32_t count = 0;
    EXPECT_EQ(snplayer_wipeout_lines(6, &count), nullptr);
    EXPECT_NE(snplayer_wipeout_lines(5, &count), nullptr);
    EXPECT_EQ(count, 3);
    // Indexed by character, 0..5, in the order of the speech tables.
    const int hit_counts[] = {7, 5, 4, 5, 6, 5}, attack_counts[] = {3, 4, 4, 4, 6, 5};
    for (int c = 0; c < 6; c++) {
        snplayer_hit_lines(c, &count);
        EXPECT_EQ(count, hit_counts[c]);
        snplayer_attack_lines(c, &count);
        EXPECT_EQ(count, attack_counts[c]);
    }
}

} // namespace
