// Geometry helpers and the level's ambient sound, through the recording audio library.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "mathlib.h"
#include "vemko/vemko.h"
#include "vemko/vemko_host.h"
#include "ambsnd.h"
#include "sntest.h"
#include "snmisc.h"
#include "snship.h"

namespace
{

// Each test starts with no ambient process, a silent channel and an upright local sled at the
// origin in sector 10.
struct SnmiscTest : ::testing::Test {
    void SetUp() override
    {
        vemko_reset();
        vemko_set_step_mode(true);
        // Stopping comes before the reset, so its own channel calls are not left in the log that
        // the tests compare.
        snmisc_ambsnd_stop();
        sntest_reset();
        ship = snship_get_ship(snship_get_local_ship());
        *ship = snow_ship_t{};
        ship->type = SNSHIP_LOCAL;
        ship->sector = 10;
        ship->matrix = math_identity_matrix;
    }
    void TearDown() override
    {
        snmisc_ambsnd_stop();
        *ship = snow_ship_t{};
        vemko_reset();
    }
    snow_ship_t *ship = nullptr;
};

TEST_F(SnmiscTest, AmbientLevelByDistance)
{
    // With radius2 1000, the point (15, 5, 0) has d = 225 + 25 = 250 and level 0.75. The last has
    // d = 900 + 100 = 1000, exactly the edge, which is already out of range.
    struct Case {
        Vector at; // squared distances 0, 250, 999, 1000
        float level; // -1: none
    } cases[] = {{{0, 0, 0}, 1.0f}, {{15, 5, 0}, 0.75f}, {{std::sqrt(999.0f), 0, 0}, 0.001f}, {{30, 10, 0}, -1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.level);
        snmisc_ambsnd_stop();
        sntest_reset();
        const Vector at = c.at;
        // Neither -5 is a possible result, so an output left unwritten would show.
        float level = -5;
        int32_t active = -5;
        // Sector 12 with window 2 covers 10 to 14, which puts the sled on the lowest sector still
        // accepted.
        snmisc_ambient_by_distance(1000.0f, 2.0f, &level, &active, &at, 70, 255, 12, 2);
        if (c.level < 0) {
            EXPECT_EQ(active, 0);
            EXPECT_EQ(level, 0.0f);
            EXPECT_EQ(snmisc_ambient_call(), -1);
        } else {
            EXPECT_EQ(active, 1);
            EXPECT_NEAR(level, c.level, 1e-5);
            EXPECT_EQ(snmisc_ambient_call(), 70);
        }
    }
    // Outside the sector window, or in the attract game, nothing.
    const Vector near = {1, 0, 0};
    float level;
    int32_t active;
    snmisc_ambsnd_stop();
    // Window 2 around sector 13 begins at 11, one past the sled.
    snmisc_ambient_by_distance(1000.0f, 1.0f, &level, &active, &near, 70, 255, 13, 2);
    EXPECT_EQ(active, 0);
    sntest_set_demo_running(1);
    // The sector matches here, so only the attract game can refuse the request.
    snmisc_ambient_by_distance(1000.0f, 1.0f, &level, &active, &near, 70, 255, 10, 2);
    EXPECT_EQ(active, 0);
    EXPECT_EQ(snmisc_ambient_call(), -1);
}

TEST_F(SnmiscTest, TheLouderRequestOfAFrameWins)
{
    // 200 * 0.8 starts call 70 at 160. The 0.5 for call 71 is quieter and is dropped, though its
    // volume is higher. The last request beats 0.8 with the same call, so only the volume changes,
    // to 200.
    snmisc_set_ambient_level(70, 200, 0.8f);
    snmisc_set_ambient_level(71, 255, 0.5f);
    snmisc_set_ambient_level(70, 200, 1.5f); // clamped to 1
    std::vector<std::string> sound; // the bank's name depends on the sound layer's state
    for (const std::string &line : sntest_log())
        if (line.rfind("audio_thunk_", 0) == 0)
            sound.push_back(line.rfind("audio_thunk_SoundCall(", 0) == 0 ? line.substr(0, 22) + line.substr(line.find(','))
                                                                       : line);
    EXPECT_EQ(sound, (std::vector<std::string>{"audio_thunk_SoundCall(, 70, 160, 127, 0x8080)",
                                               "audio_thunk_SetChannelsVolume(2, 200)"}));
    EXPECT_EQ(snmisc_ambient_call(), 70);
    EXPECT_FLOAT_EQ(snmisc_ambient_level(), 1.0f);
}

TEST_F(SnmiscTest, AmbsndStopsTheChannelAfterASilentFrame)
{
    snmisc_ambsnd_start();
    snmisc_ambsnd_start(); // once
    // This step takes the process to its sleep with the level cleared, so the request below falls
    // inside a frame and is seen on the next waking.
    vemko_step(1);
    snmisc_set_ambient_level(70, 255, 0.5f);
    vemko_step(1);
    EXPECT_EQ(snmisc_ambient_call(), 70);
    // The track's own ambient sound process holds the channel.
    qcreate("AMBSND_2", AMBSND_SOUND_CLASS, [](intptr_t *) { for (;;) sleep_me(1); }, 0, 0, 0, 0);
    sntest_reset();
    // Both steps are silent, yet the channel must be left alone while the other process lives.
    vemko_step(2);
    EXPECT_FALSE(sntest_called("audio_thunk_StopChannels("));
    killall(AMBSND_SOUND_CLASS, 0xFFFF);
    // One more silent step is enough once that process is gone.
    vemko_step(1);
    EXPECT_EQ(sntest_log(), (std::vector<std::string>{"audio_thunk_SetChannelsVolume(2, 0)",
                                                       "audio_thunk_StopChannels(2)"}));
    EXPECT_EQ(snmisc_ambient_call(), -1);
    // Counts the live processes of the class: the second start added none, and stopping the
    // channel did not end the first.
    int processes = 0;
    for (process_record_t *p = get_process_head(); p; p = p->next)
        processes += p->class_id == SNMISC_AMBSND_CLASS;
    EXPECT_EQ(processes, 1);
}

TEST_F(SnmiscTest, GeometryHelpers)
{
    const Vector a = {0, 0, 0}, b = {3, 0, 0};
    float overlap = -1;
    EXPECT_EQ(snmisc_spheres_overlap(&a, 1, &b, 2, &overlap), 0); // touching
    EXPECT_EQ(overlap, 0.0f);
    EXPECT_EQ(snmisc_spheres_overlap(&a, 1.5f, &b, 2, &overlap), 1);
    EXPECT_FLOAT_EQ(overlap, 0.5f);

    // Three points, 4 floats apart; the last has no filler after it. Reading the filler -4 as a
    // coordinate would lower a bound and fail the checks.
    const float verts[] = {1, 5, -2, 9, 9, -1, 3, -4, 6, 0, 0};
    float corners[8 * 4];
    snmisc_bbox_corners(verts, 3, 4, corners, 4);
    EXPECT_EQ(std::vector<float>(corners, corners + 3), (std::vector<float>{1, -1, -2}));
    // Corner 7 has all three bits set and takes every high value; corner 1 below takes only the
    // high x.
    EXPECT_EQ(std::vector<float>(corners + 7 * 4, corners + 7 * 4 + 3), (std::vector<float>{9, 5, 3}));
    EXPECT_EQ(std::vector<float>(corners + 1 * 4, corners + 1 * 4 + 3), (std::vector<float>{9, -1, -2}));

    Matrix m = math_identity_matrix;
    EXPECT_FLOAT_EQ(snmisc_handedness(&m), -1.0f); // (x cross z) . y for a right-handed frame
    // Turning one axis round mirrors the frame, which flips the sign.
    m.m[10] = -1.0f;
    EXPECT_FLOAT_EQ(snmisc_handedness(&m), 1.0f);

    EXPECT_FLOAT_EQ(snmisc_ground_callback(1, 7.5f, 2, nullptr), 7.5f); // no floor: the height given
    Vector velocity = {1, 0, 0};
    float x = 0, z = 0;
    // No wall polygon is near, so there is no contact and the velocity stays.
    EXPECT_EQ(snmisc_wall_deflect(&x, 0, &z, &velocity, 1), 0);
    EXPECT_FLOAT_EQ(velocity.x, 1.0f);
}

} // namespace
