// Script objects built from scripts over small scene files, run by "easco" in step mode on a
// track of three sectors whose first sees the first two.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "mktrack.h"
#include "scene_test_support.h"
#include "sectorm.h"
#include "sneas.h"
#include "sneas_test_support.h"
#include "sneasco.h"
#include "sntest.h"
#include "sngame.h"
#include "snship.h"
#include "testlib.h"

namespace
{

// What the recording behaviour saw: (object index, message).
std::vector<std::pair<int, int>> heard;

// Takes an object's index from its distance to object 0, which works because the objects lie side
// by side in one table. All objects write to the same list, so the order of calls between objects
// can be checked as well as the messages of one.
void record(int32_t message, EASCallbackObject *object)
{
    heard.push_back({static_cast<int>(object->object - sneasco_get_object(0)), message});
}

// Picks one object's messages out of `heard` in the order they came and leaves the list as it was,
// so a test can ask for several objects in turn.
std::vector<int> messages_of(int index)
{
    std::vector<int> out;
    for (auto [i, m] : heard)
        if (i == index)
            out.push_back(m);
    return out;
}

struct SneascoTest : SneasTrackTest {
    void SetUp() override
    {
        SneasTrackTest::SetUp();
        // The list outlives each test, so calls left by the one before would otherwise show up in
        // this one.
        heard.clear();
    }
    static std::string object(const std::string &lines)
    {
        return "FUNCTION CREATE_OBJECT\nSTART\n" + lines + "END\n";
    }
    // The objects' behaviour is the recording one, their sector the first.
    static void listen()
    {
        // Must run after build(), when the objects exist, and before the first step, or event 0
        // would go unrecorded. The sector is set by hand because a new object has -1; a test that
        // wants another sector overwrites it afterwards.
        for (int i = 0; i < sneasco_get_count(); i++) {
            sneasco_get_object(i)->callback = record;
            sneasco_get_object(i)->sector = 0;
        }
    }
};

TEST_F(SneascoTest, OneObjectPerLocatorTriangle)
{
    // Two blocks share a locator object of five triangles, so 2 x 5 = 10 objects come out: 0 to 4
    // with the id "rock", 5 to 9 with none.
    build({small_geometry("ROCK"), locators("LOC", 5)},
          object("GEOMETRY ROCK\nID rock\nLOCATORS LOC\n") + object("GEOMETRY ROCK\nLOCATORS LOC\n"));
    ASSERT_EQ(sneasco_get_count(), 10);
    for (int i = 0; i < 5; i++) {
        EASObject *o = sneasco_get_object(i);
        EXPECT_STREQ(o->id, "rock");
        EXPECT_EQ(sneas_find_EASEntityIndex(&o->cb), i);
        // The object sits at the middle of its triangle and not at a corner: the mean of 0, 1 and
        // 0 is 1/3. The triangles follow each other 10 apart in x, so object 2 is at 20.33.
        EXPECT_NEAR(o->position.x, 10.0f * i + 1.0f / 3, 1e-5);
        EXPECT_NEAR(o->position.z, -1.0f / 3, 1e-5);
        EXPECT_EQ(o->message, EAS_MSG_NORMAL);
        EXPECT_EQ(o->sector, -1);
        // The display name is the object's index, a colon and its id, which keeps it unique where
        // five objects share one id. The display object found must be the one embedded in the
        // script object, not a copy.
        ObjlibObject *d = Objlib_FindObjectByName((std::to_string(i) + ":rock").c_str());
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d, &o->dobj);
    }
    EXPECT_NE(Objlib_FindObjectByName("5:noid"), nullptr);
    EXPECT_NE(Objlib_FindObjectById(SNEASCO_DISPLAY_ID), nullptr);
    // Five objects match in any case; the first in the table is the answer.
    EXPECT_EQ(sneas_find_EASObject("ROCK"), &sneasco_get_object(0)->cb);
    EXPECT_EQ(sneas_find_EASObject(""), nullptr); // five objects have an empty id
    EXPECT_EQ(sneas_find_EASObject("roc"), nullptr);

    // The locator's frame: y along its normal (up), x along its first edge.
    const Matrix &axes = sneasco_get_object(0)->axes;
    // Elements 0, 5 and 10 are the diagonal of the 4x4 matrix. All three being 1 means that this
    // flat locator leaves the object unturned.
    EXPECT_FLOAT_EQ(axes.m[0], 1.0f);
    EXPECT_FLOAT_EQ(axes.m[5], 1.0f);
    EXPECT_FLOAT_EQ(axes.m[10], 1.0f);

    CapturedOutput out;
    EASCallbackObject stranger{};
    testlib_continue_on_assert();
    // An entity outside the table asserts and then yields 0. As 0 is also a valid index, only the
    // assert message tells the two apart, and the test has to continue past the assert to see the
    // result.
    EXPECT_EQ(sneas_find_EASEntityIndex(&stranger), 0);
    EXPECT_EQ(testlib_last_assert().message, "sneas_find_EASEntityIndex(): Bad entity");

    sneas_kill();
    EXPECT_EQ(sneasco_get_count(), 0);
    EXPECT_EQ(Objlib_FindObjectById(SNEASCO_DISPLAY_ID), nullptr);
}

TEST_F(SneascoTest, GeometrySetsByFrameAndLevel)
{
    CapturedOutput out;
    // The F and L numbers in a name count from 1, the indices from 0: "F300" becomes frame 299,
    // past the 256 allowed, and "L9" becomes level 8. The 21-letter name breaks the limit of
    // SNEASCO_GEOMETRY_NAME_MAX.
    build({small_geometry("G F1 L1"), small_geometry("G F2 L1"), small_geometry("G F1 L2"),
           small_geometry("G F300"), small_geometry("G L9"), small_geometry("ABCDEFGHIJKLMNOPQRSTU"),
           locators("LOC", 1)},
          object("GEOMETRY G\nLOCATORS LOC\n") + object("GEOMETRY ABCDEFGHIJKLMNOPQRSTU\nLOCATORS LOC\n") +
              object("GEOMETRY G\nLOCATORS NOWHERE\n"));
    // Of the three blocks only the first makes an object: the second has no geometry set, the
    // third no locator object.
    ASSERT_EQ(sneasco_get_count(), 1);
    const EASGeometrySet *set = sneasco_get_object(0)->geometry;
    EXPECT_EQ(set->frames[0], 2);
    EXPECT_EQ(set->frames[1], 1);
    EXPECT_EQ(set->levels, 2);
    EXPECT_EQ(set->max_frames, 2);
    // The level comes first in the index, then the frame: [1][0] is level 2, frame 1 of the names.
    EXPECT_STREQ(set->geometry[1][0]->name, "G F1 L2");
    EXPECT_EQ(set->lod.count, 2);
    EXPECT_FLOAT_EQ(set->lod.entry[1].threshold, 625.0f);
    EXPECT_EQ(sneasco_get_geometry_set_count(), 1); // the long name made none
    EXPECT_NE(out.text().find("sneasco_set_frames_and_lod WARNING : Bad frame #299 in \"G F300\"\n"),
              std::string::npos);
    EXPECT_NE(out.text().find("sneasco_set_frames_and_lod WARNING : Bad LOD #8 in \"G L9\"\n"), std::string::npos);
}

TEST_F(SneascoTest, TheTableHolds256Objects)
{
    CapturedOutput out;
    // The blocks ask for 2 x 200 = 400 objects. The first gets its 200, the second the 56 places
    // left, and the rest are reported and dropped.
    build({small_geometry("ROCK"), locators("LOC", 200)},
          object("GEOMETRY ROCK\nLOCATORS LOC\n") + object("GEOMETRY ROCK\nLOCATORS LOC\n"));
    EXPECT_EQ(sneasco_get_count(), MAX_EAS_OBJECTS);
    EXPECT_NE(out.text().find("sneasco_add_EASObject ERROR : Number of EAS Objects exceeded\n"), std::string::npos);
    EXPECT_EQ(sneasco_kind(SNEAS_KIND_OPEN, nullptr), 0);
}

TEST_F(SneascoTest, MissingPathsAndCollisionObjectsAreReported)
{
    CapturedOutput out;
    build({small_geometry("ROCK"), locators("LOC", 1)},
          object("GEOMETRY ROCK\nLOCATORS LOC\nPATH_MAIN lost\nPATH_UP gone\nREACTION_STATIC_GEOMETRY none\n"));
    // Each missing item costs only a warning; the object is still made.
    EXPECT_EQ(sneasco_get_count(), 1);
    for (const char *m : {"sneasco_setup_EASObjectMotion WARNING : Cannot find path lost\n",
                          "sneasco_setup_EASObjectMotion WARNING : Cannot find path align gone\n",
                          "sneasco_setup_collision WARNING : cannot find collision object none\n"})
        EXPECT_NE(out.text().find(m), std::string::npos) << m;
}

// The reaction state over passes: 0 and 4 first, a hit makes 2 then 3, the end of the life
// brings 4 back (reset) or 5 and then nothing (no reset).
TEST_F(SneascoTest, ReactionMessagesOverPasses)
{
    // The two objects differ only in REACTION_RESET. Each stands on the first triangle of its own
    // locator object, at the same spot, so one query hits both.
    build({small_geometry("ROCK"), locators("RESET", 1), locators("ONCE", 1)},
          object("GEOMETRY ROCK\nID reset\nLOCATORS RESET\nREACTION_RADIUS 2\nREACTION_SET\nREACTION_LIFE 3\n"
                 "REACTION_RESET YES\n") +
              object("GEOMETRY ROCK\nID once\nLOCATORS ONCE\nREACTION_RADIUS 2\nREACTION_SET\nREACTION_LIFE 3\n"));
    listen();
    // The first pass sends two messages, 0 and 4, and each later one sends a single 1, so three
    // passes give 0, 4, 1, 1.
    vemko_step(3);
    void *hits[SNEAS_MAX_HITS];
    int asker;
    EXPECT_EQ(sneas_collide_EASObjects(0, &sneasco_get_object(0)->position, 1, &asker, hits), 2);
    EXPECT_EQ(hits[1], &sneasco_get_object(1)->cb);
    // The asker's pointer and asking class are handed on to the behaviour through its callback
    // object, so it can tell who hit it.
    EXPECT_EQ(*sneasco_get_object(1)->cb.hitter, &asker);
    EXPECT_EQ(*sneasco_get_object(1)->cb.hit_kind, 1);
    vemko_step(6);
    // Six passes follow the hit. A life of 3 covers one 2 and two 3s; the fourth pass brings 4,
    // and the last two are ordinary 1s. The object without reset gets 5 in that fourth pass and is
    // silent in the last two.
    EXPECT_EQ(messages_of(0), (std::vector<int>{0, 4, 1, 1, 2, 3, 3, 4, 1, 1}));
    EXPECT_EQ(messages_of(1), (std::vector<int>{0, 4, 1, 1, 2, 3, 3, 5}));
    EXPECT_EQ(sneasco_get_object(1)->message, EAS_MSG_REMOVED);
    EXPECT_EQ(sneasco_get_object(0)->message, EAS_MSG_NORMAL);
    heard.clear();
    sneas_kill();
    EXPECT_EQ(heard, (std::vector<std::pair<int, int>>{{0, 5}})); // only the one still there
}

TEST_F(SneascoTest, MessagesFromOutside)
{
    build({small_geometry("ROCK"), locators("LOC", 3)}, object("GEOMETRY ROCK\nID rock\nLOCATORS LOC\n"));
    listen();
    // Replaces the sector that listen() has just set, so it must come after it.
    sneasco_get_object(2)->sector = 2; // outside the inclusion list
    vemko_step(2);
    EASObject *a = sneasco_get_object(0), *b = sneasco_get_object(1);
    sneas_set_EASObject_message(a, EAS_MSG_REMOVE);
    sneas_trigger_reaction(b); // no reaction set: nothing
    // A message set directly starts the reaction even though the block has no REACTION_SET, which
    // sneas_trigger_reaction asks for.
    sneas_set_EASObject_message(b, EAS_MSG_REACTION);
    vemko_step(2);
    EXPECT_EQ(messages_of(0), (std::vector<int>{0, 4, 1, 5})); // hidden, and told once
    EXPECT_EQ(sneasco_get_object(0)->message, EAS_MSG_REMOVED);
    EXPECT_EQ(messages_of(1), (std::vector<int>{0, 4, 1, 2, 3}));
    EXPECT_EQ(messages_of(2), (std::vector<int>{0, 4, 1, 1, 1})); // hidden, yet told
    EXPECT_EQ(sneasco_get_object(2)->visible, 0);
    EXPECT_EQ(b->visible, 1);
    heard.clear();
    sneas_kill();
    // Object 0 had its event 5 when it was removed, so the teardown must not send it a second one.
    EXPECT_EQ(heard, (std::vector<std::pair<int, int>>{{1, 5}, {2, 5}}));
}

// Event 5 goes only to an object that had event 0: a race torn down before the first pass tells
// no one, so no breakable type counts below zero.
TEST_F(SneascoTest, NoExitWithoutInit)
{
    build({small_geometry("ROCK"), locators("LOC", 2)}, object("GEOMETRY ROCK\nLOCATORS LOC\n"));
    // No step follows, so the callbacks are in place but event 0 has not gone out.
    listen();
    sneas_kill();
    EXPECT_TRUE(heard.empty());
}

TEST_F(SneascoTest, ChildFollowsItsParentFirst)
{
    // The child's block comes before its parent's, so the parent can only be found once all
    // objects are made, and plain table order would run the child first.
    build({small_geometry("ROCK"), locators("A", 1), locators("B", 1)},
          object("GEOMETRY ROCK\nID child\nPARENT_ID mum\nLOCATORS A\n") +
              object("GEOMETRY ROCK\nID mum\nLOCATORS B\nREACTION_SET\nREACTION_LIFE 2\n"));
    EASObject *child = sneasco_get_object(0), *mum = sneasco_get_object(1);
    ASSERT_EQ(child->parent, mum);
    EXPECT_EQ(child->link, 1);
    listen();
    vemko_step(2);
    // Only the parent is triggered. The child has no REACTION_SET of its own and still goes
    // through 2, 3 and 5 in the same passes, with the parent's life of 2.
    sneas_trigger_reaction(mum);
    vemko_step(3);
    EXPECT_EQ(messages_of(1), (std::vector<int>{0, 4, 1, 2, 3, 5}));
    EXPECT_EQ(messages_of(0), (std::vector<int>{0, 4, 1, 2, 3, 5}));
    // Each pass the parent ran first: the child's callback came after it.
    EXPECT_EQ(heard[2], (std::pair<int, int>{1, 4}));
    // Entries 0 and 1 are the two event 0 calls: both objects are initialised before either gets
    // its 4.
    EXPECT_EQ(heard[3], (std::pair<int, int>{0, 4}));
    vemko_step(1);
    EXPECT_EQ(child->message, EAS_MSG_REMOVED);
    EXPECT_EQ(mum->message, EAS_MSG_REMOVED);
}

// Like-named objects whose parent is their own id link to each other: the patch cuts the loop.
TEST_F(SneascoTest, ParentLoopsAreCut)
{
    CapturedOutput out;
    build({small_geometry("ROCK"), locators("LOC", 2), locators("ONE", 1)},
          object("GEOMETRY ROCK\nID twin\nPARENT_ID TWIN\nLOCATORS LOC\n") +
              object("GEOMETRY ROCK\nID self\nPARENT_ID self\nPARENT_LINK R\nLOCATORS ONE\n"));
    EASObject *first = sneasco_get_object(0), *second = sneasco_get_object(1), *self = sneasco_get_object(2);
    // The ids match in any case, so each twin names the other. The first link stands; the second
    // would close the loop and is dropped.
    EXPECT_EQ(first->parent, second);
    EXPECT_EQ(second->parent, nullptr);
    EXPECT_EQ(self->parent, nullptr);
    // An object that finds only itself loses its link kind too, although the block asked for
    // PARENT_LINK R.
    EXPECT_EQ(self->link, EAS_LINK_NONE);
    EXPECT_NE(out.text().find("sneas_patch_EASObjects ERROR : Trying to link object to itself\n"), std::string::npos);
    EXPECT_NE(out.text().find("Parent loop through \"twin\" cut"), std::string::npos);
    listen();
    // Running passes shows that following the parents comes to an end once the loop is cut.
    vemko_step(2);
    EXPECT_EQ(messages_of(0), (std::vector<int>{0, 4, 1}));
}

TEST_F(SneascoTest, FlipbookSteps)
{
    // Each row lists what successive steps return, so the first value is already one step on from
    // `start`. Back and forth over 5, 6, 7 shows each end once per turn: 6, 7, 6, 5, 6. With a
    // single entry the turn must stay inside the list.
    struct Case {
        const char *name;
        std::vector<int32_t> sequence;
        int32_t speed, loop, reverse, b_and_f, start, delay;
        std::vector<int32_t> frames; // shown after each step
    } cases[] = {
        {"forward", {5, 6, 7}, 1, 0, 0, 0, 0, 0, {6, 7, 7, 7}},
        {"reverse", {5, 6, 7}, 1, 0, 1, 0, 2, 0, {6, 5, 5}},
        {"loop", {5, 6, 7}, 1, 1, 0, 0, 0, 0, {6, 7, 5, 6}},
        {"reverse loop", {5, 6, 7}, 1, 1, 1, 0, 0, 0, {7, 6, 5, 7}},
        {"back and forth", {5, 6, 7}, 1, 1, 0, 1, 0, 0, {6, 7, 6, 5, 6, 7}},
        {"speed 3", {5, 6}, 3, 1, 0, 0, 0, 0, {5, 5, 6, 6, 6, 5}},
        {"delay holds it", {5, 6, 7}, 1, 1, 0, 0, 0, 2, {5, 5, 6, 7}},
        {"one entry back and forth", {9}, 1, 1, 0, 1, 0, 0, {9, 9, 9}},
        {"one entry reverse back and forth", {9}, 1, 1, 1, 1, 0, 0, {9, 9}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EASMotionSet set{};
        for (size_t i = 0; i < c.sequence.size(); i++)
            set.flipbook_sequence[i] = c.sequence[i];
        // In the set a -1 ends the sequence, while the motion carries its own list with an
        // explicit length.
        set.flipbook_sequence[c.sequence.size()] = -1;
        set.flipbook_speed = c.speed;
        set.flipbook_loop = c.loop;
        set.flipbook_reverse = c.reverse;
        set.flipbook_b_and_f = c.b_and_f;
        set.flipbook_start = c.start;
        EASMotion m{};
        m.set = &set;
        m.flip_length = static_cast<int32_t>(c.sequence.size());
        for (size_t i = 0; i < c.sequence.size(); i++)
            m.flip_list[i] = c.sequence[i];
        m.flip_pos = c.start;
        // The counter starts full, so an entry is held for `speed` steps: at speed 3 the result is
        // 5, 5, and then 6 on the third step.
        m.flip_count = c.speed;
        m.flip_dir = c.reverse ? -1 : 1;
        std::vector<int32_t> shown;
        int32_t delay = c.delay;
        // The delay falls by one per step and runs on below zero. From 2 it holds the flipbook for
        // two steps, and the step that gets 0 is the first to advance.
        for (size_t i = 0; i < c.frames.size(); i++, delay--)
            shown.push_back(sneasco_update_frame(&m, delay));
        EXPECT_EQ(shown, c.frames);
    }
}

// A flipbook over the set's frames, the geometry following the frame, and the level of detail.
TEST_F(SneascoTest, ObjectsShowTheirFrame)
{
    build({small_geometry("FLAG F1"), small_geometry("FLAG F2"), locators("LOC", 1)},
          object("GEOMETRY FLAG\nID flag\nLOCATORS LOC\nFLIPBOOK_LOOP YES\nFLIPBOOK_SPEED 2\n"));
    listen();
    std::vector<std::string> shown;
    for (int i = 0; i < 5; i++) {
        vemko_step(1);
        shown.push_back(sneasco_get_object(0)->dobj.geometry->name);
    }
    // At speed 2 the first pass uses up one count on F1 and the second moves to F2. From then on
    // each frame lasts two passes, and the loop goes back to F1.
    EXPECT_EQ(shown, (std::vector<std::string>{"FLAG F1", "FLAG F2", "FLAG F2", "FLAG F1", "FLAG F1"}));
    EXPECT_EQ(*sneasco_get_object(0)->cb.rest_frame, 0);
}

// Objects moved along a path take their sector from it; the one beyond the list is hidden.
TEST_F(SneascoTest, PathsMoveObjectsAndSetTheirSector)
{
    build({small_geometry("ROCK"), locators("LOC", 1)},
          object("GEOMETRY ROCK\nLOCATORS LOC\nPATH_MAIN line\nPATH_ABS YES\nPATH_SPEED 4\n"),
          {{MIFF_TAG_PATH, mkscene_path_chunk(line_path("line", 12))}});
    Pathlib_SetCurrentPath(Pathlib_FindPath("line"));
    EASObject *o = sneasco_get_object(0);
    std::vector<std::pair<float, int>> seen;
    for (int i = 0; i < 4; i++) {
        vemko_step(1);
        seen.push_back({o->position.z, o->visible});
    }
    // At speed 4 the third step would reach z = 12, but the path ends at 11 and does not loop, so
    // the object stays there.
    EXPECT_EQ(seen, (std::vector<std::pair<float, int>>{{4, 1}, {8, 0}, {11, 0}, {11, 0}}));
    EXPECT_EQ(o->sector, 2);
}

TEST_F(SneascoTest, CollisionClassesAndFilters)
{
    std::string blocks;
    for (const char *c : {"NONE", "A", "B", "C", "D", "E"})
        blocks += object(std::string("GEOMETRY ROCK\nLOCATORS LOC\nREACTION_RADIUS 2\nCLASS ") + c + "\n");
    build({small_geometry("ROCK"), locators("LOC", 1)}, blocks);
    ASSERT_EQ(sneasco_get_count(), 6);
    // No pass runs in this test, so the sectors would still be -1.
    for (int i = 0; i < 6; i++)
        sneasco_get_object(i)->sector = 3;
    sneasco_get_object(0)->object_class = 1; // the class CLASS cannot name
    const Vector at = sneasco_get_object(0)->position;
    // One row per asking class, one column per object: first the object forced to class 1, then A
    // to E. Row 2, for example, expects hits on objects 0, 2, 3 and 4, which are class 1, B, C and
    // D.
    const int expected[7][6] = {
        {1, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1}, {1, 0, 1, 1, 1, 0}, {1, 0, 0, 1, 0, 1},
        {1, 0, 0, 1, 0, 0}, {1, 0, 0, 0, 1, 1}, {0, 1, 0, 0, 0, 0},
    };
    for (int asking = 0; asking < 7; asking++) {
        void *hits[SNEAS_MAX_HITS];
        int n = sneas_collide_EASObjects(3, &at, asking, nullptr, hits);
        int k = 0;
        for (int i = 0; i < 6; i++) {
            SCOPED_TRACE(std::to_string(asking) + " asks object " + std::to_string(i));
            EXPECT_EQ(sneasco_get_object(i)->hit, expected[asking][i]);
            if (expected[asking][i]) {
                // Hits are packed without gaps in table order, so `k` moves on only for an object
                // that is expected.
                EXPECT_EQ(hits[k++], &sneasco_get_object(i)->cb);
            }
            // An object already hit in this frame is passed over by later queries, so the flag
            // must go before the next class asks.
            sneasco_get_object(i)->hit = 0;
        }
        EXPECT_EQ(n, k);
    }
    // Asking classes run from 0 to 6; a value on either side finds nothing.
    EXPECT_EQ(sneas_collide_EASObjects(3, &at, 7, nullptr, nullptr), 0);
    EXPECT_EQ(sneas_collide_EASObjects(3, &at, -1, nullptr, nullptr), 0);
    Vector far = {at.x + 3, at.y, at.z};
    EXPECT_EQ(sneas_collide_EASObjects(3, &far, 1, nullptr, nullptr), 0);
    // The objects are in sector 3. Asking from 18 is too far and leaves them unmarked, so the
    // query from 17, which is 14 away, can still hit all six.
    EXPECT_EQ(sneas_collide_EASObjects(18, &at, 1, nullptr, nullptr), 0); // 15 sectors away
    EXPECT_EQ(sneas_collide_EASObjects(17, &at, 1, nullptr, nullptr), 6);
    EXPECT_EQ(sneas_collide_EASObjects(17, &at, 1, nullptr, nullptr), 0); // hit already this frame
}

TEST_F(SneascoTest, AtMost32Hits)
{
    // The 40 objects stretch over about 390 units, so a radius of 500 puts each of them in reach
    // of the origin.
    build({small_geometry("ROCK"), locators("LOC", 40)}, object("GEOMETRY ROCK\nLOCATORS LOC\nREACTION_RADIUS 500\n"));
    for (int i = 0; i < sneasco_get_count(); i++)
        sneasco_get_object(i)->sector = 0;
    void *hits[SNEAS_MAX_HITS];
    Vector at = {0, 0, 0};
    EXPECT_EQ(sneas_collide_EASObjects(0, &at, 1, nullptr, hits), SNEAS_MAX_HITS);
    // The 8 that did not fit in the first answer were not marked as hit, so a second query in the
    // same frame returns them.
    EXPECT_EQ(sneas_collide_EASObjects(0, &at, 1, nullptr, hits), 8);
}

// A collision geometry in place of the reaction radius: its box first, then its triangles.
TEST_F(SneascoTest, CollisionGeometry)
{
    mkscene_geometry wall = locators("WALL", 1);
    wall.bvolume = GEOLIB_BVOLUME_BOX;
    mkscene_geometry block = wall;
    block.name = "BLOCK";
    // The radius of 0.1 shows that the geometry decides: the first point below is about 0.28 from
    // the object and must still hit.
    build({small_geometry("ROCK"), locators("LOC", 1), wall, block},
          object("GEOMETRY ROCK\nLOCATORS LOC\nREACTION_DYNAMIC_GEOMETRY WALL\nREACTION_RADIUS 0.1\n") +
              object("GEOMETRY ROCK\nLOCATORS LOC\nREACTION_STATIC_GEOMETRY BLOCK\n"));
    listen();
    vemko_step(1); // the matrices
    EASObject *dynamic = sneasco_get_object(0), *fixed = sneasco_get_object(1);
    ASSERT_NE(dynamic->normals, nullptr);
    EXPECT_FLOAT_EQ(dynamic->normals[0].y, 1.0f);
    // The triangle fills half of its unit box. (0.2, -0.2) is inside it and hits both. (0.9, -0.9)
    // is in the box but past the slanted edge, as 0.9 + 0.9 is more than 1, so only the static
    // volume, judged by its box, is hit. The last point is outside the box.
    struct Case {
        Vector local;
        int dynamic_hit, static_hit;
    } cases[] = {{{0.2f, 0.0f, -0.2f}, 1, 1}, {{0.9f, 0.0f, -0.9f}, 0, 1}, {{2, 0, 0}, 0, 0}};
    for (const Case &c : cases) {
        // Both objects stand on the same locator triangle, so one point serves for both.
        Vector at = {dynamic->position.x + c.local.x, c.local.y, dynamic->position.z + c.local.z};
        sneas_collide_EASObjects(0, &at, 1, nullptr, nullptr);
        EXPECT_EQ(dynamic->hit, c.dynamic_hit) << at.x << " " << at.z;
        EXPECT_EQ(fixed->hit, c.static_hit) << at.x << " " << at.z;
        dynamic->hit = fixed->hit = 0;
    }
}

} // namespace
