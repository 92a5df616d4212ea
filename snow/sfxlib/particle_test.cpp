// The particle pool, its life pass and its draw, against the recording Glide.
#include "particle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "vemko/vemko.h"
#include "vemko/vemko_host.h"
#include "sfxfixture.h"
#include "testlib.h"

namespace
{

std::vector<particle_t *> s_killed;
std::vector<int> s_killedLife;
int s_updates;

void record_kill(particle_t *p)
{
    s_killed.push_back(p);
    s_killedLife.push_back(p->life);
}
void count_update(particle_t *) { s_updates++; }

particle_texture_t s_child = {"b.vrk", 0};
void spawn_child(particle_t *p)
{
    if (p->user_count++ == 0) {
        Vector at = {0, 0, 1};
        particle_t *child = particle_create(nullptr, count_update, nullptr, &s_child, 0, &at, nullptr, nullptr);
        child->life = 5;
    }
}

struct Particles : testing::Test {
    particle_texture_t table[3] = {{"a.vrk", 0}, {"b.vrk", 0}, {nullptr, 0}};

    void SetUp() override
    {
        sfx_fixture_setup();
        s_killed.clear();
        s_killedLife.clear();
        s_updates = 0;
        particle_start();
        ASSERT_EQ(particle_load_textures(table, 3), 1);
        s_child.handle = table[1].handle;
        rec_clear();
    }
    void TearDown() override
    {
        particle_stop();
        sfx_fixture_teardown();
    }

    particle_t *make(int texture, Vector at, int life = 100)
    {
        particle_t *p = particle_create(nullptr, nullptr, record_kill, &table[texture], 0, &at, nullptr, nullptr);
        if (p)
            p->life = life;
        return p;
    }
};

TEST_F(Particles, StartLoadAndStop)
{
    std::vector<pexa_draw_object_t> entries = sfx_draw_entries(PARTICLE_DRAW_ID);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_STREQ(entries[0].name, "particle");
    EXPECT_EQ(entries[0].order, PARTICLE_DRAW_ORDER);
    EXPECT_EQ(existp(PARTICLE_PROCESS_CLASS, 0xFFFF), 1);
    EXPECT_EQ(sfx_texture_loads, (std::vector<std::string>{"load a.vrk 3 0 0 1 1 1 1", "load b.vrk 3 0 0 1 1 1 1"}));
    EXPECT_EQ(table[0].handle, sfx_texture_handle("a.vrk"));

    particle_stop();
    EXPECT_TRUE(sfx_draw_entries(PARTICLE_DRAW_ID).empty());
    EXPECT_EQ(existp(PARTICLE_PROCESS_CLASS, 0xFFFF), 0);
    // Stopped, the rings are gone: no record to give.
    EXPECT_EQ(make(0, {0, 0, 1}), nullptr);
    particle_start();
}

// A failed load leaves no handle of an earlier race's textures behind it.
TEST_F(Particles, FailedLoadZeroesTheRest)
{
    particle_texture_t stale[4] = {{"a.vrk", 77}, {"gone.vrk", 77}, {"b.vrk", 77}, {nullptr, 0}};
    sfx_failing_textures = {"gone.vrk"};
    CapturedOutput out;
    EXPECT_EQ(particle_load_textures(stale, 3), 0);
    EXPECT_NE(out.text().find("particle_load_textures(): ERROR could not create texture gone.vrk\n"), std::string::npos);
    EXPECT_EQ(stale[0].handle, sfx_texture_handle("a.vrk"));
    EXPECT_EQ(stale[1].handle, 0u);
    EXPECT_EQ(stale[2].handle, 0u);
    particle_texture_t empty[1] = {{nullptr, 0}};
    EXPECT_EQ(particle_load_textures(empty, 3), 1);
}

TEST_F(Particles, CreationValues)
{
    Vector at = {1, 2, 3}, velocity = {4, 5, 6};
    particle_t *p = make(0, at);
    ASSERT_NE(p, nullptr);
    p->spin_rate = 7.0f;
    p->gravity = 0.5f;
    p->effect[13].i = 99;
    particle_free(p);
    EXPECT_EQ(p->is_free, 1);

    // The free ring hands records out from its head: the first freed comes back last.
    std::vector<particle_t *> got;
    particle_t *q = nullptr;
    for (int i = 0; i < PARTICLE_MAX && q != p; i++)
        got.push_back(q = particle_create(nullptr, nullptr, nullptr, &table[1], 1, &at, &velocity, nullptr));
    ASSERT_EQ(q, p);
    EXPECT_EQ(q->texture_handle, table[1].handle);
    EXPECT_EQ(q->color, 0xFFFFFFFFu);
    EXPECT_EQ(q->no_spin, 1);
    EXPECT_EQ(q->parent_position, &at);
    EXPECT_EQ(q->velocity.z, 6.0f);
    EXPECT_EQ(q->offset.x, 0.0f);
    EXPECT_EQ(q->alpha, 255.0f);
    EXPECT_EQ(q->depth_test, 1);
    EXPECT_EQ(q->life, 0);
    EXPECT_EQ(q->is_free, 0);
    // The callbacks' own words keep what the last user left.
    EXPECT_EQ(q->spin_rate, 7.0f);
    EXPECT_EQ(q->gravity, 0.5f);
    EXPECT_EQ(q->effect[13].i, 99);

    EXPECT_EQ(particle_create(nullptr, nullptr, nullptr, nullptr, 0, &at, nullptr, nullptr), nullptr);
}

TEST_F(Particles, FullPoolTakesTheOldestUnkept)
{
    std::vector<particle_t *> all;
    for (int i = 0; i < PARTICLE_MAX; i++)
        all.push_back(make(0, {0, 0, 1}, 10 + i));
    ASSERT_EQ(all.back() != nullptr, true);

    // The oldest is taken, its kill callback run before it is filled again.
    particle_t *p = make(1, {0, 0, 1});
    EXPECT_EQ(p, all[0]);
    ASSERT_EQ(s_killed.size(), 1u);
    EXPECT_EQ(s_killed[0], all[0]);
    EXPECT_EQ(s_killedLife[0], 10);
    EXPECT_EQ(p->texture_handle, table[1].handle);

    // Kept records are passed over; with every one kept nothing is given.
    all[1]->keep = 1;
    EXPECT_EQ(make(0, {0, 0, 1}), all[2]);
    for (particle_t *q : all)
        q->keep = 1;
    EXPECT_EQ(make(0, {0, 0, 1}), nullptr);
    // Freeing clears keep.
    particle_free(all[5]);
    EXPECT_EQ(all[5]->keep, 0);
    EXPECT_EQ(make(0, {0, 0, 1}), all[5]);
}

// Life counts update passes; the record is drawn once more at 0 and freed in the next pass.
TEST_F(Particles, LifeCountsPasses)
{
    particle_t *none = make(0, {0, 0, 1}, 0);
    Vector at = {0, 0, 1};
    particle_t *p = particle_create(nullptr, count_update, record_kill, &table[0], 0, &at, nullptr, nullptr);
    p->life = 3;
    for (int pass = 1; pass <= 3; pass++) {
        vemko_step(1);
        EXPECT_EQ(s_updates, pass);
        EXPECT_EQ(p->life, 3 - pass);
        EXPECT_EQ(p->is_free, 0);
        if (pass == 1) {
            EXPECT_EQ(none->is_free, 1); // life 0: killed in the first pass
            EXPECT_EQ(s_killed, std::vector<particle_t *>{none});
        }
    }
    rec_clear();
    particle_draw(nullptr);
    EXPECT_EQ(sfx_calls({"grDrawTriangle"}).size(), 2u);
    vemko_step(1);
    EXPECT_EQ(s_updates, 3);
    EXPECT_EQ(p->is_free, 1);
    EXPECT_EQ(s_killed.back(), p);
}

TEST_F(Particles, MadeDuringThePassAreVisitedInIt)
{
    Vector at = {0, 0, 1};
    particle_t *p = particle_create(nullptr, spawn_child, nullptr, &table[0], 0, &at, nullptr, nullptr);
    p->life = 10;
    vemko_step(1);
    EXPECT_EQ(s_updates, 1);
}

// Texture groups in the order each texture first occurs, each group in list order.
TEST_F(Particles, DrawGroupsByTexture)
{
    make(0, {-2, 0, 1});
    make(1, {0, 0, 1});
    make(0, {2, 0, 1});
    particle_draw(nullptr);
    std::string a = "pexa_select_texture(" + std::to_string(table[0].handle) + ")";
    std::string b = "pexa_select_texture(" + std::to_string(table[1].handle) + ")";
    std::string tri = "grDrawTriangle";
    EXPECT_EQ(sfx_calls({"pexa_select_texture", "grDraw"}), (std::vector<std::string>{a, tri, tri, tri, tri, b, tri, tri}));
    std::vector<RecVertex> v = sfx_triangle_vertices();
    // Corner 2 leads each quad's first triangle: x = 320 + 32 (X + 1).
    EXPECT_FLOAT_EQ(v[0].x, 320 + 32 * -1.0f);
    EXPECT_FLOAT_EQ(v[6].x, 320 + 32 * 3.0f);
    EXPECT_FLOAT_EQ(v[12].x, 320 + 32 * 1.0f);
}

TEST_F(Particles, QuadCornersAndSpin)
{
    particle_t *p = make(0, {0, 0, 2});
    p->scale = {2, 1, 1};
    p->spin = 90.0f;
    particle_draw(nullptr);
    std::vector<RecVertex> v = sfx_triangle_vertices();
    ASSERT_EQ(v.size(), 6u);
    // Unturned while no_spin is 1: corner 2 at (+2, -1), corner 1 at (-2, +1); q = 1/2.
    EXPECT_FLOAT_EQ(v[0].x, 320 + 16 * 2.0f);
    EXPECT_FLOAT_EQ(v[0].y, 240 - 16 * 1.0f);
    EXPECT_FLOAT_EQ(v[0].q, 0.5f);
    EXPECT_FLOAT_EQ(v[0].s, 255 * 0.5f);
    EXPECT_FLOAT_EQ(v[0].t, 255 * 0.5f);
    EXPECT_FLOAT_EQ(v[1].x, 320 - 16 * 2.0f);
    EXPECT_FLOAT_EQ(v[1].y, 240 + 16 * 1.0f);

    rec_clear();
    p->no_spin = 0;
    particle_draw(nullptr);
    v = sfx_triangle_vertices();
    // Turned 90 degrees after the scale: corner 2 (+2, -1) goes to (+1, +2).
    EXPECT_NEAR(v[0].x, 320 + 16 * 1.0f, 1e-3);
    EXPECT_NEAR(v[0].y, 240 + 16 * 2.0f, 1e-3);

    // A flat quad lies in the x-z plane: corner 2 at (+2, 0, -1).
    rec_clear();
    p->flat = 1;
    p->no_spin = 1;
    particle_draw(nullptr);
    v = sfx_triangle_vertices();
    EXPECT_FLOAT_EQ(v[0].x, 320 + 32 * 2.0f);
    EXPECT_FLOAT_EQ(v[0].q, 1.0f);
}

// Off screen the fade level falls to 0 (the particle invisible but alive); back on it rises to 1.
TEST_F(Particles, OffScreenFade)
{
    float level = 1.0f;
    particle_t *p = make(0, {-10.5f, 0, 1}); // its middle off the left edge, a corner on the screen
    p->fade = 1;
    p->fade_value = &level;
    for (int frame = 0; frame < 20; frame++)
        particle_draw(nullptr);
    EXPECT_LT(level, 1e-6f);
    ASSERT_FALSE(sfx_triangle_colors().empty());
    EXPECT_EQ(sfx_triangle_colors().back() >> 24, 0u);
    particle_draw(nullptr);
    EXPECT_EQ(level, 0.0f);
    EXPECT_EQ(p->is_free, 0);

    p->position.x = 0;
    for (int frame = 0; frame < 20; frame++)
        particle_draw(nullptr);
    EXPECT_GT(level, 0.999f);
    particle_draw(nullptr);
    EXPECT_EQ(level, 1.0f);
    EXPECT_EQ(sfx_triangle_colors().back(), 0xFFFFFFFFu);
}

// Wider than 320 pixels on the screen: killed, with its kill callback, instead of drawn.
TEST_F(Particles, TooWideIsKilled)
{
    struct Case {
        float half_size; // pixels = 64 x half_size at depth 1
        bool killed;
    };
    for (Case c : {Case{5.0078125f, true}, Case{5.0f, false}}) {
        SCOPED_TRACE(c.half_size);
        s_killed.clear();
        rec_clear();
        particle_t *p = make(0, {0, 0, 1});
        p->scale = {c.half_size, 1, 1};
        particle_draw(nullptr);
        EXPECT_EQ(s_killed.size(), c.killed ? 1u : 0u);
        EXPECT_EQ(p->is_free, c.killed ? 1 : 0);
        EXPECT_EQ(sfx_calls({"grDrawTriangle"}).size(), c.killed ? 0u : 2u);
        if (!c.killed)
            particle_free(p);
    }
}

// Blend and depth calls only where a particle's choice differs from the one before; both words
// back to normal and less-or-equal for the next frame.
TEST_F(Particles, StateCallsOnlyOnChange)
{
    struct Look {
        int additive, depth_test;
    };
    for (Look l : {Look{0, 1}, Look{1, 1}, Look{1, 1}, Look{0, 0}, Look{0, 0}}) {
        particle_t *p = make(0, {0, 0, 1});
        p->additive = l.additive;
        p->depth_test = l.depth_test;
    }
    particle_draw(nullptr);
    std::vector<std::string> calls = sfx_calls({"grAlphaBlendFunction", "grDepthBufferFunction", "grDraw"});
    size_t first = 0, last = calls.size() - 1;
    while (calls[first] != "grDrawTriangle")
        first++;
    while (calls[last] != "grDrawTriangle")
        last--;
    std::string tri = "grDrawTriangle";
    EXPECT_EQ(std::vector<std::string>(calls.begin() + first, calls.begin() + last + 1),
              (std::vector<std::string>{tri, tri, "grAlphaBlendFunction(1, 4, 4, 0)", tri, tri, tri, tri,
                                        "grAlphaBlendFunction(1, 5, 4, 0)", "grDepthBufferFunction(7)", tri, tri,
                                        tri, tri}));

    // The next frame starts from less-or-equal again.
    rec_clear();
    particle_draw(nullptr);
    calls = sfx_calls({"grDepthBufferFunction", "grDraw"});
    EXPECT_EQ(calls[0], "grDepthBufferFunction(3)");
}

// The alpha is clamped before packing: 382 would wrap to 126; the colour's top byte is ignored.
TEST_F(Particles, AlphaClampedWhenPacked)
{
    struct Case {
        float alpha;
        uint32_t color, packed;
    };
    for (Case c : {Case{382.0f, 0xAB123456, 0xFF123456}, Case{-3.0f, 0x00FFFFFF, 0x00FFFFFF},
                   Case{127.9f, 0x000000FF, 0x7F0000FF}}) {
        rec_clear();
        particle_t *p = make(0, {0, 0, 1});
        p->alpha = c.alpha;
        p->color = c.color;
        particle_draw(nullptr);
        EXPECT_EQ(sfx_triangle_colors().back(), c.packed);
        particle_free(p);
    }
}

} // namespace
