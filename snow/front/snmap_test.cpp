// The track map and radar: projections at and past the rows' bounds, the entries made, the
// local blip's blink and the radar's margin.
#include "snmap.h"

#include <cmath>

#include "snhud_test_support.h"

namespace
{
// Each test puts its racers in place before start(), because snmap_init makes the entries from the
// racers it finds then.
struct MapTest : RaceScreenTest {
    void TearDown() override
    {
        // Repeats the stop that the projection test has already made for its last track, so
        // snmap_stop has to bear a second call.
        snmap_stop();
        RaceScreenTest::TearDown();
    }
    static void start(int32_t track)
    {
        // The index is set first because snmap_load and snmap_init both check it, as the bad-track
        // test shows.
        snfakes_set("sngame_get_track_index", track);
        snmap_load();
        snmap_init();
    }
};
} // namespace

TEST_F(MapTest, ProjectionPutsTheBoundsOnTheMapEdges)
{
    for (int32_t track : {0, 1, 2, 3, 4, 5, 6, 7, 8, 19}) {
        const snmap_track_t &row = snmap_tracks[track];
        // Tracks from 8 up are expected to carry row 2's data: track 19 is compared with row 2,
        // track 5 with its own row.
        const snmap_track_t &expected = snmap_tracks[track >= 8 ? 2 : track];
        EXPECT_STREQ(row.texture, expected.texture);
        EXPECT_EQ(row.bound_a, expected.bound_a);
        // The edges are cut to whole pixels before the middle case averages them, so the middle
        // itself may fall on half a pixel.
        const float left = std::trunc(row.centre_x - row.width * 0.5f * row.scale_x);
        const float right = std::trunc(row.width * 0.5f * row.scale_x + row.centre_x);
        const float low = std::trunc(row.centre_y - row.height * 0.5f * row.scale_y);
        const float high = std::trunc(row.height * 0.5f * row.scale_y + row.centre_y);
        // World x runs backwards through the row: -bound_b lands on the left edge and -bound_a on
        // the right, while z_min lands high and z_max low. Points 500 past a bound must stick to
        // the same edge, and the halfway point must land halfway.
        const struct {
            float x, z, map_x, map_y;
        } cases[] = {
            {-row.bound_b, row.z_min, left, high},           {-row.bound_a, row.z_max, right, low},
            {-row.bound_b - 500, row.z_min - 500, left, high}, {-row.bound_a + 500, row.z_max + 500, right, low},
            {-(row.bound_a + row.bound_b) / 2, (row.z_min + row.z_max) / 2, (left + right) / 2, (low + high) / 2},
        };
        racer(0, SNSHIP_LOCAL, cases[0].x, cases[0].z);
        start(track);
        snow_ship_t *ship = snship_get_ship(0);
        for (const auto &c : cases) {
            ship->position = {c.x, 0, c.z};
            snmap_update();
            EXPECT_NEAR(snmap_get_blip(0)->map_x, c.map_x, 0.01f) << track;
            EXPECT_NEAR(snmap_get_blip(0)->map_y, c.map_y, 0.01f) << track;
            // The sprite has to take the projected value as it is, hence the exact comparison here
            // and the tolerance above.
            EXPECT_EQ(snmap_get_blip(0)->map_blip->x, snmap_get_blip(0)->map_x);
        }
        // Ends this track's entries so that the next round starts from none.
        snmap_stop();
    }
}

TEST_F(MapTest, EntriesForEveryRacerInEntityOrder)
{
    // Leaves gaps at 2, 5 and 9, so an entry's index and its entity number differ from index 2 on.
    for (int32_t e = 0; e < MAX_ENTITIES; e++)
        if (e != 2 && e != 5 && e != 9)
            racer(e, e == 0 ? SNSHIP_LOCAL : e == 1 ? SNSHIP_REMOTE : SNSHIP_DRONE);
    start(0);
    ASSERT_EQ(snmap_get_blip_count(), 9);
    // Starts below entity 0, so the first entry passes the same strictly rising check as the
    // others.
    int32_t previous = -1;
    for (int32_t i = 0; i < 9; i++) {
        const snmap_blip_t *b = snmap_get_blip(i);
        EXPECT_GT(b->ship->entity, previous);
        previous = b->ship->entity;
        EXPECT_TRUE(b->radar_blip);
        EXPECT_EQ(b->map_blip->x_scale, 0.375f);
    }
    EXPECT_STREQ(snmap_get_blip(0)->map_blip->name, "blip_p_h.vrk");
    EXPECT_STREQ(snmap_get_blip(0)->second_blip->name, "blip_p_l.vrk");
    EXPECT_FLOAT_EQ(snmap_get_blip(1)->map_blip->z, 1.003f + 0.0005f);
    EXPECT_STREQ(snmap_get_blip(1)->map_blip->name, "blip_r.vrk");
    // The depth offset follows the entity number, not the index: index 2 holds entity 3, and 3 *
    // 0.0005 gives 0.0015.
    EXPECT_FLOAT_EQ(snmap_get_blip(2)->map_blip->z, 1.004f + 0.0015f);
    // Seven drones on the map, plus one radar blip for each of the nine racers, which uses the
    // same image.
    EXPECT_EQ(sprites_named("blip_d.vrk").size(), 7u + 9u);
}

TEST_F(MapTest, LocalBlipBlinksElevenFramesThenTen)
{
    racer(0, SNSHIP_LOCAL);
    start(0);
    const snmap_blip_t *b = snmap_get_blip(0);
    std::string seen;
    // 42 updates are two full cycles of 11 + 10, so the repeat is tested as well as the first
    // change.
    for (int n = 0; n < 42; n++) {
        snmap_update();
        // One letter a frame: h or l when just one of the two sprites shows, = for both and - for
        // neither. The expected string therefore also proves that the two never overlap or leave a
        // gap.
        seen += hidden(b->map_blip) ? (hidden(b->second_blip) ? '-' : 'l') : (hidden(b->second_blip) ? 'h' : '=');
    }
    EXPECT_EQ(seen, std::string(11, 'h') + std::string(10, 'l') + std::string(11, 'h') + std::string(10, 'l'));
}

TEST_F(MapTest, RadarTurnsWithTheLocalHeadingAndHidesPastItsMargin)
{
    snow_ship_t *local = racer(0, SNSHIP_LOCAL);
    snow_ship_t *other = racer(1, SNSHIP_DRONE);
    start(0);
    const snmap_blip_t *b = snmap_get_blip(1);
    // 100 units of distance make 28 pixels, so 147 gives 41.16 and still shows, while 148 gives
    // 41.44 and is hidden. A hidden blip must still be moved, since its position is checked too.
    // At heading 270 the offset that lay to the right at 180 lies along y instead.
    const struct {
        float heading, x, z, radar_x, radar_y;
        bool shown;
    } cases[] = {
        {180, 100, 0, 69 + 28, 406, true},     // heading 180: no turn
        {180, 0, 100, 69, 406 - 28, true},
        {180, 147, 0, 69 + 41.16f, 406, true}, // inside the margin
        {180, 148, 0, 69 + 41.44f, 406, false},
        {180, 0, -148, 69, 406 + 41.44f, false},
        {270, 100, 0, 69, 406 - 28, true},     // turned a quarter
    };
    for (const auto &c : cases) {
        local->heading = c.heading;
        other->position = {c.x, 0, c.z};
        snmap_update();
        EXPECT_NEAR(b->radar_blip->x, c.radar_x, 0.01f) << c.x << "," << c.z;
        EXPECT_NEAR(b->radar_blip->y, c.radar_y, 0.01f) << c.x << "," << c.z;
        EXPECT_EQ(!hidden(b->radar_blip), c.shown) << c.x << "," << c.z;
    }
    EXPECT_EQ(snmap_get_blip(0)->radar_blip->x, 69.0f); // the local sled at the centre
    // The last case left the other racer's radar blip shown, so this really has something to hide.
    // The update after it must not bring any sprite back.
    snmap_set_visible(0);
    snmap_update();
    for (pexa_sprite_t *s : {b->map_blip, b->radar_blip, snmap_get_blip(0)->map_blip, snmap_get_blip(0)->second_blip})
        EXPECT_TRUE(hidden(s));
}

TEST_F(MapTest, BadTrackAndFailedSprites)
{
    // 20 is the first index past the accepted ones, as the projection test still loads 19; -1
    // tries the lower end.
    snfakes_set("sngame_get_track_index", 20);
    testlib_throw_on_assert();
    EXPECT_THROW(snmap_load(), AssertionFailure);
    EXPECT_THROW(snmap_init(), AssertionFailure);
    snfakes_set("sngame_get_track_index", -1);
    EXPECT_THROW(snmap_init(), AssertionFailure);

    racer(0, SNSHIP_LOCAL);
    racer(1, SNSHIP_REMOTE);
    racer(2, SNSHIP_DRONE);
    // Takes one of the local racer's two images and the remote racer's only one, which leaves the
    // drone as the sole racer that can get an entry.
    std::filesystem::remove(folder.game / "blip_p_l.vrk");
    std::filesystem::remove(folder.game / "blip_r.vrk");
    CapturedOutput captured;
    snfakes_set("sngame_get_track_index", 0);
    snmap_init();
    const std::string out = captured.text();
    EXPECT_EQ(snmap_get_blip_count(), 1); // the local one needs both images
    EXPECT_EQ(snmap_get_blip(0)->ship->entity, 2);
    // The first local sprite could be made, but it must be deleted again when the second one
    // fails.
    EXPECT_TRUE(sprites_named("blip_p_h.vrk").empty());
    EXPECT_NE(out.find("snmap_setup_blip ERROR: Couldn't allocate blip sprite!"), std::string::npos);
    // Runs an update with no entry for the local racer, whose blink and heading the other tests
    // rely on.
    snmap_update();
}
