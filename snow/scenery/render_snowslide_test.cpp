// The avalanches of track index 6 and the blobs of track index 18 in the sample race, seen
// through the race camera as the drones reach them; frames compared with golden ones.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "drstate.h"
#include "miff.h"
#include "os/osrand.h"
#include "pc/pexa/pexa.h"
#include "pc/vemko/vemko_host.h"
#include "race_view.h"
#include "render_golden.h"
#include "snavadrv.h"
#include "snfakes.h"
#include "snselect.h"
#include "snfog.h"
#include "sngame.h"
#include "tracklib.h"

namespace
{

class RenderSnowSlide : public ::testing::TestWithParam<int>
{
  protected:
    std::filesystem::path folder;

    void SetUp() override
    {
        folder = std::filesystem::temp_directory_path() / ("render_snowslide_" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        vemko_reset();
        vemko_set_step_mode(true);
        pexa_interface = pexa_load_library("pexa.dll", nullptr);
        ASSERT_NE(pexa_interface, nullptr);
        pexa_host_options_t options{1, 0, 1};
        pexa_interface->open(&options);
        snfakes_reset();
        snselect_set_race_difficulty(0.5f, 1.0f);
        sngame_set_track_index(GetParam());
        os_srand(1);
    }

    void TearDown() override
    {
        race_view_stop(GetParam());
        snfog_set_fog(0.0f);
        GameDrawState_Shutdown();
        Miff_FreeAll();
        Tracklib_FreeAll();
        vemko_reset();
        std::filesystem::remove_all(folder);
    }
};

// Track index 6: the slabs stand at the left edge; the leading drones tear them loose and the
// snow piles across the track. Track index 18: the blobs swell and travel across it.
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
    pexa_interface->run_frames(150);
    render_expect_golden(RENDER_GOLDEN_DIR, "snowslide_" + std::to_string(track));
}

INSTANTIATE_TEST_SUITE_P(Tracks, RenderSnowSlide, ::testing::Values(6, 18));

} // namespace
