// A patch drawn as the game draws it: the graphics-object library loaded by name, the rasterizer,
// the avalanche textures of the sample cabinet and the patch's own run process; frames compared
// with golden ones.
#include <gtest/gtest.h>

#include <cstdlib>

#include "drstate.h"
#include "mathlib.h"
#include "mkava.h"
#include "pexa/pexa.h"
#include "render_fixture.h"
#include "render_golden.h"
#include "snava.h"
#include "sntest.h"
#include "sngame.h"
#include "testlib.h"
#include "test_paths.h"

namespace
{

// The slabs' spring constants, and the first 60 pushes of the first avalanche's sequence (x and
// y 0): particle index and z push; its last ten entries are empty.
constexpr float PARAMS[12] = {0.6f, 5.0f, 1.0f, 1.0f, 0.6f, 4.0f, 1.0f, 1.0f, 2.4f, 10.8f, 2.0f, 2.0f};
constexpr int PUSHES[60][2] = {
    {5, 2900},  {6, 2900},  {4, 2400},  {12, 2500}, {13, 2800}, {11, 2500}, {14, 3200}, {15, 2700}, {17, 2800},
    {8, 2000},  {7, 2500},  {6, 2200},  {9, 2900},  {10, 2700}, {11, 2700}, {13, 2700}, {12, 2700}, {8, 2100},
    {9, 2200},  {37, 2100}, {36, 2100}, {6, 2700},  {7, 2700},  {8, 2700},  {9, 2700},  {16, 2800}, {17, 2800},
    {4, 2500},  {5, 2000},  {6, 2000},  {7, 1600},  {8, 1700},  {9, 1800},  {10, 1300}, {8, 1200},  {16, 1500},
    {6, 2900},  {4, 3900},  {12, 2500}, {13, 3800}, {12, 3500}, {14, 2200}, {15, 3700}, {16, 2800}, {18, 2800},
    {17, 2500}, {11, 2900}, {12, 2500}, {6, 2400},  {7, 2400},  {13, 2500}, {14, 2500}, {16, 1500}, {17, 1500},
    {9, 2700},  {10, 2700}, {6, 3800},  {5, 3200},  {7, 3500},  {8, 3200}};
constexpr uint32_t SLAB_FLAGS = 0x203BA;

AvaImpulseEntry s_sequenceA[70];

// Held at the edges as a slab holds its sheet: corners fixed, the first and last rows kept at
// their y, the side columns at their x.
void hold_edges(snava_particle_t *q, const Vector *next)
{
    const float restX = q->grid.x - 10.0f, restY = q->grid.y;
    bool endRow = q->grid.y == 0.0f || q->grid.y == 4.0f, side = q->grid.x == 0.0f || q->grid.x == 19.0f;
    q->pos = *next;
    if (endRow && side) {
        q->pos = {restX, restY, 0.0f};
        q->vel = {0.0f, 0.0f, 0.0f};
    } else if (endRow) {
        q->pos.y = restY;
        q->vel.y = 0.0f;
    } else if (side) {
        q->pos.x = restX;
        q->vel.x = 0.0f;
    }
}

class RenderSnava : public RenderTest
{
  protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(open_graphics("render_snava_test", 0xFF405878));
        ASSERT_TRUE(mkava_write_all(folder.string()));
        GameDrawState_Init();
        sntest_reset();
    }
    void TearDown() override
    {
        snava_free_textures();
        close_graphics();
    }
};

// The race on track index 6 loads all three textures; a slab-like patch is drawn at rest, on
// frame 20 of the first avalanche's sequence and frozen after its end.
TEST_F(RenderSnava, PatchAtRestMidSequenceAndFrozen)
{
    sngame_set_track_index(6);
    {
        CapturedOutput out;
        snava_load();
        EXPECT_EQ(out.text(), "");
    }
    for (int i = 0; i < 70; i++)
        s_sequenceA[i] = {i < 60 ? PUSHES[i][0] : 0, {0, 0, i < 60 ? (float)PUSHES[i][1] : 0.0f}};

    // Lying back from the viewer at 50 degrees, scaled by 0.5, its far edge up the slope.
    Matrix m = math_identity_matrix;
    math_matrix_rotate_x(&m, &m, -0.87f);
    for (int i = 0; i < 12; i++)
        m.m[i] *= 0.5f;
    m.m[7] = -2.0f;
    Vector gravity = {0, -1.8f, 0}, light = {0.4f, 1.0f, 0.6f}, user = {0, 0, 0};
    snava_patch_t *p = nullptr;
    snava_new_patch(&p);
    p->build(p, 20, 5, SLAB_FLAGS, 0.4f, PARAMS, &m, &gravity, &light, &user, &user, 1.0f, 0.4f);
    for (int i = 0; i < p->nParticles; i++)
        p->pParticles[i].onMove = hold_edges;
    snava_set_texture(p, 0);
    ASSERT_NE(p->pTexture, nullptr);
    snava_add_draw(p);

    look({2.0f, 4.0f, 10.0f}, {0.0f, 2.5f, 0.0f});

    pexa_interface->run_frames(1);
    render_expect_golden(test_golden_dir, "patch_rest");

    auto *seq = static_cast<AvaImpulseSeq *>(std::malloc(sizeof(AvaImpulseSeq)));
    *seq = {0, 3, 70, s_sequenceA};
    p->pSeq = seq;
    snava_start_patch(p);
    pexa_interface->run_frames(21); // the process first runs in the pass after its creation
    render_expect_golden(test_golden_dir, "patch_frame20");
    EXPECT_EQ(p->active, 1);

    pexa_interface->run_frames(40);
    EXPECT_EQ(p->active, 0);
    render_expect_golden(test_golden_dir, "patch_frozen");

    snava_stop_patch(p);
    snava_remove_draw(p);
    p->destroy(p);
}

} // namespace
