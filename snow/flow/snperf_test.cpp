// The performance graphs through the rasterizer's back buffer, and the race's monitor on the
// graphics-object library itself (headless, step mode).
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "flow_test_support.h"
#include "glide.h"
#include "pexa/pexa.h"
#include "vemko/vemko.h"
#include "vemko/vemko_host.h"
#include "snperf.h"
#include "testlib.h"


namespace
{
constexpr uint16_t RED = 0xF800, GREEN = 0x07E0, BLUE = 0x001F, YELLOW = 0xFFE0, CYAN = 0x07FF, MAGENTA = 0xF81F;
constexpr uint16_t GREY = 0xA514; // the default background, 0xFFA0A0A0
constexpr uint16_t CLEAR = 0x1234;

// Each element's next sample, by element index.
std::vector<float> s_next;
std::vector<std::pair<std::string, int32_t>> s_updates;

void take_next(PerfElement *elem, int32_t count)
{
    s_updates.push_back({elem->name, count});
    Perf_ShiftElementValues(elem, count);
    elem->values[0] = s_next[(s_updates.size() - 1) % s_next.size()];
}

struct Graphs : testing::Test {
    std::vector<PerfGroup *> groups;

    void SetUp() override
    {
        grGlideInit();
        grSstOrigin(GR_ORIGIN_LOWER_LEFT);
        grBufferClear(0, 0, GR_WDEPTHVALUE_FARTHEST);
        std::vector<uint16_t> fill(640 * 480, CLEAR);
        grLfbWriteRegion(GR_BUFFER_BACKBUFFER, 0, 0, GR_LFB_SRC_FMT_565, 640, 480, FXFALSE, 1280, fill.data());
        s_next.clear();
        s_updates.clear();
    }
    void TearDown() override
    {
        testlib_throw_on_assert();
        for (PerfGroup *g : groups)
            Perf_FreeGroup(g);
    }
    // A group at (x, y), w x h, one element a value: their columns all the same.
    PerfGroup *group(int32_t x, int32_t y, int32_t w, int32_t h, const std::vector<float> &values)
    {
        PerfGroup *g = Perf_NewGroup("test");
        groups.push_back(g);
        g->x = x, g->y = y, g->w = w, g->h = h;
        for (size_t i = 0; i < values.size(); i++)
            Perf_AddElementToGroup(g, "elem", take_next);
        s_next = values;
        s_updates.clear();
        Perf_UpdateGroup(g);
        for (int32_t k = 1; k < w; k++) // fill every column
            Perf_UpdateGroup(g);
        return g;
    }
    static uint16_t pixel(int x, int y)
    {
        uint16_t p = 0;
        grLfbReadRegion(GR_BUFFER_BACKBUFFER, static_cast<FxU32>(x), static_cast<FxU32>(y), 1, 1, 2, &p);
        return p;
    }
    // Column x of the graph from the bottom row up.
    static std::vector<uint16_t> column(const PerfGroup *g, int x)
    {
        std::vector<uint16_t> out;
        for (int y = 0; y < g->h; y++)
            out.push_back(pixel(g->x + x, g->y + y));
        return out;
    }
};

TEST_F(Graphs, NewGroupAndElementDefaults)
{
    PerfGroup *g = Perf_NewGroup("PerfMon");
    groups.push_back(g);
    EXPECT_STREQ(g->name, "PerfMon");
    EXPECT_EQ(g->bgColor, 0xFFA0A0A0u);
    EXPECT_EQ(g->x, 0);
    EXPECT_EQ(g->y, 0);
    EXPECT_EQ(g->h, 40);
    EXPECT_EQ(g->w, 60);
    EXPECT_EQ(g->numElements, 0);
    EXPECT_EQ(g->unused, -1);
    PerfElement *first = Perf_AddElementToGroup(g, "a", take_next);
    for (int i = 0; i < 7; i++)
        Perf_AddElementToGroup(g, "more", take_next);
    EXPECT_EQ(first, g->elements[0]); // still where it was after the array grew
    const uint32_t colors[] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00,
                               0xFF00FFFF, 0xFFFF00FF, 0xFFFF00FF, 0xFFFF00FF};
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(g->elements[i]->color, colors[i]) << i;
        EXPECT_EQ(g->elements[i]->scale, 1.0f);
        for (int v = 0; v < 60; v++)
            ASSERT_EQ(g->elements[i]->values[v], 0.0f);
    }
}

// Updates call each element with the group's width, in order; a shift moves the samples right
// and clears the newest.
TEST_F(Graphs, UpdatesShiftTheSamples)
{
    PerfGroup *g = group(0, 0, 3, 4, {1.0f, 2.0f});
    EXPECT_EQ(s_updates.size(), 6u);
    EXPECT_EQ(s_updates[0], (std::pair<std::string, int32_t>{"elem", 3}));
    s_next = {5.0f, 6.0f};
    s_updates.clear();
    Perf_UpdateGroup(g);
    EXPECT_EQ(g->elements[0]->values[0], 5.0f);
    EXPECT_EQ(g->elements[0]->values[1], 1.0f);
    EXPECT_EQ(g->elements[0]->values[2], 1.0f);
    EXPECT_EQ(g->elements[1]->values[0], 6.0f);
    Perf_ShiftElementValues(g->elements[0], 3);
    EXPECT_EQ(g->elements[0]->values[0], 0.0f);
    EXPECT_EQ(g->elements[0]->values[1], 5.0f);
    EXPECT_EQ(g->elements[0]->values[2], 1.0f);
}

// Stacked bars from the bottom: 2.3 takes 3 rows; the stack is cut at h; the rest of the column is
// the background; the graph lands at the group's place.
TEST_F(Graphs, SimpleGraphStacksAndCutsAtTheTop)
{
    struct Case {
        const char *name;
        std::vector<float> values;
        std::vector<uint16_t> column; // bottom up
    } cases[] = {
        {"2.3 gives 3 pixels", {2.3f}, {RED, RED, RED, GREY, GREY}},
        {"stacked on the unrounded base", {1.4f, 1.4f}, {RED, RED, GREEN, GREY, GREY}},
        {"cut at h", {4.0f, 3.0f}, {RED, RED, RED, RED, GREEN}},
        {"nothing", {0.0f, 0.0f}, {GREY, GREY, GREY, GREY, GREY}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PerfGroup *g = group(100, 200, 3, 5, c.values);
        Perf_DrawGroup(g); // the default draw: the simple renderer and the blit
        for (int x = 0; x < 3; x++)
            EXPECT_EQ(column(g, x), c.column) << x;
        EXPECT_EQ(pixel(99, 200), CLEAR);
        EXPECT_EQ(pixel(103, 200), CLEAR);
        EXPECT_EQ(pixel(100, 199), CLEAR);
        EXPECT_EQ(pixel(100, 205), CLEAR);
    }
}

TEST_F(Graphs, ColoursByPlaceAndTheSeventhIsMagenta)
{
    PerfGroup *g = group(0, 0, 1, 8, std::vector<float>(7, 1.0f));
    Perf_RenderSimpleGraph(g);
    Perf_RenderBlit(g);
    EXPECT_EQ(column(g, 0), (std::vector<uint16_t>{RED, GREEN, BLUE, YELLOW, CYAN, MAGENTA, MAGENTA, GREY}));
}

// Each bar from the bottom to its own height, shorter ones in front; of two equal bars the one
// added first shows.
TEST_F(Graphs, OverlapGraph)
{
    struct Case {
        const char *name;
        std::vector<float> values;
        std::vector<uint16_t> column;
    } cases[] = {
        {"shorter in front", {3.2f, 1.0f}, {GREEN, RED, RED, RED, GREY}},
        {"taller added later", {1.0f, 3.0f}, {RED, GREEN, GREEN, GREY, GREY}},
        {"equal heights", {2.0f, 2.0f}, {RED, RED, GREY, GREY, GREY}},
        {"cut at h", {9.0f}, {RED, RED, RED, RED, RED}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PerfGroup *g = group(10, 10, 2, 5, c.values);
        g->drawFunction = [](PerfGroup *group) {
            Perf_RenderOverlapGraph(group);
            Perf_RenderBlit(group);
        };
        Perf_DrawGroup(g);
        for (int x = 0; x < 2; x++)
            EXPECT_EQ(column(g, x), c.column) << x;
    }
}

TEST_F(Graphs, WidthZeroDrawsNothing)
{
    PerfGroup *g = group(50, 50, 0, 10, {3.0f});
    Perf_DrawGroup(g);
    Perf_RenderOverlapGraph(g);
    Perf_RenderBlit(g);
    EXPECT_EQ(pixel(50, 50), CLEAR);
}

// The graph's samples follow the group's width at the time an element was made: a group made
// wider later draws the missing samples as 0.
TEST_F(Graphs, AGroupWidenedAfterItsElementsReadsNoFurther)
{
    PerfGroup *g = group(0, 0, 2, 3, {2.0f});
    g->w = 4;
    Perf_UpdateGroup(g);
    Perf_DrawGroup(g);
    EXPECT_EQ(column(g, 1), (std::vector<uint16_t>{RED, RED, GREY}));
    EXPECT_EQ(column(g, 3), (std::vector<uint16_t>{GREY, GREY, GREY}));
}

TEST_F(Graphs, AssertionsAndNothingDrawnAfterThem)
{
    PerfGroup *big = group(0, 0, 50, 100, {1.0f});
    big->w = 5001, big->h = 1;
    PerfGroup *crowd = group(0, 0, 1, 1, std::vector<float>(41, 0.0f));
    struct Case {
        const char *message, *expression;
        std::function<void()> call;
    } cases[] = {
        {"Perf_RenderSimpleGraph(): graph too large", "(w * h) > PERF_MAX_PIXELS_IN_GRAPH",
         [&] { Perf_RenderSimpleGraph(big); }},
        {"Perf_RenderOverlapGraph(): graph too large", "(w * h) > PERF_MAX_PIXELS_IN_GRAPH",
         [&] { Perf_RenderOverlapGraph(big); }},
        {"Perf_RenderOverlapGraph(): too many elements", "group->numElements > PERF_MAX_ELEMS_IN_GROUP",
         [&] { Perf_RenderOverlapGraph(crowd); }},
        {"Perf_AddElementToGroup(): NULL group", "!group", [] { Perf_AddElementToGroup(nullptr, "x", take_next); }},
        {"Perf_AddElementToGroup(): NULL update function", "!updateFunction",
         [&] { Perf_AddElementToGroup(crowd, "x", nullptr); }},
        {"Perf_ShiftElementValues(): NULL element", "!elem", [] { Perf_ShiftElementValues(nullptr, 3); }},
        {"Perf_UpdateGroup(): NULL group", "!group", [] { Perf_UpdateGroup(nullptr); }},
        {"Perf_DrawGroup(): NULL group", "!group", [] { Perf_DrawGroup(nullptr); }},
        {"Perf_FreeGroup(): NULL group", "!group", [] { Perf_FreeGroup(nullptr); }},
        {"Perf_RenderBlit(): NULL group", "!group", [] { Perf_RenderBlit(nullptr); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        try {
            c.call();
            ADD_FAILURE() << "no assertion";
        } catch (const AssertionFailure &f) {
            EXPECT_EQ(f.message, c.message);
            EXPECT_EQ(f.expression, c.expression);
        }
    }
    // A handler that returns: the refused graphs draw nothing, and the blit reads nothing past the
    // shared buffer.
    testlib_continue_on_assert();
    testlib_reset_asserts();
    Perf_DrawGroup(big);
    EXPECT_EQ(testlib_assert_count(), 1);
    EXPECT_EQ(pixel(0, 0), CLEAR);
    EXPECT_EQ(crowd->numElements, 41);
}

// ---- The race's monitor --------------------------------------------------------------------

struct Monitor : testing::Test {
    void SetUp() override
    {
        flow_start(".");
    }
    void TearDown() override
    {
        sngame_perf_monitor_free();
        pexa_reset();
        vemko_reset();
        unsetenv("GAME_PERF_MONITOR");
    }
    static int draw_objects(const char *name)
    {
        int n = 0;
        for (auto *e = static_cast<pexa_draw_object_t *>(pexa_get_list(PEXA_LIST_DRAW_OBJECTS)); e; e = e->next)
            n += std::string(e->name) == name && e->id == SNPERF_DRAW_ID && e->order == SNPERF_DRAW_ORDER;
        return n;
    }
    static uint16_t front(int x, int y)
    {
        uint16_t p = 0;
        grLfbReadRegion(GR_BUFFER_FRONTBUFFER, static_cast<FxU32>(x), static_cast<FxU32>(y), 1, 1, 2, &p);
        return p;
    }
};

TEST_F(Monitor, OffMakesNoGroup)
{
    for (const char *value : {"", "0", "yes"}) {
        SCOPED_TRACE(value);
        if (*value)
            setenv("GAME_PERF_MONITOR", value, 1);
        sngame_perf_monitor_start();
        EXPECT_EQ(sngame_perf_groups[0], nullptr);
        EXPECT_EQ(draw_objects("Perf"), 0);
    }
}

// "PerfMon" at (20, 400), 80 x 37: its samples taken before every pass, drawn over every frame;
// the second slot stays empty, and a second start keeps the one group.
TEST_F(Monitor, OnDrawsPerfMonOverTheFrame)
{
    setenv("GAME_PERF_MONITOR", "1 please", 1);
    sngame_perf_monitor_start();
    sngame_perf_monitor_start();
    PerfGroup *g = sngame_perf_groups[0];
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(sngame_perf_groups[1], nullptr);
    EXPECT_STREQ(g->name, "PerfMon");
    EXPECT_EQ(g->x, 20);
    EXPECT_EQ(g->y, 400);
    EXPECT_EQ(g->h, 37);
    EXPECT_EQ(g->w, 80);
    ASSERT_EQ(g->numElements, 2);
    EXPECT_STREQ(g->elements[0]->name, "Process");
    EXPECT_STREQ(g->elements[1]->name, "Draw");
    EXPECT_EQ(draw_objects("Perf"), 1);
    g->elements[1]->values[5] = 1000.0f; // a tall bar that the next pass moves to column 6
    pexa_interface->run_frames(1);
    EXPECT_EQ(g->elements[1]->values[6], 1000.0f);
    EXPECT_EQ(front(26, 400), GREEN); // cut at the top
    EXPECT_EQ(front(26, 436), GREEN);
    EXPECT_EQ(front(99, 436), GREY);
    for (const auto &outside : {std::pair{19, 400}, {100, 400}, {26, 399}, {26, 437}})
        EXPECT_NE(front(outside.first, outside.second), GREY) << outside.first << "," << outside.second;
    sngame_perf_monitor_free();
    EXPECT_EQ(sngame_perf_groups[0], nullptr);
    pexa_delete_draw_objects_by_id(SNPERF_DRAW_ID, -1);
    pexa_interface->run_frames(1); // the update finds no group
}
} // namespace
