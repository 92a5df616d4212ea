// Message slots and banners on the graphics library in step mode: paths, blinks, takeover,
// the fallbacks, the banners' frames as drawn records and a banner killed while it runs.
#include "snmsg.h"

#include "snhud.h"
#include "snhud_test_support.h"

namespace
{
// Every test starts with idle slots, their processes running and the banner textures loaded. Tests
// drive the processes with step(), one frame at a time.
struct MsgTest : RaceScreenTest {
    void SetUp() override
    {
        RaceScreenTest::SetUp();
        snmsg_init();
        snmsg2_load_textures();
    }
    void TearDown() override
    {
        snmsg_stop();
        // A banner whose process was killed leaves its draw object behind, so the objects are
        // removed by id instead of waiting for the banners to end.
        pexa_delete_draw_objects_by_id(SNHUD_BANNER_DRAW_ID, -1);
        RaceScreenTest::TearDown();
    }
    // Returns the records the draw list points at, not copies, so a test can keep a pointer and
    // watch the values change from step to step.
    static std::vector<const banner_draw_t *> banners()
    {
        std::vector<const banner_draw_t *> out;
        for (auto *o = static_cast<pexa_draw_object_t *>(pexa_get_list(PEXA_LIST_DRAW_OBJECTS)); o; o = o->next)
            if (o->id == SNHUD_BANNER_DRAW_ID)
                out.push_back(static_cast<const banner_draw_t *>(o->data));
        return out;
    }
    static std::vector<std::string> speech()
    {
        std::vector<std::string> out;
        // Keeps the log lines that begin with the sound call's name; rfind from position 0 is a
        // prefix test.
        for (const std::string &c : sntest_log())
            if (c.rfind("audio_thunk_SoundCall(", 0) == 0)
                out.push_back(c);
        return out;
    }
};
} // namespace

TEST_F(MsgTest, MessageEntersHoldsAndLeavesAlongItsPath)
{
    // The way in is (320 - 600) / 20 = -14 a frame, and the way out (-200 - 320) / 10 = -52 in x
    // and 10 in y.
    snmsg_post(1, 20, 30, 10, 0xFF00FF00u, 6, 0, "SNOW GLIDER!", 600, 320, -200, 45, 45, 145);
    EXPECT_TRUE(snmsg_is_active(1));
    std::vector<float> xs, ys;
    for (int n = 0; n < 62; n++) {
        step();
        pexa_string_t *s = snmsg_get_slot(1)->string;
        // -1000 marks a frame without a string; the path never comes near it.
        xs.push_back(s ? s->x : -1000);
        ys.push_back(s ? s->y : -1000);
    }
    EXPECT_EQ(xs[0], 600.0f);
    EXPECT_EQ(xs[1], 586.0f);
    EXPECT_EQ(xs[19], 334.0f);
    EXPECT_EQ(xs[20], 320.0f); // after 20 steps it stands at its hold point
    // On this pass the hold runs out and the way out is laid, but nothing moves. The next pass
    // draws its start, again 320, and the first real move shows at index 52.
    EXPECT_EQ(xs[50], 320.0f);
    EXPECT_EQ(xs[51], 320.0f);
    EXPECT_EQ(xs[52], 268.0f); // leaving: 52 a frame toward -200, 10 higher
    EXPECT_EQ(ys[52], 55.0f);
    // Eight moves out: 320 - 8 * 52 = -96.
    EXPECT_EQ(xs[59], -96.0f);
    EXPECT_EQ(xs[60], -1000.0f); // deleted as it reaches its end
    EXPECT_FALSE(snmsg_is_active(1));
    EXPECT_EQ(snmsg_get_slot(1)->string, nullptr);
}

TEST_F(MsgTest, BlinksShowSevenOfFifteenAndTwelveOfTwentyFive)
{
    for (auto [blink, shown, period] : {std::tuple{2, 7, 15}, {1, 12, 25}}) {
        snmsg_post(2, 1, 150, 1, 0xFFFFFF00u, 7, blink, "CHECKPOINT!", 320, 320, 320, 300, 300, 300);
        // Two passes bring the text in and one period carries it past its first blanking, as the
        // text stands steady from the start of the hold until then.
        step(2 + period);
        int on = 0;
        // Counting over whole periods gives the same total wherever in the blink it begins: 4 * 7
        // = 28 fast, 4 * 12 = 48 slow. The hold of 150 is long enough for both.
        for (int n = 0; n < 4 * period; n++) {
            step();
            on += snmsg_get_slot(2)->string->text[0] != 0;
        }
        EXPECT_EQ(on, 4 * shown) << blink;
        // Waits for the hold to end, wherever the blink stands then, to check that the text has
        // been put back.
        while (snmsg_get_slot(2)->state == 3)
            step();
        EXPECT_STREQ(snmsg_get_slot(2)->string->text, "CHECKPOINT!"); // shown while it leaves
    }
}

TEST_F(MsgTest, TakeoverLongTextsZeroFramesAndBadSlots)
{
    snmsg_post(2, 10, 100, 10, 0xFFFFFF00u, 7, 0, "RACE OVER", -200, 320, 700, 300, 300, 300);
    // Brings the first message into its hold, so the second one takes over a busy slot.
    step(20);
    snmsg_post(2, 0, 5, 0, 0xFFFF0000u, 7, 0, "0123456789012345678901234567890123456789", 100, 200, 300, 50, 60,
               70);
    step();
    EXPECT_FALSE(string_with("RACE OVER"));
    pexa_string_t *s = snmsg_get_slot(2)->string;
    ASSERT_TRUE(s);
    EXPECT_STREQ(s->text, "012345678901234567890123456"); // 27 characters
    EXPECT_EQ(s->color, 0xFFFF0000u);
    // With 0 frames in and out, the step above already entered; the hold of 5 ends on the fifth of
    // these steps and the message goes on the sixth.
    step(9);
    EXPECT_FALSE(snmsg_is_active(2));

    const int strings_before = static_cast<int>(strings().size());
    // The slots just outside the range. Their posts must be dropped, so the count below grows by
    // slot 0's string alone.
    for (int32_t slot : {-1, 5})
        snmsg_post(slot, 10, 10, 10, 0, 4, 0, "NO", 0, 0, 0, 0, 0, 0);
    snmsg_post(0, 10, 10, 10, 0xFFFFFFFFu, 4, 0, "ZERO", 0, 0, 0, 0, 0, 0);
    step();
    EXPECT_EQ(static_cast<int>(strings().size()), strings_before + 1);
    EXPECT_FALSE(snmsg_is_active(0)); // slot 0 shows but never tells
    snmsg_clear(0);
    EXPECT_TRUE(string_with("ZERO"));
    snmsg_post(3, 10, 10, 10, 0, 4, 0, "GONE", 0, 0, 0, 0, 0, 0);
    step();
    // Deletes the string at once, so no step is needed before the checks.
    snmsg_clear(3);
    EXPECT_FALSE(string_with("GONE"));
    EXPECT_FALSE(snmsg_is_active(3));
}

TEST_F(MsgTest, CountBannerGrowsAndFades)
{
    snmsg2_start_countdown(3);
    // The process runs up to its first sleep when it is created, so the speech and the first frame
    // are there before any step.
    EXPECT_EQ(speech(), std::vector<std::string>{"audio_thunk_SoundCall(speechw, 1028, 150, 127, 0x8300)"});
    auto b = banners();
    ASSERT_EQ(b.size(), 1u);
    const banner_draw_t *r = b[0];
    // 128 * 0.08 * 2 = 20.48.
    EXPECT_FLOAT_EQ(r->half_width * 2, 20.48f);
    EXPECT_EQ(r->x, 320.0f);
    EXPECT_EQ(r->y, 280.0f);
    // Frame 40 is the last at full alpha; the fade takes 0.05 a frame from frame 41.
    step(40);
    EXPECT_EQ(r->alpha, 255.0f);
    step();
    EXPECT_NEAR(r->alpha, 255 * 0.95, 0.01);
    // Now at frame 59, the last one: the scale is 0.08 + 59 * 0.00866667 = 0.5913, about 151.4
    // across, and 19 fades leave 0.05 of the alpha.
    step(18);
    EXPECT_NEAR(r->half_width * 2, 151.3f, 0.1f);
    EXPECT_NEAR(r->alpha, 255 * 0.05, 0.01);
    step();
    EXPECT_TRUE(banners().empty());

    sntest_reset();
    // A number outside 1 to 3 must give neither speech nor picture.
    snmsg2_start_countdown(4);
    EXPECT_TRUE(speech().empty());
    EXPECT_TRUE(banners().empty());
}

TEST_F(MsgTest, GoBlinksAndWinnerGrows)
{
    snmsg2_show_go();
    const banner_draw_t *go = banners().at(0);
    EXPECT_EQ(go->t_extent, 0.5f);
    std::string blink;
    for (int k = 1; k < 30; k++) {
        step();
        blink += go->alpha == 0 ? '.' : '#';
    }
    // Blinking begins at frame 11, already one frame into its dark half, so the first gap is four
    // frames and the later ones five.
    EXPECT_EQ(blink, "##########....#####.....#####");
    // Reaches frame 99, the last; one more step removes the banner.
    step(70);
    EXPECT_FALSE(banners().empty());
    step();
    EXPECT_TRUE(banners().empty());

    snmsg2_show_winner(367);
    const banner_draw_t *w = banners().at(0);
    EXPECT_EQ(w->half_width, 0.0f);
    EXPECT_EQ(w->y, 367.0f);
    // 30 growths of 0.0166667 make a scale of 0.5: half of 256 is 128 and half of 64 is 32.
    step(30);
    EXPECT_NEAR(w->half_width, 128.0f, 0.01f);
    EXPECT_NEAR(w->half_height, 32.0f, 0.01f);
    step(389);
    EXPECT_FALSE(banners().empty());
    step();
    EXPECT_TRUE(banners().empty());
}

TEST_F(MsgTest, CheckpointClearsTheRaceSlotAndNotInState10)
{
    snmsg_post(2, 10, 100, 10, 0xFFFFFF00u, 7, 0, "TIME IS UP", 0, 0, 0, 0, 0, 0);
    // Lets the slot make its string first, so the clear has something to delete.
    step();
    snmsg2_show_checkpoint();
    // Holds without a step, because the banner clears the slot in its first frame, which runs at
    // creation.
    EXPECT_FALSE(snmsg_is_active(2));
    step();
    EXPECT_FALSE(string_with("TIME IS UP"));
    // Outlasts the banner's 100 frames, so the empty list at the end can only come from the
    // refused call.
    step(100);
    sngame_set_game_state(GS_RACE_OVER);
    snmsg2_show_checkpoint();
    EXPECT_TRUE(banners().empty());
}

TEST_F(MsgTest, MissingTexturesFallBackToText)
{
    for (const snmsg2_picture_t &p : snmsg2_pictures)
        std::filesystem::remove(folder.game / p.texture);
    // The textures loaded in SetUp are dropped as well, so the reload depends on the files just
    // removed.
    pexa_delete_textures(static_cast<int>(Geolib_GetTextureContext()));
    snmsg2_load_textures();
    const struct {
        void (*show)();
        const char *text;
        float x_hold, y;
    } cases[] = {
        {snmsg2_show_go, "GO!", 320, 300},
        {snmsg2_show_checkpoint, "CHECKPOINT!", 320, 300},
        {[] { snmsg2_show_winner(434); }, "WINNER!", 320, 434},
        {snmsg2_show_finished, "FINISHED!", 320, 420},
    };
    for (const auto &c : cases) {
        // Posting fills the slot's fields directly, so they can be read without a step.
        c.show();
        EXPECT_TRUE(banners().empty()) << c.text;
        EXPECT_STREQ(snmsg_get_slot(2)->text, c.text);
        EXPECT_EQ(snmsg_get_slot(2)->x_hold, c.x_hold) << c.text;
        EXPECT_EQ(snmsg_get_slot(2)->y_hold, c.y) << c.text;
        EXPECT_EQ(snmsg_get_slot(2)->blink, 2) << c.text;
    }
    sntest_reset();
    // The count-down has no text to fall back on.
    snmsg2_start_countdown(2); // the speech alone
    EXPECT_EQ(speech(), std::vector<std::string>{"audio_thunk_SoundCall(speechw, 1029, 160, 127, 0x8300)"});
    EXPECT_TRUE(banners().empty());
}

// A banner killed while it runs leaves its record to the draw list until the HUD removes the
// banners' draw objects; frames drawn meanwhile read module storage, not a dead stack.
TEST_F(MsgTest, BannerKilledMidLifeDrawsAStillPicture)
{
    snmsg2_start_countdown(3);
    snmsg2_start_countdown(2);
    // Well inside the banners' 60 frames, so both are still running when they are killed.
    step(10);
    killall(SNHUD_CLASS, 0xFFFF);
    ASSERT_EQ(banners().size(), 2u);
    pexa_interface->run_frames(3);
    // The two killed banners' objects are still on the draw list, so their records count as in use
    // and must not be handed out again.
    snmsg2_start_countdown(1); // takes a third record
    const auto now = banners();
    ASSERT_EQ(now.size(), 3u);
    EXPECT_NE(now[2], now[0]);
    EXPECT_NE(now[2], now[1]);
    pexa_delete_draw_objects_by_id(SNHUD_BANNER_DRAW_ID, -1);
    pexa_interface->run_frames(2);
}
