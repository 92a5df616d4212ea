/*
 * Draws triangles through the batching and clipping functions and compares the Glide calls a
 * recorder has kept, both as text and as vertices. In those texts grDrawVertexArray(6, n) is a
 * list of separate triangles and grDrawVertexArray(5, n) is a clipped fan. The batch flag, the
 * vertex count and the deferred-pass flag are globals that outlive a test, so the fixture resets
 * the deferred flag first and closes an open batch last. Tests that change the draw state set it
 * again and clear the recorder before they draw, so that only the calls under test are compared.
 */
#include "triangle.h"

#include "drstate.h"
#include "glide.h"
#include "pexa/pexa.h"
#include "render_fakes.h"
#include "testlib.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{

struct Triangle : ::testing::Test {
    // Kept so that a test can change single words, such as the cull mode or the vertex format, and
    // set the state again.
    GameDrawState *state;
    void SetUp() override
    {
        fake_pexa_install();
        GameDrawState_Reset();
        state = GameDrawState_New();
        state->words[GDS_CULL_MODE] = 0;
        state->words[GDS_VERTEX_FORMAT] = 2; // packed colour on, so the recorder reads it
        GameDrawState_Set(state);
        // The keep-order test leaves this flag at 1, which would split the batches of a test that
        // runs after it.
        g_bDeferredPass = 0;
        rec_clear();
    }
    void TearDown() override
    {
        // A failed ASSERT leaves the test body early, perhaps with a batch open; the next
        // Triangle_StartBatch would then raise its own assertion.
        if (g_bInBatch)
            Triangle_EndBatch();
    }
};

// The default q of 0.5 lies within 0 to 1, so a vertex on the screen skips the clipper unless a
// test gives another q.
TriVertex v(float x, float y, float q = 0.5f, uint32_t argb = 0xFFFFFFFF) { return {x, y, q, x / 64, y / 64, argb}; }

TEST_F(Triangle, OnScreenTriangleIsDrawnAtOnceWithTheCallersVertices)
{
    TriVertex a = v(10, 10), b = v(100, 10), c = v(10, 100);
    Triangle_DrawClipped(&a, &b, &c);
    ASSERT_EQ(rec_texts(), std::vector<std::string>{"grDrawTriangle"});
    EXPECT_EQ(rec_calls()[0].verts[0].ptr, &a);
    EXPECT_EQ(rec_calls()[0].verts[2].ptr, &c);
}

TEST_F(Triangle, BatchCollectsAndDrawsOnce)
{
    TriVertex a = v(10, 10), b = v(100, 10), c = v(10, 100);
    Triangle_StartBatch();
    Triangle_DrawClipped(&a, &b, &c);
    // The reversed order makes c the fourth pointer of the batch, which shows that the second
    // triangle is appended in its own order.
    Triangle_DrawClipped(&c, &b, &a);
    EXPECT_TRUE(rec_calls().empty());
    Triangle_EndBatch();
    ASSERT_EQ(rec_texts(), std::vector<std::string>{"grDrawVertexArray(6, 6)"});
    EXPECT_EQ(rec_calls()[0].verts[3].ptr, &c);
    EXPECT_EQ(g_nTriVertArrayCount, 0);
    EXPECT_EQ(g_bInBatch, 0);

    rec_clear();
    Triangle_StartBatch();
    Triangle_EndBatch();
    EXPECT_TRUE(rec_calls().empty());
    EXPECT_EQ(g_bInBatch, 0);
}

// A full batch is drawn and the batch goes on, instead of writing past its array.
TEST_F(Triangle, FullBatchIsFlushed)
{
    TriVertex a = v(10, 10), b = v(100, 10), c = v(10, 100);
    Triangle_StartBatch();
    // 1365 triangles fill the batch with 4095 vertices. The next one does not fit, so it flushes
    // them and then waits alone, which leaves 3 vertices for Triangle_EndBatch.
    for (int i = 0; i < TRIANGLE_BATCH_MAX / 3 + 1; i++)
        Triangle_DrawClipped(&a, &b, &c);
    EXPECT_EQ(rec_texts(), std::vector<std::string>{"grDrawVertexArray(6, 4095)"});
    Triangle_EndBatch();
    EXPECT_EQ(rec_texts().back(), "grDrawVertexArray(6, 3)");
}

TEST_F(Triangle, BatchMisuseIsReported)
{
    Triangle_StartBatch();
    try {
        Triangle_StartBatch();
        FAIL();
    } catch (const AssertionFailure &f) {
        EXPECT_EQ(f.message, "Triangle_StartBatch(): Already in batch");
        EXPECT_EQ(f.expression, "g_bInBatch");
        EXPECT_EQ(f.file, "include\\triangle");
        // The line is a number passed by Triangle_StartBatch itself, so it stays 143 when code
        // moves in the source.
        EXPECT_EQ(f.line, 143);
    }
    // The refused second start threw before it changed anything, so the first batch is still open
    // and can be ended normally.
    Triangle_EndBatch();
    try {
        Triangle_EndBatch();
        FAIL();
    } catch (const AssertionFailure &f) {
        EXPECT_EQ(f.message, "Triangle_EndBatch(): Not in batch");
        EXPECT_EQ(f.line, 158);
    }
}

struct ClipCase {
    const char *name;
    TriVertex a, b, c;
    int expectVerts; // 0: nothing drawn
    int coord;       // 0 x, 1 y, 2 q: the coordinate some new vertex lies exactly on
    // A negative bound skips the check for a new vertex.
    float bound;
};

// Every drawn fan stays within the screen and the near limit.
void expect_within_screen(const RecCall &call, const char *name)
{
    for (const RecVertex &r : call.verts) {
        // The limits themselves are allowed, because a clipped vertex lies exactly on its plane. A
        // vertex at x 640 or with a q between 1 and 10 is not drawn directly, yet it passes the
        // clipper unchanged.
        EXPECT_GE(r.x, 0.0f) << name;
        EXPECT_LE(r.x, 640.0f) << name;
        EXPECT_GE(r.y, 0.0f) << name;
        EXPECT_LE(r.y, 480.0f) << name;
        EXPECT_GT(r.q, 0.0f) << name;
        EXPECT_LE(r.q, 10.0f) << name;
    }
}

TEST_F(Triangle, ClippingCases)
{
    // One vertex outside a single plane gives two crossings, so 3 vertices become 4. In "corner"
    // the YHigh plane cuts off (560, 540) and leaves 4, then XHigh cuts off (700, 400) and leaves
    // 5. The cases with 0 have all three vertices outside one common plane.
    const ClipCase cases[] = {
        {"vertex at x 640", v(600, 100), v(640, 100), v(600, 200), 3, 0, 640},
        {"q 5 everywhere", v(100, 100, 5), v(200, 100, 5), v(100, 200, 5), 3, 2, -1},
        {"XHigh", v(600, 100), v(700, 100), v(600, 200), 4, 0, 640},
        {"XLow", v(-50, 100), v(50, 100), v(50, 200), 4, 0, 0},
        {"YHigh", v(100, 450), v(200, 450), v(100, 520), 4, 1, 480},
        {"YLow", v(100, -30), v(200, 30), v(100, 30), 4, 1, 0},
        {"ZNear", v(100, 100, 20), v(200, 100, 1), v(100, 200, 1), 4, 2, 10},
        {"corner", v(560, 400), v(700, 400), v(560, 540), 5, 0, 640},
        {"all behind", v(100, 100, -1), v(200, 100, 0), v(100, 200, -3), 0, 0, 0},
        {"beyond the near limit", v(100, 100, 11), v(200, 100, 12), v(100, 200, 30), 0, 0, 0},
        {"off to the right", v(700, 100), v(800, 100), v(700, 200), 0, 0, 0},
    };
    for (const ClipCase &c : cases) {
        rec_clear();
        Triangle_DrawClipped(&c.a, &c.b, &c.c);
        if (c.expectVerts == 0) {
            EXPECT_TRUE(rec_calls().empty()) << c.name;
            continue;
        }
        ASSERT_EQ(rec_calls().size(), 1u) << c.name;
        const RecCall &call = rec_calls()[0];
        EXPECT_EQ(call.text, "grDrawVertexArray(5, " + std::to_string(c.expectVerts) + ")") << c.name;
        expect_within_screen(call, c.name);
        if (c.bound >= 0) {
            bool on = false;
            // The exact comparison holds because the clipper stores the bound itself in the new
            // vertex instead of the interpolated value. The indexing needs x, y and q to be
            // consecutive floats in the record.
            for (const RecVertex &r : call.verts)
                on |= (&r.x)[c.coord] == c.bound;
            EXPECT_TRUE(on) << c.name;
        }
    }
}

// Colours are interpolated per byte and truncated; where the crossing parameter leaves
// [0, 1] (an edge leaving through q <= 0) each byte is clamped instead of wrapping.
TEST_F(Triangle, ClippedColours)
{
    // Vertex a is beyond the near limit, so the fan starts with the crossing on a-b. There t is
    // (10 - 19) / (1 - 19) = 0.5, and 255 halved is 127.5, which truncates to 0x7F.
    TriVertex a = v(100, 100, 19, 0xFF000000), b = v(200, 100, 1, 0x00FF0000), c = v(100, 200, 1, 0x00FF0000);
    Triangle_DrawClipped(&a, &b, &c);
    ASSERT_EQ(rec_calls().size(), 1u);
    EXPECT_EQ(rec_calls()[0].verts[0].argb, 0x7F7F0000u); // t = 0.5 on a-b

    rec_clear();
    // On d-e the parameter is (10 + 1) / (5 + 1), about 1.83, so red would be 467 and alpha -212.
    // Clamping gives 255 and 0, which is the colour of e.
    TriVertex d = v(320, 240, -1, 0xFF00FF00), e = v(300, 200, 5, 0x00FF00FF), f = v(340, 200, 5, 0x00FF00FF);
    Triangle_DrawClipped(&d, &e, &f);
    ASSERT_EQ(rec_calls().size(), 1u);
    for (const RecVertex &r : rec_calls()[0].verts)
        EXPECT_EQ(r.argb, 0x00FF00FFu);
}

// A clipped polygon whose first three vertices make a cross product above -1 is dropped
// while the draw state culls.
TEST_F(Triangle, CullThreshold)
{
    const struct {
        float h;
        bool drawn;
    } cases[] = {{1.0f, true}, {0.0625f, true}, {0.03125f, false}, {-1.0f, false}};
    for (uint32_t cull : {0u, 1u}) {
        state->words[GDS_CULL_MODE] = cull;
        GameDrawState_Set(state);
        for (const auto &c : cases) {
            rec_clear();
            // The cross product is -16 * h, so 0.0625 gives exactly -1 and is kept while 0.03125
            // gives -0.5 and is dropped. Vertex b lies off the screen on purpose, since a triangle
            // wholly on it goes out without this check. The check comes before the cut at x 640,
            // so the full width of 16 counts.
            TriVertex a = v(630, 100), b = v(646, 100), d = v(630, 100 + c.h);
            Triangle_DrawClipped(&a, &b, &d);
            EXPECT_EQ(rec_calls().size(), (cull == 0 || c.drawn) ? 1u : 0u) << cull << " " << c.h;
        }
    }
}

// Inside a batch a clipped fan is drawn at once; with the keep-order flag the batch is drawn
// first, so the picture keeps the order the triangles came in.
TEST_F(Triangle, ClippedInsideBatchKeepsOrderWhenAsked)
{
    TriVertex a = v(10, 10), b = v(100, 10), c = v(10, 100);
    TriVertex x = v(600, 100), y = v(700, 100), z = v(600, 200);
    for (int deferred : {0, 1}) {
        rec_clear();
        g_bDeferredPass = deferred;
        Triangle_StartBatch();
        Triangle_DrawClipped(&a, &b, &c);
        Triangle_DrawClipped(&x, &y, &z);
        Triangle_DrawClipped(&a, &b, &c);
        Triangle_EndBatch();
        // Without the flag the fan overtakes the waiting triangle, and both whole triangles go out
        // together as 6 vertices. With it the batch is closed before the fan and opened again
        // after it.
        std::vector<std::string> expect =
            deferred ? std::vector<std::string>{"grDrawVertexArray(6, 3)", "grDrawVertexArray(5, 4)",
                                                "grDrawVertexArray(6, 3)"}
                     : std::vector<std::string>{"grDrawVertexArray(5, 4)", "grDrawVertexArray(6, 6)"};
        EXPECT_EQ(rec_texts(), expect) << deferred;
    }
}

TEST_F(Triangle, TallVariants)
{
    state->words[GDS_VERTEX_FORMAT] = 1;
    GameDrawState_Set(state);
    rec_clear();
    TriVertexTall a = {10, 10, 0.5f, 0, 0}, b = {100, 10, 0.5f, 1, 0}, c = {10, 100, 0.5f, 0, 1};
    TriVertexTall d = {600, 10, 0.5f, 0, 0}, e = {700, 10, 0.5f, 1, 0}, f = {600, 100, 0.5f, 0, 1};
    Triangle_StartBatch();
    Triangle_DrawClippedTall(&a, &b, &c);
    // Drawn directly even though a batch is open, so it comes before the triangle that was added
    // first.
    Triangle_DrawClippedTallNoBatch(&a, &b, &c);
    Triangle_DrawClippedTall(&d, &e, &f);
    Triangle_EndBatch();
    EXPECT_EQ(rec_texts(),
              (std::vector<std::string>{"grDrawTriangle", "grDrawVertexArray(5, 4)", "grDrawVertexArray(6, 3)"}));
    expect_within_screen(rec_calls()[1], "tall");
}

// Under the layout with a float alpha, a "Tall" vertex made by the clipper gets its alpha
// between the two ends' (clamped where the crossing leaves the edge); other layouts read none.
TEST_F(Triangle, ClippedFloatAlpha)
{
    struct Vertex6 {
        float x, y, q, s, t, alpha;
    };
    // The clipper works on plain float pointers and reads the sixth float only under layout 3, so
    // the longer vertex can pass as a "Tall" one.
    auto tall = [](const Vertex6 &v) { return reinterpret_cast<const TriVertexTall *>(&v); };
    // The recorder keeps the sixth word as raw bits in argb; copying them back gives the float.
    auto alpha = [](const RecVertex &r) {
        float a;
        std::memcpy(&a, &r.argb, sizeof a);
        return a;
    };
    state->words[GDS_VERTEX_FORMAT] = 3;
    GameDrawState_Set(state);
    // The new alphas are 0 + 200 * 0.4 = 80 on a-b and 200 - 100 * 0.6 = 140 on b-c.
    const Vertex6 a = {600, 100, 0.5f, 0, 0, 0}, b = {700, 100, 0.5f, 0, 0, 200}, c = {600, 200, 0.5f, 0, 0, 100};
    rec_clear();
    Triangle_DrawClippedTallNoBatch(tall(a), tall(b), tall(c));
    ASSERT_EQ(rec_texts(), std::vector<std::string>{"grDrawVertexArray(5, 4)"});
    const std::vector<RecVertex> &fan = rec_calls()[0].verts;
    // a, the crossing of a-b at x 640 (t 0.4), of b-c (t 0.6), then c.
    const float wanted[] = {0, 80, 140, 100};
    for (int i = 0; i < 4; i++)
        EXPECT_NEAR(alpha(fan[i]), wanted[i], 1e-3f) << i;

    // Both crossings leave their edges, at t about 1.83 and -0.83, and would give an alpha near
    // 367 without the clamp.
    const Vertex6 d = {320, 240, -1, 0, 0, 0}, e = {300, 200, 5, 0, 0, 200}, f = {340, 200, 5, 0, 0, 200};
    rec_clear();
    Triangle_DrawClippedTallNoBatch(tall(d), tall(e), tall(f));
    ASSERT_EQ(rec_calls().size(), 1u);
    for (const RecVertex &r : rec_calls()[0].verts) {
        EXPECT_GE(alpha(r), 0.0f);
        EXPECT_LE(alpha(r), 255.0f);
    }

    state->words[GDS_VERTEX_FORMAT] = 1;
    GameDrawState_Set(state);
    Vertex6 bare[3] = {a, b, c};
    rec_clear();
    Triangle_DrawClippedTallNoBatch(tall(bare[0]), tall(bare[1]), tall(bare[2]));
    ASSERT_EQ(rec_calls().size(), 1u);
    EXPECT_EQ(rec_calls()[0].verts[1].argb, 0u); // not read under this layout
}

TEST_F(Triangle, ConstantColourTriangle)
{
    // Vertex a is off the screen at x -10, yet the triangle goes out whole, as this call neither
    // clips nor batches. Only the colour of the first vertex is used.
    TriVertex a = v(-10, 10, 0.5f, 0x80102030), b = v(100, 10), c = v(10, 100);
    Triangle_DrawConstantColor(&a, &b, &c);
    EXPECT_EQ(rec_texts(), (std::vector<std::string>{"grConstantColorValue(0x80102030)", "grDrawTriangle"}));
}

TEST_F(Triangle, TextureLevelGoesToTheEntrysUnitAndAddress)
{
    pexa_texture_t texture{};
    texture.tmu = 1;
    texture.start_address = 0x2000;
    texture.large_lod = 7;
    texture.aspect = -1;
    texture.format = GR_TEXFMT_ARGB_4444;
    uint8_t texels[64 * 128 * 2] = {};
    // The level, 6, is passed on its own and may differ from the texture's largest level, 7. The
    // 12 and 3 in the expected text are the texture format and the mask for both even and odd
    // levels.
    Triangle_DownloadTextureLevel(&texture, 6, texels);
    EXPECT_EQ(rec_texts(), (std::vector<std::string>{"grTexDownloadMipMapLevel(1, 0x2000, 6, 7, -1, 12, 3, data)"}));
}

} // namespace
