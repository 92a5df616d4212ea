// The continue countdown, stepped: the frames against a golden list, attack, coins, a linked
// game starting, expiry and a continue taken, and what the teardown leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audits.h"
#include "coin.h"
#include "cont.h"
#include "flow_test_support.h"
#include "geolib.h"
#include "iolib/vboard.h"
#include "vemko/vemko.h"
#include "vemko/vemko_host.h"
#include "pexa_fake.h"
#include "sncmos.h"
#include "snatt.h"
#include "sntest.h"
#include "sngame.h"
#include "snlink.h"
#include "snlink_medium.h"
#include "timer.h"
#include "test_paths.h"

namespace
{
coin_credits_t credits;
pricing_values_t pricing;
coin_service_t service;

// This cabinet's link messages go into the log of calls.
void log_send(const NetHeader *header) { sntest_call("link send kind %d", header->kind); }

// A linked cabinet's select screen, heard now.
void linked_select()
{
    int32_t record[SNLINK_SELECT_ENTITY_WORDS] = {3};
    snlink_medium_receive(3, SNLINK_SELECT_ENTITY, record, sizeof record);
}

struct Cont : testing::Test {
    FlowFolder folder;
    uint32_t context = 0;
    void SetUp() override
    {
        vemko_reset();
        vboard_reset();
        vemko_set_step_mode(true);
        vemko_set_game_folder(folder.game.c_str());
        const cmos_setup_t setup = {nullptr, nullptr, nullptr, cmos_layout_block, nullptr, 0, CMOS_GAME_AUDITS};
        ASSERT_EQ(setup_cmos(&setup), 0);
        timer_init();
        pexa_fake_install();
        sntest_reset();
        snlink_medium_start(2);
        snlink_medium_set_send_hook(log_send);
        credits = {};
        pricing = {};
        pricing.credits_to_start = 4;
        pricing.credits_to_continue = 2;
        service = coin_vemko;
        service.get_coin_credits = [](coin_credits_t *r) { *r = credits; };
        service.get_coins_waiting = [] { return 0u; };
        service.get_pricing = [](pricing_values_t *r) { *r = pricing; };
        service.clear_all_units = [] { return 1; };
        service.get_clear_all_units = [] { return 0u; };
        coin_set_service(&service);
        coin_init();
        Geolib_SetTextureContextBase(0x100);
        context = Geolib_GetTextureContext();
        sngame_set_game_state(GS_ATTRACT);
    }
    void TearDown() override
    {
        if (existp(CONT_CLASS, 0xFFFF))
            cont_stop(); // its texture context goes with it
        vemko_reset();
        coin_set_service(nullptr);
        snlink_medium_stop();
    }
    // cont_start as the attract main calls it, inside a process.
    static void start()
    {
        iqcreate("attmain", 2033, [](intptr_t *) { cont_start(); }, 0, 0, 0, 0);
    }
    // The countdown's frames: what each one called and wrote.
    static std::vector<std::string> frames(int limit)
    {
        std::vector<std::string> out;
        for (int f = 1; f <= limit && existp(CONT_CLASS, 0xFFFF); f++) {
            sntest_reset();
            pexa_fake.calls.clear();
            vemko_step(1);
            std::string line = std::to_string(f) + ":";
            for (const std::string &c : sntest_log())
                line += " " + c;
            for (const std::string &c : pexa_fake.calls)
                line += " [" + c + "]";
            out.push_back(line);
        }
        return out;
    }
    static pexa_string_t *seconds_line()
    {
        for (pexa_string_t *s = pexa_fake_strings(); s; s = s->next)
            if (s->x == 320 && s->y == 116)
                return s;
        return nullptr;
    }
    // Frames until the countdown ends.
    static int remaining()
    {
        int n = 0;
        while (existp(CONT_CLASS, 0xFFFF) && n < 5000) {
            vemko_step(1);
            n++;
        }
        return n;
    }
};
} // namespace

TEST_F(Cont, NoInputRunsTheGoldenFrames)
{
    start();
    std::vector<std::string> setup = pexa_fake.calls;
    EXPECT_NE(std::find(setup.begin(), setup.end(), "fade 1.0 15 0"), setup.end());
    std::vector<std::string> run = frames(3000);
    std::string text;
    for (const std::string &line : run)
        text += line + "\n";
    std::filesystem::path golden = std::filesystem::path(test_golden_dir) / "cont_frames.txt";
    if (getenv("CONT_GOLDEN_UPDATE"))
        std::ofstream(golden) << text;
    std::ifstream in(golden);
    EXPECT_EQ(text, std::string(std::istreambuf_iterator<char>(in), {}));
    // Set-up, then 1859 frames counting down; 30 drawn without a tick, 29 to 0 one tick each.
    EXPECT_EQ(run.size(), 1u + 1859u);
    int ticks = 0;
    for (const std::string &line : run)
        ticks += line.find("snsnd_effect_call(97") != std::string::npos || line.find("SoundCall(standfxw, 97") != std::string::npos;
    EXPECT_EQ(ticks, 30);
}

TEST_F(Cont, AttackDropsASecondPerPress)
{
    start();
    vemko_step(1); // set-up
    vemko_step(9);
    vboard_press(7);
    vemko_step(1); // frame 10: pressed
    EXPECT_STREQ(seconds_line()->text, "30");
    vemko_step(1);
    EXPECT_STREQ(seconds_line()->text, "29");
    vemko_step(30); // held: nothing more
    EXPECT_STREQ(seconds_line()->text, "29");
    vboard_release(7);
    vemko_step(1);
    vboard_press(7);
    vemko_step(2);
    EXPECT_STREQ(seconds_line()->text, "28");
    vboard_release(7);
}

TEST_F(Cont, CoinsAddTenSecondsUpToAFullThirty)
{
    struct Case {
        int frames_run; // counted frames before the coin
        int left;       // passes left from the coin's own, with the teardown's
    } cases[] = {{300, 1 + 1859 + 1}, {900, 1 + 1557 + 1}}; // 25 s left: a full 30 again; 15 s: about 25
    for (const Case &c : cases) {
        TearDown();
        SetUp();
        start();
        vemko_step(1 + c.frames_run);
        credits.credits = 1;
        EXPECT_EQ(remaining(), c.left) << c.frames_run;
    }
}

TEST_F(Cont, LinkedGameStartingBlinksJoinNow)
{
    linked_select();
    start();
    std::vector<std::pair<std::string, int>> runs;
    int speech = 0;
    for (int f = 0; f < 102; f++) {
        sntest_reset();
        linked_select();
        vemko_step(1);
        speech += sntest_called("snsnd_speech_call(") || sntest_called("audio_thunk_SoundCall(speechw");
        std::string text;
        for (pexa_string_t *s = pexa_fake_strings(); s; s = s->next)
            if (s->x == 428)
                text = s->text;
        if (!runs.empty() && runs.back().first == text)
            runs.back().second++;
        else
            runs.push_back({text, 1});
    }
    EXPECT_EQ(speech, 1);
    EXPECT_EQ(runs, (std::vector<std::pair<std::string, int>>{{"JOIN NOW!", 24}, {"", 27}, {"JOIN NOW!", 24}, {"", 27}}));
    vemko_step(16); // the last select message is over 250 ms old
    for (pexa_string_t *s = pexa_fake_strings(); s; s = s->next)
        EXPECT_STREQ(s->x == 428 || s->x == 410 ? s->text : "", "");
}

TEST_F(Cont, ExpiryInAttractGoesBackToTheStartPrice)
{
    credits.credits = 3; // enough to continue, not to start
    start();
    EXPECT_EQ(coin_enough_credits(), 1);
    remaining();
    EXPECT_EQ(coin_enough_credits(), 0);
    EXPECT_EQ(cont_get_finished(), 0);
    EXPECT_EQ(audits_get(AUDIT_CONTINUES), 0u);
    EXPECT_EQ(Geolib_GetTextureContext(), context);
    sntest_reset(); // the hook is gone: attract's clean-up does not tear the screen down again
    snatt_cleanup();
    EXPECT_FALSE(sntest_called("audio_thunk_StopChannels(32)"));
}

TEST_F(Cont, AStartCountsTheContinueAndTheTeardownLeavesNothing)
{
    start();
    vemko_step(100);
    sngame_set_game_state(GS_BEGIN_SELECT); // the start left attract; the clean-up runs the hook
    sntest_reset();
    snatt_cleanup();
    EXPECT_EQ(cont_get_finished(), 1);
    EXPECT_EQ(audits_get(AUDIT_CONTINUES), 1u);
    EXPECT_TRUE(sntest_called("audio_thunk_StopChannels(32)"));
    EXPECT_EQ(pexa_fake_sprites(), nullptr); // the backdrop's tiles
    for (pexa_string_t *s = pexa_fake_strings(); s; s = s->next)
        EXPECT_NE(s->id, 1201) << s->text;
    EXPECT_EQ(pexa_fake_strings(), nullptr);
    EXPECT_NE(std::find(pexa_fake.calls.begin(), pexa_fake.calls.end(), "delete font 9"), pexa_fake.calls.end());
    EXPECT_EQ(Geolib_GetTextureContext(), context);
    vemko_step(1);
    EXPECT_FALSE(existp(CONT_CLASS, 0xFFFF));
}
