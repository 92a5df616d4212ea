// Coins and credits on a scripted coin service, the recording graphics library and vemko's
// step mode; the start's handshake also on the coin service in this program.
#include <gtest/gtest.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "coin.h"
#include "iolib/iolib.h"
#include "iolib/vboard.h"
#include "lamp.h"
#include "mainlib.h"
#include "os/osclock.h"
#include "os/osmachine.h"
#include "services/tvclient.h"
#include "services/tvcoin.h"
#include "services/tvreg.h"
#include "vemko/vemko.h"
#include "vemko/vemko_host.h"
#include "pexa_fake.h"
#include "sntest.h"
#include "sngame.h"
#include "snmain.h"
#include "testlib.h"

namespace
{
// A start the game took: select begins, or the demo race is cut short.
bool start_taken() { return sngame_get_raw_game_state() == GS_BEGIN_SELECT || sngame_demo_start_pressed; }

// The scripted service: credits and pricing the test sets; the lock answers after `ack_after`
// asks (never when negative); a subtraction lands after `subtract_after` reads, until then
// withdrawn at the game's asking, or, `taken_up`, held by the service (being stored); `waiting`
// coins taken and not yet credited.
struct Scripted {
    coin_credits_t credits{};
    pricing_values_t pricing{};
    uint32_t waiting = 0;
    bool taken_up = false;
    int ack_after = 0, subtract_after = 0, pending_subtract = 0, negative_after = 0;
    int lock = 0, asks = 0, reads = 0;
    std::vector<std::string> calls;
} svc;

const coin_service_t SCRIPTED = {
    [](coin_credits_t *r) {
        if (svc.pending_subtract && ++svc.reads > svc.subtract_after) {
            svc.credits.credits -= svc.pending_subtract;
            svc.pending_subtract = 0;
        }
        *r = svc.credits;
    },
    [] { return svc.waiting; },
    [](pricing_values_t *r) { *r = svc.pricing; },
    [](uint16_t n) {
        svc.calls.push_back("subtract " + std::to_string(n));
        svc.pending_subtract = n + svc.negative_after;
        svc.reads = 0;
        return 1;
    },
    [] {
        const int withdrawn = svc.taken_up ? 0 : svc.pending_subtract;
        svc.pending_subtract -= withdrawn;
        return withdrawn;
    },
    [] { return svc.taken_up ? static_cast<uint32_t>(svc.pending_subtract) : 0u; },
    [] {
        svc.calls.push_back("service credit");
        svc.credits.service_credits++;
        return 1;
    },
    [] { return 0u; },
    [] {
        svc.calls.push_back("clear all units");
        return 1;
    },
    [] { return 0u; },
    [] {
        svc.calls.push_back("clear bonus units");
        return 1;
    },
    [] { return 0u; },
    [] {
        svc.calls.push_back("lock");
        svc.lock = 1;
        svc.asks = 0;
    },
    [] { return svc.lock == 1 && svc.ack_after >= 0 && ++svc.asks > svc.ack_after ? 1 : 0; },
    [] {
        svc.calls.push_back("unlock");
        svc.lock = 0;
    },
    [] { return svc.lock == 0 ? 1 : 0; },
};

struct CoinTest : testing::Test {
    void SetUp() override
    {
        vemko_reset();
        vboard_reset();
        vemko_set_step_mode(true);
        pexa_fake_install();
        sntest_reset();
        sngame_set_game_state(GS_ATTRACT);
        sngame_demo_start_pressed = 0;
        sngame_lockout_starts = 0;
        screen_width = 640.0f;
        svc = Scripted{};
        svc.pricing.units_per_credit = 1;
        svc.pricing.credits_to_start = 4;
        svc.pricing.credits_to_continue = 2;
        svc.pricing.maximum_credits = 32;
        snprintf(svc.pricing.pricing_text, sizeof svc.pricing.pricing_text, "1 CREDIT / 1 COIN");
        coin_set_service(&SCRIPTED);
        unsetenv("COIN_FREE_ONLY");
        unsetenv("COIN_PLAY_THRU");
        unsetenv("GLOBAL_PLAY_THRU");
        coin_init();
        sngame_set_game_state(GS_ATTRACT);
        coin_volume_level = 50;
        coin_attract_volume = 40;
        coin_minimum_volume = 10;
    }
    void TearDown() override
    {
        vemko_reset();
        sngame_lockout_starts = 0;
        coin_set_service(nullptr);
        unsetenv("COIN_FREE_ONLY");
        unsetenv("COIN_PLAY_THRU");
        unsetenv("GLOBAL_PLAY_THRU");
    }
    static void free_play()
    {
        setenv("COIN_FREE_ONLY", "1", 1);
        coin_init();
    }
    // The text of the string printed first (the message process's own), frame by frame, as runs.
    static std::vector<std::pair<std::string, int>> runs(int frames, const std::function<void(int)> &each = {})
    {
        std::vector<std::pair<std::string, int>> out;
        for (int f = 0; f < frames; f++) {
            if (each)
                each(f);
            vemko_step(1);
            pexa_string_t *s = pexa_fake_strings();
            while (s && s->next)
                s = s->next;
            std::string text = s ? s->text : "(none)";
            if (!out.empty() && out.back().first == text)
                out.back().second++;
            else
                out.push_back({text, 1});
        }
        return out;
    }
    static int changes(const std::string &text)
    {
        int n = 0;
        for (const std::string &c : pexa_fake.calls)
            n += c == "change " + text;
        return n;
    }
};
using Runs = std::vector<std::pair<std::string, int>>;
} // namespace

// ---- coin message ----

TEST_F(CoinTest, CoinMessageTimelines)
{
    struct Case {
        const char *name;
        int credits;
        bool free, continuing;
        Runs expected;
        bool lamp; // the start lamp flashes
    } cases[] = {
        {"free play", 0, true, false,
         {{"FREE PLAY", 60}, {"", 20}, {"PRESS START", 60}, {"", 20}, {"FREE PLAY", 40}},
         true},
        {"below the price", 1, false, false,
         {{"4 CREDITS TO START", 60}, {"", 20}, {"INSERT COINS", 60}, {"", 20}, {"4 CREDITS TO START", 40}},
         false},
        {"at the price", 4, false, false,
         {{"PRESS START", 56}, {"", 16}, {"PRESS START", 56}, {"", 16}, {"PRESS START", 56}},
         true},
        {"continuing", 0, false, true,
         {{"2 CREDITS TO CONTINUE", 60}, {"", 20}, {"INSERT COINS", 60}, {"", 20}, {"2 CREDITS TO CONTINUE", 40}},
         false},
    };
    for (const Case &c : cases) {
        TearDown();
        SetUp();
        if (c.free)
            free_play();
        if (c.continuing)
            coin_set_continue_pricing();
        lamp_stop_flash(LAMP_START); // the lamps keep their state from case to case
        lamp_off(LAMP_START);
        svc.credits.credits = c.credits;
        qcreate("coinmesg", COIN_MESSAGE_CLASS, coin_message_proc, 0, 0, 0, 0);
        EXPECT_EQ(runs(200), c.expected) << c.name;
        std::string lights;
        for (int f = 0; f < 3 * LAMP_FLASH_TICKS; f++) {
            lamp_worker_pass();
            vemko_step(1);
            io_output_t out;
            vboard_outputs(&out);
            lights += out.bytes[3] & LAMP_START ? '#' : '.';
        }
        EXPECT_EQ(lights.find('#') != std::string::npos && lights.find('.') != std::string::npos, c.lamp)
            << c.name << " " << lights;
        if (!c.lamp) {
            EXPECT_EQ(lights, std::string(lights.size(), '.')) << c.name;
        }
    }
}

TEST_F(CoinTest, CoinMessageRestartsOnACoinAndStepsAsideAndEnds)
{
    svc.credits.credits = 1;
    qcreate("coinmesg", COIN_MESSAGE_CLASS, coin_message_proc, 0, 0, 0, 0);
    // Three more credits at frame 30 of the lit phase: the cycle starts again at once.
    Runs r = runs(40, [](int f) {
        if (f == 30)
            svc.credits.credits = 4;
    });
    EXPECT_EQ(r, (Runs{{"4 CREDITS TO START", 30}, {"PRESS START", 10}}));

    // A credits page: the line moves off the screen at its next cycle.
    qcreate("credits page", COIN_CREDIT_PAGE_CLASS, [](intptr_t *) { for (;;) sleep_me(1); }, 0, 0, 0, 0);
    vemko_step(80);
    pexa_string_t *s = pexa_fake_strings();
    EXPECT_EQ(s->x, COIN_OFF_SCREEN_X);
    killall(COIN_CREDIT_PAGE_CLASS, 0xFFFF);
    vemko_step(80);
    EXPECT_EQ(s->x, 320.0f);

    // Leaving attract ends it.
    sngame_set_game_state(GS_SELECT);
    vemko_step(2);
    EXPECT_FALSE(existp(COIN_MESSAGE_CLASS, 0xFFFF));
}

TEST_F(CoinTest, PlayThroughShowsNoCoinMessage)
{
    setenv("COIN_PLAY_THRU", "1", 1);
    setenv("GLOBAL_PLAY_THRU", "0", 1);
    qcreate("coinmesg", COIN_MESSAGE_CLASS, coin_message_proc, 0, 0, 0, 0);
    vemko_step(3);
    EXPECT_EQ(pexa_fake_strings(), nullptr);
    EXPECT_FALSE(existp(COIN_MESSAGE_CLASS, 0xFFFF));
}

// ---- credit message ----

TEST_F(CoinTest, CreditTexts)
{
    struct Case {
        int credits, service, units, remainder, fractions, per_credit, maximum;
        const char *text;
    } cases[] = {
        {1, 0, 0, 0, 1, 1, 32, "1 CREDIT"},          {3, 2, 0, 0, 1, 1, 32, "5 CREDITS"},
        {30, 2, 0, 0, 1, 1, 32, "32 CREDITS (MAX)"}, {40, 0, 0, 0, 1, 1, 0, "40 CREDITS"}, // no limit
        {0, 0, 2, 0, 1, 4, 32, "2/4 CREDIT"},        {3, 0, 1, 0, 1, 4, 32, "3 1/4 CREDITS"},
        {3, 0, 0, 1, 1, 4, 32, "3 1/4 CREDITS"},     {0, 0, 2, 0, 0, 4, 32, "0 CREDITS"},
    };
    for (const Case &c : cases) {
        TearDown();
        SetUp();
        svc.pricing.show_credit_fractions = c.fractions;
        svc.pricing.units_per_credit = c.per_credit;
        svc.pricing.maximum_credits = c.maximum;
        coin_init();
        svc.credits = {c.credits, c.service, c.units, 0, c.remainder};
        qcreate("credmesg", COIN_CREDIT_MESSAGE_CLASS, coin_credit_message_proc, 0, 0, 0, 0);
        vemko_step(10);
        std::vector<std::string> texts;
        for (pexa_string_t *s = pexa_fake_strings(); s; s = s->next)
            texts.insert(texts.begin(), s->text);
        EXPECT_EQ(texts, (std::vector<std::string>{c.text, "1 CREDIT / 1 COIN"})) << c.text;
        EXPECT_EQ(changes(c.text), 1) << c.text; // written once, not every frame
    }
}

TEST_F(CoinTest, CreditMessageOnTheContinueFlagAndNotOnFreePlay)
{
    qcreate("credmesg", COIN_CREDIT_MESSAGE_CLASS, coin_credit_message_proc, 0, 0, 0, 0);
    vemko_step(5);
    EXPECT_EQ(changes("0 CREDITS"), 0); // nothing paid: nothing shown
    coin_set_continue_message(1);
    vemko_step(5);
    EXPECT_EQ(changes("0 CREDITS"), 1); // the flag rising writes once
    svc.credits.credits = 2;
    vemko_step(2);
    EXPECT_EQ(changes("2 CREDITS"), 1);

    free_play();
    qcreate("credmesg", COIN_CREDIT_MESSAGE_CLASS, coin_credit_message_proc, 0, 0, 0, 0);
    vemko_step(2);
    EXPECT_EQ(existp(COIN_CREDIT_MESSAGE_CLASS, 0xFFFF), 1); // the first one lives on
}

// ---- start ----

// Only a start that leads to a race is paid for: none while a start already waits on the demo's
// end (a second press would pay twice for one game), none while starts are locked out.
TEST_F(CoinTest, StartTakesThePriceInAttractOnly)
{
    struct Case {
        const char *name;
        bool free = false, continuing = false;
        int credits = 0, service = 0, state, demo = 0, pending = 0, lockout = 0;
        const char *subtract = nullptr; // nothing taken
        bool started = false;
    } cases[] = {
        {.name = "free play", .free = true, .state = GS_ATTRACT,
         .started = true},
        {.name = "exact price", .credits = 4, .state = GS_ATTRACT,
         .subtract = "subtract 4", .started = true},
        {.name = "service credits count", .credits = 2, .service = 3, .state = GS_ATTRACT,
         .subtract = "subtract 4", .started = true},
        {.name = "below the price", .credits = 3, .state = GS_ATTRACT},
        {.name = "continue price", .continuing = true, .credits = 2, .state = GS_ATTRACT,
         .subtract = "subtract 2", .started = true},
        {.name = "in a race", .credits = 9, .state = GS_RACE},
        {.name = "in the demo race", .credits = 9, .state = GS_RACE, .demo = 1,
         .subtract = "subtract 4", .started = true},
        {.name = "in the demo's load", .credits = 9, .state = GS_RACE_SETUP, .demo = 1,
         .subtract = "subtract 4", .started = true},
        {.name = "a second start in the demo's load", .credits = 9, .state = GS_RACE_SETUP, .demo = 1, .pending = 1,
         .started = true},
        {.name = "starts locked out", .credits = 9, .state = GS_ATTRACT, .lockout = 1},
    };
    for (const Case &c : cases) {
        TearDown();
        SetUp();
        if (c.free)
            free_play();
        if (c.continuing)
            coin_set_continue_pricing();
        svc.credits.credits = c.credits;
        svc.credits.service_credits = c.service;
        sngame_set_game_state(c.state);
        sntest_set_demo_running(c.demo);
        sngame_demo_start_pressed = c.pending;
        sngame_lockout_starts = c.lockout;
        svc.calls.clear();
        coin_start_handler(1, 0);
        coin_start_handler(0, 0); // the release does nothing
        std::vector<std::string> expected;
        if (c.subtract)
            expected = {"lock", c.subtract, "unlock"};
        EXPECT_EQ(svc.calls, expected) << c.name;
        EXPECT_EQ(start_taken(), c.started) << c.name;
    }
}

TEST_F(CoinTest, StartOnASilentLateOrBadService)
{
    struct Case {
        const char *name;
        int ack_after, subtract_after, negative_after;
        bool started;
        int lock; // as the handler leaves it: a lock never acknowledged, or a price never taken, stays
        const char *error;
    } cases[] = {
        {"never acknowledges", -1, 0, 0, false, 1, "the coin service is late, the start waits for it"},
        {"late within the wait", 10, 12, 0, true, 0, nullptr},
        {"never takes", 0, 100000, 0, false, 1, "late taking the price, the start waits for it"},
        {"negative credits", 0, 0, 5, true, 0, "Bad state"},
    };
    for (const Case &c : cases) {
        TearDown();
        SetUp();
        svc.credits.credits = 4;
        svc.ack_after = c.ack_after;
        svc.subtract_after = c.subtract_after;
        svc.negative_after = c.negative_after;
        CapturedOutput out;
        double before = os_clock_now_ms();
        coin_start_handler(1, 0);
        EXPECT_EQ(start_taken(), c.started) << c.name;
        EXPECT_EQ(svc.lock, c.lock) << c.name;
        EXPECT_LE(os_clock_now_ms() - before, 2 * COIN_WAIT_MS + 2) << c.name; // bounded by the clock
        if (c.error) {
            EXPECT_NE(out.text().find(c.error), std::string::npos) << c.name << out.text();
        }
        if (c.negative_after) {
            EXPECT_NE(out.text().find("credits:-5 service_credits:0"), std::string::npos);
        }
    }
}

// A start whose lock the service grants only after the handler's wait: each pass looks at the
// lock again without waiting. The start is taken, paid once, when the lock comes while it still
// stands; it is dropped with its request when the cabinet has left attract or the credits have
// gone meanwhile; a second press while it waits asks for nothing more.
TEST_F(CoinTest, StartWaitsForALateLock)
{
    struct Case {
        const char *name;
        std::function<void()> meanwhile; // between the press and the lock's coming
        std::vector<std::string> calls;
        bool started;
        int32_t credits; // at the end
    } cases[] = {
        {"the lock comes", [] {}, {"lock", "subtract 4", "unlock"}, true, 0},
        {"a second press", [] { coin_start_handler(1, 0); }, {"lock", "subtract 4", "unlock"}, true, 0},
        {"the join screen", [] { sngame_set_game_state(GS_LINK_JOIN); }, {"lock", "subtract 4", "unlock"}, true, 0},
        {"attract left", [] { sngame_set_game_state(GS_RACE); }, {"lock", "unlock"}, false, 4},
        {"the credits gone", [] { svc.credits.credits = 3; }, {"lock", "unlock"}, false, 3},
    };
    for (const Case &c : cases) {
        TearDown();
        SetUp();
        svc.credits.credits = 4;
        svc.ack_after = -1;
        svc.calls.clear();
        coin_start_handler(1, 0);
        coin_owed_start_pass(); // still no lock: it waits
        ASSERT_FALSE(start_taken()) << c.name;
        c.meanwhile();
        svc.ack_after = 0;
        for (int pass = 0; pass < 3; pass++)
            coin_owed_start_pass();
        EXPECT_EQ(svc.calls, c.calls) << c.name;
        EXPECT_EQ(start_taken(), c.started) << c.name;
        EXPECT_EQ(svc.lock, 0) << c.name;
        EXPECT_EQ(svc.credits.credits, c.credits) << c.name;
    }
}

// A start whose price the service takes only after the handler's wait (its coin thread held
// storing): the lock is kept, so coins wait at the service, and each pass looks at the credits
// again. The start goes once the price is taken, paid once, wherever the cabinet is by then; a
// price never taken is given up after 45 s of the clock, however slow the frames, the lock let
// go, no start.
TEST_F(CoinTest, StartWaitsForALatePrice)
{
    constexpr int LATE = 1000; // reads of the credits: well past the handler's wait
    struct Case {
        const char *name;
        int subtract_after;              // reads of the credits before the price lands
        std::function<void()> meanwhile; // between the press and the passes
        double frame_ms;                 // between passes
        bool started;
        const char *error;
    } cases[] = {
        {"the price comes", LATE, [] {}, 1000.0 / 60, true, nullptr},
        {"a second press", LATE, [] { coin_start_handler(1, 0); }, 1000.0 / 60, true, nullptr},
        {"the join screen", LATE, [] { sngame_set_game_state(GS_LINK_JOIN); }, 1000.0 / 60, true, nullptr},
        {"never taken", 1 << 30, [] {}, 1000.0 / 60, false, "did not answer, no start"},
        {"never taken, 5 frames a second", 1 << 30, [] {}, 200.0, false, "did not answer, no start"},
    };
    for (const Case &c : cases) {
        TearDown();
        SetUp();
        svc.credits.credits = 4;
        svc.subtract_after = c.subtract_after;
        svc.calls.clear();
        CapturedOutput out;
        coin_start_handler(1, 0);
        ASSERT_FALSE(start_taken()) << c.name;
        EXPECT_EQ(svc.lock, 1) << c.name << ": the lock is kept while the price is awaited";
        const double pressed = os_clock_now_ms();
        c.meanwhile();
        double given_up = 0;
        while (!start_taken() && svc.lock && os_clock_now_ms() - pressed < 2 * COIN_SERVICE_WAIT_MS) {
            os_clock_advance_ms(c.frame_ms);
            coin_owed_start_pass();
            given_up = os_clock_now_ms() - pressed;
        }
        std::vector<std::string> once = {"lock", "subtract 4", "unlock"};
        EXPECT_EQ(svc.calls, once) << c.name;
        EXPECT_EQ(start_taken(), c.started) << c.name;
        EXPECT_EQ(svc.lock, 0) << c.name;
        EXPECT_EQ(svc.credits.credits, c.started ? 0 : 4) << c.name;
        if (c.error) {
            EXPECT_NE(out.text().find(c.error), std::string::npos) << c.name << out.text();
            EXPECT_GE(given_up, COIN_SERVICE_WAIT_MS) << c.name;
            EXPECT_LT(given_up, COIN_SERVICE_WAIT_MS + c.frame_ms + 2 * COIN_WAIT_MS) << c.name;
        }
    }
}

// A start's price the service has taken up and is storing (its store held by another writer): the
// start waits for it past the 45 s, however long the store takes, and goes once it is stored,
// paid once; a price refused gives no start once the wait has run out, the credits kept. One the
// service has not taken up by then is withdrawn, and never taken later: no start.
TEST_F(CoinTest, StartWaitsForAPriceTheServiceIsStoring)
{
    constexpr double FRAME_MS = 1000.0 / 60, WAIT = COIN_SERVICE_WAIT_MS;
    struct Case {
        const char *name;
        bool taken_up;
        double stored_ms; // from the press: the service is done with it, or would take it
        bool refused;
        double ends_ms; // the lock let go
        bool started;
    } cases[] = {
        {"stored just after the wait", true, WAIT + 500, false, WAIT + 500, true},
        {"stored long after it", true, 3 * WAIT, false, 3 * WAIT, true},
        {"refused within the wait", true, 30000, true, WAIT, false},
        {"refused after it", true, WAIT + 500, true, WAIT + 500, false},
        {"not taken up within the wait", false, WAIT + 500, false, WAIT, false},
    };
    for (const Case &c : cases) {
        TearDown();
        SetUp();
        svc.credits.credits = 4;
        svc.subtract_after = 1 << 30;
        svc.taken_up = c.taken_up;
        svc.calls.clear();
        CapturedOutput out;
        coin_start_handler(1, 0);
        const double pressed = os_clock_now_ms();
        double ended = 0;
        while (os_clock_now_ms() - pressed < 4 * WAIT) {
            os_clock_advance_ms(FRAME_MS);
            const double now = os_clock_now_ms() - pressed;
            if (svc.pending_subtract && now >= c.stored_ms) { // done with it, or takes one left standing
                svc.credits.credits -= c.refused ? 0 : svc.pending_subtract;
                svc.pending_subtract = 0;
            }
            coin_owed_start_pass();
            if (svc.lock == 0 && ended == 0)
                ended = now;
        }
        std::vector<std::string> once = {"lock", "subtract 4", "unlock"};
        EXPECT_EQ(svc.calls, once) << c.name;
        EXPECT_EQ(start_taken(), c.started) << c.name;
        EXPECT_EQ(svc.credits.credits, c.started ? 0 : 4) << c.name;
        EXPECT_GE(ended, c.ends_ms) << c.name;
        EXPECT_LT(ended, c.ends_ms + FRAME_MS + 1) << c.name;
        const bool said = out.text().find("did not answer, no start") != std::string::npos;
        EXPECT_EQ(said, !c.started) << c.name << out.text();
        const bool storing = out.text().find("still storing the price, the start waits for it") != std::string::npos;
        EXPECT_EQ(storing, c.taken_up && c.stored_ms > WAIT) << c.name << out.text();
    }
}

// A start read while coins the service has taken are still being credited (the coins and START
// read in one pass, the service a coin a pass behind, or held storing them): it waits for them
// and is judged once they are counted: taken and paid once when they buy a start; nothing when
// they do not, when attract is left meanwhile (even when it is entered again before they are
// counted), or when they are not counted within 45 s. A start with no coin behind it does nothing,
// whatever comes later.
TEST_F(CoinTest, StartWaitsForItsCoinsToBeCounted)
{
    constexpr double FRAME_MS = 1000.0 / 60;
    const std::vector<std::string> paid = {"lock", "subtract 4", "unlock"}, none;
    struct Case {
        const char *name;
        uint32_t coins;                  // taken, not credited, as START is read
        int frames_per_coin;             // the service credits one coin each this many frames
        std::function<void()> meanwhile; // after the press
        const std::vector<std::string> &calls;
        bool started;
        int32_t credits; // at the end
    } cases[] = {
        {"the coins buy a start", 4, 1, [] {}, paid, true, 0},
        {"a second press", 4, 1, [] { coin_start_handler(1, 0); }, paid, true, 0},
        {"a slow store", 4, 600, [] {}, paid, true, 0},
        {"too few coins", 3, 1, [] {}, none, false, 3},
        {"attract left", 4, 1, [] { sngame_set_game_state(GS_RACE); }, none, false, 4},
        {"attract left and entered again while they are counted", 4, 1,
         [] {
             sngame_set_game_state(GS_RACE);
             coin_owed_start_pass();
             sngame_set_game_state(GS_ATTRACT);
         },
         none, false, 4},
        {"never counted", 4, 1 << 20, [] {}, none, false, 0},
        {"no coin behind it", 0, 1, [] { svc.waiting = 4; }, none, false, 4},
    };
    for (const Case &c : cases) {
        TearDown();
        SetUp();
        svc.waiting = c.coins;
        svc.calls.clear();
        coin_start_handler(1, 0);
        ASSERT_FALSE(start_taken()) << c.name;
        c.meanwhile();
        for (int f = 1; f * FRAME_MS < COIN_SERVICE_WAIT_MS + 1000; f++) {
            os_clock_advance_ms(FRAME_MS);
            if (svc.waiting && f % c.frames_per_coin == 0) {
                svc.waiting--;
                svc.credits.credits++;
            }
            coin_owed_start_pass();
        }
        EXPECT_EQ(svc.calls, c.calls) << c.name;
        EXPECT_EQ(start_taken(), c.started) << c.name;
        EXPECT_EQ(svc.lock, 0) << c.name;
        EXPECT_EQ(svc.credits.credits, c.credits) << c.name;
    }
}

// ---- volume display ----

TEST_F(CoinTest, VolumeDisplay)
{
    qcreate("volume", COIN_VOLUME_CLASS, coin_volume_proc, 0, 0, 0, 0);
    vemko_step(1);
    EXPECT_TRUE(sntest_called("audio_thunk_SetMasterVolume(40)")); // the first frame closes: attract volume
    sntest_reset();

    // Held VOL+: one step a frame, stored, sent; the display closes 180 frames after release.
    coin_volume_level = 253;
    vboard_press(32 + 6);
    coin_volume_sw_handler(1, 6);
    vemko_step(4);
    vboard_release(32 + 6);
    EXPECT_EQ(coin_volume_level, 255);
    EXPECT_TRUE(sntest_called("audio_thunk_SetMasterVolume(255)"));
    vemko_step(178);
    EXPECT_FALSE(sntest_called("audio_thunk_SetMasterVolume(40)"));
    vemko_step(3);
    EXPECT_TRUE(sntest_called("audio_thunk_SetMasterVolume(40)"));

    // VOL- stops at the minimum; attack picks the attract volume, which stops at 0.
    coin_volume_level = 11;
    vboard_press(32 + 5);
    coin_volume_sw_handler(1, 5);
    vemko_step(5);
    EXPECT_EQ(coin_volume_level, 10);
    vboard_press(7); // attack
    vemko_step(1);
    vboard_release(7);
    coin_attract_volume = 2;
    vemko_step(5);
    EXPECT_EQ(coin_attract_volume, 0);
    EXPECT_EQ(coin_volume_level, 10);
    vboard_release(32 + 5);

    // Closing outside attract sends the game volume; not while the continue countdown lives.
    sngame_set_game_state(GS_RACE);
    sntest_reset();
    vemko_step(185);
    EXPECT_TRUE(sntest_called("audio_thunk_SetMasterVolume(10)"));
    qcreate("contflag", COIN_CONTINUE_CLASS, [](intptr_t *) { for (;;) sleep_me(1); }, 0, 0, 0, 0);
    coin_volume_sw_handler(1, 5);
    vemko_step(2); // opening sends the selected volume
    sntest_reset();
    vemko_step(185);
    EXPECT_FALSE(sntest_called("audio_thunk_SetMasterVolume("));
}

// ---- coin sounds ----

TEST_F(CoinTest, CoinSounds)
{
    struct Case {
        const char *name;
        bool free;
        int credits_after; // credits once the coins are in
        std::vector<int> calls;
    } cases[] = {
        {"free play: paid-up first", true, 0, {161, 160, 160}},
        {"below the price", false, 3, {160, 160, 160}},
        {"reaching the price", false, 4, {161, 160, 160}},
    };
    for (const Case &c : cases) {
        TearDown();
        SetUp();
        if (c.free)
            free_play();
        coin_hold_sounds(1);
        qcreate("coindrop", COIN_SOUND_CLASS, coin_sound_proc, 0, 0, 0, 0);
        for (int i = 0; i < 3; i++)
            coin_drop_handler(1, 8);
        coin_drop_handler(0, 8);
        svc.credits.credits = c.credits_after;
        vemko_step(20);
        EXPECT_FALSE(sntest_called("audio_thunk_SoundCall(")) << c.name; // held
        coin_hold_sounds(0);
        std::vector<int> calls, frames;
        for (int f = 0; f < 40; f++) {
            size_t n = sntest_log().size();
            vemko_step(1);
            for (size_t i = n; i < sntest_log().size(); i++) {
                unsigned call;
                if (sscanf(sntest_log()[i].c_str(), "audio_thunk_SoundCall(standfxw, %u, 255, 127, 0x0)", &call) == 1) {
                    calls.push_back(static_cast<int>(call));
                    frames.push_back(f);
                }
            }
        }
        EXPECT_EQ(calls, c.calls) << c.name;
        ASSERT_EQ(frames.size(), 3u);
        EXPECT_EQ(frames[1] - frames[0], 11) << c.name;
        EXPECT_EQ(frames[2] - frames[1], 11) << c.name;
    }
}

TEST_F(CoinTest, ServiceCreditAndEndOfGame)
{
    svc.calls.clear();
    coin_service_credit_handler(1, 4);
    EXPECT_EQ(svc.calls, std::vector<std::string>{"service credit"});
    vboard_press(32 + 14); // the refusing bit
    vemko_step(1);
    coin_service_credit_handler(1, 4);
    EXPECT_EQ(svc.calls.size(), 1u);
    vboard_release(32 + 14);

    coin_set_continue_message(1);
    svc.credits = {};
    coin_end_of_game();
    EXPECT_EQ(svc.calls.back(), "clear bonus units");
    coin_set_continue_message(1);
    svc.credits.units = 1;
    coin_end_of_game();
    qcreate("credmesg", COIN_CREDIT_MESSAGE_CLASS, coin_credit_message_proc, 0, 0, 0, 0);
    vemko_step(2); // the flag stayed: the credit line is written
    EXPECT_GE(changes("0 CREDITS"), 1);
}

// ---- the start on the coin service in this program ----

namespace
{
// A cabinet of the test's own for the coin service's registry, in use from here on.
std::filesystem::path new_cabinet()
{
    char pattern[] = "/tmp/coinsvcXXXXXX";
    std::filesystem::path root = mkdtemp(pattern);
    std::filesystem::create_directories(root / "WINNT");
    FILE *f = fopen((root / "WINNT/machine.ini").c_str(), "w");
    fputs("[machine]\nname=CAB1\n", f);
    fclose(f);
    os_cabinet_use(root.c_str());
    return root;
}

struct InProcess : testing::Test {
    std::filesystem::path root;
    void SetUp() override
    {
        root = new_cabinet();
        vemko_reset();
        vboard_reset();
        vemko_set_step_mode(true);
        sntest_reset();
        sngame_set_game_state(GS_ATTRACT);
        sngame_demo_start_pressed = 0;
        coin_set_service(nullptr);
        vemko_init(nullptr, nullptr, 0);
        vemko_step(1);
        coin_init();
        sngame_set_game_state(GS_ATTRACT);
    }
    void TearDown() override
    {
        vemko_reset();
        os_clock_use_real();
        std::filesystem::remove_all(root);
    }
};
} // namespace

TEST_F(InProcess, StartHandshakeAndCoinsDuringTheLock)
{
    vboard_drop_coin(0);
    vemko_step(1); // a scripted coin is credited in the pass it drops
    EXPECT_EQ(coin_get_credit_total(), 1);
    for (int i = 0; i < 4; i++)
        vboard_drop_coin(0);
    vemko_step(4); // one a pass from each input
    EXPECT_EQ(coin_get_credit_total(), 5);
    coin_start_handler(1, 0);
    EXPECT_TRUE(start_taken());
    EXPECT_EQ(coin_get_credit_total(), 1);
    EXPECT_EQ(check_coin_unlock(), 1);

    // A coin while the lock is held is credited once it is let go.
    request_coin_lock();
    vemko_step(1);
    EXPECT_EQ(ack_coin_lock(), 1);
    vboard_drop_coin(1);
    vemko_step(3);
    EXPECT_EQ(coin_get_credit_total(), 1);
    coin_unlock();
    vemko_step(1);
    EXPECT_EQ(coin_get_credit_total(), 2);
}

// Four coins and START read in one pass: the service credits a coin of an input a pass, so the
// start reaches the handler before the credits its coins buy. It waits for them, and is paid once.
TEST_F(InProcess, StartReadWithItsCoinsWaitsForThem)
{
    for (int i = 0; i < 4; i++)
        vboard_drop_coin(0);
    vemko_step(1);
    ASSERT_LT(coin_get_credit_total(), 4);
    coin_start_handler(1, 0);
    EXPECT_FALSE(start_taken());
    for (int pass = 0; pass < 8 && !start_taken(); pass++) {
        vemko_step(1);
        coin_owed_start_pass();
    }
    EXPECT_TRUE(start_taken());
    EXPECT_EQ(coin_get_credit_total(), 0);
    EXPECT_EQ(check_coin_unlock(), 1);
}

// ---- the start on a service whose coin thread is held ----

namespace
{
// The coin count on a page of its own, which only the service writes: made read-only, it stops
// the coin thread at its first write of a subtraction it takes up (the count it publishes before
// taking it off the block) until the test lets it go on.
struct held_count_t {
    coin_count_t *count = nullptr;
    size_t size = 0;
    sem_t held, go;
    struct sigaction before;
} hold;

void on_fault(int, siginfo_t *info, void *)
{
    char *at = static_cast<char *>(info->si_addr), *page = reinterpret_cast<char *>(hold.count);
    if (at < page || at >= page + hold.size) {
        sigaction(SIGSEGV, &hold.before, nullptr); // not ours: the fault comes again to its own handler
        return;
    }
    sem_post(&hold.held);
    while (sem_wait(&hold.go) != 0 && errno == EINTR) {
    }
    mprotect(hold.count, hold.size, PROT_READ | PROT_WRITE);
}

// The game as the client of a service in this program, through vemko's calls and the blocks'
// client, the coin thread's passes made by the test alone.
struct HeldCoinThread : CoinTest {
    std::filesystem::path root;
    void SetUp() override
    {
        CoinTest::SetUp();
        root = new_cabinet();
        hold.size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        void *page = mmap(nullptr, hold.size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(page, MAP_FAILED);
        hold.count = static_cast<coin_count_t *>(page);
        sem_init(&hold.held, 0, 0);
        sem_init(&hold.go, 0, 0);
        struct sigaction fault = {};
        fault.sa_sigaction = on_fault;
        fault.sa_flags = SA_SIGINFO;
        sigaction(SIGSEGV, &fault, &hold.before);
        tvio_reset();
        tvio_use_blocks(nullptr, nullptr, hold.count);
        set_audit_key(CREDITS_AUD, 4);
        coin_init_all();
        tvclient_use_blocks(tvio_outbound(), tvio_inbound(), hold.count);
        coin_set_service(nullptr);
        coin_init();
    }
    void TearDown() override
    {
        sigaction(SIGSEGV, &hold.before, nullptr);
        tvclient_detach();
        tvio_reset();
        reset_audit_keys();
        if (hold.count)
            munmap(hold.count, hold.size);
        hold.count = nullptr;
        sem_destroy(&hold.held);
        sem_destroy(&hold.go);
        CoinTest::TearDown();
        os_clock_use_real();
        std::filesystem::remove_all(root);
    }
    static uint32_t audit(int number)
    {
        uint32_t value = 0;
        get_audit_key(number, &value);
        return value;
    }
};
} // namespace

// A price the coin thread has not taken up when the game's wait runs out is withdrawn, and never
// taken after "no start", however the coin thread comes on: here it is held just before it takes
// the subtraction up, and goes on once the game has given the start up.
TEST_F(HeldCoinThread, APriceNotTakenUpInTheWaitIsNeverTakenAfterNoStart)
{
    CapturedOutput out;
    coin_start_handler(1, 0); // no pass of the coin thread within the handler's wait: the lock is owed
    tvio_coin_pass();         // the lock granted
    coin_owed_start_pass();   // the price asked for, and not taken within the wait
    ASSERT_NE(out.text().find("late taking the price"), std::string::npos) << out.text();
    mprotect(hold.count, hold.size, PROT_READ);
    std::thread coin_thread(tvio_coin_pass);
    while (sem_wait(&hold.held) != 0 && errno == EINTR) {
    }
    const double asked = os_clock_now_ms();
    while (os_clock_now_ms() - asked < COIN_SERVICE_WAIT_MS + 1000) {
        os_clock_advance_ms(1000.0 / 60);
        coin_owed_start_pass();
    }
    EXPECT_NE(out.text().find("did not answer, no start"), std::string::npos) << out.text();
    sem_post(&hold.go);
    coin_thread.join();
    tvio_coin_pass();
    EXPECT_FALSE(start_taken());
    EXPECT_EQ(coin_get_credit_total(), 4);
    EXPECT_EQ(audit(CREDITS_AUD), 4u);
    EXPECT_EQ(audit(TOTAL_PAID_CREDITS_AUD), 0u);
    EXPECT_EQ(check_coin_unlock(), 1);
}
