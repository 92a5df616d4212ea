// Dynamic track lighting on a small flat track: a 10 x 10 grid of vertices 2 apart in cells of
// 4, every vertex of colour 0x102030.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "light.h"
#include "scene_test_support.h"
#include "testlib.h"

namespace
{

// Chosen so that each channel starts from a different value, 16, 32 and 48 in decimal; the
// expected colours below are these plus the lights' shares.
constexpr uint32_t UNLIT = 0x102030;
constexpr int SIDE = 10;

// A vector that lives long enough for the call it is passed to.
const Vector *vec(float x, float y, float z)
{
    static Vector ring[16];
    static int next;
    // The pointer stays good for 15 further calls; the 17th call writes over the first vector.
    // Anything kept longer needs its own variable.
    Vector *v = &ring[next++ % 16];
    *v = {x, y, z};
    return v;
}

struct LightTest : ::testing::Test {
    // A member, so the track's bytes outlive SetUp and last as long as the test.
    mkscene_bytes chunk;

    void SetUp() override
    {
        fake_pexa_install();
        Tracklib_Init();
        mkscene_track t;
        t.textures = {"t0"};
        // Row by row along x, so vertex (x, z) has index z * SIDE + x, which color() relies on.
        // Positions run from 0 to 18 and the five cells of 4 span 20, so every vertex lies in a
        // cell.
        for (int z = 0; z < SIDE; z++)
            for (int x = 0; x < SIDE; x++)
                t.verts.push_back({2.0f * x, 0, 2.0f * z, 0, 0, UNLIT, 0, 0});
        t.polys.push_back({0, 0, {0, 1, SIDE}, 0});
        t.sectors = {{0}};
        t.cellX = t.cellZ = 4;
        t.cellsX = t.cellsZ = 5;
        chunk = mkscene_track_chunk(t);
        Tracklib_MiffHandler(MIFF_MODE_ADD, chunk.data(), static_cast<int>(chunk.size()));
        // Comes after the chunk is loaded, because the lit-vertex pool is made for the current
        // track's vertices.
        Light_SetupTrack();
    }
    void TearDown() override
    {
        // Light_Exit writes the unlit colours back into the track's vertices, so it has to run
        // before Tracklib_FreeAll.
        Light_Exit();
        Tracklib_FreeAll();
        // Some tests let asserts pass; the throwing mode is put back so that the next test does
        // not inherit theirs.
        testlib_throw_on_assert();
    }
    static uint32_t color(int x, int z) { return Tracklib_GetVerts()[z * SIDE + x].color; }
    static void pass() { Light_RunLightGroups(nullptr); }
    static LightingGroup *sphere(Vector at, Vector rgb, float r)
    {
        LightingGroup *g = Light_CreateSpherical(&at, &rgb, r);
        Light_ActivateLightingGroup(g);
        return g;
    }
    // Ring links and reference counts agree with the invariants; every vertex's link too.
    static void check_invariants()
    {
        LitVert *pool = Light_GetLitVerts();
        int n = Light_GetNumLitVerts(), seen = 0;
        for (int list = 0; list < 3; list++) {
            const LitVert *head = Light_GetLitVertHead(list);
            // The count runs on over all three rings, to be compared with the pool's size at the
            // end.
            for (const LitVert *lv = head->next; lv != head; lv = lv->next, seen++) {
                ASSERT_EQ(lv->next->prev, lv);
                // The counts alone decide the ring: no group at all means unused, groups but no
                // active one means inactive, at least one active group means active.
                ASSERT_EQ(list == 0, lv->groupRefCount == 0);
                ASSERT_EQ(list == 2, lv->activeRefCount > 0);
                ASSERT_LE(lv->activeRefCount, lv->groupRefCount);
                if (list) {
                    // The link is the pool index plus one, so that 0 can mean no lit vertex. It is
                    // copied out because vert is only a byte pointer.
                    uint32_t link;
                    std::memcpy(&link, lv->vert + LIGHT_VERT_LINK_OFFSET, 4);
                    ASSERT_EQ(&pool[link - 1], lv);
                }
            }
        }
        // A vertex missing from the rings, or standing on two of them, makes the sum differ from
        // the pool's size.
        ASSERT_EQ(seen, n);
    }
};

TEST_F(LightTest, GroupsLightAddClampAndRestore)
{
    LightingGroup *red = Light_CreateSpherical(vec(0, 0, 0), vec(200, 0, 0), 3.0f);
    pass();
    EXPECT_EQ(color(0, 0), UNLIT); // never activated
    Light_ActivateLightingGroup(red);
    pass();
    // Red is 16 + 200 = 216, or 0xD8. Inside the radius this kind of light has full weight, so the
    // vertex 2 away gets the same.
    EXPECT_EQ(color(0, 0), 0xD82030u);
    EXPECT_EQ(color(1, 0), 0xD82030u); // 2 away
    EXPECT_EQ(color(2, 0), UNLIT);     // 4 away
    LightingGroup *more = sphere({0, 0, 0}, {100, -100, 0}, 3.0f);
    pass();
    // Red would be 16 + 200 + 100 = 316 and green 32 - 100 = -68. A negative colour darkens.
    EXPECT_EQ(color(0, 0), 0xFF0030u); // clamped at 255 and at 0
    Light_InactivateLightingGroup(more);
    pass();
    EXPECT_EQ(color(0, 0), 0xD82030u);
    Light_InactivateLightingGroup(red);
    pass();
    EXPECT_EQ(color(0, 0), UNLIT); // exactly, top byte too
    check_invariants();
    Light_RemoveLightingGroup(red);
    Light_RemoveLightingGroup(more);
    check_invariants();
    // A sentinel whose next is itself is an empty ring.
    EXPECT_EQ(Light_GetLitVertHead(1)->next, Light_GetLitVertHead(1)); // none held
}

// A light rebuilt while another active one holds the same vertices: only its own references go.
TEST_F(LightTest, MovingThroughAnotherActiveLight)
{
    sphere({0, 0, 0}, {16, 0, 0}, 5.0f);
    LightingGroup *moving = sphere({2, 0, 0}, {0, 16, 0}, 3.0f);
    pass();
    // Vertex 1 stands at x = 2, inside both lights: 16 is added to red by the first and 16 to
    // green by the second.
    EXPECT_EQ(color(1, 0), 0x203030u);
    Light_SetLightingGroupLocation(moving, vec(8, 0, 0));
    pass();
    // The moved light is now 6 away with a radius of 3, so its green is gone while the first
    // light's red must remain.
    EXPECT_EQ(color(1, 0), 0x202030u);
    EXPECT_EQ(color(4, 0), 0x103030u);
    check_invariants();
}

TEST_F(LightTest, MovesStrengthsAndFalloff)
{
    // The nearest vertices are 1 away and the radius is 0.5, so this first pass only clears the
    // dirty flag and lights nothing.
    LightingGroup *g = sphere({1.0f, 0, 0}, {10, 10, 10}, 0.5f);
    pass();
    // A move of 0.0009 is under LIGHT_MIN_MOVE and is ignored; one of 0.002 is over it and asks
    // for a new solve.
    Vector near = {1.0009f, 0, 0}, far = {1.002f, 0, 0};
    Light_SetLightingGroupLocation(g, &near);
    EXPECT_EQ(g->isDirty, 0);
    Light_SetLightingGroupLocation(g, &far);
    EXPECT_EQ(g->isDirty, 1);
    // At strength 0.05 the light adds 0.05 * 10 = 0.5, less than one colour step, so the first
    // three cases look alike. Full strength adds 10 to each channel.
    struct Case {
        float strength;
        uint32_t expected;
    } cases[] = {{0.05f, 0x102030}, {0.049f, UNLIT}, {-0.049f, UNLIT}, {1.0f, 0x1A2A3A}};
    Light_SetLightingGroupLocation(g, vec(0, 0, 0));
    for (const Case &c : cases) {
        Light_SetLightingGroupStrength(g, c.strength);
        pass();
        EXPECT_EQ(color(0, 0), c.expected) << c.strength;
        // A strength too weak to show must not release the vertices; the group keeps its
        // references and can come back without moving.
        EXPECT_GT(Light_GetLitVerts()[0].activeRefCount + Light_GetLitVertHead(2)->next->activeRefCount, 0);
    }
    Light_RemoveLightingGroup(g);

    Vector at = {0, 0, 0}, white = {100, 100, 100};
    // Between the two radii the weight is (12 - distance) / 10.
    LightingGroup *f = Light_CreateSphericalWithLinearFalloff(&at, &white, 2.0f, 12.0f);
    Light_ActivateLightingGroup(f);
    pass();
    // 100 is added in full: 16 + 100 = 116, or 0x74. At weight 0.6 the share is 60, giving 76 or
    // 0x4C.
    EXPECT_EQ(color(1, 0), 0x748494u);        // inside the inner radius: full
    EXPECT_EQ(color(3, 0), 0x4C5C6Cu); // 6 away: weight 0.6
    EXPECT_EQ(color(5, 0), 0x243444u); // 10 away: weight 0.2
    EXPECT_EQ(color(6, 0), UNLIT);     // 12 away: weight 0, no element
    for (int i = 0; i < f->numElems; i++)
        EXPECT_GE(f->elemList[i].weight, LIGHT_MIN_WEIGHT);
    Vector spot;
    EXPECT_EQ(Light_ComputeSpotLighting(vec(7, 0, 0), 0, &spot), 1);
    // 5 units inside the outer radius the weight is 0.5, half of 100.
    EXPECT_FLOAT_EQ(spot.x, 50.0f);
    // The same vector is passed again still holding 50, and must come back as 0 although no light
    // reaches the point.
    EXPECT_EQ(Light_ComputeSpotLighting(vec(13, 0, 0), 0, &spot), 0);
    EXPECT_EQ(spot.x, 0.0f);
    check_invariants();
}

TEST_F(LightTest, LimitsAndReset)
{
    // The refusals below raise asserts on purpose; throwing would end the test before the null
    // results are seen.
    testlib_continue_on_assert();
    // From the middle of the grid the corners are under 13 away, so all 100 vertices are reached.
    LightingGroup *big = sphere({9, 0, 9}, {1, 1, 1}, 100.0f);
    pass();
    EXPECT_EQ(big->numElems, SIDE * SIDE); // under the 499 cap
    // Starts at 1 because the big light already holds one of the MAX_LIGHTS groups.
    for (int i = 1; i < MAX_LIGHTS; i++)
        ASSERT_NE(Light_CreateSpherical(vec(0, 0, 0), vec(0, 0, 0), 1.0f), nullptr);
    EXPECT_EQ(Light_CreateSpherical(vec(0, 0, 0), vec(0, 0, 0), 1.0f), nullptr);
    EXPECT_EQ(testlib_last_assert().message, "Light_NewLightingGroup(): Out of lighting groups!");
    Light_Exit();
    EXPECT_EQ(color(0, 0), UNLIT); // given back by the reset
    EXPECT_EQ(Tracklib_GetVerts()[0].link, 0u);
    Light_Kill();
    Light_Init();
    // Light_Kill and Light_Init leave no group to hand out; the other tests create theirs after
    // Light_SetupTrack. TearDown calls Light_Exit once more from this state.
    EXPECT_EQ(Light_CreateSpherical(vec(0, 0, 0), vec(0, 0, 0), 1.0f), nullptr);
    EXPECT_EQ(testlib_last_assert().message, "Light_NewLightingGroup(): Out of lighting groups!");
}

// A light over the whole grid meets the 100 track vertices first, then lit geometry until 499
// candidates: the rest of that geometry and the next one stay unlit. The 33rd slot is refused.
// The newest geometry is met first.
TEST_F(LightTest, CandidateCapAndLitGeometrySlots)
{
    testlib_continue_on_assert();
    std::vector<GeolibVertex> first(450, GeolibVertex{1, 0, 1, 0, 0, UNLIT, 0}), second = first;
    GeolibObject geoms[2]{}; // met second, met first
    geoms[0].numVerts = static_cast<int>(second.size());
    geoms[0].verts = second.data();
    geoms[1].numVerts = static_cast<int>(first.size());
    geoms[1].verts = first.data();
    LitGeometry *slots[MAX_LIT_GEOMETRY];
    for (int i = 0; i < MAX_LIT_GEOMETRY; i++) {
        slots[i] = Light_AddLitGeometry(&geoms[i < 2 ? i : 0], nullptr);
        ASSERT_NE(slots[i], nullptr) << i;
    }
    EXPECT_EQ(Light_AddLitGeometry(&geoms[0], nullptr), nullptr);
    EXPECT_EQ(testlib_last_assert().message, "Light_AddLitGeometry(): MAX_LIT_GEOMETRY exceeded");
    // These slots all repeat geoms[0]. They go before the light is made, so each vertex is offered
    // to it once.
    for (int i = 2; i < MAX_LIT_GEOMETRY; i++)
        Light_RemoveLitGeometry(slots[i]);

    LightingGroup *all = sphere({9, 0, 9}, {16, 0, 0}, 100.0f);
    pass();
    EXPECT_EQ(all->numElems, LIGHT_MAX_TEMP_ELEMS - 1);
    EXPECT_EQ(color(9, 9), 0x202030u); // every track vertex first
    // 499 candidates less 100 track vertices leave 399 for this geometry: index 398 is the last
    // one lit and 399 the first left out.
    EXPECT_EQ(first[LIGHT_MAX_TEMP_ELEMS - 2 - SIDE * SIDE].color, 0x202030u);
    EXPECT_EQ(first[LIGHT_MAX_TEMP_ELEMS - 1 - SIDE * SIDE].color, UNLIT);
    EXPECT_EQ(second[0].color, UNLIT);
    check_invariants();
    Light_RemoveLightingGroup(all);
    // The vertex vectors die with the test body, before TearDown, so no lit vertex may still point
    // into them by then.
    Light_RemoveLitGeometry(slots[0]);
    Light_RemoveLitGeometry(slots[1]);
    EXPECT_EQ(first[0].color, UNLIT);
    check_invariants();
}

TEST_F(LightTest, RemovedGeometryLeavesEveryGroup)
{
    std::vector<GeolibVertex> verts(3, GeolibVertex{0, 0, 0, 0, 0, UNLIT, 0});
    verts[1].x = 1;
    GeolibObject geom{};
    geom.numVerts = 3;
    geom.verts = verts.data();
    LitGeometry *slot = Light_AddLitGeometry(&geom, nullptr);
    ASSERT_NE(slot, nullptr);
    LightingGroup *g = sphere({0, 0, 0}, {50, 0, 0}, 1.5f);
    pass();
    // 16 + 50 = 66, or 0x42.
    EXPECT_EQ(verts[0].color, 0x422030u);
    // An inactive group still holds its elements, so removing the geometry has to search those
    // groups too.
    Light_InactivateLightingGroup(g);
    Light_RemoveLitGeometry(slot);
    // No pass has run since the removal; colour and link must be back by the time
    // Light_RemoveLitGeometry returns.
    EXPECT_EQ(verts[0].color, UNLIT);
    EXPECT_EQ(verts[0].link, 0u);
    check_invariants();
    verts.clear(); // freed: nothing may write there any more
    // The light still reaches track vertex 0, so the pass has a vertex left to work on.
    Light_ActivateLightingGroup(g);
    pass();
    check_invariants();
}

} // namespace
