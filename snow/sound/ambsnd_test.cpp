// Ambient sounds along a 500-point path: windows that wrap, volumes by distance in both
// directions, priorities, the keep flag, the demo, and the adds that are refused.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ambsnd.h"
#include "pathlib.h"
#include "vemko/vemko_host.h"
#include "sngame.h"
#include "sntest.h"
#include "snship.h"
#include "testlib.h"

namespace
{
constexpr int POINTS = 500;

// A zone process as the track code has it: plays while its block plays.
void zone_proc(intptr_t *args)
{
    // The creator passes the block's address as the single argument. The loop must give up its
    // turn through sleep_me on each pass, and it ends the process once the watch clears playing,
    // so the logged call marks one start and not one frame.
    auto *block = reinterpret_cast<ambsnd_block_t *>(args[0]);
    sntest_call("zone(%s)", block->name);
    while (block->playing)
        sleep_me(1);
}

// Fixture for a sled on a straight row of 500 vertices, one unit apart, so vertex i lies at x = i
// and a path point can be read as a distance. Tests move the sled with at(), advance frames with
// vemko_step() and read the results from the blocks and the call log.
class AmbientTest : public ::testing::Test
{
  protected:
    std::vector<PathVert> verts;
    PathInfo path{};
    snow_ship_t *ship = nullptr;

    void SetUp() override
    {
        vemko_reset();
        vemko_set_step_mode(true);
        sntest_reset();
        sngame_set_game_state(GS_RACE);
        verts.resize(POINTS);
        for (int i = 0; i < POINTS; i++)
            verts[i] = {static_cast<float>(i), 0.0f, 0.0f, 0, 0};
        std::strcpy(path.name, "ringpth");
        path.numVerts = POINTS;
        path.verts = verts.data();
        Pathlib_SetCurrentPath(&path);
        // The ship record belongs to the ship module and outlives the fixture, which is why
        // TearDown has to clear the flags set here.
        ship = snship_get_ship(snship_get_local_ship());
        ship->flags = SNSHIP_FLAG_LOCAL;
        ship->path_direction = 1;
        // Point 250 is the resting place, outside the windows of tests that use blocks near the
        // start of the path, so nothing plays until a test moves the sled.
        at(250);
        ambsnd_init();
    }
    void TearDown() override
    {
        ambsnd_stop();
        vemko_reset();
        // The current path refers to members of this fixture, so it has to be dropped before they
        // are destroyed.
        Pathlib_ClearCurrentPath();
        ship->flags = 0;
    }
    void at(int point) { ship->path_index = point; }
    static ambsnd_desc_t desc(const char *name, int a, int b, int priority, int minimum, int maximum, float scale)
    {
        // Zeroing first leaves mode at AMBSND_MODE_FIXED and keep at 0 for tests that don't set
        // them. It also supplies the terminator, since at most 11 of the 12 name bytes are copied.
        ambsnd_desc_t d{};
        std::strncpy(d.name, name, sizeof d.name - 1);
        d.extent_a = a;
        d.extent_b = b;
        d.process = zone_proc;
        d.priority = priority;
        d.minimum = minimum;
        d.maximum = maximum;
        d.volume_scale = scale;
        return d;
    }
    static ambsnd_block_t &block(int i) { return *ambsnd_get_block(i); }
    static int stops()
    {
        // Mask 2 is bit 1, channel 1, where ambient sounds play. Each exact match in the log adds
        // one, so stops of other channels don't count.
        int n = 0;
        for (const std::string &call : sntest_log())
            n += call == "audio_thunk_StopChannels(2)";
        return n;
    }
};

TEST_F(AmbientTest, WindowWrapsPastPointZero)
{
    // Centre 3 less 10 gives -7, which wraps to 493, and 3 plus 10 gives 13. Both ends are
    // exclusive: 494 and 12 are inside, 493 and 13 are not.
    ambsnd_desc_t d = desc("WATER1", 10, 10, 10, 40, 250, 1.25f);
    ambsnd_add_block(&d, 3);
    EXPECT_EQ(block(0).centre, 3);
    for (const ambsnd_window_t &w : block(0).window) {
        EXPECT_EQ(w.start, 493);
        EXPECT_EQ(w.end, 13);
    }
    const struct {
        int point;
        bool inside;
    } cases[] = {{493, false}, {494, true}, {499, true}, {0, true}, {12, true}, {13, false}, {250, false}};
    for (const auto &c : cases) {
        at(c.point);
        vemko_step(1);
        EXPECT_EQ(block(0).playing, c.inside) << c.point;
        // Going back to 250 for a frame ends the sound, so each case starts from silence and can't
        // pass on the state left by the one before.
        at(250);
        vemko_step(1);
    }
}

TEST_F(AmbientTest, VolumeFallsFromTheCentreOnTheNearSide)
{
    // The expected volumes fit a straight fall from 200 to 20 over the extent on the sled's side.
    // Point 61 is 39 from the centre: over 40 points that leaves 20 + 180 * 1/40 = 24.5, cut to
    // 24, while in the mirror window over 60 it leaves 20 + 180 * 21/60 = 83.
    ambsnd_desc_t d = desc("WIND", 40, 60, 10, 20, 200, 1.0f);
    ambsnd_add_block(&d, 100);
    const struct {
        int direction, point, volume;
    } cases[] = {
        {1, 100, 200}, {1, 61, 24},  {1, 159, 23}, {1, 80, 110}, // A before, B after the centre
        {0, 100, 200}, {0, 61, 83},  {0, 139, 24},              // the mirror window: B before, A after
    };
    for (const auto &c : cases) {
        ship->path_direction = c.direction;
        at(c.point);
        vemko_step(1);
        EXPECT_TRUE(block(0).playing) << c.point;
        EXPECT_EQ(block(0).volume, c.volume) << "direction " << c.direction << " point " << c.point;
    }
    EXPECT_EQ(ambsnd_get_track_mask(&block(0)), 2u);
    // The zone process gets another frame to run and log its call; the frame that set playing is
    // not relied on for that.
    vemko_step(1);
    EXPECT_TRUE(sntest_called("zone(WIND)"));
}

TEST_F(AmbientTest, PositionModeFollowsThePathPoint)
{
    // Points 10 and 30 are equally far from the centre at 20, yet expect 155 and 65, which
    // separates this mode from volume by distance.
    ambsnd_desc_t d = desc("GHOST", 40, 60, 10, 20, 200, 1.0f);
    d.mode = AMBSND_MODE_POSITION;
    ambsnd_add_block(&d, 20);
    const struct {
        int point, volume;
    } cases[] = {{10, 155}, {0, 180}, {30, 65}, {70, 20}};
    for (const auto &c : cases) {
        at(c.point);
        vemko_step(1);
        EXPECT_EQ(block(0).volume, c.volume) << c.point;
    }
}

TEST_F(AmbientTest, RebuiltModeKeepsItsWindowsAroundTheCentre)
{
    ambsnd_desc_t d = desc("FLARE2", 6, 6, 10, 40, 220, 1.5f);
    d.mode = AMBSND_MODE_REBUILT;
    ambsnd_add_block(&d, 45);
    block(0).window[0] = block(0).window[1] = {}; // worked out again every frame
    at(47);
    vemko_step(1);
    EXPECT_TRUE(block(0).playing);
    EXPECT_EQ(block(0).window[1].start, 39);
    EXPECT_EQ(block(0).window[1].end, 51);
}

TEST_F(AmbientTest, HigherPriorityTakesOverAndTheOtherComesBackNextFrame)
{
    // The wide window covers 50 to 150 and the narrow one 95 to 105. Point 100 is therefore inside
    // both, and point 110 is inside the wind's alone.
    ambsnd_desc_t wide = desc("WIND", 50, 50, 10, 40, 255, 1.5f);
    ambsnd_desc_t narrow = desc("GONDOLA", 5, 5, 20, 40, 220, 2.0f);
    ambsnd_add_block(&wide, 100);
    ambsnd_add_block(&narrow, 100);
    at(100);
    vemko_step(1);
    EXPECT_FALSE(block(0).playing);
    EXPECT_TRUE(block(1).playing);
    EXPECT_EQ(stops(), 1); // the wind's channel, taken over in the same frame
    at(110);
    vemko_step(1);
    EXPECT_FALSE(block(1).playing);
    EXPECT_FALSE(block(0).playing); // the slot was held when the wind's turn came
    EXPECT_EQ(stops(), 2);
    vemko_step(1);
    EXPECT_TRUE(block(0).playing);
    EXPECT_EQ(ambsnd_get_track_mask(&block(0)), 2u);
}

TEST_F(AmbientTest, KeepFlagLeavesTheChannelPlaying)
{
    ambsnd_desc_t d = desc("WATER2", 20, 20, 10, 40, 255, 1.75f);
    d.keep = 1;
    ambsnd_add_block(&d, 200);
    at(200);
    vemko_step(1);
    at(300);
    vemko_step(1);
    EXPECT_FALSE(block(0).playing);
    EXPECT_EQ(stops(), 0);
}

TEST_F(AmbientTest, NothingStartsInTheDemoOrInAttractOrWithoutASled)
{
    // The sled stands on the block's own point throughout the first three checks, so the demo, the
    // game state or the missing local flag must be what keeps it silent. The final step, with
    // everything restored, proves that the block could play.
    ambsnd_desc_t d = desc("WIND", 55, 55, 10, 40, 255, 2.5f);
    ambsnd_add_block(&d, 250);
    sntest_set_demo_running(1);
    vemko_step(2);
    EXPECT_FALSE(block(0).playing);
    sntest_set_demo_running(0);
    sngame_set_game_state(GS_ATTRACT);
    vemko_step(2);
    EXPECT_FALSE(block(0).playing);
    sngame_set_game_state(GS_RACE);
    ship->flags = 0;
    vemko_step(2);
    EXPECT_FALSE(block(0).playing);
    ship->flags = SNSHIP_FLAG_LOCAL;
    for (int point : {-1, POINTS}) {
        at(point);
        vemko_step(1);
        EXPECT_FALSE(block(0).playing) << point;
    }
    at(250);
    vemko_step(1);
    EXPECT_TRUE(block(0).playing);
}

TEST_F(AmbientTest, SeventyFirstBlockWarnsAndTheNextIsRefused)
{
    ambsnd_desc_t d = desc("FLARE2", 6, 6, 10, 40, 220, 1.5f);
    CapturedOutput out;
    // Seventy adds stay quiet, the 71st is stored but prints the warning, and the 72nd is refused
    // with the count unchanged.
    for (int i = 0; i < AMBSND_SOUNDS_MAX - 1; i++)
        ambsnd_add_block(&d, i);
    EXPECT_EQ(out.text().find("Out of pre-defined"), std::string::npos);
    ambsnd_add_block(&d, 70);
    EXPECT_EQ(ambsnd_get_block_count(), AMBSND_SOUNDS_MAX);
    EXPECT_NE(out.text().find("ERROR - ambsnd_add_common() - Out of pre-defined Ambient sound blocks\n"
                              "        Change AMBSND_SOUNDS_MAX to a larger value (ambsnd.h)\n"),
              std::string::npos);
    out.clear();
    ambsnd_add_block(&d, 71);
    EXPECT_EQ(ambsnd_get_block_count(), AMBSND_SOUNDS_MAX);
    EXPECT_NE(out.text().find("FLARE2 refused"), std::string::npos);
}

TEST_F(AmbientTest, AddsThatWouldDivideByZeroOrPointPastThePathAreRefused)
{
    ambsnd_desc_t good = desc("WATER1", 10, 10, 10, 40, 250, 1.25f);
    ambsnd_desc_t flat = good;
    flat.extent_b = 0;
    CapturedOutput out;
    ambsnd_add_block(&flat, 10);
    ambsnd_add_block(&good, POINTS);
    ambsnd_add_block(&good, -1);
    path.numVerts = 0;
    ambsnd_add_block(&good, 0);
    ambsnd_add_common(&good);
    Pathlib_ClearCurrentPath();
    ambsnd_add_block(&good, 0);
    EXPECT_EQ(ambsnd_get_block_count(), 0);
    size_t refusals = 0;
    // This at is a search position that hides the fixture's helper. Stepping it by one after a hit
    // keeps find from returning the same refusal again. Six are due: the zero extent, two bad
    // points, two adds on an empty path and one with no path.
    for (size_t at = 0; (at = out.text().find("WATER1 refused", at)) != std::string::npos; at++)
        refusals++;
    EXPECT_EQ(refusals, 6u);
}

TEST_F(AmbientTest, StopEndsTheProcessesAndTheSound)
{
    ambsnd_desc_t d = desc("WIND", 55, 55, 10, 40, 255, 2.5f);
    ambsnd_add_block(&d, 250);
    vemko_step(2);
    EXPECT_TRUE(existp(AMBSND_SOUND_CLASS, 0xFFFF));
    // TearDown calls ambsnd_stop again after this, so the test also relies on a repeated stop
    // being accepted.
    ambsnd_stop();
    EXPECT_FALSE(existp(AMBSND_WATCH_CLASS, 0xFFFF));
    EXPECT_FALSE(existp(AMBSND_SOUND_CLASS, 0xFFFF));
    EXPECT_EQ(stops(), 1);
    EXPECT_EQ(ambsnd_get_block_count(), 0);
    CapturedOutput out;
    // A zeroed block has slot_id 0, as it holds no track slot, so the lookup must warn and give an
    // empty mask.
    ambsnd_block_t never_played{};
    EXPECT_EQ(ambsnd_get_track_mask(&never_played), 0u);
    EXPECT_NE(out.text().find("ambsnd_watch_proc() - WARNING: Could not find track mask"), std::string::npos);
}
} // namespace
