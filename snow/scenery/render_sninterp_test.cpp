// The select screens' scenes drawn as the game draws them: the graphics-object library loaded by
// name, the rasterizer, the sample select scenes with the sled and rider kits, the carousel's own
// processes following the wheel; frames compared with golden ones.
#include <gtest/gtest.h>

#include "camera.h"
#include "hobj.h"
#include "mkrider.h"
#include "mkselect.h"
#include "mksled.h"
#include "os/osrand.h"
#include "pexa/pexa.h"
#include "vemko/vemko.h"
#include "render_fixture.h"
#include "render_golden.h"
#include "sndraw.h"
#include "sntest.h"
#include "sninterp.h"
#include "snselect.h"
#include "snplayer.h"
#include "snship.h"
#include "test_paths.h"

namespace
{
constexpr int SETTLE_FRAMES = 240; // the opening move, then the glide to the wheel's key

void sled_setup_proc(intptr_t *)
{
    sninterp_load_scene(SNINTERP_MODE_SLED);
    sninterp_init(SNINTERP_MODE_SLED);
}

class RenderSelect : public RenderTest
{
  protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(open_graphics("render_sninterp_test", 0xFF000000));
        ASSERT_TRUE(mksled_write_all(folder.string()));
        ASSERT_TRUE(mkrider_write_all(folder.string()));
        ASSERT_TRUE(mkselect_write_all(folder.string()));
        init_objects();
        init_draw_states();
        sntest_reset();
        snship_init_skeletons();
        snship_load();
        snplayer_init_skeletons();
        snplayer_load();
        os_srand(7);
        sninterp_set_cloud_angle(0.0f); // kept from one visit to the next
        camera_reset();
    }
    void TearDown() override
    {
        if (g_pOrb)
            sninterp_free_orbit();
        sninterp_unload_scene();
        close_graphics();
    }
    static void steer(float steering)
    {
        static snselect_controls_t sample{};
        sample.steering = steering;
        snselect_set_test_controls(&sample);
    }
};

// The sled carousel following the wheel: at key 0, then glided on to key 3.
TEST_F(RenderSelect, SledScene)
{
    steer(-1.0f);
    qcreate("setup", 1, sled_setup_proc, 0, 0, 0, 0);
    pexa_interface->run_frames(SETTLE_FRAMES);
    ASSERT_EQ(sninterp_get_orbit_state(), 2);
    EXPECT_EQ(g_pOrb->camTarget, 0);
    render_expect_golden(test_golden_dir, "select_sled_key0");
    steer(0.0f);
    pexa_interface->run_frames(SETTLE_FRAMES / 2);
    EXPECT_EQ(g_pOrb->camTarget, 3);
    render_expect_golden(test_golden_dir, "select_sled_key3");
}

// The track carousel at key 2 (the third picture).
TEST_F(RenderSelect, TrackScene)
{
    steer(-0.2f);
    sninterp_load_scene(SNINTERP_MODE_TRACK);
    sninterp_init(SNINTERP_MODE_TRACK);
    pexa_interface->run_frames(SETTLE_FRAMES / 2);
    EXPECT_EQ(g_pOrb->camTarget, 2);
    render_expect_golden(test_golden_dir, "select_track_key2");
}

} // namespace
