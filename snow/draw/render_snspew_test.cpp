// Snow spray as the game draws it: the graphics-object library loaded by name, the sample
// cabinet's spray textures, the frame hooks and the rasterizer; the frame compared with a golden.
#include "camera.h"
#include "drstate.h"
#include "geolib.h"
#include "mkfx.h"
#include "os/osrand.h"
#include "pc/pexa/pexa.h"
#include "pc/vemko/vemko_host.h"
#include "render_golden.h"
#include "sndraw.h"
#include "spew.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace
{

constexpr int CONTEXT = 3;

// A sled driving a gentle curve toward the camera: its five spews fed each frame as the sled
// code feeds them, on snow.
TEST(RenderSpray, SideTrailAndSkiSpray)
{
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("render_snspew_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(mkfx_write_all(folder.string()));
    vemko_reset();
    vemko_set_step_mode(true);
    vemko_set_game_folder(folder.c_str());
    os_srand(5);
    pexa_interface = pexa_load_library("pexa.dll", nullptr);
    ASSERT_NE(pexa_interface, nullptr);
    pexa_host_options_t options{1, 0, 1};
    pexa_interface->open(&options);
    pexa_set_background_color(0xFF203048);
    GameDrawState_Init();
    Draw_InitDrawStates();
    camera_reset();
    CameraInfo *cam = camera_get_camera();
    cam->position = {-1, 3, 8};
    cam->target = {0, -3, -12};
    camera_compute_camera_matrix();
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
    render_expect_golden(RENDER_GOLDEN_DIR, "spray");

    Spew_UnloadTextures();
    Spew_Exit();
    pexa_delete_textures(CONTEXT);
    GameDrawState_Shutdown();
    vemko_reset();
    std::filesystem::remove_all(folder);
}

} // namespace
