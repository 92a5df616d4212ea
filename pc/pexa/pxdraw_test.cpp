/*
 * Tests the draw list through the public calls, from running order to deletion by id. The
 * callbacks append labels to one shared vector, which the fixture's frame() clears, fills by
 * running a single frame and returns for comparison. Two further callbacks change the list while a
 * pass is running, one of them through a handle that the test stores in a global first.
 */
#include "pxtest.h"

#include <string>
#include <vector>

namespace {

std::vector<std::string> calls;
PexaHandle victim;
PexaHandle added;

// The data pointer is the label itself. The labels are string literals, so they outlive the
// entries, and the const_casts in the tests are harmless as this only reads them.
void note(void *data) { calls.push_back(static_cast<const char *>(data)); }

struct DrawList : PexaTest {
    void SetUp() override
    {
        PexaTest::SetUp();
        // The globals outlive a single test, so leftovers from the one before must go.
        calls.clear();
        victim = added = nullptr;
    }
    std::vector<std::string> frame()
    {
        calls.clear();
        pexa_interface->run_frames(1);
        return calls;
    }
};

using Calls = std::vector<std::string>;

TEST_F(DrawList, RunsInRisingOrderAndTiesInTheOrderAdded)
{
    pexa_add_draw_object("c", 1, 0, 300, const_cast<char *>("c"), note);
    pexa_add_draw_object("a", 1, 0, 1, const_cast<char *>("a"), note);
    pexa_add_draw_object("b1", 1, 0, 200, const_cast<char *>("b1"), note);
    pexa_add_draw_object("b2", 1, 0, 200, const_cast<char *>("b2"), note);
    // Added last with a negative order, yet it runs first.
    pexa_add_draw_object("z", 1, 0, -5, const_cast<char *>("z"), note);
    EXPECT_EQ(frame(), (Calls{"z", "a", "b1", "b2", "c"}));
    EXPECT_EQ(frame(), (Calls{"z", "a", "b1", "b2", "c"}));  // once per frame, every frame

    // The debug list walks them in the same order.
    std::string names;
    for (auto *o = static_cast<pexa_draw_object_t *>(pexa_get_list(PEXA_LIST_DRAW_OBJECTS)); o; o = o->next)
        names += std::string(o->name) + " ";
    EXPECT_EQ(names, "z a b1 b2 c ");
}

TEST_F(DrawList, HiddenEntriesAndUndrawnFramesAreSkipped)
{
    pexa_add_draw_object("a", 1, 0, 1, const_cast<char *>("a"), note);
    PexaHandle hidden = pexa_add_draw_object("h", 1, PEXA_DRAW_HIDDEN, 2, const_cast<char *>("h"), note);
    EXPECT_EQ(frame(), (Calls{"a"}));
    auto *entry = static_cast<pexa_draw_object_t *>(pexa_get_list(PEXA_LIST_DRAW_OBJECTS))->next;
    // Stops the test here if the second entry is not the hidden one, before its flags are edited.
    ASSERT_EQ(entry->handle, hidden);
    // The pass reads the flag anew each frame, so clearing it in place is enough.
    entry->word &= ~PEXA_DRAW_HIDDEN;
    EXPECT_EQ(frame(), (Calls{"a", "h"}));
    pexa_set_draw_enable(0);
    // Disabling drawing leaves the list alone: both entries are back once it is enabled.
    EXPECT_EQ(frame(), (Calls{}));
    pexa_set_draw_enable(1);
    EXPECT_EQ(frame(), (Calls{"a", "h"}));
}

// Runs at order 1, while the victim at 10 is still waiting. The new entry can take over the
// victim's slot, but its handle carries a higher generation, so the victim's handle noted for this
// pass does not reach it.
void deletes_later(void *)
{
    calls.push_back("deleter");
    pexa_delete_draw_object(victim);
    added = pexa_add_draw_object("new", 1, 0, 5, const_cast<char *>("new"), note);
}

// Deletes the entry whose callback is running, which works because the pass does not touch an
// entry after its callback returns.
void deletes_itself(void *)
{
    calls.push_back("self");
    pexa_delete_draw_objects_by_id(7, -1);
}

TEST_F(DrawList, EntriesAddedOrDeletedDuringAPassTakeEffectSafely)
{
    PexaHandle deleter = pexa_add_draw_object("deleter", 1, 0, 1, nullptr, deletes_later);
    victim = pexa_add_draw_object("victim", 1, 0, 10, const_cast<char *>("victim"), note);
    pexa_add_draw_object("self", 7, 0, 2, nullptr, deletes_itself);
    pexa_add_draw_object("last", 1, 0, 20, const_cast<char *>("last"), note);
    // The victim goes before its turn; the entry added during the pass runs from the next frame.
    EXPECT_EQ(frame(), (Calls{"deleter", "self", "last"}));
    // Without this the deleter would add another "new" in the second frame.
    pexa_delete_draw_object(deleter);
    EXPECT_EQ(frame(), (Calls{"new", "last"}));
}

TEST_F(DrawList, StaleHandlesAreHarmless)
{
    PexaHandle first = pexa_add_draw_object("a", 1, 0, 1, const_cast<char *>("a"), note);
    pexa_delete_draw_object(first);
    pexa_delete_draw_object(first);  // twice: nothing
    // The slot is taken again; the old handle must not reach the new entry.
    PexaHandle second = pexa_add_draw_object("b", 1, 0, 1, const_cast<char *>("b"), note);
    // Each add raises the slot's generation, which is part of the handle, so even the same slot
    // gives a different value.
    EXPECT_NE(first, second);
    pexa_delete_draw_object(first);
    pexa_delete_draw_object(nullptr);
    // The low 11 bits are all ones and decode to slot 2046, which holds no entry.
    pexa_delete_draw_object(reinterpret_cast<PexaHandle>(uintptr_t{0x7FFFFF}));
    EXPECT_EQ(frame(), (Calls{"b"}));
}

TEST_F(DrawList, DeleteByIdAndMask)
{
    const struct {
        const char *name;
        uint16_t id;
    } entries[] = {{"a", 0x1306}, {"b", 0x1306}, {"c", 0x1308}, {"d", 0x2306}, {"e", 302}};
    for (const auto &e : entries)
        pexa_add_draw_object(e.name, e.id, 0, 1, const_cast<char *>(e.name), note);
    pexa_delete_draw_object_by_id(0x1306);  // every entry of the id, not just the first
    EXPECT_EQ(frame(), (Calls{"c", "d", "e"}));
    // 0x2306 masked gives 0x306 and goes; 0x1308 gives 0x308 and 302 is 0x12E, so both stay.
    pexa_delete_draw_objects_by_id(0x0306, 0x0FFF);  // the mask: low 12 bits match
    EXPECT_EQ(frame(), (Calls{"c", "e"}));
    pexa_delete_draw_objects_by_id(302, -1);
    EXPECT_EQ(frame(), (Calls{"c"}));
}

}  // namespace
