// Display objects on the graphics-object library's own draw list, in step mode, headless.
#include "objlib.h"

#include "mathlib.h"
#include "pexa/pexa.h"
#include "vemko/vemko_host.h"
#include "testlib.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// Runs the Objlib calls against the graphics library's draw list and checks which entries and
// records each one changes. The fixture resets the host, installs the pexa table and opens it
// before each test. Tests then observe the outcome in three ways: the entry names in list order,
// the data pointers passed to record_draw during one frame, and a byte comparison of a record with
// the freed form. Other users of the list are played by entries added directly with foreign_draw,
// which must survive every Objlib removal.
PexaInterface *pexa_table();
void pexa_reset();

namespace
{

// Filled in call order by record_draw. It sits at namespace scope because a draw callback is a
// plain function that gets only the entry's data pointer.
std::vector<const void *> drawn;
void record_draw(void *data) { drawn.push_back(data); }
// Records nothing, so a foreign entry never shows up in the result of frame().
void foreign_draw(void *) {}

class ObjlibTest : public ::testing::Test
{
  protected:
    // The order matters: pexa_interface has to point at the table before open() is called through
    // it. If that assertion fails, googletest skips the test body.
    void SetUp() override
    {
        vemko_reset();
        vemko_set_step_mode(true);
        pexa_reset();
        pexa_interface = pexa_table();
        pexa_host_options_t options{1, 0, 1};
        ASSERT_EQ(pexa_interface->open(&options), 1);
        Geolib_Init();
        drawn.clear();
    }
    // The records of a test are gone by now: with the list emptied first, RemoveAll only forgets them.
    void TearDown() override
    {
        pexa_reset();
        Objlib_RemoveAll();
        vemko_reset();
    }

    // Walks the whole list, foreign and hidden entries included, and copies the names, so the
    // result stays usable after the entries are deleted.
    static std::vector<std::string> names()
    {
        std::vector<std::string> out;
        for (auto *e = static_cast<pexa_draw_object_t *>(pexa_get_list(PEXA_LIST_DRAW_OBJECTS)); e; e = e->next)
            out.push_back(e->name);
        return out;
    }
    // Clears the log first, so the result holds the calls of exactly one frame. It is returned by
    // value and the next call does not alter it.
    static std::vector<const void *> frame()
    {
        drawn.clear();
        pexa_interface->run_frames(1);
        return drawn;
    }
    // Builds the same content that clear_record leaves after a removal: all zero except for the
    // magic word.
    static ObjlibObject freed_record()
    {
        ObjlibObject r;
        std::memset(&r, 0, sizeof r);
        r.magic = OBJLIB_MAGIC_FREED;
        return r;
    }
    // Comparing every byte means that a leftover handle, geometry or matrix pointer fails the
    // check, not just a wrong magic word.
    static bool is_freed(const ObjlibObject &o)
    {
        ObjlibObject expected = freed_record();
        return std::memcmp(&o, &expected, sizeof o) == 0;
    }
};

using Names = std::vector<std::string>;

TEST_F(ObjlibTest, InitMakesALiveRecordOnItsOwnIdentityMatrix)
{
    ObjlibObject o;
    // Fills the record with junk first, so a field that Objlib_InitObject failed to set would show
    // up as 0xA5 bytes instead of passing as zero by luck.
    std::memset(&o, 0xA5, sizeof o);
    Objlib_InitObject(&o);
    EXPECT_EQ(o.magic, OBJLIB_MAGIC_LIVE);
    EXPECT_EQ(o.drawObject, nullptr);
    EXPECT_EQ(o.geometry, nullptr);
    EXPECT_EQ(o.drawState, &g_sDefaultDrawState);
    EXPECT_EQ(o.color, 0u);
    EXPECT_EQ(o.matrix, &o.ownMatrix);
    EXPECT_EQ(std::memcmp(&o.ownMatrix, &math_identity_matrix, sizeof(Matrix)), 0);

    Matrix other = math_identity_matrix;
    Objlib_SetMatrix(&o, &other);
    EXPECT_EQ(o.matrix, &other);
    // Null selects the record's own matrix again; it is not stored, so the matrix pointer stays
    // usable.
    Objlib_SetMatrix(&o, nullptr);
    EXPECT_EQ(o.matrix, &o.ownMatrix);
    EXPECT_EQ(Objlib_ReturnObject(&o), &o);
}

TEST_F(ObjlibTest, AddPutsTheObjectOnTheDrawListAndRemoveClearsIt)
{
    GeolibObject geometry{};
    ObjlibObject o;
    Objlib_InitObject(&o);
    // The id passed is 66843; the cast to uint16_t drops 65536 and leaves 1307.
    Objlib_AddObject(&o, "pup", 1307 + 0x10000, 502, &geometry, record_draw);
    auto *entry = static_cast<pexa_draw_object_t *>(pexa_get_list(PEXA_LIST_DRAW_OBJECTS));
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->name, "pup");
    EXPECT_EQ(entry->id, 1307); // ids are 16 bits
    EXPECT_EQ(entry->order, 502);
    EXPECT_EQ(entry->word, 0);
    EXPECT_EQ(entry->data, &o);
    // This equality is what later lets the hide, show and word setters find the entry from the
    // record.
    EXPECT_EQ(entry->handle, o.drawObject);
    EXPECT_EQ(o.geometry, &geometry);
    EXPECT_EQ(frame(), (std::vector<const void *>{&o}));

    EXPECT_EQ(Objlib_RemoveObject(&o), 0);
    EXPECT_TRUE(is_freed(o));
    EXPECT_EQ(names(), Names{});
    // The second call finds no registry slot, so it deletes nothing and just writes the freed form
    // again.
    EXPECT_EQ(Objlib_RemoveObject(&o), 0); // twice is harmless
    EXPECT_TRUE(is_freed(o));
}

// Relies on misc_assert_failed throwing AssertionFailure here; if it returned, the FAIL() after
// the call would report it. The null check comes before any change to the record or the list,
// hence the two checks after the catch.
TEST_F(ObjlibTest, NullDrawFunctionIsAnAssertionAndAddsNothing)
{
    ObjlibObject o;
    Objlib_InitObject(&o);
    try {
        Objlib_AddObject(&o, "x", 1, 1, nullptr, nullptr);
        FAIL() << "no assertion";
    } catch (const AssertionFailure &f) {
        EXPECT_EQ(f.message, "Objlib_AddObject(): NULL drawFunc");
        EXPECT_EQ(f.expression, "!drawFunc");
        EXPECT_EQ(f.file, "objlib");
        // The number is a literal argument in Objlib_AddObject, so moving code around in that file
        // does not change it.
        EXPECT_EQ(f.line, 98);
    }
    EXPECT_EQ(o.drawObject, nullptr);
    EXPECT_EQ(names(), Names{});
}

// A list shared with other users: their data may be null, tiny, or even start like a live record.
struct LookAlike {
    uint32_t magic = OBJLIB_MAGIC_LIVE;
    // Clearing this struct as if it were a display object would zero the payload and also write
    // past its end, since it is far smaller than an ObjlibObject.
    uint32_t payload = 1234;
};

// Each case starts with the same six entries: a1 and a2 with id 1307, b with id 1309, and three
// foreign ones that also use 1307. Matching the id alone is therefore not enough to be removed.
// All share order 10, and the expected names are in the order of adding.
TEST_F(ObjlibTest, BulkRemovalTakesOnlyOurEntries)
{
    struct Case {
        // The -1 is a marker for this table only; passed to Objlib_RemoveObjectsById it would be
        // cut to id 65535.
        int id; // -1: Objlib_RemoveAll
        Names left;
        // One flag covers both a1 and a2, because they share an id and must go together.
        bool aGone, bGone;
    } cases[] = {
        {1307, {"b", "fnull", "fsmall", "flook"}, true, false},
        {1307 + 0x10000, {"b", "fnull", "fsmall", "flook"}, true, false},
        {1309, {"a1", "a2", "fnull", "fsmall", "flook"}, false, true},
        {42, {"a1", "a2", "b", "fnull", "fsmall", "flook"}, false, false},
        {-1, {"fnull", "fsmall", "flook"}, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        ObjlibObject a1, a2, b;
        for (ObjlibObject *o : {&a1, &a2, &b})
            Objlib_InitObject(o);
        auto small = std::make_unique<uint8_t>(7); // reading a magic word here would overrun it
        LookAlike look;
        Objlib_AddObject(&a1, "a1", 1307, 10, nullptr, record_draw);
        Objlib_AddObject(&a2, "a2", 1307, 10, nullptr, record_draw);
        Objlib_AddObject(&b, "b", 1309, 10, nullptr, record_draw);
        pexa_add_draw_object("fnull", 1307, 0, 10, nullptr, foreign_draw);
        pexa_add_draw_object("fsmall", 1307, 0, 10, small.get(), foreign_draw);
        pexa_add_draw_object("flook", 1307, 0, 10, &look, foreign_draw);

        if (c.id < 0)
            Objlib_RemoveAll();
        else
            Objlib_RemoveObjectsById(c.id);
        EXPECT_EQ(names(), c.left);
        EXPECT_EQ(is_freed(a1), c.aGone);
        EXPECT_EQ(is_freed(a2), c.aGone);
        EXPECT_EQ(is_freed(b), c.bGone);
        EXPECT_EQ(*small, 7);
        EXPECT_EQ(look.magic, OBJLIB_MAGIC_LIVE);
        EXPECT_EQ(look.payload, 1234u);

        // The records are locals of this loop pass, so their entries must be off the list before
        // it ends. The second call takes the foreign entries that are left, since the next case
        // expects only its own.
        Objlib_RemoveAll();
        pexa_delete_draw_objects_by_id(0, 0);
    }
}

// Both bulk removals start from list entries and only then look in the registry. The first record
// has left both places; the second is still registered but has no entry, so neither can be
// reached, and the 0x5A pattern must survive.
TEST_F(ObjlibTest, StaleRecordsAndEntriesAreNeverTouched)
{
    // A removed record may be reused by its owner for other data.
    ObjlibObject gone;
    Objlib_InitObject(&gone);
    Objlib_AddObject(&gone, "gone", 5, 1, nullptr, record_draw);
    Objlib_RemoveObject(&gone);
    std::memset(&gone, 0x5A, sizeof gone);
    // An entry the graphics library deleted by itself leaves its record alone as well.
    ObjlibObject deleted;
    Objlib_InitObject(&deleted);
    Objlib_AddObject(&deleted, "deleted", 5, 1, nullptr, record_draw);
    pexa_delete_draw_objects_by_id(5, 0xFFFF);
    std::memset(&deleted, 0x5A, sizeof deleted);

    Objlib_RemoveObjectsById(5);
    // Nothing is on the list by now, so this only empties the registry, which still held the
    // second record.
    Objlib_RemoveAll();
    for (const ObjlibObject *o : {&gone, &deleted})
        for (size_t i = 0; i < sizeof *o; i++)
            ASSERT_EQ(reinterpret_cast<const uint8_t *>(o)[i], 0x5A);
}

TEST_F(ObjlibTest, ARecordHasOneEntryHoweverOftenItIsAddedOrInitialised)
{
    ObjlibObject o;
    Objlib_InitObject(&o);
    Objlib_AddObject(&o, "first", 1, 1, nullptr, record_draw);
    // The add drops the record's earlier entry before it makes the new one, so "first" disappears
    // without an explicit removal.
    Objlib_AddObject(&o, "second", 1, 1, nullptr, record_draw);
    EXPECT_EQ(names(), Names{"second"});
    // Initialised again while on the list: the old entry must not go on drawing a cleared record.
    Objlib_InitObject(&o);
    EXPECT_EQ(names(), Names{});
    EXPECT_EQ(o.drawObject, nullptr);
}

// Fills the registry, lets the library delete the entries without telling Objlib, then fills it
// again. The first fresh add finds the registry full and discards every old slot, because none of
// them is on the list any more; the rest then fit.
TEST_F(ObjlibTest, RegistryMakesRoomWhenTheLibraryDeletedOurEntries)
{
    // Sized once and never grown: the registry and the list keep the address of each record, so
    // the elements must not move.
    std::vector<ObjlibObject> objects(OBJLIB_MAX_OBJECTS);
    for (ObjlibObject &o : objects) {
        Objlib_InitObject(&o);
        Objlib_AddObject(&o, "old", 7, 1, nullptr, record_draw);
        ASSERT_NE(o.drawObject, nullptr);
    }
    pexa_delete_draw_objects_by_id(7, 0xFFFF);
    std::vector<ObjlibObject> fresh(OBJLIB_MAX_OBJECTS);
    for (ObjlibObject &o : fresh) {
        Objlib_InitObject(&o);
        Objlib_AddObject(&o, "new", 8, 1, nullptr, record_draw);
    }
    // Removal clears only registered records, so finding each fresh one freed proves that none was
    // lost when the registry made room.
    Objlib_RemoveObjectsById(8);
    EXPECT_EQ(names(), Names{});
    for (const ObjlibObject &o : fresh)
        ASSERT_TRUE(is_freed(o));
}

TEST_F(ObjlibTest, FindSkipsOtherUsersEntries)
{
    int foreign = 0;
    // Same id, same order and, apart from case, the same name as our entry, and added before it. A
    // search that took the first match would return the foreign int as a display object.
    pexa_add_draw_object("Track", 1301, 0, 200, &foreign, foreign_draw);
    ObjlibObject track;
    Objlib_InitObject(&track);
    Objlib_AddObject(&track, "track", 1301, 200, nullptr, record_draw);
    EXPECT_EQ(Objlib_FindObjectByName("TRACK"), &track);
    EXPECT_EQ(Objlib_FindObjectById(1301), &track);
    // One extra letter must not match, so the comparison cannot stop at the end of the shorter
    // name.
    EXPECT_EQ(Objlib_FindObjectByName("trackd"), nullptr);
    EXPECT_EQ(Objlib_FindObjectById(1302), nullptr);
}

TEST_F(ObjlibTest, HiddenObjectsAreNotDrawn)
{
    ObjlibObject a, b;
    Objlib_InitObject(&a);
    Objlib_InitObject(&b);
    Objlib_AddObject(&a, "a", 1, 20, nullptr, record_draw);
    Objlib_AddObject(&b, "b", 1, 10, nullptr, record_draw);
    // The lower order is drawn first: b with 10 comes before a with 20, although a was added
    // earlier.
    EXPECT_EQ(frame(), (std::vector<const void *>{&b, &a}));

    // Hiding sets a bit in the entry and leaves it on the list, which is why showing it later
    // returns the same entry.
    pexa_draw_object_t *entry = Objlib_HideObject(&b);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->data, &b);
    EXPECT_EQ(frame(), (std::vector<const void *>{&a}));
    EXPECT_EQ(Objlib_ShowObject(&b), entry);
    EXPECT_EQ(frame(), (std::vector<const void *>{&b, &a}));

    Objlib_RemoveObject(&b);
    // Removal zeroed the handle in the record, so there is no entry to look up and null comes
    // back.
    EXPECT_EQ(Objlib_HideObject(&b), nullptr);
    EXPECT_EQ(Objlib_ShowObject(&b), nullptr);
}

// The words stay with the entry through frames; a new entry starts them at zero.
TEST_F(ObjlibTest, EntryWordsAreKeptWithTheEntry)
{
    ObjlibObject o;
    Objlib_InitObject(&o);
    // The words live in the entry and not in the record, so before the first add there is nowhere
    // to store the value.
    EXPECT_EQ(Objlib_SetEntryWord9(&o, 1), nullptr);
    Objlib_AddObject(&o, "o", 1, 10, nullptr, record_draw);
    pexa_draw_object_t *entry = Objlib_SetEntryWord9(&o, 0xDEADBEEF);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->data, &o);
    EXPECT_EQ(Objlib_SetEntryWord8(&o, 7), entry);
    frame();
    EXPECT_EQ(entry->word9, 0xDEADBEEFu);
    EXPECT_EQ(entry->word8, 7u);
    EXPECT_EQ(entry->word & PEXA_DRAW_HIDDEN, 0);

    Objlib_RemoveObject(&o);
    EXPECT_EQ(Objlib_SetEntryWord8(&o, 1), nullptr);
    // Removal left the record without matrix or draw state, so it is initialised again before it
    // is reused.
    Objlib_InitObject(&o);
    Objlib_AddObject(&o, "o", 1, 10, nullptr, record_draw);
    entry = Objlib_SetEntryWord8(&o, 3);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->word9, 0u);
}

class ObjlibGeomTest : public ObjlibTest
{
  protected:
    // The lookups return these very addresses, so the array belongs to the fixture and outlives
    // the test body.
    GeolibObject geometry[3]{};
    void SetUp() override
    {
        // The base set-up must come first, because it runs Geolib_Init, which has to precede the
        // adds below.
        ObjlibTest::SetUp();
        // The mixed case tests that lookups ignore it. TREE stands between the two land names, so
        // the second match for "l_land" is geometry[2] and not geometry[1].
        const char *names[] = {"L_LAND1", "TREE", "l_land2"};
        for (int i = 0; i < 3; i++) {
            std::snprintf(geometry[i].name, GEOLIB_NAME_SIZE, "%s", names[i]);
            ASSERT_EQ(Geolib_AddObject(&geometry[i], 0), 0);
        }
    }
};

TEST_F(ObjlibGeomTest, AddGeomObjectFindsTheGeometryByName)
{
    ObjlibObject o;
    Objlib_InitObject(&o);
    EXPECT_EQ(Objlib_AddGeomObject(&o, "tree", 1, 1, "tree", record_draw), &geometry[1]);
    EXPECT_EQ(o.geometry, &geometry[1]);
    EXPECT_EQ(names(), Names{"tree"});

    ObjlibObject missing;
    Objlib_InitObject(&missing);
    // Without a matching geometry the object is never added, so neither the record nor the list
    // changes.
    EXPECT_EQ(Objlib_AddGeomObject(&missing, "rock", 1, 1, "rock", record_draw), nullptr);
    EXPECT_EQ(missing.drawObject, nullptr);
    EXPECT_EQ(names(), Names{"tree"});
}

// Records with the caller's own fields after each object.
struct Scenery {
    // Has to be the first member: the library treats the start of each record as an ObjlibObject.
    ObjlibObject object;
    int64_t own;
};

TEST_F(ObjlibGeomTest, MultipleObjectsOnePerMatchingGeometry)
{
    // Starts at -1 so that the check below shows the count was really written.
    int count = -1;
    auto *records = reinterpret_cast<Scenery *>(
        Objlib_AddMultipleGeomObjects(sizeof(Scenery), "objects", 1320, 100, "l_land", record_draw, &count));
    ASSERT_NE(records, nullptr);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(records[0].object.geometry, &geometry[0]);
    EXPECT_EQ(records[1].object.geometry, &geometry[2]);
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(records[i].object.magic, OBJLIB_MAGIC_LIVE);
        EXPECT_EQ(records[i].object.matrix, &records[i].object.ownMatrix);
        // The caller's own fields start at zero because the block comes from calloc and
        // initialising a record clears only its object part.
        EXPECT_EQ(records[i].own, 0);
    }
    EXPECT_EQ(frame(), (std::vector<const void *>{&records[0].object, &records[1].object}));
    // The entries point into the block, so they must be removed before it is freed. The caller
    // owns the block, and the first record's address is the one to free.
    Objlib_RemoveObjectsById(1320);
    EXPECT_EQ(names(), Names{});
    std::free(records);
}

TEST_F(ObjlibGeomTest, MultipleObjectsRefuseNoMatchAndBadRecordSizes)
{
    struct Case {
        int recordSize;
        const char *prefix;
        // A prefix without matches is an ordinary null result and prints nothing; only a bad
        // record size is reported.
        bool message;
    } cases[] = {
        {sizeof(ObjlibObject), "rock", false},
        {88, "l_land", true}, // overlapping records
        {sizeof(ObjlibObject) + 4, "l_land", true}, // misaligned records
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.recordSize);
        CapturedOutput output;
        int count = -1;
        EXPECT_EQ(Objlib_AddMultipleGeomObjects(c.recordSize, "objects", 1320, 100, c.prefix, record_draw, &count),
                  nullptr);
        // The count is zeroed before either refusal, so a caller that loops over it does nothing.
        EXPECT_EQ(count, 0);
        EXPECT_EQ(output.text().find("Bad record size") != std::string::npos, c.message);
        EXPECT_EQ(names(), Names{});
    }
}

} // namespace
