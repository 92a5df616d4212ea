#include <filesystem>
#include <thread>
#include <vector>

#include "iolib/vboard.h"

#include "os/osclock.h"
#include "os/osdll.h"
#include "os/ossync.h"
#include "services/tvclient.h"
#include "tvtest.h"

namespace {

using Service = ServiceTest;

std::string stdout_of(void (*action)())
{
    testing::internal::CaptureStdout();
    action();
    return testing::internal::GetCapturedStdout();
}

void passes(int n)
{
    for (int i = 0; i < n; i++) {
        tvio_direct_pass();
        tvio_coin_pass();
    }
}

TEST_F(Service, WithoutAClientTheOutputsGoOffOnce)
{
    fake.inputs.io_board_kind = 0;
    tvio_inbound()->outputs.bytes[3] = 7;
    tvio_direct_start();
    EXPECT_EQ(fake.gets, 2);
    std::string said = stdout_of([] { passes(3); });
    EXPECT_EQ(said, "No input data requests from game - disabling outputs\n");
    EXPECT_EQ(fake.last_put.bytes[0], 0x80);
    EXPECT_EQ(fake.last_put.bytes[3], 0);
    // A request after the quiet spell: said once, and the client's outputs pass again.
    tvio_inbound()->outputs.bytes[3] = 9;
    tvio_inbound()->request = 1;
    said = stdout_of([] { passes(1); });
    EXPECT_EQ(said, "Input data request received from game - resending output data\n");
    EXPECT_EQ(fake.last_put.bytes[3], 9);
    EXPECT_EQ(tvio_inbound()->request, 0u);
    tvio_inbound()->request = 1;
    EXPECT_EQ(stdout_of([] { passes(1); }), "");
    EXPECT_EQ(fake.gets, 4);  // inputs are read only when asked
}

// A client killed with the wheel's motor driven and the lamps lit: its end puts every output
// off on the board's next pass, not 2.5 s later.
TEST_F(Service, AClientThatEndedLeavesNoOutputOn)
{
    for (uint32_t kind : {0u, 1u}) {
        SCOPED_TRACE(kind);
        fake.inputs.io_board_kind = kind;
        tvio_direct_start();
        const uint8_t driven[IO_OUTPUT_BYTES] = {0x40, 6, 8, 12, 0x7f, 0, 255, 255, 0, 0, 137, 0x30};
        for (int i = 0; i < IO_OUTPUT_BYTES; i++)
            tvio_inbound()->outputs.bytes[i] = driven[i];
        tvio_inbound()->request = 1;
        passes(1);
        EXPECT_EQ(fake.last_put.bytes[4], 0x7f);
        tvio_client_ended();
        passes(1);
        io_output_t off = io_outputs_off(kind);
        EXPECT_EQ(std::vector<uint8_t>(fake.last_put.bytes, fake.last_put.bytes + IO_OUTPUT_BYTES),
                  std::vector<uint8_t>(off.bytes, off.bytes + IO_OUTPUT_BYTES));
        EXPECT_EQ(off.bytes[0], kind == 0 ? 0x80 : 0);
    }
}

TEST_F(Service, TestPressedAndReleasedAsksTheGameToEndOnce)
{
    use_pricing("USA 13");
    bool existed;
    os_handle_t kill = os_event_create(TVIO_KILL_EVENT, &existed);
    tvio_set_kill_event(kill);
    auto request = [](uint16_t coin_sw) {
        fake.inputs.coin_sw = coin_sw;
        tvio_inbound()->request = 1;
        passes(1);
    };
    testing::internal::CaptureStdout();
    request(0xFF7F);  // TEST closed
    EXPECT_EQ(tvio_game_state(), 1);
    fake.pending_coins[COIN_LEFT] = 2;  // dropped while the game is being ended: they wait
    request(0xFF7F);
    request(0xFFFF);  // TEST open
    EXPECT_EQ(tvio_game_state(), 2);
    request(0xFFFF);
    std::string said = testing::internal::GetCapturedStdout();
    EXPECT_EQ(said, "entering test...\n");
    EXPECT_EQ(os_event_wait(kill, 0), OS_WAIT_OBJECT_0);
    EXPECT_EQ(os_event_wait(kill, 0), OS_WAIT_TIMEOUT);
    EXPECT_EQ(audit(LEFT_COIN_AUDIT_NUM), 0u);
    EXPECT_EQ(fake.pending_coins[COIN_LEFT], 2u);
    // The diagnostics run and end: the coins are counted then, once.
    tvio_set_game_state(TVIO_GAME_DIAGNOSTICS);
    passes(3);
    EXPECT_EQ(audit(LEFT_COIN_AUDIT_NUM), 0u);
    tvio_client_ended();
    passes(3);
    EXPECT_EQ(audit(LEFT_COIN_AUDIT_NUM), 2u);
    EXPECT_EQ(fake.pending_coins[COIN_LEFT], 0u);
    os_event_close(kill);
}

// The coin thread waiting on a held store holds up neither TEST nor a coin nor a service credit:
// the I/O thread sees TEST let go and asks the game to end within a second, and takes the service
// credit at once; a coin dropped meanwhile waits on the board. The START that waited for its
// price is not charged once the game is being ended; the service credit is given once the store
// is let go, and the coin is counted once the diagnostics are done.
TEST_F(Service, AHeldStoreHoldsUpNeitherTestNorCoinsAndNoPriceIsTakenOnceTheGameEnds)
{
    os_clock_use_real();
    use_pricing("USA 13");
    set_audit_key(CREDITS_AUD, 4);
    coin_init_units();
    tvio_reconcile_coins();
    bool existed;
    os_handle_t kill = os_event_create(TVIO_KILL_EVENT, &existed);
    tvio_set_kill_event(kill);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(tvio_start_threads("test"));
    inbound_data_t *in = tvio_inbound();
    auto request = [in](uint16_t coin_sw) {
        fake_set_coin_door(coin_sw);
        tvio_word(in->request).store(1);
        return within(1000, [in] { return tvio_word(in->request).load() == 0; });
    };
    ASSERT_TRUE(request(0xFFFF));
    store_hold_t hold(root);
    ASSERT_TRUE(hold.held);
    tvio_word(in->coin_lock).store(1);
    ASSERT_TRUE(within(1000, [in] { return tvio_word(in->coin_lock).load() == 2; }));
    tvio_word(in->subtract_credits).store(4);
    // Published before the price's transaction, which waits for the store.
    ASSERT_TRUE(within(1000, [] { return tvio_word(tvio_coin_count()->subtracting).load() == 4; }));
    for (int press = 0; press < 2; press++) {  // the second while the first waits: a credit too
        tvio_word(in->service_credit).store(TVIO_SERVICE_CREDIT_ASKED);
        EXPECT_TRUE(within(1000, [in] { return tvio_word(in->service_credit).load() == TVIO_SERVICE_CREDIT_TAKEN; }));
    }
    ASSERT_TRUE(request(0xFF7F));  // TEST closed
    fake_drop_coin(COIN_LEFT);
    ASSERT_TRUE(request(0xFFFF));  // and let go
    EXPECT_EQ(os_event_wait(kill, 1000), OS_WAIT_OBJECT_0);
    tvio_client_ended();  // the supervision: the game has ended, the diagnostics start
    tvio_set_game_state(TVIO_GAME_DIAGNOSTICS);
    hold.let_go();
    EXPECT_TRUE(within(5000, [] { return tvio_word(tvio_coin_count()->subtracting).load() == 0; }));
    EXPECT_TRUE(within(5000, [in] { return tvio_word(in->service_credit).load() == 0; }));
    EXPECT_EQ(audit(TOTAL_PAID_CREDITS_AUD), 0u);
    EXPECT_EQ(audit(SERVICE_CREDITS_AUD), 2u);
    EXPECT_EQ(audit(CREDITS_AUD), 6u);
    EXPECT_EQ(fake_coins_on_board(COIN_LEFT), 1u);
    tvio_client_ended();
    EXPECT_TRUE(within(5000, [] { return audit(LEFT_COIN_AUDIT_NUM) == 1; }));
    tvio_stop_threads();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(audit(CREDITS_AUD), 7u);
    EXPECT_EQ(tvio_outbound()->credits.credits + tvio_outbound()->credits.service_credits, 7);
    os_event_close(kill);
}

// A game killed while its price waits on a held store: once the store answers, the price is not
// taken, and its refusal is no failure of the store (nothing said).
TEST_F(Service, APriceTheStoreHeldIsNotTakenOnceItsGameIsKilled)
{
    os_clock_use_real();
    use_pricing("USA 13");
    set_audit_key(CREDITS_AUD, 4);
    coin_init_units();
    tvio_reconcile_coins();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ASSERT_TRUE(tvio_start_threads("test"));
    inbound_data_t *in = tvio_inbound();
    auto subtracting = [] { return tvio_word(tvio_coin_count()->subtracting).load(); };
    store_hold_t hold(root);
    ASSERT_TRUE(hold.held);
    tvio_word(in->coin_lock).store(1);
    ASSERT_TRUE(within(1000, [in] { return tvio_word(in->coin_lock).load() == 2; }));
    tvio_word(in->subtract_credits).store(4);
    ASSERT_TRUE(within(1000, [&] { return subtracting() == 4; }));
    tvio_client_ended();  // the supervision saw the game end
    hold.let_go();
    EXPECT_TRUE(within(5000, [&] { return subtracting() == 0; }));
    tvio_stop_threads();
    std::string said = testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(audit(TOTAL_PAID_CREDITS_AUD), 0u);
    EXPECT_EQ(audit(CREDITS_AUD), 4u);
    EXPECT_EQ(said.find(TV_COINS_WAIT), std::string::npos) << said;
}

// F2 tapped in a window closes and opens TEST between two of the service's reads: the board's
// counts tell what the raw word no longer shows.
TEST_F(Service, TestTappedBetweenTwoReadsAsksTheGameToEnd)
{
    vboard_reset();
    tvio_set_board(&tvio_virtual_board);
    bool existed;
    os_handle_t kill = os_event_create(TVIO_KILL_EVENT, &existed);
    tvio_set_kill_event(kill);
    testing::internal::CaptureStdout();
    tvio_inbound()->request = 1;
    passes(1);
    vboard_press(39);
    vboard_release(39);
    tvio_inbound()->request = 1;
    passes(1);
    tvio_inbound()->request = 1;
    passes(1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "entering test...\n");
    EXPECT_EQ(tvio_game_state(), 2);
    EXPECT_EQ(os_event_wait(kill, 0), OS_WAIT_OBJECT_0);
    tvio_set_kill_event(0);
    os_event_close(kill);
    vboard_reset();
}

// The supervision reads the DIP switches while the I/O thread clears and refills the inputs
// for a client's requests: it must never see the switches of a read half done (0 would be
// DIP switch 1 closed, the diagnostics instead of the game).
TEST_F(Service, TheDipSwitchesAreNeverSeenHalfRead)
{
    constexpr int READS = 100000;  // the I/O thread's reads; the reader runs until they are done
    vboard_reset();                // every switch open
    tvio_set_board(&tvio_virtual_board);
    std::atomic<bool> done{false};
    std::thread io_thread([&] {
        for (int i = 0; i < READS; i++) {
            tvio_word(tvio_inbound()->request).store(1);
            tvio_direct_pass();
        }
        done = true;
    });
    int seen_closed = 0;
    while (!done)
        seen_closed += !(tvio_dip_switches() & 1);
    io_thread.join();
    EXPECT_EQ(seen_closed, 0);
    vboard_reset();
}

TEST_F(Service, TheCoinLockHoldsCoinsAndServesSubtractions)
{
    use_pricing("USA 13");
    inbound_data_t *in = tvio_inbound();
    testing::internal::CaptureStdout();
    fake.pending_coins[COIN_LEFT] = 3;
    fake.pending_coins[COIN_RIGHT] = 1;
    in->subtract_credits = 2;  // before the lock is granted: dropped
    in->coin_lock = 1;
    passes(1);
    EXPECT_EQ(in->coin_lock, 2);
    EXPECT_EQ(in->subtract_credits, 0);
    passes(3);
    EXPECT_EQ(credits().credits, 0);  // held while locked
    EXPECT_EQ(tvio_coin_count()->waiting, 4u);  // taken, and still to be credited
    in->coin_lock = 0;
    passes(1);  // one coin per input per pass
    EXPECT_EQ(credits().credits, 2);
    EXPECT_EQ(tvio_coin_count()->waiting, 2u);
    passes(2);
    EXPECT_EQ(credits().credits, 4);
    EXPECT_EQ(tvio_coin_count()->waiting, 0u);
    in->coin_lock = 1;
    passes(1);
    in->subtract_credits = 3;
    passes(1);
    EXPECT_EQ(credits().credits, 1);
    EXPECT_EQ(in->subtract_credits, 0);
    in->service_credit = 1;
    in->clear_all_units = 1;
    in->coin_lock = 0;
    passes(1);
    EXPECT_EQ(credits().service_credits, 1);
    EXPECT_EQ(in->service_credit, 0u);
    EXPECT_EQ(in->clear_all_units, 0u);
    std::string said = testing::internal::GetCapturedStdout();
    EXPECT_NE(said.find("inbound_data.subtract_credits is 2\n"), std::string::npos) << said;
    EXPECT_NE(said.find("3 credits subracted\n"), std::string::npos) << said;
    EXPECT_EQ(audit(TOTAL_PAID_CREDITS_AUD), 3u);
}

// What the client sees of its subtraction while the coin thread stores it, from inside the store.
struct {
    bool refused;
    int withdrawn;
    uint32_t subtracting;
} store_seen;
int store_watched(const os_reg_write_t *writes, int count)
{
    store_seen.withdrawn = tvclient_withdraw_subtraction();
    store_seen.subtracting = tvclient_credits_subtracting();
    return store_seen.refused ? OS_ERROR_REGISTRY_IO_FAILED : os_reg_set_values(writes, count);
}

// A start's subtraction is the client's to withdraw until the coin thread takes it up, and then
// never: withdrawn first, it is never taken; taken up, the client finds it gone and sees it
// being stored until it is stored or given up. Each side takes it off the block in one step, so
// a price is never taken for a start the game has given up. One the store refused is asked again
// once the store answers, while the game still waits for it: taken once then, or given up when
// the game's wait has run out.
TEST_F(Service, ASubtractionIsWithdrawnOrTakenNeverBoth)
{
    enum store_t { STORES, REFUSES_A_WHILE, REFUSES_PAST_THE_WAIT };
    struct {
        const char *name;
        bool withdrawn_first;
        store_t store;
        int32_t credits;  // left of 5
        uint32_t paid;    // TOTAL_PAID_CREDITS_AUD
    } cases[] = {
        {"withdrawn before the coin thread's pass", true, STORES, 5, 0},
        {"taken up and stored", false, STORES, 2, 3},
        {"refused, then stored once the store answers", false, REFUSES_A_WHILE, 2, 3},
        {"refused until the game's wait ran out", false, REFUSES_PAST_THE_WAIT, 5, 0},
    };
    use_pricing("USA 13");
    tvclient_use_blocks(tvio_outbound(), tvio_inbound(), tvio_coin_count());
    tvreg_set_values_hook(store_watched);
    auto seconds = [](int n) {
        for (int i = 0; i < n; i++) {
            os_clock_advance_ms(1000);
            passes(1);
        }
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        credits() = {5, 0, 0, 0, 0};
        uint32_t paid = audit(TOTAL_PAID_CREDITS_AUD);
        bool refused = c.store != STORES;
        store_seen = {refused, -1, 0};
        tvio_inbound()->coin_lock = 1;
        passes(1);
        ASSERT_TRUE(tvclient_ack_coin_lock());
        tvclient_subtract_credits(3);
        if (c.withdrawn_first) {
            EXPECT_EQ(tvclient_withdraw_subtraction(), 3);
        }
        passes(2);
        if (!c.withdrawn_first) {
            EXPECT_EQ(store_seen.withdrawn, 0);  // the service had it
            EXPECT_EQ(store_seen.subtracting, 3u);
        }
        if (refused) {  // still the service's, asked again once the store answers
            seconds(static_cast<int>(TVIO_PRICE_WAIT_MS / 1000) - 5);
            EXPECT_EQ(tvclient_credits_subtracting(), 3u);
            EXPECT_EQ(tvclient_withdraw_subtraction(), 0);
            EXPECT_EQ(credits().credits, 5);
            store_seen.refused = c.store == REFUSES_PAST_THE_WAIT;
            seconds(10);
        }
        EXPECT_EQ(tvclient_credits_subtracting(), 0u);
        EXPECT_EQ(tvclient_withdraw_subtraction(), 0);  // nothing left standing
        EXPECT_EQ(credits().credits, c.credits);
        EXPECT_EQ(audit(TOTAL_PAID_CREDITS_AUD) - paid, c.paid);
        tvclient_coin_unlock();
        store_seen.refused = false;
        seconds(2);
        std::string said = testing::internal::GetCapturedStderr(), printed = testing::internal::GetCapturedStdout();
        // Said taken only when it was, once, and refused only when it was.
        size_t taken = printed.find("3 credits subracted\n");
        EXPECT_EQ(taken != std::string::npos, c.paid != 0) << printed;
        EXPECT_EQ(printed.find("3 credits subracted\n", taken + 1), std::string::npos) << printed;
        EXPECT_EQ(said.find(TV_COINS_WAIT) != std::string::npos, refused) << said;
    }
    tvclient_detach();
}

TEST_F(Service, AnalogLimitsAreLearntAndKept)
{
    load_adc_limits();
    EXPECT_EQ(fake.mins[0], 0xFF);  // nothing learnt yet
    memcpy(fake.learnt, "\x10\x11\x12\x13\xE0\xE1\xE2\xE3", 8);
    testing::internal::CaptureStdout();
    tvio_inbound()->adc_minmax_enable = 1;
    passes(1);
    EXPECT_EQ(fake.maxes[3], 0);
    tvio_inbound()->adc_minmax_enable = 0;
    passes(1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "getting new mins and maxes for adcs\nsetting new mins and maxes for adcs\n");
    EXPECT_EQ(fake.maxes[3], 0xE3);
    tvio_reset();
    tvio_set_board(&fake_board);
    load_adc_limits();  // the next start gives the board what was learnt
    EXPECT_EQ(fake.mins[1], 0x11);
    EXPECT_EQ(fake.maxes[0], 0xE0);
}

TEST_F(Service, CoinsHandedOutButNotCountedAreCountedAfterARestart)
{
    use_pricing("USA 13");
    tvio_reconcile_coins();  // first start: the board's totals become the base
    fake.pending_coins[COIN_LEFT] = 3;
    passes(1);  // three handed out, one counted
    EXPECT_EQ(audit(LEFT_COIN_AUDIT_NUM), 1u);
    tvio_reset();  // the service dies; the board and the registry stay
    tvio_set_board(&fake_board);
    coin_init_all();
    testing::internal::CaptureStdout();
    tvio_reconcile_coins();
    EXPECT_EQ(tvio_coin_count()->waiting, 2u);  // to be credited, as though just taken
    passes(3);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(tvio_coin_count()->waiting, 0u);
    EXPECT_EQ(audit(LEFT_COIN_AUDIT_NUM), 3u);
    EXPECT_EQ(audit(CREDITS_AUD), 3u);
    // Another board: what it counted before is not ours.
    fake.serial = 78;
    fake.totals[COIN_LEFT] = 100;
    tvio_reset();
    tvio_set_board(&fake_board);
    coin_init_all();
    tvio_reconcile_coins();
    passes(2);
    EXPECT_EQ(audit(LEFT_COIN_AUDIT_NUM), 3u);
}

bool writes_refused;
int refusing_writes(const os_reg_write_t *writes, int count)
{
    return writes_refused ? OS_ERROR_REGISTRY_IO_FAILED : os_reg_set_values(writes, count);
}

// The meter is clicked once a coin is stored, and the store holds the pulses it shows then: a
// service killed at any point of a coin leaves the meter equal to the coins counted once the
// next one has started.
TEST_F(Service, AfterAKillTheMeterShowsTheCoinsCountedOnce)
{
    struct {
        const char *name;
        bool store_refuses;  // the kill comes before the coin's transaction is stored
        bool click_lost;     // the kill comes after the transaction, before the click
    } cases[] = {
        {"killed before the coin was stored", true, false},
        {"killed between the store and the click", false, true},
        {"killed after the click", false, false},
    };
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    use_pricing("USA 13");  // a bill pulses the meter four times
    for (int audit = 0; audit < TV_AUDIT_COUNT; audit++)  // each there: only the coin's transaction fails
        set_audit_key(audit, 0);
    tvio_reconcile_coins();
    tvreg_set_values_hook(refusing_writes);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writes_refused = c.store_refuses;
        fake.pending_coins[COIN_BILL] = 1;
        passes(1);
        if (c.click_lost)
            fake.meter_pulses[1] -= 4;
        writes_refused = false;
        tvio_reset();  // the service dies; the board and the registry stay
        tvio_set_board(&fake_board);
        coin_init_all();
        tvio_reconcile_coins();
        passes(2);
        EXPECT_EQ(fake.meter_pulses[1], 4 * audit(BILLS_COIN_AUDIT_NUM));
    }
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(audit(BILLS_COIN_AUDIT_NUM), 3u);
}

int dll_tries;
std::filesystem::path dll_folder;

void on_status(const char *text)
{
    EXPECT_STREQ(text, TVIO_NO_BOARD);
    if (++dll_tries == 2)  // the library appears before the third try
        std::filesystem::create_symlink(std::filesystem::read_symlink("/proc/self/exe").parent_path() / "Talvixon.so",
                                        dll_folder / "Talvixon.so");
}

TEST_F(Service, TheBoardLibraryIsTriedEveryTwoSecondsUntilItLoads)
{
    dll_folder = root;
    dll_tries = 0;
    tvio_set_status_hook(on_status);
    int64_t start;
    os_query_counter(&start);
    std::string name = (root / "Talvixon").string();
    testing::internal::CaptureStderr();
    ASSERT_TRUE(tvio_load_library("tolvar", name.c_str(), 0));
    std::string said = testing::internal::GetCapturedStderr();
    tvio_set_status_hook(nullptr);
    EXPECT_EQ(dll_tries, 2);
    EXPECT_NE(said.find("tolvar: Could not load I/O library " + name + ".dll\n"), std::string::npos) << said;
    int64_t now;
    os_query_counter(&now);
    EXPECT_EQ(now - start, os_ms_to_ticks(4000));
    // Bound by ordinal: the virtual board in the cabinet's memory file answers.
    io_input_t inputs;
    tvio_board()->io_get(&inputs);
    EXPECT_EQ(inputs.coin_sw, 0xFFFF);
    EXPECT_TRUE(std::filesystem::exists(root / "WINNT/talvixon.mem"));
    ASSERT_NE(tvio_board()->io_get_coin_totals, nullptr);
}

TEST_F(Service, MissingOrdinalsTakeTheirFallbacks)
{
    tvio_set_board(nullptr);
    io_input_t inputs;
    EXPECT_EQ(tvio_board()->io_get(&inputs), 0xFFFF);
    EXPECT_EQ(inputs.dip_sw, 0xFFFF);
    EXPECT_EQ(inputs.player_49way[2], 24);
    EXPECT_EQ(inputs.io_board_kind, 1u);
    uint32_t coins[TV_COIN_INPUTS] = {};
    tvio_board()->io_get_coins(coins);
    EXPECT_EQ(coins[0], 0u);
}

}  // namespace
