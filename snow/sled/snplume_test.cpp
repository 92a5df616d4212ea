// The snow plume's behaviour on real script objects, run by "easco" in step mode: one object a
// sled by entity, hidden until its sled lands, then shown at the sled while the reaction lasts.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "mathlib.h"
#include "scene_test_support.h"
#include "sneas.h"
#include "sneas_test_support.h"
#include "sneasco.h"
#include "sntest.h"
#include "snfx.h"
#include "sngame.h"
#include "snphysic.h"
#include "snship.h"
#include "snshippose.h"
#include "testlib.h"

namespace
{

struct PlumeTest : SneasTrackTest {
    void SetUp() override
    {
        SneasTrackTest::SetUp();
        testlib_continue_on_assert();
        testlib_reset_asserts();
        const int32_t types[3] = {SNSHIP_LOCAL, SNSHIP_DRONE, SNSHIP_NONE};
        for (int e = 0; e < 3; e++) {
            snow_ship_t *ship = snship_get_ship(e);
            ship->type = types[e];
            ship->ride_state = SNPHYSIC_GROUND;
            ship->surface_kind = 3; // whitened by 0.9
            ship->draw_color = 0x102030;
            ship->sector = 0;
            ship->matrix = math_identity_matrix;
            ship->position = {1.0f + e, 0.0f, -2.0f};
            math_matrix_set_translation(&ship->matrix, &ship->position);
        }
    }
    void TearDown() override
    {
        SneasTrackTest::TearDown();
        for (int e = 0; e < 3; e++)
            *snship_get_ship(e) = snow_ship_t{};
    }
    // Three puffs listed out of order by their largest x, and three locators.
    void build()
    {
        mkscene_geometry plume;
        plume.name = "PLUME";
        for (float x : {3.0f, 1.0f, 2.0f}) {
            int32_t base = static_cast<int32_t>(plume.verts.size());
            plume.verts.push_back({x - 0.5f, 0, 0, 0, 0, 0xFFFFFF, 0});
            plume.verts.push_back({x, 0, 0, 0, 0, 0xFFFFFF, 0});
            plume.verts.push_back({x - 0.25f, 1, 0, 0, 0, 0xFFFFFF, 0});
            plume.polys.push_back({{base, base + 1, base + 2}, 0, 0, 0});
        }
        SneasTrackTest::build({plume, locators("LOCPLUME", 3)},
                              "FUNCTION CREATE_OBJECT\nSTART\nGEOMETRY PLUME\nID plume\nLOCATORS LOCPLUME\n"
                              "REACTION_SET\nREACTION_LIFE 10\nCALLBACK_MESSAGE PLUME_CALLBACK\nEND\n");
        if (HasFatalFailure())
            return;
        ASSERT_EQ(sneasco_get_count(), 3);
        for (int i = 0; i < 3; i++)
            sneasco_get_object(i)->sector = 0; // seen from the camera's sector

    }
};

bool hidden(int i)
{
    for (auto *e = static_cast<pexa_draw_object_t *>(pexa_get_list(PEXA_LIST_DRAW_OBJECTS)); e; e = e->next)
        if (e->handle == sneasco_get_object(i)->dobj.drawObject)
            return (e->word & PEXA_DRAW_HIDDEN) != 0;
    return true;
}

bool follows(int i, const snow_ship_t *ship)
{
    return std::memcmp(&sneasco_get_object(i)->dobj.ownMatrix, &ship->matrix, sizeof(Matrix)) == 0;
}

TEST_F(PlumeTest, ALandingShowsTheSledsPlumeWhileItsReactionLasts)
{
    build();
    snow_ship_t *drone = snship_get_ship(1);
    vemko_step(2); // the objects' start, then a normal frame
    EXPECT_EQ(snship_get_ship(0)->plume, sneasco_get_object(0));
    EXPECT_EQ(drone->plume, sneasco_get_object(1));
    // Sorted once, smallest largest-x first, and marked.
    const GeolibObject *g = sneasco_get_object(0)->dobj.geometry;
    ASSERT_NE(g, nullptr);
    EXPECT_NE(g->flags & 0x80000000u, 0u);
    for (int p = 0; p < 3; p++)
        EXPECT_FLOAT_EQ(snship_poly_max_x(g, p), 1.0f + p);

    for (int i = 0; i < 3; i++)
        EXPECT_TRUE(hidden(i)) << i;
    EXPECT_EQ(sneasco_get_object(1)->dobj.color & 0xFFFFFFu, snfx_fade_color_to_white(0x102030, 0.9f));

    drone->ride_state = SNPHYSIC_LANDING;
    vemko_step(1); // the landing sets off the reaction
    drone->ride_state = SNPHYSIC_GROUND;
    vemko_step(1); // its first frame
    EXPECT_FALSE(hidden(1));
    EXPECT_TRUE(follows(1, drone));
    drone->position = {2.5f, 0.0f, -3.0f};
    math_matrix_set_translation(&drone->matrix, &drone->position);
    drone->sector = 1;
    vemko_step(1);
    EXPECT_FALSE(hidden(1));
    EXPECT_TRUE(follows(1, drone));
    EXPECT_EQ(sneasco_get_object(1)->sector, 1);
    EXPECT_TRUE(hidden(0));
    EXPECT_TRUE(hidden(2));
    drone->sector = 2; // out of the camera's sight
    vemko_step(1);
    EXPECT_TRUE(hidden(1));
    vemko_step(12); // the reaction's life is over
    EXPECT_TRUE(hidden(1));
    EXPECT_EQ(testlib_assert_count(), 0);
}

} // namespace
