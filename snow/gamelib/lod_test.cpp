/*
 * Checks the threshold tables the fill functions write and the level chosen from them, including
 * the exact boundaries, counts outside the table and null tables. Expected thresholds are squared
 * distances, as the selection functions compare them.
 */
#include <gtest/gtest.h>

#include "lod.h"
#include "testlib.h"

TEST(Lod, LinearTableSelectsTheFarthestThresholdReached)
{
    LodTable t;
    // Distances 10, 20 and 30, stored as their squares.
    lod_set_linear_distance(&t, 3, 10, 10);
    ASSERT_EQ(t.count, 3);
    EXPECT_EQ(t.entry[0].threshold, 100);
    EXPECT_EQ(t.entry[1].threshold, 400);
    EXPECT_EQ(t.entry[2].threshold, 900);
    struct Case {
        float d2;
        int lod;
    } cases[] = {{50, 0}, {399.9f, 0}, {400, 1}, {899.9f, 1}, {900, 2}, {5000, 2}};
    for (const Case &c : cases)
        EXPECT_EQ(lod_select_by_distance2(&t, c.d2), c.lod) << c.d2;

    lod_set_viewpoint(1, 2, 3);
    // Only z differs from the viewpoint, by 20, so the squared distance of 400 just reaches entry
    // 1.
    EXPECT_EQ(lod_select_by_loc(&t, 1, 2, 23), 1); // 20 away
    EXPECT_EQ(lod_select_by_loc(&t, 1, 2, 3), 0);
}

TEST(Lod, OtherFillers)
{
    LodTable t;
    lod_set_squared_distance(&t, 3, 1, 2); // ((2i)^2 + 1)^2
    EXPECT_EQ(t.entry[1].threshold, 25);
    EXPECT_EQ(t.entry[2].threshold, 289);
    lod_set_exponential_distance(&t, 4, 0, 1, 5, 2); // the sleds' (2^(i + 5))^2
    EXPECT_EQ(t.entry[0].threshold, 1024);
    EXPECT_EQ(t.entry[3].threshold, 65536);
    // The thresholds are 1024, 4096, 16384 and 65536, so 5000 lies between entries 1 and 2.
    EXPECT_EQ(lod_select_by_distance2(&t, 5000), 1);
}

TEST(Lod, SmallAndOversizedCounts)
{
    LodTable t;
    // Filled with marks first, so that an entry written by mistake would show.
    for (LodEntry &e : t.entry)
        e = {-1.0f, &t};
    for (int n : {0, -2}) {
        // The count is kept even when negative; selection must still fall back to level 0.
        lod_set_linear_distance(&t, n, 10, 10);
        EXPECT_EQ(t.count, n);
        EXPECT_EQ(t.entry[0].threshold, -1.0f); // no entry written
        EXPECT_EQ(lod_select_by_distance2(&t, 1e9f), 0);
    }
    lod_set_linear_distance(&t, 1, 10, 10);
    EXPECT_EQ(lod_select_by_distance2(&t, 1e9f), 0); // entry 0 is never consulted
    EXPECT_EQ(t.entry[0].data, &t);                  // the caller's words stay

    // Thresholds are the squares of 0, 1, 2 and so on, all below the huge distance used next, so
    // the last usable entry is chosen.
    lod_set_linear_distance(&t, MAX_LODS + 5, 0, 1);
    EXPECT_EQ(t.count, MAX_LODS);
    t.count = 100; // a damaged count reads no further than the table
    EXPECT_EQ(lod_select_by_distance2(&t, 1e9f), MAX_LODS - 1);
}

TEST(Lod, NullTablesAreReported)
{
    // Assertions return instead of throwing here, so the code after the report runs and the
    // fallback result of 0 can be checked.
    testlib_continue_on_assert();
    struct Case {
        void (*call)();
        const char *message;
        int line;
    } cases[] = {
        {[] { EXPECT_EQ(lod_select_by_distance2(nullptr, 1), 0); }, "lod_select_by_distance2(): NULL lod", 49},
        {[] { EXPECT_EQ(lod_select_by_loc(nullptr, 1, 2, 3), 0); }, "lod_select_by_loc(): NULL lod", 75},
        {[] { lod_set_linear_distance(nullptr, 3, 1, 1); }, "lod_set_linear_distance(): NULL lod", 98},
        {[] { lod_set_squared_distance(nullptr, 3, 1, 1); }, "lod_set_linear_distance(): NULL lod", 126},
        {[] { lod_set_exponential_distance(nullptr, 3, 1, 1, 1, 2); }, "lod_set_linear_distance(): NULL lod", 156},
    };
    for (const Case &c : cases) {
        // Cleared for each case, so that a count of 1 means this call reported exactly once.
        testlib_reset_asserts();
        c.call();
        ASSERT_EQ(testlib_assert_count(), 1);
        EXPECT_EQ(testlib_last_assert().message, c.message);
        EXPECT_EQ(testlib_last_assert().expression, "!lod");
        EXPECT_EQ(testlib_last_assert().file, "lod");
        EXPECT_EQ(testlib_last_assert().line, c.line);
    }
}
