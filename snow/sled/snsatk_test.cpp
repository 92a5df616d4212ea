// Super attack rings on the race fixture, with the sample riders and power-up geometry; the sled
// and rider processes are stopped so that only the rings run.
#include <gtest/gtest.h>

#include "miff.h"
#include "mkpup.h"
#include "mkrider.h"
#include "pexa/pexa.h"
#include "vemko/vemko.h"
#include "vemko/vemko_host.h"
#include "sled_race.h"
#include "sntest.h"
#include "snpup.h"
#include "snsatk.h"
#include "testlib.h"

namespace
{

std::vector<float> brightness;
void record_brightness(float level, float) { brightness.push_back(level); }

class RingTest : public SledRaceTest
{
  protected:
    void SetUp() override
    {
        SledRaceTest::SetUp();
        load_riders();
        load_pup_geometry();
        saved = pexa_interface->set_brightness;
        pexa_interface->set_brightness = record_brightness;
        brightness.clear();
    }
    void TearDown() override
    {
        pexa_interface->set_brightness = saved;
        snsatk_exit();
        snplayer_remove();
        SledRaceTest::TearDown();
    }
    // Riders and sleds of these classes along x at d 20, the attacker (entity 0) at x 0.
    void riders(const std::vector<int32_t> &types, const std::vector<float> &x)
    {
        for (size_t e = 0; e < types.size(); e++)
            snship_set_roster_entry(static_cast<int32_t>(e), types[e], 0, 0);
        snplayer_init();
        snship_init();
        killall(SNSHIP_PROCESS_CLASS, 0xFFFF);
        killall(SNPLAYER_PROCESS_CLASS, 0xFFFF);
        snsatk_init();
        for (size_t e = 0; e < types.size(); e++) {
            snow_ship_t *ship = put(static_cast<int32_t>(e), x[e], 20.0f, 0.0f);
            ship->player->state = SNPLAYER_STATE_RIDING;
            ship->player->health = 100.0f;
        }
        sntest_reset();
        sntest_install_audio();
        brightness.clear();
    }
    // The first ring of the attacker at this level, run to its end.
    static void attack(int32_t level)
    {
        snow_ship_t *a = snship_get_ship(0);
        a->player->super_launched = level;
        snsatk_start(a);
        vemko_step(static_cast<uint32_t>(snsatk_ring_size(level).frames + SNSATK_ECHO_DELAY + 1));
    }
    static int rings_drawn()
    {
        int n = 0;
        for (const FakeDrawObject &o : fake_pexa().draw_objects)
            n += o.id == SNSATK_DRAW_ID;
        return n;
    }
    void (*saved)(float, float);
};

// Level 1 reaches 50 x 1.3 = 65, level 2 55 x 1.4 = 77, level 3 60 x 1.5 = 90, each plus the
// sled's 1.5.
TEST_F(RingTest, ReachByLevel)
{
    struct Case {
        int32_t level;
        float x;
        bool struck;
    } cases[] = {{1, 66.4f, true}, {1, 66.6f, false}, {2, 78.4f, true}, {2, 78.6f, false},
                 {3, 91.4f, true}, {3, 91.6f, false}, {7, 91.4f, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.level) + " at " + std::to_string(c.x));
        riders({SNSHIP_DRONE, SNSHIP_DRONE}, {0.0f, c.x});
        attack(c.level);
        player_object *p = snship_get_ship(1)->player;
        EXPECT_EQ(p->health, c.struck ? -1.0f : 100.0f);
        EXPECT_EQ(p->hit_kind, c.struck ? 2 : 0);
        EXPECT_EQ(snship_get_ship(0)->player->super_launched, 0);
        EXPECT_EQ(rings_drawn(), 0);
        snsatk_exit();
        snplayer_remove();
    }
}

// Entities 1..5 at 10 units: a drone, a shielded drone, a linked rider, a class-3 drone and a
// flashing drone.
TEST_F(RingTest, WhoIsStruck)
{
    riders({SNSHIP_DRONE, SNSHIP_DRONE, SNSHIP_DRONE, SNSHIP_REMOTE, SNSHIP_DRONE_B, SNSHIP_DRONE},
           {0.0f, 10.0f, -10.0f, 10.0f, -10.0f, 10.0f});
    snship_get_ship(2)->shield_time = SNSHIELD_MAX_TIME;
    snship_get_ship(5)->flash_count = 20;
    attack(1);
    const float health[] = {100.0f, -1.0f, 100.0f, 100.0f, 100.0f, 100.0f};
    for (int e = 0; e < 6; e++)
        EXPECT_EQ(snship_get_ship(e)->player->health, health[e]) << e;
    EXPECT_EQ(snship_get_ship(2)->shield_time, 0); // drained once, and not struck again
    EXPECT_EQ(snship_get_ship(2)->shield.impact, SNSHIELD_IMPACT_FRAMES);
}

// The cabinet's own sled near the attacker hears the ring and sees the flash fall 0.02 a frame
// from 0.8 x (1 - d2 / 10000); the echo adds no sound, no flash and no hit.
TEST_F(RingTest, SoundAndFlashForTheNearLocalSled)
{
    riders({SNSHIP_DRONE, SNSHIP_LOCAL}, {0.0f, 50.0f});
    attack(1);
    EXPECT_EQ(logged("audio_thunk_SoundCall(standfxw, 68, 191,"), 1);
    ASSERT_GE(brightness.size(), 40u);
    EXPECT_NEAR(brightness.back(), 0.0f, 1e-4f);
    for (size_t i = 0; i < 40; i++)
        EXPECT_NEAR(brightness[i], 0.75f * (0.78f - 0.02f * static_cast<float>(i)), 1e-4f) << i;
    EXPECT_EQ(snship_get_ship(1)->player->health, -1.0f);
}

TEST_F(RingTest, FarLocalSledAndTheEchoStayQuiet)
{
    riders({SNSHIP_DRONE, SNSHIP_LOCAL}, {0.0f, 101.0f});
    attack(3);
    EXPECT_EQ(logged("audio_thunk_SoundCall(standfxw, 68"), 0);
    for (float b : brightness)
        EXPECT_EQ(b, 0.0f);

    snship_get_ship(1)->position = snship_get_ship(0)->position;
    iqcreate("satk_p", SNSATK_PROCESS_CLASS, snsatk_ring_proc, reinterpret_cast<intptr_t>(snship_get_ship(0)), 0, 1,
             0);
    EXPECT_EQ(rings_drawn(), 1);
    vemko_step(61);
    EXPECT_EQ(logged("audio_thunk_SoundCall(standfxw, 68"), 0);
    for (float b : brightness)
        EXPECT_EQ(b, 0.0f);
    EXPECT_EQ(snship_get_ship(1)->player->health, 100.0f);
    EXPECT_EQ(rings_drawn(), 0);
}

TEST_F(RingTest, WithoutRingGeometryTheRingStillStrikes)
{
    Miff_FreeFile(SNPUP_GEOMETRY_FILE);
    testlib_reset_asserts();
    riders({SNSHIP_DRONE, SNSHIP_DRONE}, {0.0f, 10.0f});
    EXPECT_EQ(testlib_assert_count(), 0); // reported, not ended
    attack(1);
    EXPECT_EQ(snship_get_ship(1)->player->health, -1.0f);
    EXPECT_EQ(rings_drawn(), 0);
}

} // namespace
