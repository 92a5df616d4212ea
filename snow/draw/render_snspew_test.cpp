// Snow spray as the game draws it: the graphics-object library loaded by name, the sample
// cabinet's spray textures, the frame hooks and the rasterizer; the frame compared with a golden.
#include "geolib.h"
#include "mkfx.h"
#include "os/osrand.h"
#include "pexa/pexa.h"
#include "render_fixture.h"
#include "render_golden.h"
#include "sndraw.h"
#include "spew.h"
#include "test_paths.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

constexpr int CONTEXT = 3;

using RenderSpray = RenderTest;

// A sled driving a gentle curve toward the camera: its five spews fed each frame as the sled
// code feeds them, on snow.
TEST_F(RenderSpray, SideTrailAndSkiSpray)
{
    ASSERT_NO_FATAL_FAILURE(open_graphics("render_snspew_test", 0xFF203048));
    ASSERT_TRUE(mkfx_write_all(folder.string()));
    os_srand(5);
    init_draw_states();
    look({-1, 3, 8}, {0, -3, -12});
    Geolib_SetTextureContext(CONTEXT);

    Spew_Init();
    Spew_LoadTextures();
    static spew_t side[2], trail, ski[2];
    Spew_SideSpewCreate(&side[0]);
    Spew_SideSpewCreate(&side[1]);
    Spew_TrailSpewCreate(&trail, 32, 1.0f, 0);
    Spew_TrailSpewCreate(&ski[0], 24, 1.5f, 1);
    Spew_TrailSpewCreate(&ski[1], 24, 1.5f, 1);
    const float ground = -3.0f, step = 0.5f;
    for (int f = 0; f < 60; f++) {
        const float a = f * 0.02f;
        const Vector at = {6 * std::sin(a) - 3, ground, -30 + f * step};
        const Vector across = {std::cos(a), 0, -std::sin(a)};
        auto beside = [&](float k, float up) { return Vector{at.x + k * across.x, at.y + up, at.z + k * across.z}; };
        const Vector l0 = beside(-1.0f, 0.1f), l1 = beside(-1.6f, 0.6f);
        const Vector r0 = beside(1.0f, 0.1f), r1 = beside(1.6f, 0.6f);
        Spew_SideSpewUpdate(&side[0], 0, 0xE8F0FF, &l0, &l1, -0.6f, 0.9f, -1.0f);
        Spew_SideSpewUpdate(&side[1], 0, 0xE8F0FF, &r0, &r1, 0.6f, 0.9f, 1.0f);
        const Vector t0 = beside(-0.6f, 0.05f), t1 = beside(0.6f, 0.05f);
        Spew_TrailSpewUpdate(&trail, 0, 0xFFFFFF, &t0, &t1, step, 1);
        for (int s = 0; s < 2; s++) {
            const float k = s ? 1.1f : -1.1f;
            const Vector k0 = beside(k - 0.2f, 0.08f), k1 = beside(k + 0.2f, 0.08f);
            Spew_TrailSpewUpdate(&ski[s], 0, 0xF0F8FF, &k0, &k1, step, 1);
        }
    }
    Draw_IncFrameCounter();
    pexa_interface->run_frames(1);
    render_expect_golden(test_golden_dir, "spray");

    Spew_UnloadTextures();
    Spew_Exit();
    pexa_delete_textures(CONTEXT);
    close_graphics();
}

} // namespace
