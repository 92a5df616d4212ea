// Explosion pieces: launch, motion, ground and bounce, shrink, anchors and fixed orientations.
#include "explod3d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "drstate.h"
#include "misc.h"
#include "os/osrand.h"
#include "vemko/vemko.h"
#include "vemko/vemko_host.h"
#include "sfxfixture.h"
#include "sndraw.h"
#include "testlib.h"

namespace
{

// Launches explosion pieces through explod3d_create, advances them with vemko_step and checks the
// results. Each test adjusts the fixture's setup first. Results come from the piece pool, the
// registered draw entries and the frames that record_frame appends to s_frames. That list is
// shared by the tests, so SetUp empties it before starting the system.
struct Frame {
    Vector position, velocity;
    Matrix *current;
};
std::vector<Frame> s_frames;

// Checks that y and z are the position's own members, then stores the vectors by value so that
// later steps cannot change a recorded frame. The current data is fetched here because it is null
// outside the callback.
void record_frame(Vector *position, float y, float *z, Vector *velocity, intptr_t)
{
    EXPECT_EQ(y, position->y);
    EXPECT_EQ(z, &position->z);
    s_frames.push_back({*position, *velocity, explod3d_get_current_data()});
}

GeolibObject s_object;

struct Explosions : testing::Test {
    explod3d_setup_t setup{};

    void SetUp() override
    {
        sfx_fixture_setup();
        Draw_InitDrawStates();
        // Seeded before any piece is created, so the launch numbers repeat from run to run.
        os_srand(7);
        s_frames.clear();
        explod3d_start();
        // Spreads of 0 put every piece exactly at the centre with the base velocity.
        setup.min_life = setup.max_life = 100;
        setup.scale = 1.0f;
        // Decay and drag are factors, so 1 leaves the scale and the horizontal speeds unchanged
        // until a test sets something else.
        setup.scale_decay = 1.0f;
        setup.center = {0, 10, 0};
        setup.ground = EXPLOD3D_NO_GROUND;
        setup.drag = 1.0f;
        setup.frame_callback = record_frame;
        setup.name = "crate";
    }
    void TearDown() override
    {
        explod3d_stop();
        sfx_fixture_teardown();
    }
    // Adds up the flags themselves, so the sum is a piece count as long as in_use is 0 or 1.
    static int in_use()
    {
        int n = 0;
        for (int i = 0; i < EXPLOD3D_MAX_PIECES; i++)
            n += explod3d_get_piece(i)->in_use;
        return n;
    }
};

TEST_F(Explosions, LaunchAndLives)
{
    // Both lives lie outside the permitted range. explod3d_create writes the limited values, 15
    // and 512, back into the caller's setup.
    setup.min_life = 5;
    setup.max_life = 1000;
    setup.vertex_colors = 1;
    EXPECT_EQ(explod3d_create(&setup, &s_object, nullptr), 0);
    EXPECT_EQ(setup.min_life, 15);
    EXPECT_EQ(setup.max_life, 512);
    const explod3d_piece_t *p = explod3d_get_piece(0);
    EXPECT_GE(p->life, 15);
    EXPECT_LT(p->life, 512);
    EXPECT_EQ(p->display.drawState, draw_state_scenery);
    // The stored random numbers are whole, from 1 to 10; the spreads are computed from them.
    for (float r : p->random) {
        EXPECT_GE(r, 1.0f);
        EXPECT_LE(r, 10.0f);
        EXPECT_EQ(r, std::floor(r));
    }
    std::vector<pexa_draw_object_t> entries = sfx_draw_entries(EXPLOD3D_DRAW_ID);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].order, EXPLOD3D_DRAW_ORDER);
    EXPECT_EQ(entries[0].func, explod3d_draw_vertex_colors);

    // Equal lives give exactly that life (no division by an empty range).
    setup.min_life = setup.max_life = 40;
    setup.vertex_colors = 0;
    explod3d_create(&setup, &s_object, nullptr);
    // The first piece is still alive, so the second one lands in slot 1.
    EXPECT_EQ(explod3d_get_piece(1)->life, 40);
    EXPECT_EQ(explod3d_get_piece(1)->display.drawState, draw_state_default);
}

// Spreads place the start inside the box around the centre; the vertical speed always rises.
TEST_F(Explosions, SpreadsFromTheRandomNumbers)
{
    setup.position_spread = 1.0f;
    setup.velocity_spread = 0.5f;
    setup.spin_spread = 0.1f;
    setup.base_velocity = {1, 2, 3};
    explod3d_create(&setup, &s_object, nullptr);
    const explod3d_piece_t *p = explod3d_get_piece(0);
    // Three numbers serve all the axes: x takes r1 for position, r2 for velocity and r3 for spin.
    const float r1 = p->random[0], r2 = p->random[1], r3 = p->random[2];
    EXPECT_FLOAT_EQ(p->position.x, -1.0f + r1 * 0.2f);
    // Centre 10 less spread 1, plus 0.2 for each unit of r2: the start height runs from 9.2 to 11.
    EXPECT_FLOAT_EQ(p->position.y, 9.0f + r2 * 0.2f);
    EXPECT_FLOAT_EQ(p->velocity.x, 0.5f + r2 * 0.1f);
    // The spread is added to the base here, not subtracted as for x and z: 2 + 0.5 + r3 x 0.1 runs
    // from 2.6 to 3.5.
    EXPECT_FLOAT_EQ(p->velocity.y, 2.5f + r3 * 0.1f);
    EXPECT_FLOAT_EQ(p->velocity.z, 2.5f + r1 * 0.1f);
    EXPECT_FLOAT_EQ(p->spins[0], r3 * 0.02f - 0.1f);
    EXPECT_FLOAT_EQ(p->spins[1], r1 * 0.02f - 0.1f);
}

TEST_F(Explosions, FallsAndBounces)
{
    // Without a ground the piece falls until its life ends.
    setup.gravity = 1.0f;
    setup.min_life = setup.max_life = 20;
    explod3d_create(&setup, &s_object, nullptr);
    vemko_step(19);
    ASSERT_EQ(s_frames.size(), 19u);
    // Each update moves the piece before gravity changes its speed, so the first one adds no fall.
    // After 19 updates the fall is 0 + 1 + ... + 18 = 171, which gives -161.
    EXPECT_FLOAT_EQ(s_frames.back().position.y, 10.0f - 18 * 19 / 2.0f);
    EXPECT_EQ(in_use(), 1);
    vemko_step(1);
    EXPECT_EQ(in_use(), 0);
    EXPECT_TRUE(sfx_draw_entries(EXPLOD3D_DRAW_ID).empty());

    // Hitting the ground at -2 with bounce 0.5 leaves it at the ground going up at 1.
    s_frames.clear();
    // With no gravity the single step goes from 0.5 to -1.5, below the ground at 0, so the piece
    // is put back at exactly 0.
    setup.gravity = 0.0f;
    setup.center = {0, 0.5f, 0};
    setup.base_velocity = {0, -2, 0};
    setup.ground = 0.0f;
    setup.bounce = 0.5f;
    explod3d_create(&setup, &s_object, nullptr);
    vemko_step(1);
    EXPECT_EQ(s_frames[0].position.y, 0.0f);
    EXPECT_EQ(s_frames[0].velocity.y, 1.0f);
    // Drag slows only the horizontal speeds.
}

// Returns the user value as the height, which shows that ground_user reaches the callback.
float raised_ground(float, float, float, intptr_t user) { return (float)user; }

TEST_F(Explosions, GroundCallbackAndDrag)
{
    // The callback takes precedence over this height: the first step reaches 10 - 10 = 0, well
    // above -100 but below 5, and the piece ends at 5.
    setup.ground = -100.0f;
    setup.ground_callback = raised_ground;
    setup.ground_user = 5;
    setup.base_velocity = {1, -10, 0};
    setup.drag = 0.5f;
    explod3d_create(&setup, &s_object, nullptr);
    vemko_step(2);
    EXPECT_EQ(s_frames[0].position.y, 5.0f);
    // Drag acts after the move: the first step covers the full 1, the second only 0.5.
    EXPECT_EQ(s_frames[0].position.x, 1.0f);
    EXPECT_EQ(s_frames[1].position.x, 1.5f);
    // The current data is the piece's matrix inside its callbacks, null outside.
    EXPECT_EQ(s_frames[0].current, &explod3d_get_piece(0)->display.ownMatrix);
    EXPECT_EQ(explod3d_get_current_data(), nullptr);
}

// Life 40: full scale for the first 10 updates, shrinking from the 11th.
TEST_F(Explosions, ShrinksFromThe11thUpdate)
{
    setup.min_life = setup.max_life = 40;
    setup.scale = 2.0f;
    // A single decay halves the scale from 2 to 1, so one early or late update would show. Without
    // spin the first matrix element equals the scale.
    setup.scale_decay = 0.5f;
    explod3d_create(&setup, &s_object, nullptr);
    const explod3d_piece_t *p = explod3d_get_piece(0);
    vemko_step(10);
    EXPECT_EQ(p->scale, 2.0f);
    EXPECT_EQ(p->display.ownMatrix.m[0], 2.0f);
    vemko_step(1);
    EXPECT_EQ(p->scale, 1.0f);
    EXPECT_EQ(p->display.ownMatrix.m[0], 1.0f);
}

TEST_F(Explosions, PoolOf256)
{
    // One more launch than the pool has room for: neither the pieces in use nor the draw entries
    // may exceed EXPLOD3D_MAX_PIECES.
    for (int i = 0; i < EXPLOD3D_MAX_PIECES + 1; i++)
        explod3d_create(&setup, &s_object, nullptr);
    EXPECT_EQ(in_use(), EXPLOD3D_MAX_PIECES);
    EXPECT_EQ(sfx_draw_entries(EXPLOD3D_DRAW_ID).size(), (size_t)EXPLOD3D_MAX_PIECES);
    explod3d_stop();
    EXPECT_TRUE(sfx_draw_entries(EXPLOD3D_DRAW_ID).empty());
    EXPECT_EQ(existp(EXPLOD3D_PROCESS_CLASS, 0xFFFF), 0);
    explod3d_start();
    EXPECT_EQ(in_use(), 0);
}

TEST_F(Explosions, Assertions)
{
    // A failed assertion arrives here as a thrown AssertionFailure, so reaching ADD_FAILURE means
    // that the call returned normally.
    try {
        explod3d_create(nullptr, &s_object, nullptr);
        ADD_FAILURE();
    } catch (const AssertionFailure &f) {
        EXPECT_EQ(f.message, "explod3d_create(): setup not valid!");
        EXPECT_EQ(f.expression, "!(setup && object)");
    }
    explod3d_stop();
    try {
        explod3d_create(&setup, &s_object, nullptr);
        ADD_FAILURE();
    } catch (const AssertionFailure &f) {
        EXPECT_EQ(f.message, "explod3d_create: Object crate trying to use uninited system");
        EXPECT_EQ(f.expression, "(!explod3d_system_ok)");
    }
    // Runs the system again so that TearDown stops a started one.
    explod3d_start();
}

// Anchored, the piece moves relative to its point; its vertical speed stays within 0.4.
TEST_F(Explosions, FollowsAnAnchor)
{
    Vector anchor = {100, 0, 0};
    setup.base_velocity = {0, -2, 0};
    explod3d_create(&setup, &s_object, &anchor);
    // The offset is centre minus anchor: 0 - 100 = -100.
    EXPECT_EQ(explod3d_get_piece(0)->anchor_offset.x, -100.0f);
    vemko_step(1);
    // The limit applies after the move. The first step still covers the full 2, from 10 to 8, and
    // the next covers 0.4, down to 7.6.
    EXPECT_EQ(s_frames[0].velocity.y, -0.4f);
    EXPECT_FLOAT_EQ(s_frames[0].position.y, 8.0f);
    // The piece reads the anchor through the caller's pointer at each update, so x becomes 110 -
    // 100 = 10 and the anchor must stay alive while the piece moves.
    anchor.x = 110;
    vemko_step(1);
    EXPECT_FLOAT_EQ(s_frames[1].position.x, 10.0f);
    EXPECT_FLOAT_EQ(s_frames[1].position.y, 7.6f);
}

// A fixed orientation keeps turning by its angles, and its size stays the scale: no compounding.
TEST_F(Explosions, FixedOrientationKeepsItsSize)
{
    const Matrix identity = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    setup.orientation = &identity;
    setup.spin_spread = 0.3f;
    setup.scale = 2.0f;
    // Long enough to outlast the 301 updates below.
    setup.min_life = setup.max_life = 400;
    explod3d_create(&setup, &s_object, nullptr);
    const explod3d_piece_t *p = explod3d_get_piece(0);
    EXPECT_EQ(p->fixed_orientation, 1);
    // The fourth column holds the position, already filled in at creation before any update.
    EXPECT_EQ(p->display.ownMatrix.m[3], 0.0f);
    EXPECT_EQ(p->display.ownMatrix.m[7], 10.0f);
    vemko_step(1);
    const Matrix first = p->display.ownMatrix;
    vemko_step(300);
    for (int col = 0; col < 3; col++) {
        const float *m = p->display.ownMatrix.m;
        // The length of each matrix column is the scale along that axis. Rounding or scaling that
        // built up over 300 updates would push it away from 2.
        EXPECT_NEAR(std::sqrt(m[col] * m[col] + m[4 + col] * m[4 + col] + m[8 + col] * m[8 + col]), 2.0f, 1e-3);
    }
    EXPECT_NE(std::memcmp(&first, &p->display.ownMatrix, sizeof first), 0);
    // The angle still equals one spin after 301 updates: it is the turn for a single update, not a
    // running total.
    EXPECT_EQ(p->angles[0], p->spins[0]);
}

} // namespace
