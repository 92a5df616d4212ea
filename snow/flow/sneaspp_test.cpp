// Script path points: collected from CREATE_PATHPOINT blocks, sorted into one table, looked up.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "sneas.h"
#include "sneaspp.h"
#include "testlib.h"

namespace
{

// Drives the path-point store through its block calls, the build and the lookups, and checks
// order, neighbours, node growth, rejected blocks, lookups made too early and reuse after a kill.
// Each test starts from an emptied store, fills it with add(), and builds the table itself where
// it needs one, so the state before the build can be tested too.
struct PathpointTest : testing::Test {
    void SetUp() override { sneaspp_init(); }
    void TearDown() override
    {
        testlib_throw_on_assert();
        sneaspp_kill();
    }
    // Plays one script block: open, then close with the point filled in. The block can be deleted
    // at once because the store copies the record. Note the argument order, group before point.
    static void add(int32_t group, int32_t point, int32_t first_int = 0)
    {
        EASScriptBlock *block = new EASScriptBlock{};
        block->pathpoint = {group, point, {first_int}, {}};
        sneaspp_kind(SNEAS_KIND_OPEN, nullptr);
        sneaspp_kind(SNEAS_KIND_CLOSE, block);
        delete block;
    }
    // Probes points 0 to 99 in groups 0 to 9 and lists the pairs found. Equal pairs show up once,
    // so four stored points can give three entries. A lookup stops at the first larger number, so
    // a table not ascending by point would lose entries here.
    static std::vector<std::pair<int32_t, int32_t>> table()
    {
        std::vector<std::pair<int32_t, int32_t>> t;
        for (int32_t point = 0; point < 100; point++)
            for (int32_t group = 0; group < 10; group++)
                if (const EASPathpoint *p = sneas_find_EASPathpoint(point, group))
                    t.push_back({p->group, p->point});
        return t;
    }
};

TEST_F(PathpointTest, TableIsSortedByPointThenGroup)
{
    add(2, 5, 11);
    add(1, 5, 12);
    add(2, 1, 13);
    add(2, 5, 14); // equal points keep their script order
    sneaspp_patch_EASPathpoint();
    EXPECT_EQ(sneaspp_get_count(), 4);
    EXPECT_EQ(table(), (std::vector<std::pair<int32_t, int32_t>>{{2, 1}, {1, 5}, {2, 5}}));
    EXPECT_EQ(sneas_find_EASPathpoint(5, 2)->ints[0], 11);
    // Equal pairs lie side by side, so the record after the one found is the later duplicate: 11
    // was added first, 14 last.
    EXPECT_EQ(sneas_find_EASPathpoint(5, 2)[1].ints[0], 14);
    EXPECT_EQ(sneas_find_first_EASPathpoint(2)->point, 1);
    EXPECT_EQ(sneas_find_first_EASPathpoint(1)->point, 5);
    EXPECT_EQ(sneas_find_first_EASPathpoint(3), nullptr);
}

TEST_F(PathpointTest, NeighboursInAGroup)
{
    add(2, 1);
    add(2, 5);
    // Sorts between the two points of group 2, so asking group 2 for point 4 must step over an
    // exact number in the wrong group.
    add(3, 4); // another group between them
    sneaspp_patch_EASPathpoint();
    struct Case {
        int32_t point;
        int32_t first, second; // point numbers, -1 none
    } cases[] = {{4, 1, 5}, {5, 5, -1}, {7, -1, -1}, {0, -1, -1}, {1, 1, -1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.point);
        // Starts both results as non-null, so a case that expects none passes only if the lookup
        // itself writes null. The value is never dereferenced in that case.
        EASPathpoint *first = reinterpret_cast<EASPathpoint *>(1), *second = first;
        sneas_find_EASPathpoints(c.point, 2, &first, &second);
        EXPECT_EQ(first ? first->point : -1, c.first);
        EXPECT_EQ(second ? second->point : -1, c.second);
    }
}

TEST_F(PathpointTest, NinePointsCrossANodeBlock)
{
    // Added from 90 down to 10, so the ninth record, point 10, opens the second node and the sort
    // has to carry it to the front of the table.
    for (int32_t i = 9; i >= 1; i--)
        add(1, i * 10, i);
    sneaspp_patch_EASPathpoint();
    EXPECT_EQ(sneaspp_get_count(), 9);
    for (int32_t i = 1; i <= 9; i++)
        ASSERT_NE(sneas_find_EASPathpoint(i * 10, 1), nullptr) << i;
    EXPECT_EQ(sneas_find_EASPathpoint(10, 1)->ints[0], 1);
    EXPECT_EQ(sneas_find_EASPathpoint(90, 1)->ints[0], 9);
}

TEST_F(PathpointTest, BlockWithoutGroupOrPointStoresNothing)
{
    CapturedOutput out;
    add(2, -1);
    add(-1, 3);
    EXPECT_EQ(sneaspp_get_count(), 0);
    EXPECT_EQ(out.text(), "sneaspp_END ERROR : Pathpoint was not properly set up\n"
                          "sneaspp_END ERROR : Pathpoint was not properly set up\n");
    // END without START: no block to store into.
    sneaspp_init();
    // The init just before freed the chain that the rejected blocks had opened, so this close
    // finds no current node although its group and point are valid.
    EASScriptBlock *block = new EASScriptBlock{};
    block->pathpoint.group = block->pathpoint.point = 1;
    out.clear();
    sneaspp_kind(SNEAS_KIND_CLOSE, block);
    delete block;
    EXPECT_EQ(out.text(), "sneaspp_add_EASPathpoint ERROR : Current node pointer NULL\n");
    EXPECT_EQ(sneaspp_get_count(), 0);
}

TEST_F(PathpointTest, LookupsBeforeTheBuildAreAssertions)
{
    // None collected: nothing to find, and no assertion.
    EASPathpoint *first, *second;
    EXPECT_EQ(sneas_find_EASPathpoint(1, 1), nullptr);
    sneas_find_EASPathpoints(1, 1, &first, &second);
    EXPECT_EQ(sneas_find_first_EASPathpoint(1), nullptr);

    add(1, 1);
    const std::pair<const char *, void (*)()> lookups[] = {
        {"sneas_find_EASPathpoint(): NULL pathpoints", [] { sneas_find_EASPathpoint(1, 1); }},
        {"sneas_find_EASPathpoints(): NULL pathpoints",
         [] {
             EASPathpoint *a, *b;
             sneas_find_EASPathpoints(1, 1, &a, &b);
         }},
        {"sneas_find_first_EASPathpoint(): NULL pathpoints", [] { sneas_find_first_EASPathpoint(1); }},
        {"sneas_find_EASPathpoints(): NULL pointers",
         [] {
             // The pointer check comes before the table check, so this message wins even though
             // the table is missing as well.
             EASPathpoint *a;
             sneas_find_EASPathpoints(1, 1, &a, nullptr);
         }},
    };
    for (auto [message, lookup] : lookups) {
        SCOPED_TRACE(message);
        try {
            lookup();
            // Reached only when the lookup returned without throwing.
            ADD_FAILURE() << "no assertion";
        } catch (const AssertionFailure &failure) {
            EXPECT_EQ(failure.message, message);
        }
    }
}

TEST_F(PathpointTest, KillForgetsEverything)
{
    add(1, 1);
    sneaspp_patch_EASPathpoint();
    sneaspp_kill();
    EXPECT_EQ(sneaspp_get_count(), 0);
    EXPECT_EQ(sneas_find_EASPathpoint(1, 1), nullptr);
    add(1, 2); // collected again after a kill, before a build
    sneaspp_patch_EASPathpoint();
    EXPECT_NE(sneas_find_EASPathpoint(2, 1), nullptr);
}

} // namespace
