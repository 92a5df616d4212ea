// Each effect drawn as the game draws it: the graphics-object library loaded by name, the
// sample cabinet's effect textures, the frame hooks and the rasterizer; frames compared with
// golden ones.
#include "blizzard.h"
#include "camera.h"
#include "explod3d.h"
#include "flare.h"
#include "geolib.h"
#include "miff.h"
#include "mkfx.h"
#include "mksled.h"
#include "os/osrand.h"
#include "particle.h"
#include "pexa/pexa.h"
#include "vemko/vemko_host.h"
#include "render_fixture.h"
#include "render_golden.h"
#include "scene_fixture.h"
#include "sheet.h"
#include "sndraw.h"
#include "snship.h"
#include "trail.h"
#include "test_paths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{

// The texture id passed to the loads in these tests, and the one TearDown deletes by.
constexpr int CONTEXT = 3;

// Opens the graphics, writes the effect textures into the test folder and sets the view before
// each test. The textures must be on disk before a test loads them by name, and they are deleted
// while the graphics are still open.
class RenderEffects : public RenderTest
{
  protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(open_graphics("sfxlib_render_test", 0xFF203048));
        ASSERT_TRUE(mkfx_write_all(folder.string()));
        // A fixed seed gives the effects the same random numbers on every run; otherwise their
        // frames could not match stored ones.
        os_srand(5);
        init_draw_states();
        look({0, 6, 20}, {0, 0, 0});
    }

    void TearDown() override
    {
        pexa_delete_textures(CONTEXT);
        close_graphics();
    }
};

// Two textures, normal and additive blending, camera-facing, flat and spun.
TEST_F(RenderEffects, Particles)
{
    particle_texture_t table[3] = {{"light1.vrk", 0}, {"smoke1.vrk", 0}, {nullptr, 0}};
    ASSERT_EQ(particle_load_textures(table, CONTEXT), 1);
    particle_start();
    for (int i = 0; i < 5; i++) {
        Vector at = {-8.0f + 4 * i, 5, 0};
        particle_t *p = particle_create(nullptr, nullptr, nullptr, &table[0], 0, &at, nullptr, nullptr);
        // Life is 0 at creation, and a particle left at 0 is killed in the first update pass, so
        // each one made here is given passes to live.
        p->life = 100;
        p->scale = {1.5f, 1.5f, 1.5f};
        const uint32_t colors[5] = {0xFFFFFF, 0xFF8040, 0xFFE060, 0x80FF80, 0xFF60C0};
        p->color = colors[i];
        // Steps the opacity through 15, 75, 135, 195 and 255, from nearly invisible to the full
        // value.
        p->alpha = 60.0f * i + 15.0f;
        // Additive ones overlap the smoke below.
        Vector low = {-8.0f + 4 * i, 1, 0};
        particle_t *a = particle_create(nullptr, nullptr, nullptr, &table[0], 0, &low, nullptr, nullptr);
        a->life = 100;
        a->scale = {2, 2, 2};
        a->additive = 1;
        a->color = 0x40A0FF;
        Vector smoke = {-7.0f + 4 * i, 0, -1};
        particle_t *s = particle_create(nullptr, nullptr, nullptr, &table[1], 0, &smoke, nullptr, nullptr);
        s->life = 100;
        s->scale = {2, 2, 2};
        // Flat ones lie in the ground plane; stretched ones turn about their normal.
        Vector below = {-8.0f + 4 * i, -5, 0};
        // Even i takes the smoke texture and stays facing the camera; odd i takes the light
        // texture and lies flat.
        particle_t *f = particle_create(nullptr, nullptr, nullptr, &table[1 - i % 2], 0, &below, nullptr, nullptr);
        f->life = 100;
        f->flat = i % 2;
        f->scale = f->flat ? Vector{1.5f, 1.5f, 1.5f} : Vector{2.5f, 0.6f, 1};
        f->spin = 40.0f * i;
        // Spin is ignored while this is 1, its value at creation. The angles run 0, 40, 80, 120
        // and 160 degrees, and the 2.5 by 0.6 shape makes the turn visible.
        f->no_spin = 0;
    }
    pexa_interface->run_frames(1);
    render_expect_golden(test_golden_dir, "particles");
    // The particles point at entries of the local table, so they end before it goes out of scope.
    particle_stop();
}

// Pieces of a sample sled thrown out of a box onto a ground, some of them shrinking.
TEST_F(RenderEffects, ExplosionPieces)
{
    ASSERT_TRUE(mksled_write_all(folder.string()));
    scene_fixture_init();
    const std::string stem = snship_model_files[0];
    // Only the file name is put in upper case; the stem keeps its own case for the object lookups
    // below.
    std::string file = stem;
    for (char &c : file)
        c = (char)std::toupper((unsigned char)c);
    ASSERT_EQ(Miff_LoadFile((file + ".MIF").c_str()), 0);
    Miff_ProcessChunks();
    // Set before the list is loaded, so that the model's textures come under the id TearDown
    // deletes by.
    Geolib_SetTextureContext(CONTEXT);
    Geolib_LoadTexturesList(0);
    explod3d_start();
    // Zeroed first, so any field not set below is 0 rather than left over from the stack.
    explod3d_setup_t setup{};
    setup.min_life = 100;
    setup.max_life = 120;
    setup.scale = 3.0f;
    setup.scale_decay = 0.99f;
    setup.center = {0, 0, 0};
    setup.position_spread = 3.0f;
    setup.base_velocity = {0, 0.1f, 0};
    setup.velocity_spread = 0.2f;
    setup.spin_spread = 0.1f;
    setup.ground = -4.0f;
    setup.bounce = 0.5f;
    setup.gravity = 0.02f;
    setup.drag = 0.98f;
    setup.name = "sled";
    // The part index wraps at SNSHIP_PARTS, so parts repeat if there are fewer than 12. One setup
    // serves all the pieces, with only vertex_colors alternating between 0 and 1.
    for (int i = 0; i < 12; i++) {
        GeolibObject *object = Geolib_FindObject((stem + "_" + snship_part_names[i % SNSHIP_PARTS]).c_str(), 0);
        ASSERT_NE(object, nullptr);
        setup.vertex_colors = i % 2;
        explod3d_create(&setup, object, nullptr);
    }
    vemko_step(20);
    pexa_interface->run_frames(1);
    render_expect_golden(test_golden_dir, "explosion");
    // The pieces were made from objects of the loaded model, so they end before it is freed.
    explod3d_stop();
    Miff_FreeAll();
}

// Half of 1500 flakes in a box ahead of the camera, blown to the right.
TEST_F(RenderEffects, BlizzardBox)
{
    blizzard_texture_t table[5] = {
        {"flake1.vrk", 0, 1}, {"flake2.vrk", 0, 3}, {"flake3.vrk", 0, 4}, {"flake4.vrk", 0, 6}, {nullptr, 0, 0}};
    ASSERT_EQ(blizzard_load_textures(table, CONTEXT), 1);
    blizzard_init(1500);
    // Three low bounds, then three high ones. The camera is at z = 20 looking at the origin, so
    // the near face at z = 10 is in front of it.
    const float box[6] = {-12, -6, -10, 12, 10, 10};
    blizzard_set_box(box);
    blizzard_set_floor(-8.0f);
    blizzard_set_flake_size(2.0f);
    blizzard_set_density(0.5f);
    const Vector wind = {0.05f, 0, 0};
    blizzard_set_wind(&wind);
    vemko_step(30);
    pexa_interface->run_frames(1);
    render_expect_golden(test_golden_dir, "blizzard");
    // The flakes end first, while the textures they are drawn with are still loaded.
    blizzard_stop();
    blizzard_unload_textures();
}

// The game's seven flare elements along a line from the source through the screen's centre.
TEST_F(RenderEffects, Flare)
{
    flare_element_t list[7] = {{"FlareA1.vrk", 0, 0.0f, 64.0f, 0.0f},   {"FlareA2.vrk", 0, 0.22f, 16.0f, 0.0f},
                               {"FlareA3.vrk", 0, 0.26f, 64.0f, 0.0f},  {"FlareA4.vrk", 0, 0.3f, 40.0f, 0.8f},
                               {"FlareA5.vrk", 0, 0.4f, 40.0f, 0.0f},   {"FlareA6.vrk", 0, 0.55f, 32.0f, 0.0f},
                               {"FlareA4.vrk", 0, -0.15f, 32.0f, 0.0f}};
    flare_start();
    ASSERT_EQ(flare_set_list(7, list, CONTEXT), 1);
    const Vector source = {-8, 6, 0};
    flare_set_source(&source);
    int x, y;
    flare_project_source(camera_get_camera_matrix(), &x, &y);
    // Twice the way from the source to the centre (320, 240) ends at the mirrored point: a source
    // at (200, 100) gives (240, 280), which reaches (440, 380).
    flare_set_axis((float)x, (float)y, 2.0f * (320 - x), 2.0f * (240 - y));
    flare_set_intensity(0.9f);
    pexa_interface->run_frames(1);
    render_expect_golden(test_golden_dir, "flare");
    flare_stop();
}

// A sheet of snow thrown off a point, stretching and fading, and a ski-trail ribbon on a curve.
TEST_F(RenderEffects, SheetAndTrail)
{
    particle_texture_t sheets[2] = {{"sheet1.vrk", 0}, {nullptr, 0}};
    particle_texture_t trails[2] = {{"track_a0.vrk", 0}, {nullptr, 0}};
    ASSERT_EQ(sheet_load_textures(sheets, CONTEXT), 1);
    ASSERT_EQ(trail_load_textures(trails, CONTEXT), 1);
    // Static because the process and draw entry keep the record's address and each segment keeps
    // the parent's; locals would be gone if the body were left before the stops.
    static sheet_t sheet;
    static trail_ribbon_t trail;
    static Vector parent = {-4, 2, 0};
    sheet_create(&sheet, 505, sheets[0].handle);
    trail_create(&trail, 300, trails[0].handle);
    for (int i = 0; i < 40; i++) {
        // A point of the curve at step k, moved by side in a direction that turns with the angle:
        // at(0, -0.6) is (1.4, -6, 8). The two edges are 1.2 apart at every step.
        auto at = [](int k, float side) {
            const float a = k * 0.08f;
            return Vector{2 + 6 * std::sin(a) + side * std::cos(a), -6, 8 - 1.2f * k + side * std::sin(a)};
        };
        trail_quad_t q{};
        q.life = 200;
        // Corners 1 and 2 are computed exactly as the next quad's 0 and 3, so neighbours share an
        // edge and the ribbon has no gaps.
        q.corner[0] = at(i, -0.6f);
        q.corner[1] = at(i + 1, -0.6f);
        q.corner[2] = at(i + 1, 0.6f);
        q.corner[3] = at(i, 0.6f);
        q.alpha = 1.0f;
        q.alpha_fade = 0.01f;
        trail_add_quad(&trail, &q);
        // A pass after each quad ages the ribbon along its length. After both loops the first quad
        // has faded for 55 passes, to about 0.45, and the last for 16, to about 0.84.
        vemko_step(1);
    }
    for (int i = 0; i < 15; i++) {
        sheet_segment_t s{};
        s.life = 30;
        s.axis_u = {0.6f, 0, 0};
        s.axis_v = {0, 0.4f, 0.2f};
        s.parent = &parent;
        // The sideways speed cycles through -0.24, -0.12, 0, 0.12 and 0.24, fanning the segments
        // out to both sides.
        s.velocity = {0.12f * (i % 5 - 2), 0.12f, 0.05f};
        s.scale_u = s.scale_v = 1.0f;
        s.scale_u_rate = 0.04f;
        s.scale_v_rate = 0.02f;
        s.alpha = 0.9f;
        s.alpha_fade = 0.02f;
        s.color = 0xE0F0FF;
        sheet_add_segment(&sheet, &s);
        // After this loop the oldest segment has had 15 passes, its alpha down from 0.9 to about
        // 0.6, and the newest one pass, so different ages show in a single frame.
        vemko_step(1);
    }
    pexa_interface->run_frames(1);
    render_expect_golden(test_golden_dir, "sheet_trail");
    sheet_stop();
    trail_stop();
}

} // namespace
