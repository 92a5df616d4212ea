// The avalanches of track index 6 and the blobs of track index 18 in the sample race, seen
// through the race camera's side view as the drones reach them; frames compared with golden ones.
#include <gtest/gtest.h>

#include <string>

#include "os/osrand.h"
#include "pexa/pexa.h"
#include "race_view.h"
#include "render_fixture.h"
#include "render_golden.h"
#include "snavadrv.h"
#include "sncam.h"
#include "sntest.h"
#include "snselect.h"
#include "snfog.h"
#include "sngame.h"
#include "tracklib.h"
#include "test_paths.h"

namespace
{
// The walls stand on banks this high: the eye rises by as much, and looks a little down, to
// see over them.
constexpr float EYE_RISE = 10.0f, LOOK_RISE = 9.0f;

class RenderSnowSlide : public RenderTest, public ::testing::WithParamInterface<int>
{
  protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(open_graphics("render_snowslide", 0, false));
        sntest_reset();
        snselect_set_race_difficulty(0.5f, 1.0f);
        sngame_set_track_index(GetParam());
        os_srand(1);
    }

    void TearDown() override
    {
        race_view_stop(GetParam());
        snfog_set_fog(0.0f);
        close_graphics();
        Tracklib_FreeAll();
    }
};

// Track index 6: the slabs stand far off the left side; the leading drones tear them loose and the
// snow piles towards the track. Track index 18: the blobs swell beyond the left wall. The camera
// looks across the track to the left, from above the bank, over the wall.
TEST_P(RenderSnowSlide, DronesReachTheSnow)
{
    const int track = GetParam();
    ASSERT_TRUE(race_view_start(folder.string(), track));
    race_view_fly_in([] { pexa_interface->run_frames(1); });
    if (track == 6) {
        for (int id = 1; id <= 6; id++)
            EXPECT_NE(snavadrv_avalanche(id), nullptr) << id;
    } else {
        for (int id = 0; id < 3; id++)
            EXPECT_NE(snavadrv_blob(id), nullptr) << id;
    }
    sncam_t &cam = *sncam_get_state();
    cam.view = SNCAM_VIEW_OTHER_SIDE;
    cam.rest_height += EYE_RISE;
    cam.height += EYE_RISE;
    cam.look_height += LOOK_RISE;
    pexa_interface->run_frames(150);
    render_expect_golden(test_golden_dir, "snowslide_" + std::to_string(track));
}

INSTANTIATE_TEST_SUITE_P(Tracks, RenderSnowSlide, ::testing::Values(6, 18));

} // namespace
