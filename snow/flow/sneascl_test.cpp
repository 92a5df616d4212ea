// Script lights built from scripts over small scene files, through the lighting on the test
// track; their frames stepped one by one.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "light.h"
#include "mathlib.h"
#include "scene_test_support.h"
#include "sneas.h"
#include "sneas_test_support.h"
#include "sneascl.h"
#include "sneasco.h"
#include "sntest.h"
#include "sngame.h"
#include "testlib.h"

namespace
{

// Builds script lights from short CREATE_LIGHT scripts and checks the light table, the lighting
// groups and the carriers that come out. The tests that need a scene call build with geometry and
// script text, then read the lights back with sneascl_get_light. Frames are stepped by hand
// through sneascl_update_light where exact values per frame matter, and by vemko_step where the
// carriers' process has to run too. The tables are global, so a test that builds again calls
// sneas_kill in between.
struct SneasclTest : SneasTrackTest {
    // END follows the lines directly, so every line passed in must bring its own newline.
    static std::string light(const std::string &lines)
    {
        return "FUNCTION CREATE_LIGHT\nSTART\nLOCATORS LOC\n" + lines + "END\n";
    }
    // The lighting groups in use whose spot function is the given one (null: any).
    static int groups(LightSpotFunction kind = nullptr)
    {
        int n = 0;
        // Each list is a ring whose head is not counted: the walk starts at head->next and ends on
        // coming back to the head, so an empty list adds nothing.
        for (int list : {1, 2})
            for (const LightingGroup *g = Light_GetGroupHead(list)->next; g != Light_GetGroupHead(list); g = g->next)
                n += !kind || g->lightSpotFunction == kind;
        return n;
    }
    // The red channel over `frames` frames of light 0 in the visible sector 0.
    static std::vector<float> reds(int frames)
    {
        EASLight *l = sneascl_get_light(0);
        // Set by hand because -1 means not yet known. The light's counters carry on between calls,
        // so reds(1) called twice gives the same frames as reds(2).
        l->sector = 0;
        std::vector<float> out;
        for (int i = 0; i < frames; i++) {
            sneascl_update_light(l);
            out.push_back(l->color.x);
        }
        return out;
    }
};

TEST_F(SneasclTest, OneLightPerTriangleUpTo64)
{
    CapturedOutput out;
    // 3 and 67 triangles ask for 70 lights against a table of 64: the first block fits whole and
    // the second gets 61.
    build({locators("LOC", 3), locators("MANY", 67)},
          light("ID lamp\nLIGHT_INNER_RADIUS 5\nLIGHT_OUTER_RADIUS 9\nCOLOR 10 20 30\nSTRENGTH 0.5\n") +
              "FUNCTION CREATE_LIGHT\nSTART\nLOCATORS MANY\nLIGHT_INNER_RADIUS 1\nEND\n");
    EXPECT_EQ(sneascl_get_count(), MAX_EAS_LIGHTS);
    EXPECT_STREQ(sneascl_get_light(2)->id, "lamp");
    EXPECT_EQ(groups(Light_FalloffSpotFunction), 3);
    EXPECT_EQ(groups(Light_SphericalSpotFunction), MAX_EAS_LIGHTS - 3); // outer radius 0
    const LightingGroup *lamp = sneascl_get_light(2)->group;
    ASSERT_NE(lamp, nullptr);
    EXPECT_TRUE(math_vector_equal(&lamp->location, &sneascl_get_light(2)->position));
    // The centre of the third triangle is at x = 20 + 1/3; 21 is one of its corners, so a light
    // without a parent stands on a vertex.
    EXPECT_EQ(lamp->location.x, 21.0f);
    EXPECT_EQ(lamp->color.y, 20.0f);
    EXPECT_EQ(lamp->innerRadius, 5.0f);
    EXPECT_EQ(lamp->outerRadius, 9.0f);
    EXPECT_EQ(lamp->strength, 0.5f);
    EXPECT_STREQ(lamp->name, "lamp");
    EXPECT_EQ(lamp->isActive, 1);
    std::string text = out.text();
    int reports = 0;
    // Going on one character past each match keeps the search from finding the same message again.
    for (size_t at = 0; (at = text.find("sneascl_add_EASLight ERROR : Number of EAS Lights exceeded\n", at)) !=
                        std::string::npos;
         at++)
        reports++;
    // 70 triangles less 64 lights: each refused triangle reports for itself.
    EXPECT_EQ(reports, 6);
    EXPECT_EQ(sneascl_kind(SNEAS_KIND_OPEN, nullptr), 0);
    sntest_reset();
    sneas_kill();
    EXPECT_EQ(groups(), 0);
    EXPECT_EQ(sneascl_get_count(), 0);
}

TEST_F(SneasclTest, RadiiChooseTheLight)
{
    CapturedOutput out;
    // The first block is refused for its inner radius of 0, so light 0 comes from the second.
    // There the outer radius 4 does not exceed the inner 8, which gives a spherical light of
    // radius 8 instead of a falloff between two radii.
    build({locators("LOC", 1)}, light("LIGHT_INNER_RADIUS 0\n") + light("LIGHT_INNER_RADIUS 8\nLIGHT_OUTER_RADIUS 4\n"));
    EXPECT_EQ(sneascl_get_count(), 1);
    EXPECT_NE(out.text().find("sneascl_add_EASLight ERROR : No inner radius set\n"), std::string::npos);
    ASSERT_EQ(groups(Light_SphericalSpotFunction), 1);
    const LightingGroup *g = sneascl_get_light(0)->group;
    EXPECT_EQ(g->radius, 8.0f);
    EXPECT_EQ(g->location.x, 1.0f);
    EXPECT_EQ(g->color.z, 255.0f);
    EXPECT_EQ(groups(), 1);
}

TEST_F(SneasclTest, TheLightStandsOppositeTheShortestEdge)
{
    const Vector a = {0, 0, 0}, b = {3, 0, 0}, c = {3, 4, 0}; // ab 3, bc 4, ca 5
    struct Case {
        const Vector *p[3];
        const Vector *expected;
    } cases[] = {{{&a, &b, &c}, &c}, {{&c, &a, &b}, &c}, {{&b, &c, &a}, &c}, {{&a, &c, &b}, &c}};
    // One triangle in four vertex orders: the choice rests on the edge lengths, not on which
    // argument holds c.
    for (const Case &k : cases) {
        Vector v = sneascl_light_vertex(k.p[0], k.p[1], k.p[2]);
        EXPECT_TRUE(math_vector_equal(&v, k.expected));
    }
    const Vector e = {1, 0, 0}, f = {0, 1, 0}, g = {0, 0, 0}; // all sums tie but c's: b loses to a
    // The two edges at g are 1 long and ef is about 1.41, so e and f are equally good and the
    // first argument is kept.
    Vector v = sneascl_light_vertex(&e, &f, &g);
    EXPECT_TRUE(math_vector_equal(&v, &e));
}

TEST_F(SneasclTest, ColourAndStrengthSequences)
{
    // The base colour is black, so the red read back is the sequence's value alone.
    build({locators("LOC", 1)},
          light("COLOR 0 0 0\nLIGHT_INNER_RADIUS 1\nLIGHT_COLOR_SEQUENCE_RED 10 20 30\nLIGHT_COLOR_LOOP YES\n"
                "LIGHT_COLOR_SPEED 1\n"));
    // On the wrap after 30 the first value shows for two frames before 20 follows.
    EXPECT_EQ(reds(7), (std::vector<float>{10, 20, 30, 10, 10, 20, 30}));
    sneas_kill();
    build({locators("LOC", 1)},
          light("COLOR 0 0 0\nLIGHT_INNER_RADIUS 1\nLIGHT_COLOR_SEQUENCE_RED 100\nLIGHT_COLOR_SMOOTH YES\n"
                "LIGHT_COLOR_SPEED 4\n"));
    // Four frames hold the old value 0, then four climb to the target in steps of 100 / 4 = 25.
    EXPECT_EQ(reds(8), (std::vector<float>{0, 0, 0, 0, 25, 50, 75, 100}));
    sneas_kill();
    // The strength's speed was never set: smoothing still gives numbers.
    build({locators("LOC", 1)},
          light("COLOR 0 0 0\nLIGHT_INNER_RADIUS 1\nSTRENGTH 0.5\nLIGHT_STRENGTH_SEQUENCE 0.2 -0.2\n"
                "LIGHT_STRENGTH_SMOOTH YES\nLIGHT_STRENGTH_LOOP YES\nLIGHT_COLOR_RAND YES\n"
                "LIGHT_COLOR_MIN_RAND 9 9 9\nLIGHT_COLOR_MAX_RAND 3 3 3\n"));
    EASLight *l = sneascl_get_light(0);
    std::vector<float> strengths;
    for (int frame = 0; frame < 3; frame++) {
        float red = reds(1)[0];
        EXPECT_GE(red, 3.0f); // the limits put in order
        EXPECT_LE(red, 9.0f);
        // The sequence is added to the base strength: 0.5 + 0.2 gives 0.7 and 0.5 - 0.2 gives 0.3.
        strengths.push_back(l->strength);
    }
    // A speed of 1: the smoothing shows the target before the new one.
    EXPECT_EQ(strengths, (std::vector<float>{0.5f, 0.7f, 0.3f}));
    EXPECT_FALSE(std::isnan(l->strength));
}

TEST_F(SneasclTest, OutsideTheInclusionListTheLightIsInactive)
{
    build({locators("LOC", 1)}, light("LIGHT_INNER_RADIUS 1\n"));
    EASLight *l = sneascl_get_light(0);
    l->sector = 2;
    Vector was = l->group->location;
    l->position.x += 3.0f;
    sneascl_update_light(l);
    EXPECT_EQ(l->group->isActive, 0);
    EXPECT_TRUE(math_vector_equal(&l->group->location, &was)); // not followed while out of sight
    l->sector = 1;
    // The move made out of sight is not lost: the first update back in a listed sector applies it.
    sneascl_update_light(l);
    EXPECT_EQ(l->group->isActive, 1);
    EXPECT_TRUE(math_vector_equal(&l->group->location, &l->position));
}

// Each light of a block with a parent rides its own carrier, which follows the parent.
TEST_F(SneasclTest, CarriersOnePerLight)
{
    build({locators("LOC", 3), locators("MUM", 1), small_geometry("ROCK")},
          "FUNCTION CREATE_OBJECT\nSTART\nGEOMETRY ROCK\nID mum\nLOCATORS MUM\nEND\n" +
              light("ID lamp\nPARENT_ID mum\nLIGHT_INNER_RADIUS 1\n"));
    ASSERT_EQ(sneascl_get_count(), 3);
    ASSERT_EQ(sneasco_get_count(), 4);
    for (int k = 0; k < 3; k++) {
        EASLight *l = sneascl_get_light(k);
        EASObject *carrier = sneasco_get_object(1 + k);
        EXPECT_EQ(l->carrier, &carrier->cb);
        EXPECT_EQ(carrier->dummy, 1);
        EXPECT_EQ(carrier->parent, sneasco_get_object(0));
        // The carriers share one id, so only carrier_index tells them apart.
        EXPECT_STREQ(carrier->id, sneasco_get_object(1)->id);
    }
    // Set on the parent alone: children copy its sector, and a parent that has not moved keeps the
    // one it has.
    sneasco_get_object(0)->sector = 0;
    vemko_step(2);
    EASLight *l = sneascl_get_light(2);
    EXPECT_NEAR(l->position.x, 20.0f + 1.0f / 3, 1e-5); // the third triangle's centre
    EXPECT_EQ(l->sector, 0);
    sneas_set_EASObject_message(sneasco_get_object(0), EAS_MSG_REMOVE);
    sntest_reset();
    // Removal takes a carrier two passes: it takes EAS_MSG_REMOVE from its removed parent in one
    // and becomes EAS_MSG_REMOVED in the next.
    vemko_step(3);
    EXPECT_EQ(l->state, EAS_MSG_REMOVED);
    EXPECT_EQ(l->group, nullptr);
}

TEST_F(SneasclTest, CarrierIdThatDoesNotFit)
{
    CapturedOutput out;
    build({locators("LOC", 1)}, light("PARENT_ID abcdefghijklmnopqrstuvwxyz01234\nLIGHT_INNER_RADIUS 1\n"));
    EXPECT_NE(out.text().find("sneascl_add_EASLight ERROR : Carrier id for parent abcdefghijklmnopqrstuvwxyz01234 "
                              "too long\n"),
              std::string::npos);
    EXPECT_EQ(sneasco_get_count(), 0);
    // The light is still made, only without a carrier to move it.
    ASSERT_EQ(sneascl_get_count(), 1);
    EXPECT_EQ(sneascl_get_light(0)->carrier, nullptr);
}

} // namespace
