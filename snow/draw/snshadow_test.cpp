// Sled and rider shadows over small scene files: the display objects and their draw state, the
// sled shadow's matrix on flat ground, slopes, in the air, with spin and tilts, the rider
// shadow's placement and fade, and the removal of every shadow.
#include "snshadow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "glide.h"
#include "mathlib.h"
#include "vemko/vemko.h"
#include "scene_test_support.h"
#include "snplayer.h"
#include "snship.h"

namespace
{

// Sets up a sled and a rider in file-wide records, lays their shadows and reads back the display
// object, the draw list entry, the draw state words and the matrix. The fixture loads a scene with
// the two geometries that creation looks up, and takes the shadows down again before the process
// system and the scene go. The sled tests start from one lay on flat ground, change the record and
// update again, so what they measure is the step from a known old matrix. The rider tests do the
// same with a reset followed by placements.
snow_ship_t s_ships[2];
player_object s_rider;

// Matrices are stored row by row, four floats to a row, so a column is every fourth element;
// elements 12 to 15 are the bottom row and are left out.
Vector column(const Matrix &m, int c) { return {m.m[c], m.m[4 + c], m.m[8 + c]}; }

// Takes its vector by value, so normalising in place leaves the caller's vector as it was.
Vector unit(Vector v)
{
    math_vector_normalize(&v);
    return v;
}

void expect_vector(const Vector &got, const Vector &want)
{
    EXPECT_NEAR(got.x, want.x, 1e-4f);
    EXPECT_NEAR(got.y, want.y, 1e-4f);
    EXPECT_NEAR(got.z, want.z, 1e-4f);
}

// Walks the linked draw list for the handle; nullptr means the object is not listed.
const pexa_draw_object_t *entry_of(PexaHandle handle)
{
    for (auto *e = static_cast<const pexa_draw_object_t *>(pexa_get_list(PEXA_LIST_DRAW_OBJECTS)); e; e = e->next)
        if (e->handle == handle)
            return e;
    return nullptr;
}

// False also covers an object with no list entry, so an expectation of not hidden does not show by
// itself that the entry exists.
bool hidden(const ObjlibObject &object)
{
    const pexa_draw_object_t *e = entry_of(object.drawObject);
    return e && (e->word & PEXA_DRAW_HIDDEN);
}

class Shadow : public SceneTest
{
  protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        vemko_reset();
        vemko_set_step_mode(true);
        GameDrawState_Reset();
        // The records outlive each test, so shadow handles, smoothed axes and fades of the test
        // before must be wiped here.
        for (snow_ship_t &s : s_ships)
            s = snow_ship_t{};
        s_rider = player_object{};
        // A fatal failure in SetUp skips the test body, so no test runs against a scene that did
        // not load.
        ASSERT_EQ(load("shadows.mif", {{MIFF_TAG_GEOMETRY, mkscene_geometry_chunk(small_geometry("shog", 4))},
                                       {MIFF_TAG_GEOMETRY, mkscene_geometry_chunk(small_geometry("pshd", 4))}}),
                  0);
    }
    void TearDown() override
    {
        // Removal comes first, while the processes and display objects it works on are still
        // there.
        snshadow_remove();
        vemko_reset();
        SceneTest::TearDown();
    }

    // A sled at (x, y, z) facing +z on flat ground 0.5 below it, its shadow laid there once.
    snow_ship_t *flat_sled(float x, float z)
    {
        snow_ship_t *ship = &s_ships[0];
        snshadow_create("shog", ship);
        ship->position = {x, 2.0f, z};
        // Both headings are equal, so the first lay has no turn to smooth and the matrix starts
        // with straight axes.
        ship->forward = ship->prev_forward = {0.0f, 0.0f, 1.0f};
        ship->ground.normal = {0.0f, 1.0f, 0.0f};
        // Just the height of the ground point is set; the shadow's x and z come from the sled's
        // position.
        ship->ground.ground_point.y = 1.5f;
        snshadow_update(ship);
        return ship;
    }
};

TEST_F(Shadow, CreatedHalfTransparentOnTheGroundOrReported)
{
    snshadow_create("shog", &s_ships[0]);
    snshadow_create_player_shadow(&s_rider);
    const ObjlibObject *objects[] = {&s_ships[0].shadow.object, &s_rider.shadow.object};
    const GameDrawState *states[] = {s_ships[0].shadow.draw_state, s_rider.shadow.draw_state};
    // Index 0 is the sled and 1 the rider; both must pass the same checks but for the name of the
    // geometry.
    for (int i = 0; i < 2; i++) {
        SCOPED_TRACE(i);
        const pexa_draw_object_t *e = entry_of(objects[i]->drawObject);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->id, SNSHADOW_ID);
        EXPECT_EQ(e->order, SNSHADOW_DRAW_ORDER);
        EXPECT_EQ(objects[i]->geometry, Geolib_FindObject(i ? "pshd" : "shog", 0));
        EXPECT_EQ(memcmp(objects[i]->matrix, &math_identity_matrix, sizeof(Matrix)), 0);
        ASSERT_NE(states[i], nullptr);
        EXPECT_EQ(objects[i]->drawState, states[i]);
        // The constant colour carries its alpha in the top byte: 0x7F is 127 of 255, the half
        // transparency. The depth bias is a negative number kept in an unsigned word, hence the
        // cast.
        const struct {
            int word;
            uint32_t value;
        } words[] = {{GDS_BLEND_RGB_SRC, 1},
                     {GDS_BLEND_RGB_DST, 5},
                     {GDS_BLEND_ALPHA_SRC, 4},
                     {GDS_BLEND_ALPHA_DST, 0},
                     {GDS_ALPHA_FUNCTION, 3},
                     {GDS_ALPHA_FACTOR, 3},
                     {GDS_ALPHA_LOCAL, 1},
                     {GDS_ALPHA_OTHER, 1},
                     {GDS_ALPHA_INVERT, 0},
                     {GDS_ALPHA_TEST_FUNCTION, 6},
                     {GDS_CHROMAKEY_MODE, 0},
                     {GDS_CONSTANT_COLOR, 0x7FFFFFFF},
                     {GDS_DEPTH_BIAS, static_cast<uint32_t>(-1500)},
                     {GDS_DEPTH_FUNCTION, 3},
                     {GDS_DEPTH_MASK, 0}};
        for (const auto &w : words)
            EXPECT_EQ(states[i]->words[w.word], w.value) << "word " << w.word;
        // The reference is compared in its low byte alone, so the other bits of the word may hold
        // anything.
        EXPECT_EQ(states[i]->words[GDS_ALPHA_TEST_REFERENCE] & 0xFF, 10u);
        // The colour function must still be the default one, which shows that creation leaves that
        // word alone.
        EXPECT_EQ(states[i]->words[GDS_COLOR_FUNCTION], g_sDefaultDrawState.words[GDS_COLOR_FUNCTION]);
    }
    EXPECT_FALSE(hidden(s_ships[0].shadow.object));
    EXPECT_TRUE(hidden(s_rider.shadow.object)); // until the rider goes down

    // A missing geometry is printed and reported; nothing is drawn for it.
    Miff_FreeAll();
    // The lambdas capture nothing and so convert to plain function pointers; the records they use
    // are file-wide.
    struct Case {
        void (*create)();
        const char *message;
    } cases[] = {
        {[] { snshadow_create("gone", &s_ships[1]); }, "snshadow_create(): Couldn't find geometry"},
        {[] { snshadow_create_player_shadow(&s_rider); }, "snshadow_create_player_shadow(): Couldn't find geometry"},
    };
    for (const Case &c : cases) {
        // The capture starts before the call, because the text is printed before the report is
        // thrown.
        CapturedOutput out;
        try {
            c.create();
            ADD_FAILURE() << "no report for " << c.message;
        } catch (const AssertionFailure &f) {
            EXPECT_EQ(f.message, c.message);
        }
        EXPECT_NE(out.text().find("Cannot find geometry "), std::string::npos) << out.text();
    }
    // This sled never had a shadow, so a null draw object shows that the failed call added none.
    // The rider cannot be checked this way, as it got one at the start of the test.
    EXPECT_EQ(s_ships[1].shadow.object.drawObject, nullptr);
}

// Columns side, up, forward; the translation at the sled's x and z and the ground's height.
TEST_F(Shadow, SledShadowFollowsGroundHeadingSpinAndTilts)
{
    // Each change is made after the flat lay, and the columns are what one more update must give.
    // A tilt scales its row by the cosine of the angle, so 60 and -60 degrees both give 0.5.
    struct Case {
        const char *name;
        void (*change)(snow_ship_t *ship);
        bool remote;
        Vector side, up, forward;
    } cases[] = {
        {"flat", [](snow_ship_t *) {}, false, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {"a slope, followed by a sixteenth",
         [](snow_ship_t *s) {
             // Fifteen parts of the old up (0, 1, 0) and one part of the normal sum to (0.6, 15.8,
             // 0) before normalising; the side stays at right angles to it, along (15.8, -0.6, 0).
             s->ground.normal = unit({0.6f, 0.8f, 0.0f});
         },
         false,
         unit({15.8f, -0.6f, 0.0f}),
         unit({0.6f, 15.8f, 0.0f}),
         {0, 0, 1}},
        {"a slope in the air, taken at once",
         [](snow_ship_t *s) {
             s->ground.normal = unit({0.6f, 0.8f, 0.0f});
             // In the air the old up has no weight, so the new up is the ground normal itself
             // after a single update.
             s->ride_state = SNPHYSIC_AIR;
         },
         false,
         {0.8f, -0.6f, 0.0f},
         {0.6f, 0.8f, 0.0f},
         {0, 0, 1}},
        {"a turn, smoothed by fifteen to one",
         [](snow_ship_t *s) {
             // The old heading (0, 0, 1) counts fifteen times and the new one once, giving (1, 0,
             // 15); the side turns with it to (15, 0, -1).
             s->forward = {1.0f, 0.0f, 0.0f};
         },
         false,
         unit({15.0f, 0.0f, -1.0f}),
         {0, 1, 0},
         unit({1.0f, 0.0f, 15.0f})},
        {"spun a quarter turn",
         [](snow_ship_t *s) { s->driven[0].angle = 90.0f; },
         false,
         {0, 0, -1},
         {0, 1, 0},
         {1, 0, 0}},
        {"first tilt shortens the third row",
         [](snow_ship_t *s) { s->driven[1].angle = 60.0f; },
         false,
         {1, 0, 0},
         {0, 1, 0},
         {0, 0, 0.5f}},
        {"second tilt shortens the first row",
         [](snow_ship_t *s) { s->driven[2].angle = -60.0f; },
         false,
         {0.5f, 0, 0},
         {0, 1, 0},
         {0, 0, 1}},
        {"remote: no spin or tilts",
         [](snow_ship_t *s) {
             // The rows above show the local update reacting to such angles; the remote one must
             // leave the axes as on flat ground.
             s->driven[0].angle = 90.0f;
             s->driven[1].angle = 60.0f;
         },
         true,
         {1, 0, 0},
         {0, 1, 0},
         {0, 0, 1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Smoothing depends on the last matrix, so each case needs a fresh record or it would
        // start from the axes of the case before.
        s_ships[0] = snow_ship_t{};
        snow_ship_t *ship = flat_sled(4.0f, -7.0f);
        c.change(ship);
        // The sled moves as well, so each case also tests the translation. Its own height 3 must
        // not appear there, but the ground's 2.25.
        ship->position = {5.0f, 3.0f, -8.0f};
        ship->ground.ground_point.y = 2.25f;
        if (c.remote)
            snshadow_update_remote(ship);
        else
            snshadow_update(ship);
        const Matrix &m = *ship->shadow.object.matrix;
        expect_vector(column(m, 0), c.side);
        expect_vector(column(m, 1), c.up);
        expect_vector(column(m, 2), c.forward);
        expect_vector(column(m, 3), {5.0f, 2.25f, -8.0f});
        // The bottom row must stay 0 and 1 at its ends, so the tilts and the translation have not
        // spilled into it.
        EXPECT_EQ(m.m[12], 0.0f);
        EXPECT_EQ(m.m[15], 1.0f);
        EXPECT_EQ(ship->shadow.object.color >> 24, 127u);
    }
}

// The shadow's up reaches a new slope by a sixteenth a frame, then keeps it; a push moves it
// until the next update lays it under the sled again.
TEST_F(Shadow, SledShadowSettlesOnASlopeAndTakesPushes)
{
    snow_ship_t *ship = flat_sled(0.0f, 0.0f);
    const Vector n = unit({0.0f, 0.8f, -0.6f});
    ship->ground.normal = n;
    Vector up = {0.0f, 1.0f, 0.0f};
    // Each frame leaves about 15/16 of the error, and 15/16 to the power 240 is about 2e-7, far
    // below the 1e-4 tolerance of the final check.
    for (int frame = 0; frame < 240; frame++) {
        snshadow_update(ship);
        // The expected up is fed from its own last value and not from the shadow, so a drift in
        // the code would show in the frame where it begins.
        up = unit({n.x + 15 * up.x, n.y + 15 * up.y, n.z + 15 * up.z});
        expect_vector(column(ship->shadow.object.ownMatrix, 1), up);
    }
    expect_vector(up, n);
    snshadow_offset(ship, 0.25f, -0.5f, 1.0f);
    // The push is added along the world's axes although the shadow is tilted: (0, 1.5, 0) plus
    // (0.25, -0.5, 1) gives (0.25, 1, 1).
    expect_vector(column(ship->shadow.object.ownMatrix, 3), {0.25f, 1.0f, 1.0f});
    snshadow_update(ship);
    // The translation is written afresh from the sled and the ground, so pushes do not add up over
    // frames.
    expect_vector(column(ship->shadow.object.ownMatrix, 3), {0.0f, 1.5f, 0.0f});
}

// The up turns toward the ground's normal, read from the second column; the shadow fades in by
// 6 a placement and holds at 127; a reset starts the fade again.
TEST_F(Shadow, RiderShadowPlacedFadesInAndResets)
{
    snshadow_create_player_shadow(&s_rider);
    // Creation leaves the rider shadow hidden; the reset is what shows it and makes its old up
    // vertical.
    snshadow_reset_player_shadow(&s_rider);
    EXPECT_FALSE(hidden(s_rider.shadow.object));
    const Vector tilted = unit({0.6f, 0.8f, 0.0f}), level = {0.0f, 1.0f, 0.0f}, at = {3.0f, -1.0f, 9.0f};
    snshadow_place_player_shadow(&s_rider, &tilted, &at);
    // The weights are the other way round from the sled's: fifteen parts of the new normal to one
    // of the old up, here (9, 13, 0) before normalising. The rider shadow therefore turns almost
    // at once.
    const Vector u1 = unit({0.6f * 15, 1.0f + 0.8f * 15, 0.0f});
    const Matrix &m = s_rider.shadow.object.ownMatrix;
    expect_vector(column(m, 1), u1);
    // The side is as long as the up's y, 13 / sqrt(250) or about 0.82, so the shadow narrows a
    // little on this slope.
    expect_vector(column(m, 0), {0.0f, 0.0f, -u1.y}); // up x (1, 0, 0), not normalised
    expect_vector(column(m, 2), unit({u1.y * u1.y, -u1.x * u1.y, 0.0f}));
    expect_vector(column(m, 3), at);
    snshadow_place_player_shadow(&s_rider, &level, &at);
    // The second placement starts from the up of the first, which shows that the matrix itself
    // carries the smoothing from call to call.
    expect_vector(column(m, 1), unit({u1.x, u1.y + 15.0f, 0.0f}));

    // 21 placements give 21 x 6 = 126; the next would give 132 and is held at 127.
    struct Case {
        int placements;
        uint32_t alpha;
    } cases[] = {{1, 6}, {21, 126}, {22, 127}, {40, 127}};
    for (const Case &c : cases) {
        snshadow_reset_player_shadow(&s_rider);
        EXPECT_EQ(memcmp(&s_rider.shadow.matrix, &math_identity_matrix, sizeof(Matrix)), 0);
        for (int i = 0; i < c.placements; i++)
            snshadow_place_player_shadow(&s_rider, &level, &at);
        EXPECT_EQ(s_rider.shadow.fade, static_cast<int32_t>(c.alpha)) << c.placements;
        // The alpha goes into the top byte over white, so a fade of 6 reads 0x06FFFFFF, and the
        // object's colour and the draw state must agree on it.
        EXPECT_EQ(s_rider.shadow.object.color, c.alpha << 24 | 0xFFFFFFu) << c.placements;
        EXPECT_EQ(s_rider.shadow.draw_state->words[GDS_CONSTANT_COLOR], c.alpha << 24 | 0xFFFFFFu) << c.placements;
    }
    snshadow_hide_player_shadow(&s_rider);
    EXPECT_TRUE(hidden(s_rider.shadow.object));
}

// Either removal ends the shadow processes and takes every shadow, of sleds and riders.
TEST_F(Shadow, EitherRemovalTakesEveryShadow)
{
    void (*removals[])() = {snshadow_remove, snshadow_remove_player_shadow};
    // Every pass builds all the shadows again, so the second removal has as much to take away as
    // the first.
    for (auto remove : removals) {
        for (snow_ship_t &s : s_ships)
            snshadow_create("shog", &s);
        snshadow_create_player_shadow(&s_rider);
        // This process sleeps for ever, so it can be gone afterwards only if the removal ended it.
        qcreate(
            "shadow", SNSHADOW_PROCESS_CLASS,
            [](intptr_t *) {
                for (;;)
                    sleep_me(1);
            },
            0, 0, 0, 0);
        vemko_step(1);
        remove();
        EXPECT_EQ(existp(SNSHADOW_PROCESS_CLASS, 0xFFFF), 0);
        EXPECT_EQ(Objlib_FindObjectById(SNSHADOW_ID), nullptr);
        // The object library and the draw list are checked apart, since an entry could outlive its
        // object.
        for (const FakeDrawObject &o : fake_pexa().draw_objects)
            EXPECT_NE(o.id, SNSHADOW_ID);
        // The display objects live inside the records, so the freed mark can still be read after
        // the removal.
        for (const snow_ship_t &s : s_ships)
            EXPECT_EQ(s.shadow.object.magic, OBJLIB_MAGIC_FREED);
        EXPECT_EQ(s_rider.shadow.object.magic, OBJLIB_MAGIC_FREED);
    }
}

} // namespace
