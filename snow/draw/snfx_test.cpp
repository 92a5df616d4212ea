// The game's particle creators, texture lookups and the start and stop of the effects, on the
// effects library's test set-up.
#include "snfx.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "blizzard.h"
#include "explod3d.h"
#include "flare.h"
#include "os/osrand.h"
#include "vemko/vemko.h"
#include "vemko/vemko_host.h"
#include "sfxfixture.h"
#include "testlib.h"

namespace
{

// Takes a snapshot of the active particles: the buffer is first sized for the library's maximum,
// then cut to the count the call returns.
std::vector<particle_t *> live()
{
    std::vector<particle_t *> out(PARTICLE_MAX);
    out.resize(static_cast<size_t>(particle_get_active(out.data(), PARTICLE_MAX)));
    return out;
}

struct Effects : testing::Test {
    Vector at = {1.0f, 2.0f, 3.0f};
    Vector velocity = {0.1f, 0.2f, 0.3f};
    Vector offset = {0.0f, 1.0f, 0.0f};

    void SetUp() override
    {
        sfx_fixture_setup();
        snfx_load_particle_textures();
        snfx_start();
        // A fixed seed makes the creators' random choices repeat from run to run.
        os_srand(11);
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse, the effects stopping before the fixture goes. The blizzard and
        // flare tables are unloaded here as well, so a test that loads them needs no clean-up of
        // its own.
        snfx_stop();
        snfx_unload_blizzard_textures();
        snfx_unload_flare_textures();
        sfx_fixture_teardown();
    }
    // The one particle a creator made.
    particle_t *made(const std::function<void()> &create)
    {
        // Compares the counts before and after, so particles already alive do no harm. A creator
        // that makes none, or more than one, gives null; the new particle is taken to be the last
        // in the list.
        const size_t before = live().size();
        create();
        std::vector<particle_t *> now = live();
        return now.size() == before + 1 ? now.back() : nullptr;
    }
};

// Each creator's first record and its first update.
TEST_F(Effects, CreatorsFillTheRecordAndMoveIt)
{
    // Handed to the haze creator by address. The lambdas capture by reference, so it has to live
    // as long as the case table.
    float level = 0.5f;
    // One creator call with the record it should leave. A negative scale means the starting size
    // is not checked against a number, and the size after the update is then checked against the
    // particle's own start. Several textures mean that any one of them is accepted.
    struct Case {
        const char *name;
        std::function<void()> create;
        std::set<std::string> textures;
        float scale, alpha, scale_rate, alpha_rate;
        int life, attached, additive, spins, depth;
        float y_after, scale_after; // position.y and scale.x after one update
    } cases[] = {
        {"spray a", [&] { snfx_create_spray_a(&at, &offset, &velocity, 1.0f, 3, 0); }, {"snow3.vrk"},
         0.2f, 242.25f, 1.04f, 0.55f, 28, 1, 0, 0, 1, 3.2f, 0.208f},
        {"spray b", [&] { snfx_create_spray_b(&at, &offset, &velocity, 0.5f, 0, 0); }, {"snow1.vrk", "snow2.vrk"},
         0.055f, 121.125f, 1.1f, 0.55f, 30, 1, 0, 0, 1, 3.2f, 0.0605f},
        {"particle", [&] { snfx_create_particle(&at, &offset, &velocity, 0.0f, 0.0f, -1); }, {"spark1.vrk"},
         0.055f, 255.0f, 0.958f, 1.0f, 25, 1, 1, 0, 1, 3.2f, 0.055f * 0.958f},
        {"particle sized", [&] { snfx_create_particle(&at, nullptr, &velocity, 0.5f, 1.1f, 10); }, {"tdirt1.vrk"},
         0.5f, 255.0f, 1.1f, 1.0f, 25, 1, 1, 0, 1, 2.2f, 0.55f},
        {"timed", [&] { snfx_create_timed_particle(&at, &offset, &velocity, 0.0f, 0.0f, 4, 3); }, {"spark2.vrk"},
         0.055f, 255.0f, 0.958f, 1.0f, 25, 1, 1, 0, 1, 3.2f, 0.055f * 0.958f},
        {"atomsb a", [&] { snfx_create_atomsb_particle_a(&at, &offset, &velocity); },
         {"light1.vrk", "spark1.vrk", "light3.vrk"}, 0.21f, 255.0f, 0.97f, 1.0f, 45, 0, 1, 0, 1, 2.2f, 0.21f * 0.97f},
        {"atomsb b", [&] { snfx_create_atomsb_particle_b(&at, &velocity); }, {"smoke2.vrk"}, 0.5f, 255.0f, 1.05f,
         0.91f, 60, 0, 1, 0, 1, 2.2f, 0.525f},
        {"dirt", [&] { snfx_create_dirt(&at, &velocity, &offset, 0.3f, 12); },
         {"tdirt2.vrk", "tdirt3.vrk", "tdirt4.vrk"}, 0.3f, 255.0f, 1.0f, 1.0f, 12, 1, 0, 0, 1, 3.2f, 0.3f},
        {"snow burst", [&] { snfx_create_snow_burst(0, 4, &at, &velocity, &offset, 1.02f); }, {"snow3.vrk"}, 0.25f,
         255.0f, 1.02f, 0.97f, 60, 1, 0, 1, 1, 3.2f, 0.255f},
        {"coloured burst", [&] { snfx_create_colored_burst(&at, nullptr, 0.4f, 3, 1); }, {"exp_t11.vrk"}, 0.4f,
         255.0f, 1.075f, 0.995f, 1000000, 1, 1, 0, 1, 2.75f, 0.43f},
        {"tree debris", [&] { snfx_create_tree_debris(&at, &velocity); }, {"ppine_a1.vrk", "squir_a1.vrk"}, -1.0f,
         255.0f, 1.1f, 0.975f, 30, 0, 0, 1, 1, 2.2f, -1.0f},
        {"rug", [&] { snfx_create_rug_particle(&at, &velocity, 2.0f); }, {"rug1.vrk"}, -1.0f, 255.0f, 1.005f, 0.85f,
         20, 1, 0, 1, 1, 2.2f, -1.0f},
        {"slab debris", [&] { snfx_create_slab_debris(&at, &velocity, 40, 0.6f, 1.01f, 0.9f); },
         {"snow1.vrk", "snow2.vrk"}, 0.6f, 255.0f, 1.01f, 0.9f, 40, 0, 0, 1, 1, 2.2f, 0.606f},
        {"waterfall", [&] { snfx_create_waterfall_particle(&at, &velocity, 0.7f, 1.02f, 47); }, {"gwatr_a3.vrk"},
         0.7f, 255.0f, 1.02f, 0.97f, 45, 0, 0, 0, 1, 2.2f, 0.714f},
        {"fire", [&] { snfx_create_fire(&at, 0.35f); }, {"fire1.vrk"}, 0.35f, 200.0f, 1.2f, 0.93f, 30, 0, 1, 0, 1,
         2.0f, 0.42f},
        {"haze", [&] { snfx_create_haze_particle(&at, 1.5f, 0.4f, &level, 44); }, {"smoke3.vrk"}, 1.5f, 102.0f,
         1.0f, 0.5f, 2, 0, 1, 0, 0, 2.0f, 1.5f},
        {"emitter",
         [&] {
             // The arguments come back in the expected row: scale 0.16, scale rate 1.15, life 8,
             // alpha 0.8 * 255 = 204 and alpha rate 0.65. One update then gives a scale of 0.16 *
             // 1.15 = 0.184.
             snfx_create_track_emitter(&at, &velocity, nullptr, 0.16f, 1.15f, 1.5f, 45, 1, 8, 0.001f, 0.8f, 0.65f, 1, 0,
                                       0.0f, 1, 5.0f);
         },
         {"fire1.vrk"}, 0.16f, 204.0f, 1.15f, 0.65f, 8, 1, 1, 1, 1, 2.2f, 0.184f},
    };
    // The library is not stepped between cases, so particles of earlier cases stay alive while
    // later ones are made.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        particle_t *p = made(c.create);
        // A failure here ends the whole test, since the lines below read through the pointer.
        ASSERT_NE(p, nullptr);
        // The texture field is expected to point at the first table entry for all the creators;
        // which texture was chosen shows in the handle.
        EXPECT_EQ(p->texture, &particle_textures[0]);
        std::set<uint32_t> handles;
        for (const std::string &t : c.textures)
            handles.insert(sfx_texture_handle(t));
        EXPECT_EQ(handles.count(p->texture_handle), 1u);
        if (c.scale > 0.0f) {
            EXPECT_FLOAT_EQ(p->scale.x, c.scale);
        }
        EXPECT_EQ(p->scale.x, p->scale.z);
        EXPECT_FLOAT_EQ(p->alpha, c.alpha);
        EXPECT_FLOAT_EQ(p->scale_rate, c.scale_rate);
        EXPECT_FLOAT_EQ(p->alpha_rate, c.alpha_rate);
        EXPECT_EQ(p->life, c.life);
        EXPECT_EQ(p->attached, c.attached);
        EXPECT_EQ(p->additive, c.additive);
        // The record stores the opposite of the table's column: a particle that spins has no_spin
        // 0.
        EXPECT_EQ(p->no_spin, c.spins ? 0 : 1);
        EXPECT_EQ(p->depth_test, c.depth);
        // Kept from before the update, which multiplies the scale in place.
        const float scale = p->scale.x;
        // Calls the particle's own update once, without a pass of the library, so no other
        // particle moves.
        p->update_callback(p);
        EXPECT_NEAR(p->position.y, c.y_after, 1e-5f);
        EXPECT_NEAR(p->scale.x, c.scale_after > 0.0f ? c.scale_after : scale * c.scale_rate, 1e-5f);
    }
}

// The ground colour is whitened by the kind's factor; the spray flag and the emitter tag reach one
// particle each.
TEST_F(Effects, ColoursFlagsAndTheEmitterTag)
{
    particle_t *spray = made([&] { snfx_create_spray_a(&at, nullptr, &velocity, 1.0f, 4, 0x000000); });
    ASSERT_NE(spray, nullptr);
    // Black at a factor of 0.5 becomes 255 * 0.5 = 127.5 in each channel, cut to 0x7F.
    EXPECT_EQ(spray->color, 0x7F7F7Fu);
    // With the flag at 0 the next snow burst is made without a depth test; the creator table above
    // expects 1 for the same creator.
    snfx_set_spray_flag(0);
    particle_t *flat = made([&] { snfx_create_snow_burst(0x204060, 0, &at, &velocity, nullptr, 1.0f); });
    ASSERT_NE(flat, nullptr);
    EXPECT_EQ(flat->depth_test, 0);
    EXPECT_EQ(flat->color, snfx_fade_color_to_white(0x204060, 0.75f));
    // Put back because the flag is set outside any particle and would apply to later ones too.
    snfx_set_spray_flag(1);

    // The tag colours just the next emitter particle: the first emit() takes it and the second is
    // back to white.
    snfx_set_next_emitter_tag(0x00FF8000);
    auto emit = [&] {
        return made([&] {
            snfx_create_track_emitter(&at, nullptr, nullptr, 0.1f, 1.0f, 1.0f, 0, 0, 5, 0.0f, 1.0f, 1.0f, 0, 0, 0.0f, 0,
                                      0.0f);
        });
    };
    EXPECT_EQ(emit()->color, 0x00FF8000u);
    EXPECT_EQ(emit()->color, 0xFFFFFFFFu);
}

TEST_F(Effects, NothingSpawnsWithoutATextureOrWithAnIndexOutsideTheTable)
{
    // Each call below must leave this count as it is. Kinds 1 and 5 have no snow texture, 48 is
    // one past the waterfall index accepted above, and -1 and 100 lie outside the table.
    const size_t before = live().size();
    snfx_create_spray_a(&at, nullptr, &velocity, 1.0f, 1, 0);
    snfx_create_spray_b(&at, nullptr, &velocity, 1.0f, 5, 0);
    snfx_create_snow_burst(0, 1, &at, &velocity, nullptr, 1.0f);
    snfx_create_waterfall_particle(&at, &velocity, 1.0f, 1.0f, 48);
    snfx_create_haze_particle(&at, 1.0f, 1.0f, nullptr, -1);
    snfx_create_track_emitter(&at, nullptr, nullptr, 1, 1, 1, 100, 0, 5, 0, 1, 1, 0, 0, 0, 0, 0);
    EXPECT_EQ(live().size(), before);
    // Dirt whose texture failed to load.
    for (int i = SNFX_TEX_TDIRT2; i < SNFX_TEX_TDIRT2 + 3; i++)
        particle_textures[i].handle = 0;
    // Dirt picks one of three textures, so all three handles are zeroed; with one left, the result
    // would depend on the random choice.
    snfx_create_dirt(&at, &velocity, nullptr, 1.0f, 10);
    EXPECT_EQ(live().size(), before);
    // Fills in the zeroed handles again, so the shared table is whole when the test ends.
    snfx_load_particle_textures();
}

// Covers the lookups by snow kind and by name, and the whitening of a colour.
TEST_F(Effects, TextureLookups)
{
    float factor = 0.0f;
    // A kind without a texture gives handle 0 and a factor of 1, which leaves a colour unchanged.
    EXPECT_EQ(snfx_snow_texture(1, &factor), 0u);
    EXPECT_EQ(factor, 1.0f);
    EXPECT_EQ(snfx_snow_texture(3, &factor), sfx_texture_handle("snow3.vrk"));
    EXPECT_FLOAT_EQ(factor, 0.9f);
    // The factor is optional; a caller that wants just the handle passes null.
    EXPECT_EQ(snfx_snow_texture(4, nullptr), sfx_texture_handle("snow3.vrk"));
    // The factor is the share of the colour that is kept: black at 0.75 gains 255 * 0.25 = 63.75,
    // cut to 0x3F. At 1 the colour stays and at 0 it is white.
    EXPECT_EQ(snfx_fade_color_to_white(0x000000, 0.75f), 0x3F3F3Fu);
    EXPECT_EQ(snfx_fade_color_to_white(0x000000, 0.5f), 0x7F7F7Fu);
    EXPECT_EQ(snfx_fade_color_to_white(0x123456, 1.0f), 0x123456u);
    EXPECT_EQ(snfx_fade_color_to_white(0x123456, 0.0f), 0xFFFFFFu);
    // The last argument is how many characters have to match, so six of them select the entry by
    // its prefix; the next line shows that case is ignored.
    EXPECT_EQ(snfx_find_particle_texture("tdirt1.vrk", 6), particle_textures[10].handle);
    EXPECT_EQ(snfx_find_particle_texture("EXP_T1", 6), particle_textures[14].handle); // the first of two
    EXPECT_EQ(snfx_find_particle_texture("nothing", 7), 0u);
    particle_textures[0].handle = 0; // not loaded
    // A table entry whose handle is 0 looks the same to the caller as a name that is not there.
    EXPECT_EQ(snfx_find_particle_texture("spark1", 6), 0u);
    snfx_load_particle_textures();
}

// Counts are update passes of the library.
TEST_F(Effects, SprayFadesInItsLastSevenPassesAndTheBurstStepsItsFrames)
{
    particle_t *spray = made([&] { snfx_create_spray_a(&at, nullptr, nullptr, 1.0f, 3, 0); });
    particle_t *burst = made([&] { snfx_create_colored_burst(&at, nullptr, 0.4f, 3, 1); });
    std::vector<float> alphas;
    std::vector<uint32_t> frames;
    // The limit of 40 ends the loop even if a particle were never freed.
    for (int pass = 0; pass < 40 && live().size() > 0; pass++) {
        vemko_step(1);
        // The spray lives 28 passes, so its record is read no longer than that.
        if (alphas.size() < 28)
            alphas.push_back(spray->alpha);
        if (!burst->is_free)
            frames.push_back(burst->texture_handle);
    }
    // A life of 28 less the seven fading passes leaves 21 at full alpha, indices 0 to 20. Index 21
    // has been multiplied by 0.55 once and index 27 seven times.
    for (int i = 0; i < 21; i++)
        EXPECT_FLOAT_EQ(alphas[i], 242.25f) << i;
    EXPECT_FLOAT_EQ(alphas[21], 242.25f * 0.55f);
    EXPECT_FLOAT_EQ(alphas[27], 242.25f * std::pow(0.55f, 7.0f));
    // "exp_t11" .. "exp_t16", three passes each after the first frame's three; dead after the sixth.
    std::vector<uint32_t> wanted;
    for (int f = 11; f <= 16; f++)
        for (int k = 0; k < 3; k++)
            wanted.push_back(sfx_texture_handle("exp_t" + std::to_string(f) + ".vrk"));
    // The first sample comes after a pass has run, so exp_t11 is seen twice, not three times. With
    // 15 samples of the other five frames and the extra last one, 18 are expected.
    wanted.erase(wanted.begin(), wanted.begin() + 1);
    wanted.push_back(sfx_texture_handle("exp_t16.vrk")); // the pass that ends it draws the last once more
    EXPECT_EQ(frames, wanted);
}

// Calls the emitter's update directly, so that each step's velocity can be read.
TEST_F(Effects, FloorBounceReversesEveryFrameBelowTheFloor)
{
    // The particle starts at height 2, under the floor at 5, and moves too little to get above it,
    // so every update counts as a bounce.
    Vector velocity0 = {0.0f, -0.2f, 0.0f};
    particle_t *p = made([&] {
        snfx_create_track_emitter(&at, &velocity0, nullptr, 0.1f, 1.0f, 1.0f, 0, 0, 50, 0.0f, 1.0f, 1.0f, 0, 1, 5.0f,
                                  0, 0.0f);
    });
    std::vector<float> vy;
    for (int i = 0; i < 4; i++) {
        snfx_emitter_particle_update(p);
        vy.push_back(p->velocity.y);
    }
    // Each update multiplies the vertical velocity by -0.75: -0.2 becomes 0.15, then -0.1125, and
    // so on.
    EXPECT_NEAR(vy[0], 0.15f, 1e-6f);
    EXPECT_NEAR(vy[1], -0.1125f, 1e-6f);
    EXPECT_NEAR(vy[2], 0.084375f, 1e-6f);
    EXPECT_NEAR(vy[3], -0.063281f, 1e-6f);
}

// Checks which flake textures a density selects, and how two weathers mix.
TEST(Weather, MaskAndBlend)
{
    const struct {
        float density;
        uint32_t mask;
    } masks[] = {{0.0f, 1}, {0.249f, 1}, {0.25f, 3}, {0.33f, 2}, {0.5f, 6}, {0.75f, 4}, {1.0f, 4}};
    // The bits overlap at the thresholds: 0.25 gives 1 and 2 together, 0.33 just 2, 0.5 gives 2
    // and 4, and from 0.75 on just 4.
    for (const auto &m : masks)
        EXPECT_EQ(snfx_weather_mask(m.density), m.mask) << m.density;
    snfx_weather_t a = {1, 0.2f, 0.4f, 1.0f, 0.1f, 1.0f}, b = {4, 0.8f, 0.8f, 2.0f, 0.3f, 2.0f}, w;
    const struct {
        float t;
        uint32_t mask;
        float density;
    } blends[] = {{0.0f, 1, 0.2f}, {0.32f, 1, 0.392f}, {0.5f, 5, 0.5f}, {0.67f, 4, 0.602f}, {1.0f, 4, 0.8f}};
    // The mask is mixed from the two inputs and not worked out again from the mixed density:
    // halfway the density is 0.5, which alone would give 6, but the result is 1 | 4 = 5. Near
    // either end that side's mask is used alone.
    for (const auto &c : blends) {
        snfx_blend_weather(&a, &b, c.t, &w);
        EXPECT_EQ(w.texture_mask, c.mask) << c.t;
        EXPECT_FLOAT_EQ(w.density, c.density) << c.t;
        EXPECT_FLOAT_EQ(w.flake_size, 1.0f + c.t) << c.t;
    }
}

// Twice round: nothing of the effects is left running or on the draw list.
TEST_F(Effects, StartAndStopLeaveNothingBehind)
{
    EXPECT_EQ(existp(SNFX_PROCESS_CLASS, 0xFFFF), 1);
    // The second round stops what the first one restarted, and the last start leaves the effects
    // running for TearDown to stop.
    for (int round = 0; round < 2; round++) {
        snfx_stop();
        for (int c : {300, 301, 302, SNFX_PROCESS_CLASS})
            EXPECT_EQ(existp(static_cast<uint16_t>(c), 0xFFFF), 0) << c;
        for (int id : {PARTICLE_DRAW_ID, EXPLOD3D_DRAW_ID, BLIZZARD_DRAW_ID, FLARE_DRAW_ID})
            EXPECT_TRUE(sfx_draw_entries(id).empty()) << id;
        snfx_start();
        // Exactly one entry: a restart must not add a second beside an old one.
        EXPECT_EQ(sfx_draw_entries(PARTICLE_DRAW_ID).size(), 1u);
    }
}

// Compares the recorded loads in order, so a change in the order of either table fails the test.
TEST_F(Effects, TextureTablesLoadAndUnload)
{
    // SetUp has already loaded the particle textures, and those loads would come first in the
    // list.
    sfx_texture_loads.clear();
    snfx_load_blizzard_textures();
    snfx_load_flare_textures();
    std::vector<std::string> names;
    // Takes the file name out of the recorded text: from the sixth character up to the next blank.
    for (const std::string &load : sfx_texture_loads)
        names.push_back(load.substr(5, load.find(' ', 5) - 5));
    EXPECT_EQ(names, (std::vector<std::string>{"flake1.vrk", "flake2.vrk", "flake3.vrk", "flake4.vrk", "FlareA1.vrk",
                                               "FlareA2.vrk", "FlareA3.vrk", "FlareA4.vrk", "FlareA5.vrk",
                                               "FlareA6.vrk", "FlareA4.vrk"}));
    // A null name after the last entry closes the table.
    EXPECT_EQ(particle_textures[SNFX_PARTICLE_TEXTURES].name, nullptr);
    EXPECT_STREQ(particle_textures[47].name, "gwatr_a3.vrk");
}

} // namespace
