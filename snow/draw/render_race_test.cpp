// The sample race seen through the race camera, as the game draws it: the graphics-object library
// loaded by name, the rasterizer, twelve drones of the sled kit on track 1 with the scripts' fog;
// frames compared with golden ones.
#include <gtest/gtest.h>

#include "mathlib.h"
#include "os/osrand.h"
#include "pexa/pexa.h"
#include "vemko/vemko.h"
#include "race_view.h"
#include "render_fixture.h"
#include "render_golden.h"
#include "sncam.h"
#include "sntest.h"
#include "snselect.h"
#include "snfog.h"
#include "sngame.h"
#include "snship.h"
#include "tracklib.h"
#include "test_paths.h"

namespace
{

class RenderRace : public RenderTest
{
  protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(open_graphics("render_race_test", 0, false));
        sntest_reset();
        snselect_set_race_difficulty(0.5f, 1.0f);
        sngame_set_track_index(0);
        os_srand(1);
    }

    void TearDown() override
    {
        race_view_stop(0);
        snfog_set_fog(0.0f); // Glide keeps its table
        close_graphics();
        Tracklib_FreeAll();
    }
};

// The camera swings in behind drone 0 on the grid and is ready on frame 70; by frame 150 it
// chases the drone down the track, in the fog of the track's first fog point. Every frame is
// drawn, as the game draws them: the skinned objects' drawing marks what the next pass reads.
TEST_F(RenderRace, FlyInThenChase)
{
    ASSERT_TRUE(race_view_start(folder.string(), 0));
    sngame_set_game_state(GS_RACE_START);
    pexa_interface->run_frames(30);
    EXPECT_EQ(race_camera_ready, 0);
    render_expect_golden(test_golden_dir, "race_fly_in");
    race_view_fly_in([] { pexa_interface->run_frames(1); });
    EXPECT_EQ(sncam_get_state()->flyin_frames, 70);
    pexa_interface->run_frames(80);
    // The camera runs before the sleds: it watched drone 0 where it stood before this frame's move.
    const snow_ship_t *drone = snship_get_ship(0);
    EXPECT_LT(math_vector_distance(sncam_get_focus_point(), &drone->position), 2.0f);
    EXPECT_LT(drone->position.z, -30.0f); // on its way
    render_expect_golden(test_golden_dir, "race_chase");
}

} // namespace
