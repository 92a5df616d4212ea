// Slabs, spills, blobs and the avalanche/blob driver on the stepped scheduler, with a floor grid
// for the special areas and the recording fakes for sounds.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "gridlib.h"
#include "mathlib.h"
#include "os/osrand.h"
#include "particle.h"
#include "scene_test_support.h"
#include "sncb_l7.h"
#include "sncbmisc.h"
#include "sncb_test_support.h"
#include "snavadrv.h"
#include "sntest.h"

namespace
{

// Exercises slabs, spills and blobs both directly and through the driver's event callbacks. Each
// test starts from a fresh scene with asserts turned into exceptions, a fixed random seed and a
// scheduler that moves only when stepped, so frame counts and random draws repeat. Some tests
// check the parameter tables, some run the simulation and compare particles, and the last ones
// send numbered events and look at slots, sounds, draw objects and floor-grid entries.
constexpr float PI = 3.14159265f;

// Holds the set-up that the tests share. The grid is 10 by 10 squares of 100 starting at -500, so
// it spans -500 to 500 in x and z, and the areas probed later must fall inside that.
class Slabs : public SceneTest
{
  protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        testlib_throw_on_assert();
        sntest_reset();
        vemko_set_step_mode(true);
        particle_start();
        os_srand(11);
        // A floor grid round the origin, so that areas can be registered and probed.
        mkscene_grid g;
        g.originX = g.originZ = -500;
        g.spotX = g.spotZ = 100;
        g.squaresX = g.squaresZ = 10;
        g.polys.push_back(mkscene_grid_triangle({-500, -50, -500}, {-500, -50, 500}, {500, -50, -500}, 0, 0));
        mkscene_grid_bin(&g);
        ASSERT_EQ(load("G.MIF", {{MIFF_TAG_FLOOR_GRID, mkscene_grid_chunk(g)}}), 0);
    }

    // The driver is shut down first, while the particle system and the scene that its slabs and
    // blobs use still exist.
    void TearDown() override
    {
        snavadrv_exit();
        particle_stop();
        SceneTest::TearDown();
    }

    // Advances the scheduler one step at a time, as nothing runs between calls in step mode.
    static void frames(int n)
    {
        for (int i = 0; i < n; i++)
            vemko_step(1);
    }

    // Fake polygons the floor grid hands out at a point.
    static int fakes_at(float x, float y, float z)
    {
        // The polygon list is shared state, so it is emptied before the probe and again after it;
        // otherwise one probe's results would be counted in the next. Only entries whose flags
        // equal 16 are counted.
        Gridlib_ClearPolyList();
        Gridlib_AddToPolyList(GRIDLIB_FLOOR, x, y, z);
        int count = 0;
        GridPoly **list = Gridlib_GetPolyList(&count);
        int fakes = 0;
        for (int i = 0; i < count; i++)
            fakes += list[i]->flags == 16;
        Gridlib_ClearPolyList();
        return fakes;
    }

    static int live_particles() { return particle_get_active(nullptr, 0); }
};

// The translation is set after the rotation, so the position comes out exactly as given and isn't
// swung round the origin.
Matrix turned_y(float angle, Vector at)
{
    Matrix m = math_identity_matrix;
    math_matrix_rotate_y(&m, &m, angle);
    math_matrix_set_translation(&m, &at);
    return m;
}

// ---- data

TEST_F(Slabs, SequencesAndPlacements)
{
    const AvaImpulseSeq *a = snavadrv_sequence(1), *b = snavadrv_sequence(4);
    // Ids 2 and 4 must return the same pointer, not merely equal data.
    EXPECT_EQ(snavadrv_sequence(2), b);
    EXPECT_EQ(a->perStep, 3);
    EXPECT_EQ(a->count, 70);
    EXPECT_EQ(b->perStep, 2);
    EXPECT_EQ(b->count, 83);
    // Each sequence is sampled where it changes: the first entry, the last ones with a force, the
    // first zero one and the very last. For a, 59 is the last push, 60 starts the zeros and 69 is
    // count - 1; for b the same points are 69, 70 and 82.
    struct Entry {
        const AvaImpulseSeq *seq;
        int at, index;
        float z;
    } entries[] = {{a, 0, 5, 2900}, {a, 59, 8, 3200}, {a, 60, 0, 0},   {a, 69, 0, 0},    {b, 0, 5, 2900},
                   {b, 60, 9, 3200}, {b, 69, 6, 1700}, {b, 70, 0, 0},  {b, 82, 0, 0}};
    for (const Entry &e : entries) {
        const AvaImpulseEntry &got = e.seq->entries[e.at];
        EXPECT_EQ(got.index, e.index) << e.at;
        EXPECT_EQ(got.force.z, e.z) << e.at;
        EXPECT_EQ(got.force.x, 0.0f);
        EXPECT_EQ(got.force.y, 0.0f);
    }

    // With a parent, the slab takes the parent's place with an extra half turn about up. The
    // object supplies objectPos and the point objectOffset is measured from.
    SncbObject parent, object({12, 2, 5});
    parent.o->dobj.ownMatrix = turned_y(0.5f, {10, 2, 3});
    SlabParm p;
    snavadrv_setup_avalanche_parm(&p, 3, parent.cb(), object.cb());
    EXPECT_EQ(p.flags, SNSLAB_DEFAULT_FLAGS | 0x5000u);
    EXPECT_EQ(p.scale, 3.5f);
    EXPECT_EQ(p.width, 20);
    EXPECT_EQ(p.height, 5);
    Matrix expect = turned_y(0.5f + PI, {0, 0, 0});
    // Only the 3 by 3 part carries the scale of 3.5. The translation, in elements 3, 7 and 11,
    // must match the parent's position unscaled.
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            EXPECT_NEAR(p.matrix.m[r * 4 + c], 3.5f * expect.m[r * 4 + c], 1e-4f) << r << c;
    EXPECT_EQ(p.matrix.m[3], 10.0f);
    EXPECT_EQ(p.matrix.m[7], 2.0f);
    EXPECT_EQ(p.matrix.m[11], 3.0f);
    // The anchor is relative to the parent, -560 - 10 = -570, while the object offset is relative
    // to the object, -2926 - 5 = -2931.
    EXPECT_EQ(p.anchor.x, -560.0f - 10.0f);
    EXPECT_EQ(p.objectOffset.z, -2926.0f - 5.0f);
    EXPECT_EQ(p.objectPos.x, 12.0f);

    // With no parent a fixed placement is used at scale 1, and the object is ignored: objectPos.z
    // is -40, not the object's 5.
    snavadrv_setup_avalanche_parm(&p, 3, nullptr, object.cb());
    EXPECT_EQ(p.flags, SNSLAB_DEFAULT_FLAGS | SNAVA_SPILL);
    EXPECT_NEAR(p.matrix.m[3], -30.0f, 1e-4f);
    EXPECT_NEAR(p.matrix.m[7], 24.0f, 1e-4f);
    EXPECT_NEAR(p.matrix.m[11], -80.0f, 1e-4f);
    EXPECT_EQ(p.objectOffset.y, p.anchor.y);
    EXPECT_EQ(p.objectPos.z, -40.0f);
    EXPECT_EQ(p.scale, 1.0f);
}

// Checks the block of eight emitters made for one entity. Radii and velocities are random, so they
// are held to ranges, while positions, strengths and delays are exact.
TEST_F(Slabs, BlobBlockUnderASeed)
{
    SncbObject entity;
    entity.o->dobj.ownMatrix = turned_y(0.0f, {5, 1, 7});
    BlobParm p;
    snavadrv_setup_blob_parm(&p, entity.cb());
    EXPECT_EQ(p.flags, 0x7Cu);
    EXPECT_EQ(p.width, 12);
    EXPECT_EQ(p.height, 16);
    ASSERT_EQ(p.count, 8);
    EXPECT_NEAR(p.matrix.m[0], -6.0f, 1e-4f); // a half turn about up, times 6
    EXPECT_NEAR(p.matrix.m[5], 6.0f, 1e-4f);
    EXPECT_EQ(p.matrix.m[3], 5.0f);
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(p.strengths[i], 2.0f);
        EXPECT_GE(p.radii[i], 3.0f);
        EXPECT_LE(p.radii[i], 4.0f);
        EXPECT_EQ(p.positions[i].x, (float)i);
        // Each emitter sits two units above the one before, from -2 for the first to 12 for the
        // eighth.
        EXPECT_EQ(p.positions[i].y, (float)(2 * i - 2));
        EXPECT_GE(p.velocities[i].x, 0.1f);
        EXPECT_LE(p.velocities[i].x, 0.2f);
        EXPECT_EQ(p.velocities[i].y, 0.0f);
        EXPECT_LE(p.velocities[i].z, -0.009f);
        EXPECT_GE(p.velocities[i].z, -0.02f);
        EXPECT_EQ(p.delays[i], i);
    }
    // Freeing must also clear all five array pointers, so that the block holds no stale ones.
    snavadrv_free_blob_parm(&p);
    EXPECT_EQ(p.strengths, nullptr);
    EXPECT_EQ(p.radii, nullptr);
    EXPECT_EQ(p.positions, nullptr);
    EXPECT_EQ(p.velocities, nullptr);
    EXPECT_EQ(p.delays, nullptr);
}

// ---- slabs

TEST_F(Slabs, ThrownSlabKeepsItsEdgesAndPilesSnowIntoItsSpill)
{
    // With neither parent nor object the fixed placement applies, which includes a spill.
    SlabParm parm;
    snavadrv_setup_avalanche_parm(&parm, 1, nullptr, nullptr);
    Slab *slab = snslab_create(&parm);
    ASSERT_NE(slab, nullptr);
    snava_patch_t *p = slab->pPatch;
    Spill *spill = snslab_get_spill(slab);
    ASSERT_NE(spill, nullptr);
    snava_patch_t *s = spill->head.pPatch;
    EXPECT_EQ(s->flags, SNSLAB_SPILL_FLAGS);
    EXPECT_EQ(s->width, 20);
    EXPECT_EQ(s->height, 20);
    // Elements 5 and 9 are the world y and z parts of the spill's y axis. With both at zero the
    // spill runs along world x.
    EXPECT_NEAR(s->modelMatrix.m[5], 0.0f, 1e-4f); // spill y is flat: it lies on the ground
    EXPECT_NEAR(s->modelMatrix.m[9], 0.0f, 1e-4f);
    // Particle 3 is in row 0, the row that feeds the spill.
    ASSERT_EQ(slab->pPatch->pParticles[3].pVPointer, spill);

    const int w = p->width, h = p->height;
    std::vector<Vector> start;
    // Positions are recorded before the throw so that each of the 300 frames can be compared with
    // them. The comparisons are exact because the edge hooks copy the rest value back.
    for (int i = 0; i < p->nParticles; i++)
        start.push_back(p->pParticles[i].pos);
    snslab_show(slab);
    snslab_throw(slab, snavadrv_sequence(1));
    float moved = 0.0f;
    for (int f = 0; f < 300; f++) {
        frames(1);
        for (int i : {0, w - 1, (h - 1) * w, h * w - 1}) {
            EXPECT_EQ(p->pParticles[i].pos.x, start[i].x);
            EXPECT_EQ(p->pParticles[i].pos.y, start[i].y);
            EXPECT_EQ(p->pParticles[i].pos.z, start[i].z);
        }
        for (int c = 1; c < w - 1; c++) {
            EXPECT_EQ(p->pParticles[c].pos.y, start[c].y);
            // The last row is compared with its rest height, not its starting one, because pinning
            // shifts that rest by a random amount of up to 1.
            EXPECT_EQ(p->pParticles[(h - 1) * w + c].pos.y, p->pParticles[(h - 1) * w + c].rest.y);
        }
        for (int r = 1; r < h - 1; r++) {
            EXPECT_EQ(p->pParticles[r * w].pos.x, start[r * w].x);
            EXPECT_EQ(p->pParticles[r * w + w - 1].pos.x, start[r * w + w - 1].x);
        }
        // Particle 5 is inside row 0, where only y is held, so it must be free to travel in z.
        moved = std::max(moved, std::fabs(p->pParticles[5].pos.z));
    }
    EXPECT_GT(moved, 1.0f);
    float highest = 0.0f;
    for (int i = 0; i < s->nParticles; i++)
        highest = std::max(highest, s->pParticles[i].pos.z);
    // A single landing adds 0.7 at its centre cell, enough to pass this on its own.
    EXPECT_GT(highest, 0.5f); // the front landed and raised the snow
    EXPECT_EQ(testlib_assert_count(), 0);

    // A second throw frees the first header; the sequence has played.
    AvaImpulseSeq *again = snslab_throw(slab, snavadrv_sequence(1));
    EXPECT_EQ(p->pSeq, again);
    snslab_free(slab);
}

// Calls the step directly instead of through the scheduler, so the particle count changes only by
// what that one run throws.
TEST_F(Slabs, ThrowProcessEmptiesEveryPendingEntry)
{
    SlabParm parm;
    snavadrv_setup_avalanche_parm(&parm, 2, nullptr, nullptr);
    Slab *slab = snslab_create(&parm);
    Spill *spill = snslab_get_spill(slab);
    const int n = 20 * 20;
    // All 400 entries are pending and each has an even chance, so about 200 pieces are expected.
    // The limits of 120 and 280 leave wide room for the draw.
    for (int i = 0; i < n; i++)
        spill->pDebris[i] = {i, 1, 0.5f, 30, 0.5f, 1.01f, 0.85f}; // index 0 included
    int before = live_particles();
    snslab_throw_step(spill);
    int thrown = live_particles() - before;
    EXPECT_GT(thrown, n * 3 / 10);
    EXPECT_LT(thrown, n * 7 / 10);
    for (int i = 0; i < n; i++)
        EXPECT_EQ(spill->pDebris[i].pending, 0) << i;

    // Indices 400 to 799 lie past the spill's 400 particles. They must throw nothing and still be
    // cleared.
    for (int i = 0; i < n; i++)
        spill->pDebris[i] = {n + i, 1, 0.5f, 30, 0.5f, 1.01f, 0.85f}; // outside the spill
    before = live_particles();
    snslab_throw_step(spill);
    EXPECT_EQ(live_particles(), before);
    EXPECT_EQ(spill->pDebris[7].pending, 0);
    snslab_free(slab);
}

// Dropping the flag leaves a working slab with no spill; asking for one then asserts, and the slab
// must still free normally.
TEST_F(Slabs, SlabWithoutSpillAsserts)
{
    SlabParm parm;
    snavadrv_setup_avalanche_parm(&parm, 2, nullptr, nullptr);
    parm.flags &= ~SNAVA_SPILL;
    Slab *slab = snslab_create(&parm);
    EXPECT_THROW(snslab_get_spill(slab), AssertionFailure);
    EXPECT_EQ(testlib_last_assert().expression, "!(pSlab->pPatch->pSpill != 0)");
    snslab_free(slab);
}

// ---- blobs

TEST_F(Slabs, SoftFieldFallsToNothingAtTheRadius)
{
    BlobEmitter e{};
    e.radius = 4.0f;
    snava_particle_t p{};
    struct Case {
        float d, f;
    } cases[] = {{0, 1}, {2, 0.5f}, {4, 0}, {4.5f, 0}};
    for (const Case &c : cases) {
        // The 0.6 and 0.8 factors put the particle at exactly distance d: for d = 2 it is at (1.2,
        // 1.6). Half the radius gives half the influence, and 4.5 checks that it stays at zero
        // beyond the radius instead of going negative.
        p.pos = {c.d * 0.6f, c.d * 0.8f, 0};
        EXPECT_NEAR(snblob_soft_influence(&e, &p), c.f, 1e-5f) << c.d;
    }
}

TEST_F(Slabs, BlobEmittersStartInTurnSwellAndWrap)
{
    ASSERT_EQ(snavadrv_create_blob(0, nullptr), 0);
    Blob *blob = snavadrv_blob(0);
    ASSERT_NE(blob, nullptr);
    EXPECT_EQ(blob->least, 0.0f);
    EXPECT_EQ(blob->greatest, 2.0f);
    // Records the first frame in which each emitter's x changes; 0 means it has not moved yet.
    int started[8] = {};
    float x[8];
    for (int i = 0; i < 8; i++)
        x[i] = blob->pEmitters[i].pos.x;
    for (int f = 1; f <= 20; f++) {
        snblob_move_emitters(blob);
        for (int i = 0; i < 8; i++)
            if (!started[i] && blob->pEmitters[i].pos.x != x[i])
                started[i] = f;
    }
    // The gaps between starts are uneven: 1, 1, 1, 2, 3, 3, 3. The last start is at frame 15,
    // within the 20 frames run.
    const int expect[8] = {1, 2, 3, 4, 6, 9, 12, 15};
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(started[i], expect[i]) << i;

    BlobEmitter *e = &blob->pEmitters[0];
    const float du = e->vel.x;
    // Without x movement the emitter can't wrap and regain its strength. Even a full 2.0 fading by
    // 0.009 a frame is gone in 223 frames, so 300 are enough to show that it stops at zero.
    e->vel.x = 0.0f; // held in place: it fades to nothing and stays there
    for (int f = 0; f < 300; f++)
        snblob_move_emitters(blob);
    EXPECT_EQ(e->strength, 0.0f);
    e->vel.x = du;
    float u = e->pos.x;
    // x grows until the wrap sends it back, so the first decrease ends the loop. The limit of 2000
    // keeps a missing wrap from hanging the test.
    for (int f = 0; f < 2000 && e->pos.x >= u; f++) {
        u = e->pos.x;
        snblob_move_emitters(blob);
    }
    EXPECT_EQ(e->strength, 2.0f + e->vel.z); // wrapped whole, then this frame's fade
    // The emitter comes back beyond the patch's near edge, not on it.
    EXPECT_LT(e->pos.x, blob->pPatch->origin.x);

    snblob_step(blob);
    const snava_patch_t *p = blob->pPatch;
    // The last row must stay at zero height even while emitters raise other particles.
    for (int c = 0; c < p->width; c++)
        EXPECT_EQ(p->pParticles[(p->height - 1) * p->width + c].pos.z, 0.0f) << c;
    float top = 0.0f;
    for (int i = 0; i < p->nParticles; i++) {
        top = std::max(top, p->pParticles[i].pos.z);
        EXPECT_EQ(p->pParticles[i].color, SNBLOB_MARK_COLOR);
    }
    EXPECT_GT(top, 0.0f);
}

// ---- driver

TEST_F(Slabs, AvalancheCallbacksBuildThrowAndFree)
{
    sntest_install_audio();
    SncbObject parent, object({3, 0, 4});
    parent.o->dobj.ownMatrix = turned_y(0.3f, {20, 0, 30});
    object.o->parent = parent.o.get();
    EASCallback callbacks[] = {LVL7_AVALANCHE1_CB, LVL7_AVALANCHE2_CB, LVL7_AVALANCHE3_CB,
                               LVL7_AVALANCHE4_CB, LVL7_AVALANCHE5_CB, LVL7_AVALANCHE6_CB};
    for (int id = 1; id <= 6; id++) {
        callbacks[id - 1](0, object.cb());
        ASSERT_NE(snavadrv_avalanche(id), nullptr) << id;
    }
    int drawn = 0;
    for (const FakeDrawObject &d : fake_pexa().draw_objects)
        drawn += d.name == "avalanche" || d.name == "avalancheSpill";
    // Six slabs and six spills each add a draw object.
    EXPECT_EQ(drawn, 12); // each slab and its spill
    Vector at;
    math_matrix_get_translation(&at, &snavadrv_avalanche(3)->pPatch->modelMatrix);
    // The slab stands at the parent's x of 20, not the object's 3.
    EXPECT_EQ(at.x, 20.0f);

    Slab *first = snavadrv_avalanche(2);
    // A second create must neither replace nor leak the slab already in the slot.
    LVL7_AVALANCHE2_CB(0, object.cb()); // refused: the slot keeps its slab
    EXPECT_EQ(snavadrv_avalanche(2), first);

    LVL7_AVALANCHE2_CB(2, object.cb());
    EXPECT_TRUE(sntest_called("audio_thunk_SoundCall(standfxw, 153"));
    EXPECT_TRUE(sntest_called("audio_thunk_SoundCall(standfxw, 154"));
    // The 83-entry sequence shows that slab 2 was given its own impulses.
    EXPECT_EQ(first->pPatch->pSeq->count, 83);
    EXPECT_NE(first->pPatch->process, nullptr);
    LVL7_AVALANCHE2_CB(5, object.cb());
    EXPECT_EQ(snavadrv_avalanche(2), nullptr);
    // The slot is empty from here on, and events 5, 2 and 3 must pass without an assert.
    LVL7_AVALANCHE2_CB(5, object.cb()); // an empty slot
    LVL7_AVALANCHE2_CB(2, object.cb());
    LVL7_AVALANCHE2_CB(3, object.cb());
    EXPECT_EQ(testlib_assert_count(), 0);
}

// Follows three blobs from creation to the removal of their floor areas, both by event and by
// driver exit.
TEST_F(Slabs, BlobCallbacksAndProbesAfterExit)
{
    EASCallback callbacks[] = {LVL19_BLOB0_CB, LVL19_BLOB1_CB, LVL19_BLOB2_CB};
    SncbObject entities[3] = {SncbObject({-200, 0, 0}), SncbObject({0, 0, 0}), SncbObject({200, 0, 0})};
    Matrix upright = math_identity_matrix; // patch z up: the entity's y lies flat, its z points down
    Vector x = {1, 0, 0}, y = {0, 0, 1}, z = {0, -1, 0};
    math_matrix_set_columns(&upright, &x, &y, &z);
    float rects[3][4];
    for (int i = 0; i < 3; i++) {
        Vector at = sncb_position(entities[i].cb());
        entities[i].o->dobj.ownMatrix = upright;
        math_matrix_set_translation(&entities[i].o->dobj.ownMatrix, &at);
        callbacks[i](0, entities[i].cb());
        ASSERT_NE(snavadrv_blob(i), nullptr);
        // The bounds are saved while the blobs exist, because the probes after the exit need them
        // when the blobs are gone.
        snblob_bounds(snavadrv_blob(i), rects[i]);
    }
    callbacks[1](2, entities[1].cb());
    Blob *blob = snavadrv_blob(1);
    process_ptr running = blob->process;
    EXPECT_NE(running, nullptr);
    snblob_start(blob); // no second process
    EXPECT_EQ(blob->process, running);
    frames(30);
    // The rectangle is ordered min x, min z, max x, max z, so the centre averages elements 0 and
    // 2, then 1 and 3.
    float cx = (rects[1][0] + rects[1][2]) / 2, cz = (rects[1][1] + rects[1][3]) / 2;
    EXPECT_EQ(fakes_at(cx, 0, cz), 4); // the cell's four triangles
    callbacks[1](5, entities[1].cb());
    EXPECT_EQ(snavadrv_blob(1), nullptr);
    // Killing an empty slot reports 0 and does not assert.
    EXPECT_EQ(snavadrv_kill_blob(1), 0);
    callbacks[1](3, entities[1].cb());

    // Blobs 0 and 2 are still alive here, so the exit itself has to withdraw their areas; blob 1's
    // went with its event 5.
    snavadrv_exit();
    for (auto &r : rects)
        EXPECT_EQ(fakes_at((r[0] + r[2]) / 2, 0, (r[1] + r[3]) / 2), 0);
    EXPECT_EQ(testlib_assert_count(), 0);
    // Comes after the assert count is checked, because a null entity is meant to raise one.
    EXPECT_THROW(LVL19_BLOB0_CB(0, nullptr), AssertionFailure);
}

} // namespace
