// The behaviour tests' scene: the event driver's track of three sectors with the game's effects
// running, the debris pieces a test loads, and the pieces the callbacks threw.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "explod3d.h"
#include "os/osrand.h"
#include "scene_test_support.h"
#include "sncb_test_support.h"
#include "sncbmisc.h"
#include "sneas_test_support.h"
#include "snfog.h"
#include "snfx.h"
#include "snmisc.h"

inline void sncb_record_brightness(float level, float scale)
{
    sntest_call("pexa_set_brightness(%.1f, %.1f)", static_cast<double>(level), static_cast<double>(scale));
}

// A piece of three vertices around `centre`.
inline mkscene_geometry sncb_piece(const std::string &name, Vector c = {0.0f, 0.0f, 0.0f})
{
    mkscene_geometry g;
    g.name = name;
    g.verts = {{c.x - 1, c.y, c.z, 0, 0, 0xFFFFFF, 0}, {c.x + 1, c.y, c.z, 0, 0, 0xFFFFFF, 0},
               {c.x, c.y + 3, c.z, 0, 0, 0xFFFFFF, 0}};
    g.polys = {{{0, 1, 2}, 0, 0, 0}};
    return g;
}

inline std::vector<const explod3d_piece_t *> sncb_thrown()
{
    std::vector<const explod3d_piece_t *> out;
    for (int i = 0; i < EXPLOD3D_MAX_PIECES; i++)
        if (explod3d_get_piece(i)->in_use)
            out.push_back(explod3d_get_piece(i));
    return out;
}

// `track` is the index the callbacks read; `level_over` ends what a fixture started beyond this,
// before the scene scripts stop.
struct SncbSceneTest : SceneTest {
    void SetUp() override { start_scene(-1); }
    void start_scene(int track)
    {
        SceneTest::SetUp();
        fake_pexa().textures.resize(256); // the track's and the particle table's
        sneas_test_start();
        sntest_reset();
        if (track >= 0)
            sngame_set_track_index(track);
        load_three_sectors();
        pexa_interface->set_brightness = sncb_record_brightness;
        snfx_load_particle_textures();
        snfx_start();
        *sncam_get_state() = {};
        sncb_effects();
        os_srand(1);
    }
    virtual void level_over() {}
    void TearDown() override
    {
        sncb_level_exit();
        level_over();
        snmisc_ambsnd_stop();
        snfx_stop();
        snfog_set_fog_color(0);
        snfog_set_fog(0.0f);
        *snship_get_ship(0) = snow_ship_t{};
        sneas_test_stop();
        SceneTest::TearDown();
    }
};
