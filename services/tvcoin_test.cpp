#include <algorithm>
#include <filesystem>
#include <vector>

#include "tvtest.h"

namespace {

using Coins = ServiceTest;

struct coin_case_t {
    const char *name;
    const char *preset;
    uint32_t stored_credits = 0;  // CREDITS_AUD before the start
    int service_credits = 0;      // given after the start, before the coins
    std::vector<int> inputs;      // coins dropped, in order
    int32_t credits = 0, service = 0, units = 0, remainder = 0;
    uint32_t pulses = 0, money = 0, credits_aud = 0;
};

TEST_F(Coins, CoinsBecomeCreditsByThePricingRecord)
{
    const coin_case_t cases[] = {
        {.name = "USA 13 left coin", .preset = "USA 13", .inputs = {COIN_LEFT},
         .credits = 1, .pulses = 1, .money = 25, .credits_aud = 1},
        {.name = "USA 13 bill", .preset = "USA 13", .inputs = {COIN_BILL},
         .credits = 4, .pulses = 4, .money = 100, .credits_aud = 4},
        {.name = "USA ECA two centre", .preset = "USA ECA", .inputs = {COIN_CENTER, COIN_CENTER},
         .units = 4, .pulses = 4, .money = 20},
        {.name = "USA ECA three centre", .preset = "USA ECA", .inputs = {COIN_CENTER, COIN_CENTER, COIN_CENTER},
         .credits = 1, .remainder = 1, .pulses = 6, .money = 30, .credits_aud = 1},
        {.name = "U.K. L1.00", .preset = "U.K. 1 ECA", .inputs = {COIN_LEFT},
         .credits = 3, .pulses = 10, .money = 100, .credits_aud = 3},
        {.name = "U.K. L2.00", .preset = "U.K. 1 ECA", .inputs = {COIN_BILL},
         .credits = 6, .pulses = 20, .money = 200, .credits_aud = 6},
        {.name = "U.K. 50P", .preset = "U.K. 1 ECA", .inputs = {COIN_RIGHT},
         .credits = 1, .pulses = 5, .money = 50, .credits_aud = 1},
        {.name = "CANADA centre", .preset = "CANADA ECA", .inputs = {COIN_CENTER},
         .credits = 3, .pulses = 4, .money = 100, .credits_aud = 3},
        {.name = "CANADA two left", .preset = "CANADA ECA", .inputs = {COIN_LEFT, COIN_LEFT},
         .credits = 1, .pulses = 2, .money = 50, .credits_aud = 1},
        {.name = "CANADA four left", .preset = "CANADA ECA", .inputs = {COIN_LEFT, COIN_LEFT, COIN_LEFT, COIN_LEFT},
         .credits = 3, .pulses = 4, .money = 100, .credits_aud = 3},
        {.name = "at the limit", .preset = "USA 13", .stored_credits = 30, .service_credits = 1, .inputs = {COIN_BILL},
         .credits = 31, .service = 1, .pulses = 4, .money = 100, .credits_aud = 32},
    };
    for (const coin_case_t &c : cases) {
        SCOPED_TRACE(c.name);
        set_audit_key(CREDITS_AUD, c.stored_credits);
        set_audit_key(TOTAL_MONEY_AUDIT_NUM, 0);
        for (int input = 0; input < TV_COIN_INPUTS; input++)
            set_audit_key(coin_audit_of_input[input], 0);
        use_pricing(c.preset);
        fake.meter_pulses[1] = 0;
        for (int i = 0; i < c.service_credits; i++)
            add_service_credit();
        for (int input : c.inputs)
            coin_sw_handler(input);
        EXPECT_EQ(credits().credits, c.credits);
        EXPECT_EQ(credits().service_credits, c.service);
        EXPECT_EQ(credits().units, c.units);
        EXPECT_EQ(credits().remainder_units, c.remainder);
        EXPECT_EQ(fake.meter_pulses[1], c.pulses);
        EXPECT_EQ(audit(TOTAL_MONEY_AUDIT_NUM), c.money);
        EXPECT_EQ(audit(CREDITS_AUD), c.credits_aud);
        EXPECT_EQ(audit(coin_audit_of_input[c.inputs[0]]), static_cast<uint32_t>(std::count(c.inputs.begin(), c.inputs.end(), c.inputs[0])));
    }
}

TEST_F(Coins, ServiceCreditsAndCreditsTaken)
{
    use_pricing("USA 13");
    set_audit_key(CREDITS_AUD, 32);
    coin_init_units();
    add_service_credit();  // at the limit: not given, not counted
    EXPECT_EQ(credits().service_credits, 0);
    EXPECT_EQ(audit(SERVICE_CREDITS_AUD), 0u);
    EXPECT_EQ(audit(CREDITS_AUD), 32u);

    credits().credits = 5;
    credits().service_credits = 1;
    decrement_credits(3, tvio_client());
    EXPECT_EQ(credits().service_credits, 0);
    EXPECT_EQ(credits().credits, 3);
    EXPECT_EQ(audit(TOTAL_PAID_CREDITS_AUD), 2u);
    EXPECT_EQ(audit(CREDITS_AUD), 3u);

    decrement_credits(-2, tvio_client());  // a negative count takes nothing and pays nothing
    EXPECT_EQ(credits().credits, 3);
    EXPECT_EQ(audit(TOTAL_PAID_CREDITS_AUD), 2u);

    credits().service_credits = 2;
    decrement_credits(10, tvio_client());  // only the credits there are count as paid; the rest is kept
    EXPECT_EQ(credits().credits, 0);
    EXPECT_EQ(audit(TOTAL_PAID_CREDITS_AUD), 5u);
    EXPECT_EQ(audit(CREDITS_AUD), 0u);

    credits().credits = 2;
    add_service_credit();
    EXPECT_EQ(audit(SERVICE_CREDITS_AUD), 1u);
    EXPECT_EQ(audit(CREDITS_AUD), 3u);  // credits and service credits together
}

// A service credit that brings the sum to the maximum exactly is counted; one beyond it is not.
// A price takes service credits first, and those left stay in CREDITS_AUD: a restart keeps them.
TEST_F(Coins, ServiceCreditsAtTheMaximumAndLeftAfterAPrice)
{
    use_pricing("USA 13");  // at most 32
    struct {
        uint32_t stored;
        uint32_t counted;  // SERVICE_CREDITS_AUD after one service credit
    } at_maximum[] = {{31, 1}, {32, 0}};
    for (const auto &c : at_maximum) {
        SCOPED_TRACE(c.stored);
        set_audit_key(CREDITS_AUD, c.stored);
        set_audit_key(SERVICE_CREDITS_AUD, 0);
        coin_init_units();
        ASSERT_TRUE(add_service_credit());
        EXPECT_EQ(audit(SERVICE_CREDITS_AUD), c.counted);
        EXPECT_EQ(audit(CREDITS_AUD), 32u);
    }
    struct {
        int16_t price;
        uint32_t credits_aud, paid;  // after 4 credits and 3 service credits
    } prices[] = {{1, 6, 0}, {3, 4, 0}, {4, 3, 1}};
    for (const auto &c : prices) {
        SCOPED_TRACE(c.price);
        set_audit_key(CREDITS_AUD, 4);
        set_audit_key(TOTAL_PAID_CREDITS_AUD, 0);
        coin_init_units();
        for (int i = 0; i < 3; i++)
            ASSERT_TRUE(add_service_credit());
        ASSERT_TRUE(decrement_credits(c.price, tvio_client()));
        EXPECT_EQ(audit(CREDITS_AUD), c.credits_aud);
        EXPECT_EQ(audit(TOTAL_PAID_CREDITS_AUD), c.paid);
        coin_init_all();  // a restart
        EXPECT_EQ(credits().credits, static_cast<int32_t>(c.credits_aud));
    }
}

TEST_F(Coins, ARestartTakesTheCreditsBackWithinTheLimit)
{
    use_pricing("USA 13");
    os_hkey_t key;
    ASSERT_EQ(os_reg_open_key(OS_HKEY_LOCAL_MACHINE, "Software\\Tavren Games\\Tolvar\\coin audits\\CREDITS_AUD", &key), 0);
    struct {
        int32_t stored;
        bool readable;
        int32_t credits;
    } cases[] = {{-4, true, 0}, {50, true, 32}, {7, true, 7}, {7, false, 0}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.stored);
        if (c.readable)
            ASSERT_EQ(set_audit_key(CREDITS_AUD, static_cast<uint32_t>(c.stored)), 0);
        else
            ASSERT_EQ(os_reg_set_value(key, nullptr, OS_REG_BINARY, "\1\2", 2), 0);
        credits().service_credits = 3;
        coin_init_all();
        EXPECT_EQ(credits().credits, c.credits);
        EXPECT_EQ(credits().service_credits, 0);
        EXPECT_EQ(static_cast<int32_t>(audit(CREDITS_AUD)), c.credits);
    }
    os_reg_close_key(key);
}

TEST_F(Coins, AMaximumOfZeroIsNoLimit)
{
    pricing_table_t record;
    pricing_from_preset(find_pricing_preset("USA 13"), &record);
    record.maximum_credits = 0;
    set_audit_key(CREDITS_AUD, 50);
    use_record(record);
    EXPECT_EQ(credits().credits, 50);
    coin_sw_handler(COIN_BILL);
    add_service_credit();
    EXPECT_EQ(credits().credits, 54);
    EXPECT_EQ(credits().service_credits, 1);
    EXPECT_EQ(audit(CREDITS_AUD), 55u);
    EXPECT_EQ(audit(SERVICE_CREDITS_AUD), 1u);
}

TEST_F(Coins, ARecordOutsideItsRangesIsRefusedAndTheDefaultStays)
{
    pricing_table_t record;
    pricing_from_preset(find_pricing_preset("USA ECA"), &record);
    record.units_per_credit = 0;
    EXPECT_EQ(set_pricing_table(&record), 0);
    // Stored by a service from before the record's check: sealed, then refused at start-up, and
    // "USA 13" stays in force.
    os_hkey_t key;
    ASSERT_EQ(os_reg_create_key(OS_HKEY_LOCAL_MACHINE, "Software\\Tavren Games\\Tolvar\\pricing table", "", false, &key, nullptr), 0);
    record.units_per_credit = 5;
    record.currency = 13;
    ASSERT_EQ(os_reg_set_value(key, nullptr, OS_REG_BINARY, &record, sizeof record), 0);
    os_reg_delete_value(key, "check");
    os_reg_close_key(key);
    testing::internal::CaptureStderr();
    check_coin_audits();
    coin_init_all();
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("pricing table refused: CURRENCY 13 outside 0-12"), std::string::npos) << said;
    EXPECT_EQ(tvio_outbound()->pricing.units_per_coin[COIN_BILL], 4);
    EXPECT_STREQ(tvio_outbound()->pricing.currency_lead, "$");
    coin_sw_handler(COIN_LEFT);
    EXPECT_EQ(credits().credits, 1);
}

}  // namespace

namespace {

// A store that refuses what it is given to write, as a full disk or a held store does; an empty
// write it answers with success, as the registry does, so a write of nothing proves nothing here.
bool store_refuses;
int refused_writes(const os_reg_write_t *writes, int count)
{
    return store_refuses && count > 0 ? OS_ERROR_REGISTRY_IO_FAILED : os_reg_set_values(writes, count);
}

size_t occurrences(const std::string &text, const std::string &piece)
{
    size_t count = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        count++;
    return count;
}

// While the store refuses every write, coins wait on the board (taken only when one can be
// stored), no credit is given, spent or clicked, and a service credit asked for waits; the
// failure and the recovery are said once.
TEST_F(Coins, WhileTheStoreFailsCoinsWaitOnTheBoardAndNoCreditIsGivenOrTaken)
{
    std::filesystem::create_directories(root / "Tavren Games");
    use_pricing("USA 13");
    for (int audit = 0; audit < TV_AUDIT_COUNT; audit++)  // each there: only the writes fail
        set_audit_key(audit, 0);
    set_audit_key(CREDITS_AUD, 2);
    coin_init_units();
    tvio_reconcile_coins();
    tvreg_set_values_hook(refused_writes);
    store_refuses = true;
    inbound_data_t *in = tvio_inbound();
    auto pass = [] {
        tvio_direct_pass();
        tvio_coin_pass();
        os_clock_advance_ms(1);
    };
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    fake.pending_coins[COIN_LEFT] = 3;
    for (int i = 0; i < 3000; i++)  // three seconds: the waiting coin is tried again
        pass();
    fake.pending_coins[COIN_RIGHT] = 1;  // dropped while the store fails: left on the board
    pass();
    in->coin_lock = 1;  // a start asks for its credit
    pass();
    in->subtract_credits = 1;
    pass();
    in->service_credit = 1;
    in->coin_lock = 0;
    pass();
    EXPECT_EQ(credits().credits, 2);
    EXPECT_EQ(credits().service_credits, 0);
    EXPECT_EQ(fake.meter_pulses[1], 0u);
    EXPECT_EQ(fake.pending_coins[COIN_RIGHT], 1u);
    store_refuses = false;
    EXPECT_EQ(audit(LEFT_COIN_AUDIT_NUM), 0u);
    EXPECT_EQ(audit(TOTAL_PAID_CREDITS_AUD), 0u);
    EXPECT_EQ(audit(CREDITS_AUD), 2u);
    // The store answers again: the waiting coins are counted, each once, with their clicks.
    for (int i = 0; i < 1010; i++)
        pass();
    std::string said = testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(occurrences(said, TV_COINS_WAIT), 1u) << said;
    EXPECT_EQ(occurrences(said, TV_COINS_STORED), 1u) << said;
    EXPECT_LE(occurrences(said, "commit_coin_audits"), 1u) << said;
    EXPECT_EQ(audit(LEFT_COIN_AUDIT_NUM), 3u);
    EXPECT_EQ(audit(RIGHT_COIN_AUDIT_NUM), 1u);
    EXPECT_EQ(credits().credits, 2 + 3 + 1);
    // The service credit asked for while it failed waited, and is given now.
    EXPECT_EQ(credits().service_credits, 1);
    EXPECT_EQ(in->service_credit, 0u);
    EXPECT_EQ(audit(SERVICE_CREDITS_AUD), 1u);
    EXPECT_EQ(audit(CREDITS_AUD), 7u);
    EXPECT_EQ(fake.meter_pulses[1], 4u);
    EXPECT_EQ(occurrences(read(root / "Tavren Games/Exception Logs/sane.log"), TV_COINS_WAIT), 1u);
}

// A service credit taken and not yet stored when the service ends gets one more try: given, or
// said as not given (on stderr and in "sane.log"), never lost unsaid.
TEST_F(Coins, AServiceCreditNotStoredAtTheEndIsGivenOrSaid)
{
    std::filesystem::create_directories(root / "Tavren Games");
    tvreg_set_values_hook(refused_writes);
    const std::string lost = std::string(TVIO_SERVICE_CREDITS_LOST) + ": 1";
    for (bool refuses : {false, true}) {
        SCOPED_TRACE(refuses ? "the store refuses" : "the store answers");
        store_refuses = false;
        tvio_reset();
        tvio_set_board(&fake_board);
        use_pricing("USA 13");
        set_audit_key(CREDITS_AUD, 4);
        coin_init_all();
        uint32_t given = audit(SERVICE_CREDITS_AUD);
        store_refuses = refuses;
        tvio_inbound()->service_credit = TVIO_SERVICE_CREDIT_ASKED;
        tvio_direct_pass();  // taken; the coin thread has not stored it yet
        testing::internal::CaptureStderr();
        tvio_end_service();
        std::string said = testing::internal::GetCapturedStderr();
        store_refuses = false;
        EXPECT_EQ(audit(SERVICE_CREDITS_AUD) - given, refuses ? 0u : 1u);
        EXPECT_EQ(said.find(lost) != std::string::npos, refuses) << said;
        EXPECT_EQ(read(root / "Tavren Games/Exception Logs/sane.log").find(lost) != std::string::npos, refuses);
    }
}

// A store that refused a start's price or a service credit leaves no coin behind to try it again:
// the coin thread tries it on its own, once a second, with a write that says nothing new (so a
// board without stored totals proves nothing by a write it skips). While it still refuses, coins
// wait on the board; once it answers, the recovery is said once, and coins dropped with no start
// are credited within a few passes, each once; stored totals move only for the cabinet's board.
// A service killed while the store refuses leaves the coins on the board for the next.
TEST_F(Coins, AfterARefusedPriceTheStoreIsTriedAgainAndCoinsWithNoStartAreCredited)
{
    enum refused_t { PRICE, SERVICE_CREDIT };
    struct {
        const char *name;
        refused_t refused;
        bool own_board;  // the game alone's: its totals never stored
        bool killed;     // the service killed while the store refuses, the next one started
    } cases[] = {
        {"a refused price, the cabinet's board", PRICE, false, false},
        {"a refused price, a board of the program's own", PRICE, true, false},
        {"a refused service credit", SERVICE_CREDIT, false, false},
        {"a refused price, the service killed while it refuses", PRICE, false, true},
    };
    std::filesystem::create_directories(root / "Tavren Games");
    for (int audit = 0; audit < TV_AUDIT_COUNT; audit++)  // each there: only the writes fail
        set_audit_key(audit, 0);
    tvio_board_t own = fake_board;
    own.io_get_coin_totals = nullptr;
    inbound_data_t *in = tvio_inbound();
    auto pass = [] {
        tvio_direct_pass();
        tvio_coin_pass();
        os_clock_advance_ms(1);
    };
    tvreg_set_values_hook(refused_writes);
    uint32_t serial = 100;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const tvio_board_t *board = c.own_board ? &own : &fake_board;
        store_refuses = false;
        auto start = [&] {
            tvio_reset();
            tvio_set_board(board);
            coin_init_all();
            tvio_reconcile_coins();
        };
        fake.serial = ++serial;  // a new board: what it handed out before is not counted
        tvio_set_board(&fake_board);
        tvio_reconcile_coins();
        set_audit_key(CREDITS_AUD, 4);
        use_pricing("USA 13");
        start();
        const uint32_t left = audit(LEFT_COIN_AUDIT_NUM), service = audit(SERVICE_CREDITS_AUD);
        uint32_t before_serial, before[TV_COIN_INPUTS], before_meter;
        ASSERT_EQ(get_coin_totals(&before_serial, before, &before_meter), 0);
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        store_refuses = true;
        if (c.refused == PRICE) {
            in->coin_lock = 1;
            pass();
            in->subtract_credits = 4;
            pass();
            in->coin_lock = 0;  // the game gives the start up
        } else {
            in->service_credit = 1;
        }
        pass();
        ASSERT_TRUE(coin_store_failing());
        for (int i = 0; i < 3000; i++)  // three seconds: tried again, refused again
            pass();
        EXPECT_TRUE(coin_store_failing());
        fake.pending_coins[COIN_LEFT] = 1;  // dropped while it refuses: left on the board
        pass();
        EXPECT_EQ(fake.pending_coins[COIN_LEFT], 1u);
        if (c.killed)
            start();
        store_refuses = false;
        for (int i = 0; i < 1100; i++)
            pass();
        EXPECT_FALSE(coin_store_failing());
        fake.pending_coins[COIN_LEFT] += 3;  // no START: four coins in all
        for (int i = 0; i < 10; i++)
            pass();
        std::string said = testing::internal::GetCapturedStderr();
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(occurrences(said, TV_COINS_WAIT), 1u) << said;
        EXPECT_EQ(occurrences(said, TV_COINS_STORED), c.killed ? 0u : 1u) << said;
        EXPECT_EQ(fake.pending_coins[COIN_LEFT], 0u);
        EXPECT_EQ(credits().credits, 8);
        // A refused service credit waited for the store; one that a killed service held is the
        // board's to ask for again.
        const uint32_t given = c.refused == SERVICE_CREDIT && !c.killed ? 1 : 0;
        EXPECT_EQ(audit(CREDITS_AUD), 8u + given);
        EXPECT_EQ(audit(LEFT_COIN_AUDIT_NUM) - left, 4u);
        EXPECT_EQ(audit(TOTAL_PAID_CREDITS_AUD), 0u);
        EXPECT_EQ(audit(SERVICE_CREDITS_AUD) - service, given);
        uint32_t now_serial, now[TV_COIN_INPUTS], now_meter;
        ASSERT_EQ(get_coin_totals(&now_serial, now, &now_meter), 0);
        EXPECT_EQ(now_serial, before_serial);
        EXPECT_EQ(now[COIN_LEFT] - before[COIN_LEFT], c.own_board ? 0u : 4u);
    }
}

// The store owns the credits: a clear made there by another program (the diagnostics) while
// this service holds credits and service credits is taken over, never written back, whether the
// store worked throughout or failed with a coin waiting and answered again after the clear. One
// coin counted after the clear is all CREDITS_AUD holds.
TEST_F(Coins, ACreditsClearByAnotherProgramIsTakenOverNotWrittenBack)
{
    struct {
        const char *name;
        int (*clear)();
        uint32_t left, money;  // the coin audits after one more coin
        bool store_fails;      // while the clear is made, with a coin waiting
    } cases[] = {
        {"the credits audits' clear", [] { return clear_audit_keys(std::vector<int>{CREDITS_AUD}.data(), 1); }, 4, 100,
         false},
        {"the credits audits' clear, the store failing", [] { return clear_audit_keys(std::vector<int>{CREDITS_AUD}.data(), 1); },
         4, 100, true},
        {"Clear ALL", clear_all_audit_keys, 1, 25, false},
        {"Clear ALL, the store failing", clear_all_audit_keys, 1, 25, true},
    };
    std::filesystem::create_directories(root / "Tavren Games");
    tvreg_set_values_hook(refused_writes);
    inbound_data_t *in = tvio_inbound();
    auto pass = [] {
        tvio_direct_pass();
        tvio_coin_pass();
        os_clock_advance_ms(1);
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        store_refuses = false;
        ASSERT_EQ(clear_all_audit_keys(), 0);
        use_pricing("USA 13");
        coin_init_units();
        tvio_reconcile_coins();
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        fake.pending_coins[COIN_LEFT] = 3;
        in->service_credit = TVIO_SERVICE_CREDIT_ASKED;
        for (int i = 0; i < 5; i++)
            pass();
        ASSERT_EQ(audit(CREDITS_AUD), 4u);
        store_refuses = c.store_fails;
        if (c.store_fails) {  // the coin is refused, and waits
            fake.pending_coins[COIN_LEFT] = 1;
            pass();
        }
        store_refuses = false;
        ASSERT_EQ(c.clear(), 0);
        store_refuses = c.store_fails;
        fake.pending_coins[COIN_LEFT] += c.store_fails ? 0 : 1;
        for (int i = 0; i < 1500; i++)
            pass();
        store_refuses = false;
        for (int i = 0; i < 1100; i++)
            pass();
        testing::internal::GetCapturedStderr();
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(fake.pending_coins[COIN_LEFT], 0u);
        EXPECT_EQ(audit(CREDITS_AUD), 1u);
        EXPECT_EQ(credits().credits, 1);
        EXPECT_EQ(credits().service_credits, 0);
        EXPECT_EQ(audit(LEFT_COIN_AUDIT_NUM), c.left);
        EXPECT_EQ(audit(TOTAL_MONEY_AUDIT_NUM), c.money);
    }
}

// A service credit given before a refused price stays given once the store answers and after a
// restart: no write of the store's recovery leaves it out (four credits for five).
TEST_F(Coins, AServiceCreditGivenBeforeARefusedPriceOutlastsARestart)
{
    std::filesystem::create_directories(root / "Tavren Games");
    use_pricing("USA 13");
    set_audit_key(CREDITS_AUD, 4);
    coin_init_units();
    tvio_reconcile_coins();
    ASSERT_TRUE(add_service_credit());
    tvreg_set_values_hook(refused_writes);
    store_refuses = true;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(decrement_credits(2, tvio_client()));
    store_refuses = false;
    for (int i = 0; i < 1100; i++) {
        tvio_coin_pass();
        os_clock_advance_ms(1);
    }
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(coin_store_failing());
    EXPECT_EQ(audit(CREDITS_AUD), 5u);
    coin_init_all();
    EXPECT_EQ(credits().credits, 5);
}

// The game alone, run between a killed tolvar and the next, serves a board of its own memory: its
// coins count in the audits, but neither they, a coin that waited out the diagnostics, nor a store
// that refused a while change the stored totals, which stay the cabinet board's. The next tolvar credits what that
// board handed out beyond them, once, and says so.
uint32_t own_board_coins;
void own_board_get_coins(uint32_t *coins)
{
    coins[COIN_LEFT] += own_board_coins;
    own_board_coins = 0;
}

TEST_F(Coins, TheGameAlonesOwnBoardLeavesTheStoredTotalsToTheCabinetsBoard)
{
    std::filesystem::create_directories(root / "Tavren Games");
    use_pricing("USA 13");
    tvio_reconcile_coins();
    fake.pending_coins[COIN_LEFT] = 3;
    auto pass = [] {
        tvio_direct_pass();
        tvio_coin_pass();
        os_clock_advance_ms(1);
    };
    pass();  // three handed out, one counted: the kill comes now
    uint32_t serial, stored[TV_COIN_INPUTS], meter;
    ASSERT_EQ(get_coin_totals(&serial, stored, &meter), 0);
    tvio_reset();
    tvio_board_t own = fake_board;
    own.io_get_coin_totals = nullptr;
    own.io_get_coins = own_board_get_coins;
    tvio_set_board(&own);
    coin_init_all();
    tvio_reconcile_coins();
    testing::internal::CaptureStderr();
    own_board_coins = 1;
    pass();
    tvio_set_game_state(TVIO_GAME_DIAGNOSTICS);
    own_board_coins = 1;  // waits on the board
    pass();
    tvio_set_game_state(TVIO_GAME_NORMAL);
    tvreg_set_values_hook(refused_writes);
    store_refuses = true;
    own_board_coins++;
    pass();
    store_refuses = false;
    for (int i = 0; i < 1010; i++)  // tried again after a second
        pass();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(audit(LEFT_COIN_AUDIT_NUM), 4u);
    uint32_t now_serial, now[TV_COIN_INPUTS], now_meter;
    ASSERT_EQ(get_coin_totals(&now_serial, now, &now_meter), 0);
    EXPECT_EQ(now_serial, serial);
    EXPECT_TRUE(std::equal(now, now + TV_COIN_INPUTS, stored));
    EXPECT_EQ(now_meter, meter);
    // The next tolvar, on the cabinet's board, credits the two; the one after finds none left.
    for (size_t said_times : {size_t{1}, size_t{0}}) {
        tvio_reset();
        tvio_set_board(&fake_board);
        coin_init_all();
        testing::internal::CaptureStdout();
        tvio_reconcile_coins();
        for (int i = 0; i < 3; i++)
            pass();
        std::string said = testing::internal::GetCapturedStdout();
        EXPECT_EQ(occurrences(said, "coins of input 0 handed out but not counted: 2\n"), said_times) << said;
        EXPECT_EQ(audit(LEFT_COIN_AUDIT_NUM), 6u);
        EXPECT_EQ(audit(CREDITS_AUD), 6u);
    }
    EXPECT_EQ(occurrences(read(root / "Tavren Games/Exception Logs/sane.log"),
                          "coins of input 0 handed out but not counted: 2 at:  "), 1u);
}

}  // namespace
