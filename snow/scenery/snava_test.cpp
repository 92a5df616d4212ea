// Soft-body patches: build, the run process on the stepped scheduler, the cell lookup on the
// floor grid, and the drawing against the recording Glide. The camera matrix is set by hand to
// x = 320 + 100 X / Z, y = 240 + 100 Y / Z, q = 1 / Z, and patches stand at Z = 10.
#include "snava.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "camera.h"
#include "drstate.h"
#include "glide.h"
#include "gridlib.h"
#include "mathlib.h"
#include "miff.h"
#include "mkscene.h"
#include "os/osrand.h"
#include "pathlib.h"
#include "vemko/vemko_host.h"
#include "render_fakes.h"
#include "sectorm.h"
#include "sntest.h"
#include "sngame.h"
#include "snship.h"
#include "testlib.h"
#include "tracklib.h"

namespace
{

// The slabs' spring constants: {kd, ks, rest, extra} for structural, shear, bend.
constexpr float PARAMS[12] = {0.6f, 5.0f, 1.0f, 1.0f, 0.6f, 4.0f, 1.0f, 1.0f, 2.4f, 10.8f, 2.0f, 2.0f};
constexpr uint32_t ALL_SPRINGS = SNAVA_STRUCTURAL | SNAVA_SHEAR | SNAVA_BEND;
constexpr float AMBIENT = 0.1f;

// Translation sits in elements 3, 7 and 11 of the row-major matrix. At the default depth of 10 the
// test camera maps one patch unit to 100 / 10 = 10 pixels, and the patch's own axes stay parallel
// to the world's.
Matrix placed(float z = 10.0f)
{
    Matrix m = math_identity_matrix;
    m.m[11] = z;
    return m;
}

struct Recorded {
    PexaHandle handle;
    void *data;
    pexa_draw_func_t func;
};
std::vector<Recorded> s_list; // the draw list of the tests' table
std::vector<std::string> s_loads;
std::map<std::string, pexa_texture_t> s_loadable;

// The counter is static and SetUp does not reset it, so handles start at 1, are never null, and
// are not reused from one test to the next. A stale handle therefore cannot match a later entry.
PexaHandle add_object(const char *name, uint16_t id, int word, int order, void *data, pexa_draw_func_t func)
{
    rec_call("pexa_add_draw_object(%s, %d, %d, %d)", name, id, word, order);
    static intptr_t next;
    s_list.push_back({reinterpret_cast<PexaHandle>(++next), data, func});
    return s_list.back().handle;
}

// Erases by handle alone; an unknown handle is recorded but leaves the list as it was.
void delete_object(PexaHandle handle)
{
    rec_call("pexa_delete_draw_object");
    std::erase_if(s_list, [handle](const Recorded &r) { return r.handle == handle; });
}

// Only records the call and takes nothing off s_list, so a test can search the recording for it.
void delete_by_id(int id) { rec_call("pexa_delete_draw_object_by_id(%d)", id); }

// Each request is logged as name@id, found or not. A name absent from s_loadable gives null, which
// is how tests play a missing texture. The returned pointer is to the map's own element, so it
// holds until that name is erased or the map is cleared.
pexa_texture_t *load_texture(const char *name, int id, int, int, int, int, int, int)
{
    s_loads.push_back(std::string(name) + "@" + std::to_string(id));
    auto it = s_loadable.find(name);
    return it == s_loadable.end() ? nullptr : &it->second;
}

void delete_textures(int id, int) { rec_call("pexa_delete_textures(%d)", id); }

// The fourth row yields w = Z and the third yields 1, so dividing by w gives x = 320 + 100 X / Z
// and a depth of 1 / Z. For example X = -1.5 at Z = 10 lands on x = 305.
void set_screen_camera()
{
    Matrix m = {{100, 0, 320, 0, 0, 100, 240, 0, 0, 0, 0, 1, 0, 0, 1, 0}};
    *camera_get_camera_matrix() = m;
    *camera_get_view_vector() = {0, 0, -1};
}

// Adds up both ways a triangle can reach Glide: vertex arrays in mode 6, which is separate
// triangles with three vertices each (912 vertices are 304 triangles), and single grDrawTriangle
// calls. Strips and fans would not be counted.
int triangles_drawn()
{
    int n = 0;
    for (const RecCall &c : rec_calls()) {
        if (c.text.rfind("grDrawVertexArray(6,", 0) == 0)
            n += (int)c.verts.size() / 3;
        if (c.text == "grDrawTriangle")
            n++;
    }
    return n;
}

// Flattens the vertex colours in draw order, so a test can compare one stretch of the frame, such
// as the last 3 * 304 vertices, between two draws.
std::vector<uint32_t> drawn_colors()
{
    std::vector<uint32_t> out;
    for (const RecCall &c : rec_calls())
        for (const RecVertex &v : c.verts)
            out.push_back(v.argb);
    return out;
}

class Snava : public ::testing::Test
{
  protected:
    // Every patch from make() is listed here and destroyed by TearDown. A test that destroys one
    // itself has to take it off this list first.
    std::vector<snava_patch_t *> patches;

    void SetUp() override
    {
        // The interface has to be installed before the assignments below, since they replace some
        // of its entries with this file's recorders.
        fake_pexa_install();
        pexa_interface->add_draw_object = add_object;
        pexa_interface->delete_draw_object = delete_object;
        pexa_interface->delete_draw_object_by_id = delete_by_id;
        pexa_interface->load_texture = load_texture;
        pexa_interface->delete_textures = delete_textures;
        s_list.clear();
        s_loads.clear();
        s_loadable.clear();
        GameDrawState_Reset();
        sntest_reset();
        vemko_reset();
        // In step mode time moves only through vemko_step, so a test can look at the particles
        // after every single frame.
        vemko_set_step_mode(true);
        Gridlib_ClearFakePolys();
        Pathlib_ClearCurrentPath();
        set_screen_camera();
        // A fixed seed makes random values repeat from run to run.
        os_srand(7);
        // Last, so that a test's recording starts empty and rec_texts()[0] is the first call the
        // test itself caused.
        rec_clear();
    }

    void TearDown() override
    {
        // The process and the draw entry both refer to the patch, so they go before the memory
        // does. Textures are freed only after no patch is left to point at them.
        for (snava_patch_t *p : patches) {
            snava_stop_patch(p);
            snava_remove_draw(p);
            p->destroy(p);
        }
        snava_free_textures();
        vemko_reset();
        Gridlib_ClearFakePolys();
    }

    // Builds with fixed gravity, no user vectors and the shared PARAMS, so a test varies only
    // size, flags, placement and light. Gravity is passed every time, but SNAVA_GRAVITY has to be
    // among the flags for a test to count on it.
    snava_patch_t *make(int w, int h, uint32_t flags, const Matrix &m = placed(), Vector light = {0, 0, 1})
    {
        snava_patch_t *p = nullptr;
        snava_new_patch(&p);
        EXPECT_NE(p, nullptr);
        EXPECT_EQ(p->build, snava_build_patch);
        // Listed before the build: when the build asserts and throws, the half-made patch is still
        // reached by TearDown, and BadBuildsAreRefused finds it at patches.back().
        patches.push_back(p);
        Vector gravity = {0, -1.8f, 0}, user = {0, 0, 0};
        p->build(p, w, h, flags, 0.4f, PARAMS, &m, &gravity, &light, &user, &user, 1.0f, AMBIENT);
        return p;
    }
};

// ---- build

TEST_F(Snava, BuildCountsSpringsAndTriangles)
{
    // Structural springs number (w - 1) h + w (h - 1): for 20 x 5 that is 95 + 80 = 175. Shear
    // adds two per cell, 2 * 19 * 4 = 152. Bend comes to the structural count again, because the
    // last bend spring of each row and column is laid twice: 18 + 1 per row, 3 + 1 per column.
    // Every cell gives four triangles.
    struct Case {
        int w, h;
        uint32_t flags;
        int springs, tris;
    } cases[] = {
        {20, 5, SNAVA_CELLS | ALL_SPRINGS, 175 + 152 + 175, 4 * 19 * 4},
        {12, 16, SNAVA_CELLS | SNAVA_STRUCTURAL, 356, 4 * 11 * 15},
        {3, 3, SNAVA_CELLS | SNAVA_BEND, 12, 16},
        {1, 6, SNAVA_CELLS | SNAVA_STRUCTURAL, 5, 0},
        {7, 1, SNAVA_STRUCTURAL, 6, 0}, // no cells to lay out: the layout flag is not needed
    };
    for (const Case &c : cases) {
        snava_patch_t *p = make(c.w, c.h, c.flags);
        EXPECT_EQ(p->nParticles, c.w * c.h);
        EXPECT_EQ(p->nSprings, c.springs) << c.w << "x" << c.h;
        EXPECT_EQ(p->nTris, c.tris) << c.w << "x" << c.h;
        EXPECT_EQ(p->color, SNAVA_BASE_COLOR);
        EXPECT_EQ(p->active, 1);
        EXPECT_EQ(p->dirty, 1);
        // Half the particle count, not half the span: 20 columns run from -10 to 9, so the sheet
        // sits half a unit left of its centre.
        EXPECT_EQ(p->origin.x, -c.w * 0.5f);
    }
}

TEST_F(Snava, SpringsComeInTheirOrderWithTheLastBendTwice)
{
    snava_patch_t *p = make(3, 3, SNAVA_CELLS | ALL_SPRINGS);
    // Spells a spring as "first-second/type", where type 0 is structural, 1 shear and 2 bend.
    // Particles are numbered row by row, so in a 3 x 3 patch particle 3 starts row 1.
    auto pair = [p](int i) {
        const snava_spring_t &s = p->pSprings[i];
        return std::to_string(s.p1->index) + "-" + std::to_string(s.p2->index) + "/" + std::to_string(s.type);
    };
    ASSERT_EQ(p->nSprings, 12 + 8 + 12);
    // The rows come first: three rows of two springs fill 0 to 5, which is why the columns begin
    // at 6.
    EXPECT_EQ(pair(0), "0-1/0");
    EXPECT_EQ(pair(6), "0-3/0");  // then down the columns
    EXPECT_EQ(pair(12), "0-4/1"); // shear: both diagonals of cell 0
    EXPECT_EQ(pair(13), "3-1/1");
    // Bend starts after 12 structural and 8 shear springs. Three rows with two each fill 20 to 25,
    // so the column springs begin at 26.
    EXPECT_EQ(pair(20), "0-2/2"); // bend: the one per row, laid twice
    EXPECT_EQ(pair(21), "0-2/2");
    EXPECT_EQ(pair(26), "0-6/2");
    EXPECT_EQ(pair(27), "0-6/2");
    EXPECT_EQ(p->pSprings[20].ks, 10.8f);
    EXPECT_EQ(p->pSprings[20].kd, 2.4f);
    EXPECT_EQ(p->pSprings[20].rest, 2.0f);
    EXPECT_EQ(p->pSprings[20].extra, 2.0f);
}

TEST_F(Snava, TrianglesFanAroundTheCellCentreWithWeights)
{
    snava_patch_t *p = make(4, 3, SNAVA_CELLS);
    // A 4 x 3 patch has three cells per row, so cell 4 is row 1, column 1, and its corners are
    // particles 5, 6, 9 and 10. With four triangles per cell, its third one has index 4 * 4 + 2 =
    // 18.
    const snava_tri_t &t = p->pTris[4 * 4 + 2]; // cell 4: row 1, column 1, lower-left particle 5
    EXPECT_EQ(t.v[0], 10);
    EXPECT_EQ(t.v[1], 9);
    // The third vertex is a cell number, not a particle: it stands for the centre point the fan
    // turns around.
    EXPECT_EQ(t.v[2], 4);
    EXPECT_EQ(t.number, 18);
    EXPECT_EQ(p->pCells[4].grid.x, 1.5f);
    EXPECT_EQ(p->pCells[4].grid.y, 1.5f);
    // The weight is one over the number of triangles that touch the particle, so summing triangle
    // normals times the weight averages them. Each cell puts two triangles on each of its corners,
    // hence 2, 4 or 8.
    EXPECT_EQ(p->pParticles[0].weight, 0.5f);   // a corner: two triangles
    EXPECT_EQ(p->pParticles[1].weight, 0.25f);  // an edge: four
    EXPECT_EQ(p->pParticles[5].weight, 0.125f); // inside: eight
    // Particle 5 is column 1, row 1: x is the origin -4 / 2 plus 1, while y starts at 0.
    EXPECT_EQ(p->pParticles[5].pos.x, -1.0f);
    EXPECT_EQ(p->pParticles[5].pos.y, 1.0f);
}

TEST_F(Snava, TextureCoordinatesByCornerPatternOrGrid)
{
    // Without the grid flag the 255 belongs to the last column and last row: particle 5 in column
    // 1 still has s = 0, and particle 7 in column 3 has 255. A cell centre takes 128 for both.
    snava_patch_t *p = make(4, 3, SNAVA_CELLS);
    struct Case {
        int particle;
        float s, t;
    } corners[] = {{0, 0, 0}, {5, 0, 0}, {3, 255, 0}, {7, 255, 0}, {9, 0, 255}, {11, 255, 255}};
    for (const Case &c : corners) {
        EXPECT_EQ(p->pParticles[c.particle].s, c.s) << c.particle;
        EXPECT_EQ(p->pParticles[c.particle].t, c.t) << c.particle;
    }
    EXPECT_EQ(p->pCells[5].s, 128.0f);
    EXPECT_EQ(p->pCells[5].t, 128.0f);

    // The grid form divides by the particle count, not by the number of cells. Particle 6 is
    // column 2, row 1, giving 127.5 and 85, and the last column would reach only 3 * 255 / 4 =
    // 191.25. Cell 5 uses its centre, column 2.5 and row 1.5.
    snava_patch_t *g = make(4, 3, SNAVA_CELLS | SNAVA_GRID_UV);
    EXPECT_EQ(g->pParticles[6].s, 2 * 255.0f / 4);
    EXPECT_EQ(g->pParticles[6].t, 1 * 255.0f / 3);
    EXPECT_EQ(g->pCells[5].s, 2.5f * 255.0f / 4);
    EXPECT_EQ(g->pCells[5].t, 1.5f * 255.0f / 3);
}

TEST_F(Snava, BadBuildsAreRefused)
{
    struct Case {
        int w, h;
        uint32_t flags;
        const char *expression;
    } cases[] = {
        {0, 5, SNAVA_CELLS, "!(width > 0)"},
        {5, -1, SNAVA_CELLS, "!(height > 0)"},
        {2, 5, SNAVA_CELLS | SNAVA_BEND, "!(width >= 3 && height >= 3)"},
        {5, 2, SNAVA_CELLS | SNAVA_BEND, "!(width >= 3 && height >= 3)"},
        {5, 5, SNAVA_STRUCTURAL, "!(flags & 0x100)"},
    };
    // The assert hook throws, so make() must not return. The reported expression is the negated
    // precondition, which tells which check fired and not just that one did.
    for (const Case &c : cases) {
        try {
            make(c.w, c.h, c.flags);
            ADD_FAILURE() << c.expression;
        } catch (const AssertionFailure &e) {
            EXPECT_EQ(e.message, "snava assert \n");
            EXPECT_EQ(e.expression, c.expression);
            EXPECT_EQ(e.file, "snow/snava");
        }
        EXPECT_EQ(patches.back()->pParticles, nullptr); // nothing built, and destroy is safe
    }
    // Slots 0 to 2 are the valid texture numbers, so 3 is the first one refused.
    EXPECT_THROW(snava_set_texture(patches.back(), 3), AssertionFailure);
    EXPECT_THROW(snava_add_force(patches.back(), 0, nullptr), AssertionFailure);
}

TEST_F(Snava, LightGoesIntoPatchSpaceAndDrawStateMultipliesTexture)
{
    Matrix m = math_identity_matrix;
    math_matrix_rotate_x(&m, &m, MATH_PI / 2); // patch z turns to world -y
    // The world light of length 4 points along patch z. It is turned by the inverse of the
    // placement and normalised, so the direction becomes (0, 0, 1) and the stored length 1.
    snava_patch_t *p = make(3, 3, SNAVA_CELLS | SNAVA_ADDITIVE | SNAVA_HIGHLIGHT, m, {0, -4, 0});
    EXPECT_NEAR(p->lightDir.z, 1.0f, 1e-6f);
    EXPECT_NEAR(p->lightLength, 1.0f, 1e-6f);
    EXPECT_EQ(p->color, 0u);
    const uint32_t *w = p->pDrawState->words;
    // SCALE_OTHER with the local factor means texture times iterated colour, so the shading
    // darkens the texture. With the additive flag the destination factor is one and the result is
    // added to the frame.
    EXPECT_EQ(w[GDS_COLOR_FUNCTION], (uint32_t)GR_COMBINE_FUNCTION_SCALE_OTHER);
    EXPECT_EQ(w[GDS_COLOR_FACTOR], (uint32_t)GR_COMBINE_FACTOR_LOCAL);
    EXPECT_EQ(w[GDS_COLOR_LOCAL], (uint32_t)GR_COMBINE_LOCAL_ITERATED);
    EXPECT_EQ(w[GDS_COLOR_OTHER], (uint32_t)GR_COMBINE_OTHER_TEXTURE);
    EXPECT_EQ(w[GDS_BLEND_RGB_DST], (uint32_t)GR_BLEND_ONE);
    EXPECT_EQ(w[GDS_BLEND_ALPHA_DST], (uint32_t)GR_BLEND_ONE);
    // A zero light has no direction to normalise; the stored length of 0 marks it. Without the
    // additive flag the destination factor is zero and the patch overwrites what is behind it.
    snava_patch_t *q = make(3, 3, SNAVA_CELLS, m, {0, 0, 0});
    EXPECT_EQ(q->lightLength, 0.0f);
    EXPECT_EQ(q->pDrawState->words[GDS_BLEND_RGB_DST], (uint32_t)GR_BLEND_ZERO);
}

TEST_F(Snava, VectorHelpers)
{
    // The components are small whole numbers, so lengths and products are exact and EXPECT_EQ can
    // be used: 9 + 16 + 144 = 169 gives 13.
    Vector a = {3, 4, 12}, b = {1, 1, 1}, out;
    EXPECT_EQ(snava_vec_length(&a), 13.0f);
    Vector unit = {0.6f, 0.8f, 0}, zero = {0, 0, 0};
    EXPECT_EQ(snava_vec_length(&zero), 0.0f);
    EXPECT_EQ(snava_vec_length(&unit), std::sqrt(math_vector_length2(&unit)));
    // Only x and y count here: the differences 2 and 3 give the root of 13, and the z difference
    // of 11 is ignored.
    EXPECT_EQ(snava_distance_xy(&a, &b), std::sqrt(4.0f + 9.0f));
    snava_vec_sub(&a, &b, &out);
    EXPECT_EQ(out.z, 11.0f);
    snava_vec_cross(&b, &a, &out);
    EXPECT_EQ(snava_vec_dot(&out, &a), 0.0f);
    // The translation of 5 moves a point from z = 1 to 6 but leaves a rotated vector at 1.
    // Multiplying the matrix by itself adds the two translations to 10.
    Matrix m = placed(5);
    snava_transform_point(&b, &m, &out);
    EXPECT_EQ(out.z, 6.0f);
    snava_rotate_vector(&b, &m, &out);
    EXPECT_EQ(out.z, 1.0f);
    Matrix mm;
    snava_matrix_multiply(&mm, &m, &m);
    EXPECT_EQ(mm.m[11], 10.0f);
    EXPECT_THROW(snava_vec_dot(nullptr, &a), AssertionFailure);
}

// ---- run

AvaImpulseEntry s_entries[100];

// Entry i pushes particle i by (0, 0, 1); from entry `bad` on the particle index is out of range.
AvaImpulseSeq *sequence(int perStep, int count, int bad = 100)
{
    // All sequences share this one array, so each call rewrites the entries of any earlier
    // sequence. Index 1000 is outside every patch used here.
    for (int i = 0; i < 100; i++)
        s_entries[i] = {i < bad ? i : 1000, {0, 0, 1}};
    // The header is on the heap because the patch releases it in destroy; the entries are static
    // and must not be released with it.
    AvaImpulseSeq *seq = static_cast<AvaImpulseSeq *>(std::malloc(sizeof(AvaImpulseSeq)));
    *seq = {0, perStep, count, s_entries};
    return seq;
}

// Frame by frame: the frame each particle first moved (0 for never), and the frame the patch froze.
struct Played {
    std::vector<int> firstMoved;
    int frozeOn = 0;
};

// Starts the patch's process and notes the first frame with a z velocity on each particle. That
// stands for a push only if the patch has no springs or gravity, since those could move a particle
// in z as well.
Played play(snava_patch_t *p, int frames)
{
    Played out;
    out.firstMoved.assign((size_t)p->nParticles, 0);
    snava_start_patch(p);
    for (int f = 1; f <= frames; f++) {
        vemko_step(1);
        for (int i = 0; i < p->nParticles; i++)
            if (!out.firstMoved[(size_t)i] && p->pParticles[i].vel.z != 0.0f)
                out.firstMoved[(size_t)i] = f;
        if (!p->active && !out.frozeOn)
            out.frozeOn = f;
    }
    return out;
}

// The pushes of the step that ends a sequence are cleared with every force before they act, and
// the entry after the last one applied is out of range: applying it would be reported.
TEST_F(Snava, SequencesStepEverySecondFrameAndEndShortOfTheirLastEntry)
{
    // Steps fall on frames 1, 3, 5 and so on. With 3 pushes a step and 70 entries, 23 steps apply
    // entries 0 to 68 and the sequence ends on frame 45 without entry 69. With 3 and 3 the first
    // step already reaches the end, so all three are applied and then cleared.
    struct Case {
        int perStep, count;
        int frozeOn, applied;
    } cases[] = {{1, 3, 3, 2}, {3, 3, 1, 3}, {3, 70, 45, 69}, {2, 83, 81, 82}};
    for (const Case &c : cases) {
        snava_patch_t *p = make(10, 10, SNAVA_CELLS);
        p->pSeq = sequence(c.perStep, c.count, c.applied);
        // Here asserts are counted instead of thrown, so play() runs to its end and the count
        // afterwards shows whether an out-of-range entry was applied.
        testlib_continue_on_assert();
        testlib_reset_asserts();
        Played played = play(p, 100);
        testlib_throw_on_assert();
        EXPECT_EQ(testlib_assert_count(), 0) << c.perStep << "/" << c.count;
        EXPECT_EQ(played.frozeOn, c.frozeOn) << c.perStep << "/" << c.count;
        // Turns the freezing frame back into a number of steps: frame 45 is step 23.
        int steps = (c.frozeOn + 1) / 2;
        for (int i = 0; i < 100; i++) {
            // Entries of the final step stay at 0 because their forces are cleared. In the 3 and
            // 70 case entry 65 belongs to step 22 and first moves on frame 2 * 21 + 1 = 43, while
            // entries 66 to 68 never move.
            int expected = i < c.perStep * (steps - 1) ? 2 * (i / c.perStep) + 1 : 0;
            EXPECT_EQ(played.firstMoved[(size_t)i], expected) << c.perStep << "/" << c.count << " entry " << i;
        }
        EXPECT_EQ(p->seqCursor, 0);
        // Freezing ends the motion, not the process: it lives on until snava_stop_patch, which
        // also clears the patch's pointer to it.
        EXPECT_EQ(existp(SNAVA_PROCESS_CLASS, 0xFFFF), 1);
        snava_stop_patch(p);
        EXPECT_EQ(p->process, nullptr);
        EXPECT_EQ(existp(SNAVA_PROCESS_CLASS, 0xFFFF), 0);
    }
}

TEST_F(Snava, FrozenPatchStaysAndRowZeroLifts)
{
    snava_patch_t *p = make(5, 3, SNAVA_CELLS | ALL_SPRINGS | SNAVA_DAMPING | SNAVA_LIFT);
    for (int c = 0; c < 5; c++) {
        EXPECT_GE(p->pParticles[c].lift, SNAVA_LIFT_MIN);
        EXPECT_LE(p->pParticles[c].lift, SNAVA_LIFT_MAX);
        EXPECT_EQ(p->pParticles[5 + c].lift, 0.0f);
    }
    // Three entries at three per step end the sequence on frame 1, so the freeze and the lift can
    // be seen after a single frame.
    p->pSeq = sequence(3, 3);
    snava_start_patch(p);
    snava_start_patch(p); // one process only
    vemko_step(1);
    EXPECT_EQ(p->active, 0);
    // The end lifts row 0, then the frame's integration still moves every particle once.
    for (int c = 0; c < 5; c++) {
        const snava_particle_t &q = p->pParticles[c];
        EXPECT_NEAR(q.pos.z, q.lift + q.vel.z * SNAVA_DT, 1e-5f) << c;
    }
    std::vector<Vector> after;
    for (int i = 0; i < p->nParticles; i++)
        after.push_back(p->pParticles[i].pos);
    // Cleared by hand, so that any movement in the ten frames below would show as dirty again,
    // even one too small to change a position check.
    p->dirty = 0;
    vemko_step(10);
    for (int i = 0; i < p->nParticles; i++)
        EXPECT_TRUE(math_vector_equal(&after[(size_t)i], &p->pParticles[i].pos)) << i;
    EXPECT_EQ(p->dirty, 0);
}

TEST_F(Snava, SpringsPullAndCoincidentParticlesStayFinite)
{
    snava_patch_t *p = make(3, 3, SNAVA_CELLS | ALL_SPRINGS | SNAVA_GRAVITY);
    // The structural spring between particles 1 and 4 now has length zero and therefore no
    // direction. Dividing by that length would spread NaN through the whole sheet within a few
    // frames.
    p->pParticles[4].pos = p->pParticles[1].pos; // the centre on its neighbour
    p->pParticles[8].pos.z = 1.0f;
    p->active = 1;
    snava_start_patch(p);
    vemko_step(30);
    for (int i = 0; i < 9; i++) {
        const Vector &v = p->pParticles[i].pos;
        EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z)) << i;
    }
    EXPECT_LT(p->pParticles[8].pos.z, 1.0f);    // pulled back toward the sheet
    EXPECT_LT(p->pParticles[0].pos.y, 0.0f);    // gravity acts with its flag
}

// File-scope variables, since the hooks are plain function pointers and a lambda that captures
// cannot be turned into one.
const snava_particle_t *s_seen;
Vector s_seenPos;

TEST_F(Snava, HooksReplaceTheMoveAndSeeItsResult)
{
    snava_patch_t *p = make(3, 3, SNAVA_CELLS);
    p->pParticles[0].vel = {0, 6, 0};
    // The step proposes y = 6 * SNAVA_DT and the hook stores 0.5 instead. Reading 0.5 later shows
    // that the position came from the hook and was not overwritten after it.
    p->pParticles[0].onMove = [](snava_particle_t *q, const Vector *next) { q->pos = {next->x, 0.5f, next->z}; };
    p->pParticles[0].afterMove = [](snava_particle_t *q) {
        s_seen = q;
        s_seenPos = q->pos;
    };
    // The control: same velocity, no hooks and no force flags, so it moves by exactly velocity
    // times time step.
    p->pParticles[1].vel = {0, 6, 0};
    snava_start_patch(p);
    vemko_step(1);
    EXPECT_EQ(p->pParticles[0].pos.y, 0.5f);
    EXPECT_EQ(s_seen, &p->pParticles[0]);
    EXPECT_EQ(s_seenPos.y, 0.5f);
    EXPECT_FLOAT_EQ(p->pParticles[1].pos.y, 6 * SNAVA_DT);
}

TEST_F(Snava, UvVelocityFlagLatchesAndShapeResets)
{
    snava_patch_t *p = make(3, 3, SNAVA_CELLS);
    Vector zero = {0, 0, 0}, v = {1, 0, 0}, back = {-1, 0, 0};
    // A zero velocity must not switch scrolling on. After that the flag latches: the next two
    // velocities cancel to zero, yet it stays set.
    snava_add_uv_velocity(p, &zero);
    EXPECT_EQ(p->flags & SNAVA_SCROLL, 0u);
    snava_add_uv_velocity(p, &v);
    snava_add_uv_velocity(p, &back);
    EXPECT_EQ(p->flags & SNAVA_SCROLL, (uint32_t)SNAVA_SCROLL);
    EXPECT_THROW(snava_add_uv_velocity(p, nullptr), AssertionFailure);

    p->pParticles[4].pos = {7, 7, 7};
    p->pParticles[4].vel = {1, 2, 3};
    p->pParticles[4].normal = {1, 0, 0};
    p->dirty = 0;
    // Only position and normal go back to the built state; velocity is kept, so a running patch
    // carries on with its motion. Particle 4 of a 3 x 3 patch returns to x = -1.5 + 1 = -0.5.
    snava_reset_shape(p);
    EXPECT_EQ(p->pParticles[4].pos.x, -0.5f);
    EXPECT_EQ(p->pParticles[4].pos.z, 0.0f);
    EXPECT_EQ(p->pParticles[4].vel.y, 2.0f);
    EXPECT_EQ(p->pParticles[4].normal.z, 1.0f);
    EXPECT_EQ(p->dirty, 1);
}

// ---- cell lookup and floor

// A patch lying in the world x-z plane: patch x along world x, patch y along world -z.
Matrix flat(float scale, float angle)
{
    Matrix m = math_identity_matrix;
    math_matrix_rotate_x(&m, &m, -MATH_PI / 2);
    math_matrix_rotate_y(&m, &m, angle);
    // The scale covers all twelve elements, translation included, so the translation has to be
    // written after this loop or it would be scaled too.
    for (int i = 0; i < 12; i++)
        m.m[i] *= scale;
    m.m[3] = 100;
    m.m[7] = -5;
    m.m[11] = 40;
    return m;
}

// Takes a place in grid units, column and row as floats, and returns the world point. Adding the
// origin first makes (1.5, 1.5) the centre of the cell at column 1, row 1, whatever the patch's
// width.
Vector world_of(const snava_patch_t *p, float px, float py)
{
    Vector local = {px + p->origin.x, py + p->origin.y, 0}, w;
    math_matrix_transform_point(&w, &p->modelMatrix, &local);
    return w;
}

TEST_F(Snava, FindCellTable)
{
    // This patch has 3 x 2 cells numbered by row, so (1.5, 1.5) is 1 * 3 + 1 = 4 and (2.9, 1.9) is
    // 1 * 3 + 2 = 5. The thin patch is one particle wide and has no cells, so no point can hit it.
    snava_patch_t *p = make(4, 3, SNAVA_CELLS, flat(3, 0.4f));
    snava_patch_t *thin = make(1, 5, SNAVA_CELLS, flat(3, 0.4f));
    struct Case {
        const snava_patch_t *patch;
        float px, py;
        int cell;
    } cases[] = {
        {p, 1.5f, 1.5f, 4},   // a cell centre
        {p, 3.0f, 0.5f, -1},  // on the last particle column
        {p, 0.5f, 2.0f, -1},  // on the last row
        {p, -0.5f, 0.5f, 0},  // in (-1, 0): truncates to column 0
        {p, 2.9f, 1.9f, 5},   //
        {p, -1.5f, 0.5f, -1}, //
        {thin, 0.0f, 1.5f, -1},
    };
    for (const Case &c : cases) {
        Vector w = world_of(c.patch, c.px, c.py);
        float plane[4];
        EXPECT_EQ(snava_findcell(const_cast<snava_patch_t *>(c.patch), &w, plane), c.cell) << c.px << "," << c.py;
        // A hit leaves floor triangles in the grid library, so they are cleared before the next
        // case.
        Gridlib_ClearFakePolys();
    }
}

TEST_F(Snava, FindCellAddsUnitFloorTrianglesBeforeAnyDraw)
{
    snava_patch_t *p = make(4, 3, SNAVA_CELLS | ALL_SPRINGS, flat(3, 0.4f));
    p->pParticles[6].pos.z = 0.8f; // a bump that no draw has seen
    Vector w = world_of(p, 1.5f, 0.5f);
    float plane[4];
    ASSERT_EQ(snava_findcell(p, &w, plane), 1);
    // The added triangles become visible in the list only through this call, which collects them
    // together with the floor of the grid square.
    Gridlib_AddToPolyList(GRIDLIB_FLOOR, 0, 0, 0);
    int count = 0;
    GridPoly **list = Gridlib_GetPolyList(&count);
    ASSERT_EQ(count, 4);
    for (int i = 0; i < 4; i++) {
        const GridPoly &g = *list[i];
        EXPECT_EQ(g.kind, 2u);
        EXPECT_EQ(g.flags, 16u);
        Vector n = {g.normal[0], g.normal[1], g.normal[2]};
        EXPECT_NEAR(math_vector_length(&n), 1.0f, 1e-5f) << i;
        EXPECT_GT(n.y, 0.5f) << i; // the sheet faces up
        // Each corner must satisfy the plane equation n . p + d = 0. The tolerance is wider than
        // for the normal because the coordinates run to about 100.
        for (const GridVert &v : {g.v[0], g.v[1], g.v[2]}) {
            EXPECT_EQ(v.color, 0xFFFFFFu);
            EXPECT_NEAR(n.x * v.x + n.y * v.y + n.z * v.z + g.d, 0.0f, 1e-3f) << i;
        }
        EXPECT_EQ(g.v[3].x, 0.0f);
    }
    // The plane handed back to the caller is that of the cell's last triangle here, all four terms
    // included.
    EXPECT_EQ(plane[0], list[3]->normal[0]);
    EXPECT_EQ(plane[3], list[3]->d);
    // The bumped particle is in triangles 5 and 6 of cell 1, and raises them.
    EXPECT_GT(list[1]->v[1].y, list[0]->v[0].y);

    // The values are this patch's serial x 4096 + the triangle: the same value replaces.
    GridPoly marker{};
    // Flags of 99 occur on no patch triangle, so the marker can be recognised in the list.
    marker.flags = 99;
    Gridlib_AddFakePoly(GRIDLIB_FLOOR, &marker, p->serial * SNAVA_FAKE_POLYS_PER_PATCH + 6);
    Gridlib_ClearPolyList(); // also clears the fakes: add them again and look
    ASSERT_EQ(snava_findcell(p, &w, plane), 1);
    Gridlib_AddFakePoly(GRIDLIB_FLOOR, &marker, p->serial * SNAVA_FAKE_POLYS_PER_PATCH + 6);
    Gridlib_AddToPolyList(GRIDLIB_FLOOR, 0, 0, 0);
    list = Gridlib_GetPolyList(&count);
    ASSERT_EQ(count, 4);
    // Triangle 6 is the third of cell 1, since its triangles start at 4. The count staying at 4
    // shows that the marker took that place and was not added beside it.
    EXPECT_EQ(list[2]->flags, 99u);
    Gridlib_ClearPolyList();
}

TEST_F(Snava, OverlappingPatchesBothReachTheFloor)
{
    snava_patch_t *a = make(4, 3, SNAVA_CELLS, flat(3, 0.4f));
    snava_patch_t *b = make(4, 3, SNAVA_CELLS, flat(3, 0.4f));
    // Both patches share one placement, so one point hits cell 0 of each. Their serials keep the
    // keys apart, giving 4 + 4 triangles, and the repeated lookup of the first adds none.
    Vector w = world_of(a, 0.5f, 0.5f);
    float plane[4];
    ASSERT_EQ(snava_findcell(a, &w, plane), 0);
    ASSERT_EQ(snava_findcell(b, &w, plane), 0);
    ASSERT_EQ(snava_findcell(a, &w, plane), 0); // again: replaces its own
    Gridlib_AddToPolyList(GRIDLIB_FLOOR, 0, 0, 0);
    int count = 0;
    Gridlib_GetPolyList(&count);
    EXPECT_EQ(count, 8);
    Gridlib_ClearPolyList();
}

TEST_F(Snava, BoundsUnderARotatedScaledMatrix)
{
    Matrix m = math_identity_matrix;
    math_matrix_rotate_y(&m, &m, MATH_PI / 2); // x goes to -z
    for (int i = 0; i < 12; i++)
        m.m[i] *= 2;
    m.m[3] = 10;
    m.m[11] = -20;
    snava_patch_t *p = make(4, 3, SNAVA_CELLS, m);
    // The order is x min, z min, x max, z max. Patch x of -2..2 doubles to -4..4 and turns onto
    // world z around -20, giving -24 and -16. The sheet is flat, so world x stays at 10.
    float box[4];
    snava_get_bounds(p, box);
    // Patch x spans -2..2 (one wider than the particles), y 0..3; y stays y under the turn.
    EXPECT_NEAR(box[0], 10.0f, 1e-5f);
    EXPECT_NEAR(box[1], -24.0f, 1e-5f);
    EXPECT_NEAR(box[2], 10.0f, 1e-5f);
    EXPECT_NEAR(box[3], -16.0f, 1e-5f);
}

// ---- textures and drawing

TEST_F(Snava, TexturesLoadByTrack)
{
    s_loadable["gsnow_t2.vrk"] = pexa_texture_t{};
    s_loadable["glob_t6.vrk"] = pexa_texture_t{};
    s_loadable["icee_t2.vrk"] = pexa_texture_t{};
    struct Case {
        int track;
        std::vector<std::string> loads;
    } cases[] = {
        {3, {"glob_t6.vrk@0"}},
        {6, {"gsnow_t2.vrk@0", "glob_t6.vrk@0", "icee_t2.vrk@0"}},
        {18, {"gsnow_t2.vrk@0", "glob_t6.vrk@0", "icee_t2.vrk@0"}},
        {0, {}},
    };
    snava_patch_t *p = make(3, 3, SNAVA_CELLS);
    for (const Case &c : cases) {
        sngame_set_track_index(c.track);
        s_loads.clear();
        // load_texture writes to s_loads and not to the recording, so after this the recording
        // holds only the deletions made by snava_unload.
        rec_clear();
        snava_load();
        EXPECT_EQ(s_loads, c.loads) << c.track;
        // Slot 1 is glob_t6, loaded on every track here that loads anything. Slot 0 is gsnow_t2,
        // filled only where all three load, as on tracks 6 and 18.
        snava_set_texture(p, 1);
        EXPECT_EQ(p->pTexture != nullptr, !c.loads.empty()) << c.track;
        snava_set_texture(p, 0);
        EXPECT_EQ(p->pTexture != nullptr, c.loads.size() == 3) << c.track;
        snava_unload();
        EXPECT_EQ(rec_texts().size(), c.loads.size()) << c.track; // one per filled slot
        snava_set_texture(p, 1);
        EXPECT_EQ(p->pTexture, nullptr);
    }

    // One failed texture is reported but does not stop the others. Choosing its slot is allowed
    // and leaves the patch with no texture and a context of 0.
    s_loadable.erase("icee_t2.vrk");
    sngame_set_track_index(6);
    CapturedOutput out;
    snava_load();
    EXPECT_NE(out.text().find("snava_load_textures(): ERROR could not create texture\n"), std::string::npos);
    snava_set_texture(p, 2);
    EXPECT_EQ(p->pTexture, nullptr);
    EXPECT_EQ(p->textureContext, 0u);
}

TEST_F(Snava, FullPassShadesAndQuickPassKeepsColours)
{
    snava_patch_t *p = make(20, 5, SNAVA_CELLS | ALL_SPRINGS | SNAVA_SKIRT);
    snava_draw_patch(p);
    EXPECT_EQ(p->dirty, 0);
    EXPECT_EQ(triangles_drawn(), 304 + 54); // the skirt: 19 + 4 + 4 quads
    uint32_t lit = 0xFF000000u | 0xBBBBBBu; // 170 x 1 + 170 x 0.1
    EXPECT_EQ(p->pParticles[21].screen.argb, lit);
    EXPECT_EQ(p->pCells[3].screen.argb, lit);
    std::vector<uint32_t> first = drawn_colors();

    rec_clear();
    // A pass that shaded again would turn these normals into different colours, so equal colours
    // below prove that a clean patch reuses its stored ones.
    for (int i = 0; i < p->nParticles; i++)
        p->pParticles[i].normal = {NAN, NAN, NAN};
    p->color = 0x123456;
    snava_draw_patch(p);
    // The skirt takes the patch's colour every frame; the sheet keeps its own.
    std::vector<uint32_t> quick = drawn_colors();
    EXPECT_NE(quick, first);
    // The skirt is drawn ahead of the sheet, so the last 3 * 304 vertices are the sheet's and can
    // be compared alone.
    EXPECT_TRUE(std::equal(first.end() - 3 * 304, first.end(), quick.end() - 3 * 304));

    rec_clear();
    p->color = SNAVA_BASE_COLOR;
    // At a right angle to the flat sheet's normals the diffuse part is 0 and only ambient is left:
    // 170 * 0.1 = 17, or 0x11. The dirty flag makes the pass rebuild the normals, which replaces
    // the NaN values set above.
    p->lightDir = {1, 0, 0};
    p->dirty = 1;
    snava_draw_patch(p);
    EXPECT_NE(drawn_colors(), first); // relit under the new light
    EXPECT_EQ(p->pParticles[21].screen.argb, 0xFF000000u | 0x111111u);
}

TEST_F(Snava, ShadingTable)
{
    // Each channel is worked out alone. The last case adds 255 for the highlight and halves it:
    // 127.5 is cut to 0x7F, not rounded up. In the 0xF00010 case 127 is added first, so red stops
    // at 255 and blue becomes 16 + 127 = 0x8F.
    struct Case {
        uint32_t c;
        float d, a, h;
        uint32_t out;
    } cases[] = {
        {0xAAAAAA, 0.0f, 0.0f, 0.0f, 0x000000}, {0xAAAAAA, 0.5f, 0.0f, 0.0f, 0x555555},
        {0xAAAAAA, 1.0f, 0.0f, 0.0f, 0xAAAAAA}, {0xAAAAAA, 1.0f, 0.1f, 0.0f, 0xBBBBBB},
        {0x102030, 1.0f, 1.0f, 0.0f, 0x204060}, {0xF0F0F0, 1.0f, 0.5f, 0.0f, 0xFFFFFF}, // capped
        {0x000000, 1.0f, 0.0f, 1.0f, 0xFFFFFF}, {0xF00010, 1.0f, 0.0f, 0.5f, 0xFF7F8F}, // highlight first, capped
        {0x000000, 0.5f, 0.0f, 1.0f, 0x7F7F7F},
    };
    for (const Case &c : cases)
        EXPECT_EQ(snava_shade(c.c, c.d, c.a, c.h), c.out) << std::hex << c.c << " " << c.d << " " << c.a << " " << c.h;

    Vector n = {0, 0, 1}, l = {0, 0, 1};
    // The light lies along the normal, so its reflection does too and the cosine is simply the
    // view's z. The highlight is its fourth power: 0.5 gives 0.0625, and a view from behind gives
    // 0.
    struct Light {
        Vector v;
        float h;
    } views[] = {{{0, 0, 1}, 1.0f},
                 {{0, std::sqrt(0.75f), 0.5f}, 0.0625f},
                 {{0, std::sqrt(1 - 0.0225f), 0.15f}, 0.0f}, // 0.15^4 is below 0.001
                 {{0, 0, -1}, 0.0f}};
    for (const Light &v : views)
        EXPECT_NEAR(snava_highlight(&n, 1.0f, &l, &v.v), v.h, 1e-6f) << v.v.z;
}

TEST_F(Snava, ScrollWrapsBothWays)
{
    snava_patch_t *p = make(3, 3, SNAVA_CELLS);
    Vector drift = {0.5f, 0, 0};
    snava_add_uv_velocity(p, &drift);
    // One draw adds the drift of 0.5 once: 255 becomes 255.5 and wraps to 0.5, while 254.5 reaches
    // exactly 255 and stays, since only values past 255 wrap.
    p->pParticles[0].s = 255.0f;
    p->pParticles[1].s = 254.5f;
    snava_draw_patch(p);
    EXPECT_EQ(p->pParticles[0].s, 0.5f);
    EXPECT_EQ(p->pParticles[1].s, 255.0f);
    Vector back = {-1.0f, 0, 0};
    // Velocities add up, so the drift is now 0.5 - 1 = -0.5, and 0 wraps up to 254.5.
    snava_add_uv_velocity(p, &back);
    p->pParticles[0].s = 0.0f;
    p->dirty = 1;
    snava_draw_patch(p);
    EXPECT_EQ(p->pParticles[0].s, 254.5f);
    EXPECT_EQ(p->pCells[0].s, 128.0f); // 128 + 0.5 - 0.5
}

TEST_F(Snava, SectorCulling)
{
    // Track 1's lists for three sectors: the sled in sector 0 sees 0 and 1.
    std::string text = "SECTORM_TRACK1_COUNT 3\n";
    // Both lists of every sector, f and b, get the same contents, so the result does not depend on
    // which one is read.
    for (char letter : {'f', 'b'})
        for (int s = 0; s < 3; s++)
            text += std::string("t1ms") + letter + std::to_string(s) + " 0 1 SECTORM_EOL\n";
    ASSERT_EQ(sectorm_parse_sector_file(1, text.data(), text.size()), 1);
    mkscene_track track;
    track.sectors.resize(3);
    mkscene_bytes chunk = mkscene_track_chunk(track);
    Tracklib_Init();
    Tracklib_MiffHandler(MIFF_MODE_ADD, chunk.data(), (int)chunk.size());
    ASSERT_EQ(Tracklib_GetNumSectors(), 3);
    // An assert raised while the sector system starts up must not end the test here, so throwing
    // is off for this one call.
    testlib_continue_on_assert();
    sectorm_system_init(0);
    testlib_throw_on_assert();
    // Static, so it starts zeroed and the pointer given to sectorm_set_ship stays valid after the
    // test returns.
    static snow_ship_t ship;
    ship.sector = 0;
    ship.sector_list = 1;
    sectorm_set_ship(&ship);

    // A path along x at y 0: x < 0 in sector 2, x >= 0 in the sector under test.
    static PathVert verts[2];
    static PathInfo path;
    path.numVerts = 2;
    path.verts = verts;
    // The patch at x = 0 lies partly in the sector ahead. Sector 2 is not in the sled's list, so
    // the patch is skipped; sector 1 is, so it is drawn. Without a path its sectors are unknown,
    // marked by -1, and it is drawn rather than lost.
    struct Case {
        int sectorAhead;
        bool withPath;
        bool drawn;
    } cases[] = {{2, true, false}, {1, true, true}, {2, false, true}};
    for (const Case &c : cases) {
        verts[0] = {-100, 10, 0, 2, 0};
        verts[1] = {100, 10, 0, c.sectorAhead, 0};
        if (c.withPath)
            Pathlib_SetCurrentPath(&path);
        else
            Pathlib_ClearCurrentPath();
        snava_patch_t *p = make(5, 3, SNAVA_CELLS | SNAVA_SECTOR_CULL, placed(10));
        rec_clear();
        snava_draw_patch(p);
        EXPECT_EQ(triangles_drawn() > 0, c.drawn) << c.sectorAhead << " " << c.withPath;
        EXPECT_EQ(p->nearSector[1], c.withPath ? c.sectorAhead : -1);
    }
    Pathlib_ClearCurrentPath();
    Tracklib_FreeAll();
}

TEST_F(Snava, EachPatchLeavesTheDrawListAlone)
{
    s_loadable["gsnow_t2.vrk"] = pexa_texture_t{};
    sngame_set_track_index(6);
    snava_load();
    snava_patch_t *a = make(3, 3, SNAVA_CELLS), *b = make(3, 3, SNAVA_CELLS);
    snava_set_texture(a, 0);
    snava_set_texture(b, 0);
    snava_add_draw(a);
    snava_add_draw(b);
    snava_add_draw(b); // once only
    ASSERT_EQ(s_list.size(), 2u);
    snava_remove_draw(a);
    ASSERT_EQ(s_list.size(), 1u);
    rec_clear();
    // Runs the list as a frame would. Only the second patch is left: 2 x 2 cells with four
    // triangles each give 16.
    for (const Recorded &r : s_list)
        r.func(r.data);
    EXPECT_EQ(triangles_drawn(), 16);
    // Draw entries are added with id 0, so deleting by id while drawing would take other patches'
    // entries along with the patch's own.
    for (const std::string &t : rec_texts())
        EXPECT_EQ(t.find("by_id"), std::string::npos);
}

TEST_F(Snava, SpillIsDrawnAndFreedWithItsPatch)
{
    static int freed;
    // Set here as well as by its definition, because a static keeps its count when the test is
    // repeated in one process.
    freed = 0;
    snava_patch_t *p = make(3, 3, SNAVA_CELLS | SNAVA_SPILL);
    snava_patch_t *spill = nullptr;
    // Made without make(), so TearDown does not know it. The spill record owns this patch, and its
    // free hook is what destroys it.
    snava_new_patch(&spill);
    Vector gravity = {0, 0, 0};
    Vector light = {0, 0, 1};
    Matrix m = placed();
    spill->build(spill, 3, 3, SNAVA_CELLS, 0.4f, PARAMS, &m, &gravity, &light, &gravity, &gravity, 1, AMBIENT);
    // Allocated with calloc because the owner's destroy frees the record after calling its hook.
    // The hook must therefore release only the patch inside.
    auto *head = static_cast<snava_spill_t *>(std::calloc(1, sizeof(snava_spill_t)));
    head->free = [](snava_spill_t *s) {
        freed++;
        s->pPatch->destroy(s->pPatch);
    };
    head->pPatch = spill;
    p->pSpill = head;
    p->pSeq = sequence(1, 3);
    snava_add_draw(p);
    EXPECT_EQ(rec_texts()[0], "pexa_add_draw_object(avalanche, 0, 0, 503)");
    EXPECT_EQ(rec_texts()[1], "pexa_add_draw_object(avalancheSpill, 0, 0, 503)");
    ASSERT_EQ(s_list.size(), 2u);
    EXPECT_EQ(s_list[1].data, spill);
    snava_remove_draw(p);
    EXPECT_TRUE(s_list.empty());
    // The patch is the last one listed. Leaving it there would let TearDown stop and destroy it a
    // second time.
    patches.pop_back();
    p->destroy(p); // the spill's own free, then its record; the sequence header, not its entries
    EXPECT_EQ(freed, 1);
    EXPECT_EQ(s_entries[0].index, 0);
}

TEST_F(Snava, MissingTextureDrawsUntexturedAndWarnsOnce)
{
    sngame_set_track_index(6);
    // s_loadable is empty, so all three slots stay null although the track asks for them.
    snava_load(); // nothing loads
    snava_patch_t *p = make(3, 3, SNAVA_CELLS);
    snava_set_texture(p, 0);
    CapturedOutput out;
    snava_draw_patch(p);
    p->dirty = 1;
    snava_draw_patch(p);
    // Two draws of 16 triangles: a missing texture changes the look of the patch, not whether it
    // is drawn.
    EXPECT_EQ(triangles_drawn(), 32);
    std::string text = out.text();
    size_t at = text.find("drawn untextured");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(text.find("drawn untextured", at + 1), std::string::npos);
    // Function 1 of grColorCombine passes the local colour through, here the iterated one, so the
    // texture has no part in the result.
    bool plain = false;
    for (const std::string &t : rec_texts())
        plain = plain || t == "grColorCombine(1, 1, 0, 1, 0)";
    EXPECT_TRUE(plain);
}

} // namespace
