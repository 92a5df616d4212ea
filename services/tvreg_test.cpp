#include <algorithm>
#include <atomic>
#include <thread>

#include "storeflip.h"
#include "tvtest.h"

namespace {

using Registry = ServiceTest;

std::string said_by(void (*action)())
{
    testing::internal::CaptureStderr();
    action();
    return testing::internal::GetCapturedStderr();
}

TEST_F(Registry, AMissingAuditReadsZeroAndIsMade)
{
    uint32_t value = 99;
    EXPECT_EQ(get_audit_key(GAME_UPTIME, &value), 0);
    EXPECT_EQ(value, 0u);
    os_hkey_t key;
    ASSERT_EQ(os_reg_open_key(OS_HKEY_LOCAL_MACHINE, "Software\\Tavren Games\\Tolvar\\coin audits\\GAME_UPTIME", &key), 0);
    char key_class[64];
    ASSERT_EQ(os_reg_query_class(key, key_class, sizeof key_class), 0);
    EXPECT_STREQ(key_class, "TavrenIPCClass");
    os_reg_close_key(key);
    // An audit whose key exists but whose handle is not open yet takes the value.
    reset_audit_keys();
    EXPECT_EQ(set_audit_key(GAME_UPTIME, 41), 0);
    EXPECT_EQ(increment_audit_key(GAME_UPTIME), 0);
    EXPECT_EQ(audit(GAME_UPTIME), 42u);
    EXPECT_EQ(audit_power_on(), 0);
    EXPECT_EQ(audit(NUM_MACHINE_POWER_ON_AUD), 1u);
    EXPECT_EQ(get_audit_key(TV_AUDIT_COUNT, &value), 1);
    // A key left without its value by a writer that died counts from 0 (said as missing), not failed for ever.
    ASSERT_EQ(os_reg_create_key(OS_HKEY_LOCAL_MACHINE, "Software\\Tavren Games\\Tolvar\\coin audits\\GAME_RESTARTS", "",
                                false, &key, nullptr), 0);
    os_reg_close_key(key);
    EXPECT_EQ(increment_audit_key(GAME_RESTARTS), 0);
    EXPECT_EQ(audit(GAME_RESTARTS), 1u);
}

TEST_F(Registry, TheFirstPricingReadStoresTheDefault)
{
    pricing_table_t record;
    testing::internal::CaptureStderr();
    ASSERT_EQ(get_pricing_table(&record), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "default pricing table set: USA 13\n");
    EXPECT_STREQ(record.pricing_name, "USA 13");
    EXPECT_STREQ(record.pricing_text, "1 CREDIT / 1 COIN");
    EXPECT_STREQ(record.coin_values, ".25\t.25\t-\t-\t$1.00");
    EXPECT_EQ(record.credits_to_start, 4);
    EXPECT_EQ(record.units_per_coin[4], 4);
    // The second read finds it stored and says nothing.
    testing::internal::CaptureStderr();
    ASSERT_EQ(get_pricing_table(&record), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(Registry, AShortStoredRecordIsZeroFilledAndItsTextsEnd)
{
    os_hkey_t key;
    ASSERT_EQ(os_reg_create_key(OS_HKEY_LOCAL_MACHINE, "Software\\Tavren Games\\Tolvar\\pricing table", "", false, &key, nullptr), 0);
    char bytes[856];
    memset(bytes, 'x', sizeof bytes);
    // Records as a service from before the record's check left them, sealed by the start.
    auto store_old = [key](const void *data, uint32_t size) {
        ASSERT_EQ(os_reg_set_value(key, nullptr, OS_REG_BINARY, data, size), 0);
        os_reg_delete_value(key, "check");
        os_reg_delete_value(key, "damaged");
        check_coin_audits();
    };
    store_old(bytes, 100);
    pricing_table_t record;
    memset(&record, 0x55, sizeof record);
    ASSERT_EQ(get_pricing_table(&record), 1);
    EXPECT_EQ(record.pricing_text[11], 'x');
    EXPECT_EQ(record.pricing_text[12], 0);
    EXPECT_EQ(record.coin_values[0], 0);
    // A whole record with no NUL anywhere still gives texts that end.
    store_old(bytes, sizeof bytes);
    ASSERT_EQ(get_pricing_table(&record), 1);
    EXPECT_EQ(strlen(record.pricing_name), 255u);
    os_reg_close_key(key);
}

TEST_F(Registry, ResettingTheAuditsLeavesZerosAndTheDefaultPricing)
{
    for (int a = 0; a < TV_AUDIT_COUNT; a++)
        set_audit_key(a, 10 + a);
    pricing_table_t record;
    pricing_from_preset(find_pricing_preset("JAPAN 6"), &record);
    ASSERT_EQ(set_pricing_table(&record), 1);
    std::string said = said_by([] { ASSERT_EQ(restore_system_defaults(nullptr, 0), 0); });
    EXPECT_NE(said.find("default pricing table set: USA 13"), std::string::npos);
    for (int a = 0; a < TV_AUDIT_COUNT; a++)
        EXPECT_EQ(audit(a), 0u) << tv_audit_names[a];
    ASSERT_EQ(get_pricing_table(&record), 1);
    EXPECT_STREQ(record.pricing_name, "USA 13");
}

int failing_write(const os_reg_write_t *, int) { return OS_ERROR_REGISTRY_IO_FAILED; }

TEST_F(Registry, AFailedFirstWriteDeletesTheKey)
{
    tvreg_set_values_hook(failing_write);
    uint32_t value;
    testing::internal::CaptureStderr();
    EXPECT_EQ(get_audit_key(GAME_RESTARTS, &value), 1);
    EXPECT_EQ(set_audit_key(GAME_INIT_FAILS, 3), 1);
    pricing_table_t record;
    EXPECT_EQ(get_pricing_table(&record), 0);
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("get_audit_key: RegSetValueEx(h_coin_audit_key[audit]... failed\n"), std::string::npos) << said;
    EXPECT_NE(said.find("set_audit_key: RegSetValueEx(h_coin_audit_key[audit = 17]... failed (1)\n"), std::string::npos);
    EXPECT_NE(said.find("pricing table default set failed\n"), std::string::npos);
    os_hkey_t key;
    for (const char *path : {"Software\\Tavren Games\\Tolvar\\coin audits\\GAME_RESTARTS",
                             "Software\\Tavren Games\\Tolvar\\coin audits\\GAME_INIT_FAILS",
                             "Software\\Tavren Games\\Tolvar\\pricing table"})
        EXPECT_EQ(os_reg_open_key(OS_HKEY_LOCAL_MACHINE, path, &key), OS_ERROR_FILE_NOT_FOUND) << path;
    // The next use makes them afresh.
    tvreg_set_values_hook(nullptr);
    EXPECT_EQ(set_audit_key(GAME_INIT_FAILS, 3), 0);
    EXPECT_EQ(audit(GAME_INIT_FAILS), 3u);
}

constexpr const char *AUDITS_PATH = "Software\\Tavren Games\\Tolvar\\coin audits\\";
constexpr const char *TOTALS_PATH = "Software\\Tavren Games\\Tolvar\\coin totals";

// The stored key of an audit, opened behind the service's back (as a damaged store changes it).
struct stored_key_t {
    os_hkey_t key = 0;
    explicit stored_key_t(const std::string &path) { EXPECT_EQ(os_reg_open_key(OS_HKEY_LOCAL_MACHINE, path.c_str(), &key), 0) << path; }
    explicit stored_key_t(int audit) : stored_key_t(std::string(AUDITS_PATH) + tv_audit_names[audit]) {}
    ~stored_key_t() { os_reg_close_key(key); }
    uint32_t get(const char *name) const
    {
        uint32_t value = 0, size = sizeof value;
        EXPECT_EQ(os_reg_query_value(key, name, nullptr, &value, &size), 0) << (name ? name : "value");
        return value;
    }
    void set(const char *name, uint32_t value) const
    {
        ASSERT_EQ(os_reg_set_value(key, name, OS_REG_DWORD, &value, sizeof value), 0);
    }
    bool has(const char *name) const { return os_reg_query_value(key, name, nullptr, nullptr, nullptr) == 0; }
};

struct AuditCheck : ServiceTest {
    std::filesystem::path sane() const { return root / "Tavren Games/Exception Logs/sane.log"; }
    void SetUp() override
    {
        ServiceTest::SetUp();
        std::filesystem::create_directories(root / "Tavren Games");  // the log's folder is made below it
    }
    size_t logged(const std::string &start) const
    {
        std::string log = read(sane());
        size_t count = 0;
        for (size_t at = log.find(start); at != std::string::npos; at = log.find(start, at + 1))
            count++;
        return count;
    }
    // A start that finds the store damaged (a flipped bit of an index), whose damage took every
    // sign that it keeps checks as well: the store's mark, the audits and the totals' check.
    void find_damaged_losing_the_checks()
    {
        std::string why;
        ASSERT_EQ(set_audit_key(RIGHT_COIN_AUDIT_NUM, 3), 0);
        ASSERT_TRUE(flip_store_bit(root, STORE_KEY_INDEX, "RIGHT_COIN_AUDIT_NUM", 6, 6, &why)) << why;
        testing::internal::CaptureStderr();
        check_coin_audits();
        testing::internal::GetCapturedStderr();
        reset_audit_keys();
        ASSERT_EQ(os_reg_delete_value(OS_HKEY_LOCAL_MACHINE, TOLVAR_CHECKS_MARK), 0);
        for (int audit = 0; audit < TV_AUDIT_COUNT; audit++)
            os_reg_delete_key(OS_HKEY_LOCAL_MACHINE, (std::string(AUDITS_PATH) + tv_audit_names[audit]).c_str());
        ASSERT_EQ(os_reg_delete_value(stored_key_t(TOTALS_PATH).key, "check"), 0);
    }
    // The verdict of a read as a fresh start makes it, and what it said on stderr.
    static int read_afresh(int audit, uint32_t *value, std::string *said)
    {
        reset_audit_keys();
        testing::internal::CaptureStderr();
        int verdict = read_audit_key(audit, value);
        *said = testing::internal::GetCapturedStderr();
        return verdict;
    }
};

// A value changed in the store behind the registry's back (a flipped bit) is said once, named,
// on stderr and in "sane.log", and given as stored; it stays failed (red in the diagnostics)
// through later writes and restarts until the audits are cleared, and a second damage is said again.
TEST_F(AuditCheck, AnAuditThatFailsItsCheckStaysFailedUntilCleared)
{
    ASSERT_EQ(set_audit_key(LEFT_COIN_AUDIT_NUM, 5), 0);
    ASSERT_EQ(set_audit_key(RIGHT_COIN_AUDIT_NUM, 3), 0);
    stored_key_t left(LEFT_COIN_AUDIT_NUM);
    uint32_t flipped = 5 ^ 0x100;
    left.set(nullptr, flipped);
    uint32_t value = 0;
    std::string said;
    EXPECT_EQ(read_afresh(LEFT_COIN_AUDIT_NUM, &value, &said), 2);
    EXPECT_EQ(value, flipped);
    EXPECT_EQ(said, "registry: coin audit LEFT_COIN_AUDIT_NUM fails its check (value 261 kept as it is)\n");
    std::string log = read(sane());
    EXPECT_EQ(log.rfind("Coin audit LEFT_COIN_AUDIT_NUM failed its check at:  ", 0), 0u) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
    EXPECT_EQ(left.get(nullptr), flipped);
    testing::internal::CaptureStderr();
    EXPECT_EQ(get_audit_key(LEFT_COIN_AUDIT_NUM, &value), 0);  // nothing is counted on from it
    EXPECT_EQ(value, 0u);
    ASSERT_EQ(increment_audit_key(LEFT_COIN_AUDIT_NUM), 0);  // the next coin, from 0 with a fresh check
    EXPECT_EQ(read_audit_key(LEFT_COIN_AUDIT_NUM, &value), 2);
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(get_audit_key(LEFT_COIN_AUDIT_NUM, &value), 0);  // counted afresh: counted on
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(read_audit_key(RIGHT_COIN_AUDIT_NUM, &value), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(read_afresh(LEFT_COIN_AUDIT_NUM, &value, &said), 2);  // a restart: still failed, nothing more said
    EXPECT_EQ(said, "");
    // The same audit damaged again in the same run is a new failure, said again.
    left.set(nullptr, 1 ^ 0x4);
    testing::internal::CaptureStderr();
    EXPECT_EQ(read_audit_key(LEFT_COIN_AUDIT_NUM, &value), 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "registry: coin audit LEFT_COIN_AUDIT_NUM fails its check (value 5 kept as it is)\n");
    EXPECT_EQ(logged("Coin audit LEFT_COIN_AUDIT_NUM failed its check at:  "), 2u);
    // Cleared by the operator: 0, passing, and silent.
    const int cleared[] = {LEFT_COIN_AUDIT_NUM};
    ASSERT_EQ(clear_audit_keys(cleared, 1), 0);
    EXPECT_EQ(read_afresh(LEFT_COIN_AUDIT_NUM, &value, &said), 0);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(said, "");
    EXPECT_EQ(read_afresh(RIGHT_COIN_AUDIT_NUM, &value, &said), 0);
    EXPECT_EQ(value, 3u);
    // A coin's commit writes the checks with the values.
    const int audits[] = {RIGHT_COIN_AUDIT_NUM};
    const uint32_t values[] = {9}, totals[TV_COIN_INPUTS] = {};
    ASSERT_EQ(commit_coin_audits(audits, values, 1, 1, totals, 0), 0);
    EXPECT_EQ(read_afresh(RIGHT_COIN_AUDIT_NUM, &value, &said), 0);
    EXPECT_EQ(value, 9u);
    EXPECT_EQ(logged("Coin audit"), 2u);
}

// Each way a stored audit can be changed behind the service's back is a failure, said once.
TEST_F(AuditCheck, EveryDamageOfAnAuditFails)
{
    struct Case {
        const char *what;
        void (*damage)(const stored_key_t &left);
        uint32_t shown;
    } cases[] = {
        {"a bit of the value flipped", [](const stored_key_t &k) { k.set(nullptr, 5 ^ 0x80000000u); }, 5 ^ 0x80000000u},
        {"a bit of the check flipped", [](const stored_key_t &k) { k.set("check", k.get("check") ^ 1); }, 5},
        {"the value changed and its check deleted",
         [](const stored_key_t &k) {
             k.set(nullptr, 50);
             ASSERT_EQ(os_reg_delete_value(k.key, "check"), 0);
         },
         50},
        {"another audit's value and check copied under it",
         [](const stored_key_t &k) {
             stored_key_t right(RIGHT_COIN_AUDIT_NUM);
             k.set(nullptr, right.get(nullptr));
             k.set("check", right.get("check"));
         },
         9},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(clear_all_audit_keys(), 0);
        ASSERT_EQ(set_audit_key(LEFT_COIN_AUDIT_NUM, 5), 0);
        ASSERT_EQ(set_audit_key(RIGHT_COIN_AUDIT_NUM, 9), 0);
        c.damage(stored_key_t(LEFT_COIN_AUDIT_NUM));
        size_t before = logged("Coin audit LEFT_COIN_AUDIT_NUM failed its check at:  ");
        uint32_t value = 0;
        std::string said;
        EXPECT_EQ(read_afresh(LEFT_COIN_AUDIT_NUM, &value, &said), 2);
        EXPECT_EQ(value, c.shown);
        EXPECT_NE(said.find("registry: coin audit LEFT_COIN_AUDIT_NUM fails its check"), std::string::npos) << said;
        EXPECT_EQ(read_afresh(LEFT_COIN_AUDIT_NUM, &value, &said), 2);
        EXPECT_EQ(said, "");
        EXPECT_EQ(logged("Coin audit LEFT_COIN_AUDIT_NUM failed its check at:  "), before + 1);
    }
}

// A store from before checks were kept reads clean and silent; the start seals it as it stands,
// and from then on a missing check is a failure.
TEST_F(AuditCheck, AStoreFromBeforeChecksReadsCleanAndIsSealedAtStart)
{
    ASSERT_EQ(set_audit_key(LEFT_COIN_AUDIT_NUM, 4), 0);
    ASSERT_EQ(set_audit_key(CREDITS_AUD, 4), 0);
    const uint32_t old_totals[1 + TV_COIN_INPUTS] = {77, 4};
    {
        os_hkey_t key;
        ASSERT_EQ(os_reg_create_key(OS_HKEY_LOCAL_MACHINE, TOTALS_PATH, "", false, &key, nullptr), 0);
        ASSERT_EQ(os_reg_set_value(key, nullptr, OS_REG_BINARY, old_totals, sizeof old_totals), 0);
        os_reg_close_key(key);
    }
    for (int audit = 0; audit < TV_AUDIT_COUNT; audit++)  // an old store keeps none anywhere, nor the mark
        ASSERT_EQ(os_reg_delete_value(stored_key_t(audit).key, "check"), 0);
    ASSERT_EQ(os_reg_delete_value(stored_key_t(TOTALS_PATH).key, "check"), 0);
    ASSERT_EQ(os_reg_delete_value(OS_HKEY_LOCAL_MACHINE, TOLVAR_CHECKS_MARK), 0);
    ASSERT_EQ(os_reg_delete_value(OS_HKEY_LOCAL_MACHINE, TOLVAR_TOTALS_COPY), 0);
    uint32_t value = 0;
    std::string said;
    EXPECT_EQ(read_afresh(LEFT_COIN_AUDIT_NUM, &value, &said), 0);
    EXPECT_EQ(value, 4u);
    EXPECT_EQ(said, "");
    testing::internal::CaptureStderr();
    check_coin_audits();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(stored_key_t(LEFT_COIN_AUDIT_NUM).has("check"));
    EXPECT_TRUE(stored_key_t(TOTALS_PATH).has("check"));
    // Its totals still count: two coins handed out by the old service but never counted.
    testing::internal::CaptureStdout();
    use_pricing("USA 13");
    fake.totals[COIN_LEFT] = 6;
    tvio_reconcile_coins();
    for (int i = 0; i < 2; i++)
        tvio_coin_pass();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(audit(LEFT_COIN_AUDIT_NUM), 6u);
    EXPECT_EQ(audit(CREDITS_AUD), 6u);
    std::string log = read(sane());  // nothing said of the old store: only the coins recovered
    EXPECT_EQ(log.rfind("coins of input 0 handed out but not counted: 2 at:  ", 0), 0u) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    // Sealed: a check deleted now is a failure.
    ASSERT_EQ(os_reg_delete_value(stored_key_t(CREDITS_AUD).key, "check"), 0);
    EXPECT_EQ(read_afresh(CREDITS_AUD, &value, &said), 2);
    EXPECT_EQ(said, "registry: coin audit CREDITS_AUD fails its check (value 6 kept as it is)\n");
}

// The uptime thread writes its audit while the diagnostics show it: a read between the value and
// its check must not take the pair for a damage.
TEST_F(AuditCheck, AnAuditReadWhileAnotherThreadWritesItPasses)
{
    ASSERT_EQ(set_audit_key(QEL_UPTIME, 0), 0);
    std::atomic<bool> done{false};
    std::thread uptime([&] {
        for (uint32_t n = 1; n <= 200; n++)
            set_audit_key(QEL_UPTIME, 10 * n);
        done = true;
    });
    int reads = 0, failed = 0;
    testing::internal::CaptureStderr();
    while (!done) {
        uint32_t value;
        failed += read_audit_key(QEL_UPTIME, &value) != 0;
        reads++;
    }
    uptime.join();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(failed, 0) << reads << " reads";
    EXPECT_FALSE(std::filesystem::exists(sane()));
}

// At start every audit is checked, not only those the start happens to use.
TEST_F(AuditCheck, TheStartSaysEveryAuditThatFails)
{
    ASSERT_EQ(set_audit_key(UPTIME_AUDIT_NUM, 10), 0);
    stored_key_t(UPTIME_AUDIT_NUM).set(nullptr, 11);
    reset_audit_keys();
    testing::internal::CaptureStderr();
    check_coin_audits();
    check_coin_audits();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "registry: coin audit UPTIME_AUDIT_NUM fails its check (value 11 kept as it is)\n");
    EXPECT_EQ(logged("Coin audit UPTIME_AUDIT_NUM failed its check at:  "), 1u);
}

// One flipped bit anywhere in the stored coin totals credits nothing: it is said once, the
// damaged record is kept for the operator, and the coins are counted on from the board's counters.
TEST_F(AuditCheck, AFlippedBitInTheStoredCoinTotalsCreditsNothing)
{
    testing::internal::CaptureStdout();
    use_pricing("USA 13");
    testing::internal::GetCapturedStdout();
    fake.serial = 77;
    tvio_reconcile_coins();
    fake.pending_coins[COIN_LEFT] = 6;
    for (int i = 0; i < 7; i++) {
        tvio_direct_pass();
        tvio_coin_pass();
    }
    ASSERT_EQ(audit(LEFT_COIN_AUDIT_NUM), 6u);
    auto restart = [] {
        tvio_reset();
        tvio_set_board(&fake_board);
        testing::internal::CaptureStdout();
        coin_init_all();
        testing::internal::CaptureStderr();
        tvio_reconcile_coins();
        for (int i = 0; i < 5; i++)
            tvio_coin_pass();
        testing::internal::GetCapturedStdout();
        return testing::internal::GetCapturedStderr();
    };
    uint32_t record[2 + TV_COIN_INPUTS], size = sizeof record;
    stored_key_t totals(TOTALS_PATH);
    ASSERT_EQ(os_reg_query_value(totals.key, nullptr, nullptr, record, &size), 0);
    int runs = 0;
    for (int word = 0; word < 2 + TV_COIN_INPUTS; word++) {  // the serial, the totals, the meter
        // Every bit of the left slot's total, the lowest and highest of the serial and the others.
        for (int bit = 0; bit < 32; bit += word == 1 + COIN_LEFT ? 1 : 31, runs++) {
            uint32_t flipped[2 + TV_COIN_INPUTS];
            memcpy(flipped, record, sizeof record);
            flipped[word] ^= 1u << bit;
            ASSERT_EQ(os_reg_set_value(totals.key, nullptr, OS_REG_BINARY, flipped, sizeof flipped), 0);
            EXPECT_EQ(restart(), "registry: coin totals fail their check (kept as \"damaged\"; no coin credited from them)\n")
                << word << " " << bit;
            uint32_t kept[3 + TV_COIN_INPUTS] = {}, kept_size = sizeof kept;
            ASSERT_EQ(os_reg_query_value(totals.key, "damaged", nullptr, kept, &kept_size), 0);
            EXPECT_EQ(memcmp(kept, flipped, sizeof flipped), 0) << word << " " << bit;
            EXPECT_EQ(kept[2 + TV_COIN_INPUTS], totals.get("check")) << word << " " << bit;
            ASSERT_EQ(audit(LEFT_COIN_AUDIT_NUM), 6u) << word << " " << bit;
            ASSERT_EQ(audit(CREDITS_AUD), 6u);
            ASSERT_EQ(audit(TOTAL_MONEY_AUDIT_NUM), 150u);
        }
    }
    EXPECT_EQ(logged("Coin totals record failed its check at:  "), static_cast<size_t>(runs));
    // The record was made afresh from the board: the next start says nothing, the next coin counts.
    EXPECT_EQ(restart(), "");
    fake.pending_coins[COIN_LEFT] = 1;
    tvio_direct_pass();
    tvio_coin_pass();
    EXPECT_EQ(audit(LEFT_COIN_AUDIT_NUM), 7u);
    EXPECT_EQ(audit(TOTAL_MONEY_AUDIT_NUM), 175u);
    // A record whose check is deleted is no better.
    ASSERT_EQ(os_reg_delete_value(totals.key, "check"), 0);
    fake.totals[COIN_LEFT] += 3;  // handed out by a service that died: not credited from a record unchecked
    EXPECT_NE(restart(), "");
    EXPECT_EQ(audit(LEFT_COIN_AUDIT_NUM), 7u);
}

// Coin totals missing from a store that keeps checks, or from one found damaged at this start
// whose damage took every sign of its checks as well: counted on from their copy only when the copy passes its
// check, so no coin is credited that the board did not hand out, and none it did is lost.
TEST_F(AuditCheck, MissingCoinTotalsAreCountedOnFromACopyThatPassesItsCheck)
{
    struct Case {
        const char *what;
        int copy_word;   // the copy's word flipped (-1 none; the last is its check)
        bool found_damaged;  // the start found the store damaged, and every sign of its checks is gone
        int result;
    } cases[] = {
        {"a sound copy", -1, false, 0},
        {"a flipped total", 2, false, 1},
        {"a flipped serial", 0, false, 1},
        {"a flipped check", 2 + TV_COIN_INPUTS, false, 1},
        {"a store found damaged, its checks gone", -1, true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        CabinetTest::TearDown();
        SetUp();
        ASSERT_EQ(set_audit_key(CREDITS_AUD, 8), 0);
        const uint32_t totals[TV_COIN_INPUTS] = {5, 1};
        ASSERT_EQ(set_coin_totals(77, totals, 9), 0);
        if (c.found_damaged) {
            ASSERT_NO_FATAL_FAILURE(find_damaged_losing_the_checks());
        }
        if (c.copy_word >= 0) {
            uint32_t copy[3 + TV_COIN_INPUTS], size = sizeof copy;
            ASSERT_EQ(os_reg_query_value(OS_HKEY_LOCAL_MACHINE, TOLVAR_TOTALS_COPY, nullptr, copy, &size), 0);
            copy[c.copy_word] ^= 4;
            ASSERT_EQ(os_reg_set_value(OS_HKEY_LOCAL_MACHINE, TOLVAR_TOTALS_COPY, OS_REG_BINARY, copy, size), 0);
        }
        ASSERT_EQ(os_reg_delete_key(OS_HKEY_LOCAL_MACHINE, TOTALS_PATH), 0);
        uint32_t serial = 0, got[TV_COIN_INPUTS] = {}, meter = 0;
        testing::internal::CaptureStderr();
        EXPECT_EQ(get_coin_totals(&serial, got, &meter), c.result);
        std::string said = testing::internal::GetCapturedStderr();
        if (c.result == 0) {
            EXPECT_EQ(serial, 77u);
            EXPECT_EQ(got[0], 5u);
            EXPECT_EQ(got[1], 1u);
            EXPECT_EQ(meter, 9u);
        }
        EXPECT_NE(said.find(c.result == 0 ? "(counted on from its copy)" : "(no copy: "), std::string::npos) << said;
    }
}

// The pricing missing from a store found damaged at this start, every sign of its checks gone
// with the damage:
// the default in force is marked and said, as missing, never taken for a first boot's.
TEST_F(AuditCheck, PricingMissingFromAStoreFoundDamagedIsSaid)
{
    ASSERT_EQ(set_audit_key(CREDITS_AUD, 8), 0);
    pricing_table_t set;
    pricing_from_preset(find_pricing_preset("JAPAN 6"), &set);
    ASSERT_EQ(set_pricing_table(&set), 1);
    ASSERT_NO_FATAL_FAILURE(find_damaged_losing_the_checks());
    ASSERT_EQ(os_reg_delete_key(OS_HKEY_LOCAL_MACHINE, "Software\\Tavren Games\\Tolvar\\pricing table"), 0);
    pricing_table_t record;
    testing::internal::CaptureStderr();
    EXPECT_EQ(get_pricing_table(&record), 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "registry: pricing table is missing from the store (the default USA 13 in force)\n");
    EXPECT_STREQ(record.pricing_name, "USA 13");
    EXPECT_TRUE(pricing_table_missing());
    EXPECT_EQ(logged(TV_PRICING_MISSING), 1u);
}

// What a damaged value is used for: shown as stored, counted and paid as 0. Credits that fail
// their check give none, a coin audit that fails counts from 0, and the mark stays.
TEST_F(AuditCheck, AValueThatFailsItsCheckGivesNothing)
{
    testing::internal::CaptureStdout();
    use_pricing("USA 13");
    testing::internal::GetCapturedStdout();
    struct Case {
        int audit;
        uint32_t stored, flipped;
        void (*use)();
        uint32_t after;   // the stored value once used
        int32_t credits;  // the credits to play then (-1: not looked at)
    } cases[] = {
        {CREDITS_AUD, 8, 8 ^ 0x10, [] { coin_init_units(); }, 8 ^ 0x10, 0},  // shown until the next coin
        {CREDITS_AUD, 8, 8 ^ 0x100000,
         [] {
             coin_init_units();
             coin_sw_handler(COIN_LEFT);
         },
         1, 1},
        {LEFT_COIN_AUDIT_NUM, 3, 3 ^ 0x400, [] { coin_sw_handler(COIN_LEFT); }, 1, -1},
        {TOTAL_MONEY_AUDIT_NUM, 200, 200 ^ 0x8000, [] { coin_sw_handler(COIN_LEFT); }, 25, -1},
        {TOTAL_PAID_CREDITS_AUD, 7, 7 ^ 0x20,
         [] {
             set_audit_key(CREDITS_AUD, 1);
             coin_init_units();
             decrement_credits(1, tvio_client());
         },
         1, 0},
        {SERVICE_CREDITS_AUD, 2, 2 ^ 0x1000, [] { add_service_credit(); }, 1, -1},
        {GAME_STARTUPS, 5, 5 ^ 0x40000, [] { increment_audit_key(GAME_STARTUPS); }, 1, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(tv_audit_names[c.audit]);
        ASSERT_EQ(clear_all_audit_keys(), 0);
        ASSERT_EQ(set_audit_key(c.audit, c.stored), 0);
        stored_key_t(c.audit).set(nullptr, c.flipped);
        std::string said;
        uint32_t value = 0;
        EXPECT_EQ(read_afresh(c.audit, &value, &said), 2);
        EXPECT_EQ(value, c.flipped);
        EXPECT_NE(said.find("fails its check"), std::string::npos) << said;
        c.use();
        if (c.credits >= 0) {
            EXPECT_EQ(credits().credits, c.credits);
        }
        EXPECT_EQ(read_afresh(c.audit, &value, &said), 2);  // marked until cleared
        EXPECT_EQ(value, c.after);
        EXPECT_EQ(said, "");
    }
}

// Once the store keeps checks, an audit whose key or value is gone is a damage: said once and
// marked, counted from 0; never made afresh as if it were new.
TEST_F(AuditCheck, AMissingAuditIsADamageNotAFirstUse)
{
    struct Case {
        const char *what;
        void (*damage)();
    } cases[] = {
        {"its key deleted",
         [] { ASSERT_EQ(os_reg_delete_key(OS_HKEY_LOCAL_MACHINE, (std::string(AUDITS_PATH) + "RIGHT_COIN_AUDIT_NUM").c_str()), 0); }},
        {"its value deleted", [] { ASSERT_EQ(os_reg_delete_value(stored_key_t(RIGHT_COIN_AUDIT_NUM).key, nullptr), 0); }},
        {"its value and check deleted",
         [] {
             stored_key_t right(RIGHT_COIN_AUDIT_NUM);
             ASSERT_EQ(os_reg_delete_value(right.key, nullptr), 0);
             ASSERT_EQ(os_reg_delete_value(right.key, "check"), 0);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(clear_all_audit_keys(), 0);
        ASSERT_EQ(set_audit_key(RIGHT_COIN_AUDIT_NUM, 3), 0);
        reset_audit_keys();
        c.damage();
        size_t before = logged("Coin audit RIGHT_COIN_AUDIT_NUM failed its check at:  ");
        uint32_t value = 9;
        std::string said;
        EXPECT_EQ(read_afresh(RIGHT_COIN_AUDIT_NUM, &value, &said), 2);
        EXPECT_EQ(value, 0u);
        EXPECT_EQ(said, "registry: coin audit RIGHT_COIN_AUDIT_NUM is missing from the store (counted from 0)\n");
        EXPECT_EQ(read_afresh(RIGHT_COIN_AUDIT_NUM, &value, &said), 2);
        EXPECT_EQ(said, "");
        EXPECT_EQ(logged("Coin audit RIGHT_COIN_AUDIT_NUM failed its check at:  "), before + 1);
    }
    // In a new store the first audit made makes all of them: none is missing afterwards.
    CabinetTest::TearDown();
    CabinetTest::SetUp();
    std::filesystem::create_directories(root / "Tavren Games");
    reset_audit_keys();
    ASSERT_EQ(set_audit_key(GAME_UPTIME, 4), 0);
    testing::internal::CaptureStderr();
    check_coin_audits();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    uint32_t value;
    for (int audit = 0; audit < TV_AUDIT_COUNT; audit++)
        EXPECT_EQ(read_audit_key(audit, &value), 0) << tv_audit_names[audit];
}

// A damaged index makes a key look missing: the start says the store is damaged, keeps a copy
// of it aside, and builds the index again from the rows, so the audit reads as it was.
TEST_F(AuditCheck, ADamagedStoreIsSaidKeptAsideAndReadAsItCanBe)
{
    ASSERT_EQ(set_audit_key(RIGHT_COIN_AUDIT_NUM, 3), 0);
    ASSERT_EQ(set_audit_key(TOLVAR_STARTUPS, 12), 0);
    std::string why;
    ASSERT_TRUE(flip_store_bit(root, STORE_KEY_INDEX, "RIGHT_COIN_AUDIT_NUM", 6, 6, &why)) << why;  // "RIGHT_\x03OIN..."
    testing::internal::CaptureStderr();
    check_coin_audits();
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said.rfind("registry: the store is damaged: ", 0), 0u) << said;
    EXPECT_NE(said.find("registry: the damaged store is kept as " + (root / "WINNT/registry.db.damaged-").string()),
              std::string::npos) << said;
    EXPECT_NE(said.find("registry: its indexes are built again from its rows\n"), std::string::npos) << said;
    EXPECT_EQ(said.find("coin audit"), std::string::npos) << said;
    EXPECT_EQ(logged("Registry store failed its check at:  "), 1u);
    size_t kept = 0;
    for (const auto &entry : std::filesystem::directory_iterator(root / "WINNT"))
        kept += entry.path().filename().string().rfind("registry.db.damaged-", 0) == 0;
    EXPECT_EQ(kept, 1u);
    EXPECT_EQ(audit(RIGHT_COIN_AUDIT_NUM), 3u);
    EXPECT_EQ(audit(TOLVAR_STARTUPS), 12u);
    // Sound again: the next start says nothing.
    testing::internal::CaptureStderr();
    check_coin_audits();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// One bit flipped in a name on the audits' path, in the keys' rows or their index, or in page
// 1's header (the schema's four entries read as none): the start keeps every audit, or says and
// marks each one it cannot find (red in the diagnostics); never a silent 0, never a first boot.
// The operator's pricing is kept or said missing (the default in force, marked damaged); the coin
// totals are kept or counted on from their copy, so coins the board handed out are still credited.
TEST_F(AuditCheck, AFlippedNameOnTheAuditsPathNeverSetsAnAuditToZeroUnsaid)
{
    struct Case {
        store_part_t part;
        const char *name;
        size_t at;
        int bit;
    } cases[] = {
        {STORE_KEY_ROWS, "Software", 0, 0},      {STORE_KEY_ROWS, "Software", 4, 1},
        {STORE_KEY_ROWS, "Tavren Games", 6, 0},  {STORE_KEY_ROWS, "Tavren Games", 11, 2},
        {STORE_KEY_ROWS, "Tolvar", 0, 0},        {STORE_KEY_ROWS, "Tolvar", 5, 4},
        {STORE_KEY_INDEX, "Software", 0, 0},     {STORE_KEY_INDEX, "Software", 4, 1},
        {STORE_KEY_INDEX, "Tavren Games", 6, 0}, {STORE_KEY_INDEX, "Tavren Games", 11, 2},
        {STORE_KEY_INDEX, "Tolvar", 0, 0},       {STORE_KEY_INDEX, "Tolvar", 5, 4},
        {STORE_FILE, "page 1's cell count", 104, 2},
    };
    const struct {
        int audit;
        uint32_t value;
    } stored[] = {{LEFT_COIN_AUDIT_NUM, 5}, {CREDITS_AUD, 8}, {TOTAL_MONEY_AUDIT_NUM, 200}, {TOLVAR_STARTUPS, 12}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.part == STORE_KEY_ROWS ? "row " : c.part == STORE_KEY_INDEX ? "index " : "file ") +
                     c.name + " byte " + std::to_string(c.at) + " bit " + std::to_string(c.bit));
        CabinetTest::TearDown();
        SetUp();
        for (const auto &s : stored)
            ASSERT_EQ(set_audit_key(s.audit, s.value), 0);
        pricing_table_t pricing;
        pricing_from_preset(find_pricing_preset("JAPAN 6"), &pricing);
        ASSERT_EQ(set_pricing_table(&pricing), 1);
        const uint32_t totals[TV_COIN_INPUTS] = {5, 1};
        ASSERT_EQ(set_coin_totals(77, totals, 9), 0);
        std::string why;
        ASSERT_TRUE(flip_store_bit(root, c.part, c.name, c.at, c.bit, &why)) << why;
        testing::internal::CaptureStderr();
        bool found = check_coin_audits();
        bool copy_kept = os_reg_query_value(OS_HKEY_LOCAL_MACHINE, TOLVAR_TOTALS_COPY, nullptr, nullptr, nullptr) == 0;
        uint32_t serial = 0, got[TV_COIN_INPUTS] = {}, meter = 0;
        int totals_result = get_coin_totals(&serial, got, &meter);
        int pricing_result = get_pricing_table(&pricing);
        std::string said = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(found) << "taken for a first boot";
        // Kept, or counted on from the copy; lost only with the copy (a store that lost every table).
        bool copied = said.find("registry: coin totals are missing from the store (counted on from its copy)\n") !=
                      std::string::npos;
        bool lost = said.find("registry: coin totals are missing from the store (no copy: ") != std::string::npos;
        EXPECT_TRUE(totals_result == 0 ? serial == 77 && got[0] == 5 && meter == 9
                                       : totals_result == 1 && lost && !copy_kept)
            << said;
        EXPECT_EQ(logged("Coin totals record failed its check"), copied || lost ? 1u : 0u) << said;
        if (pricing_result == 1) {
            EXPECT_STREQ(pricing.pricing_name, "JAPAN 6");
        } else {
            EXPECT_EQ(pricing_result, 2) << said;
            EXPECT_STREQ(pricing.pricing_name, "USA 13");
            EXPECT_NE(said.find("registry: pricing table is missing from the store (the default USA 13 in force)\n"),
                      std::string::npos) << said;
            EXPECT_TRUE(pricing_table_damaged());
            EXPECT_TRUE(pricing_table_missing());
            EXPECT_EQ(logged(TV_PRICING_MISSING), 1u);
            EXPECT_EQ(logged("Pricing table failed its check"), 0u);
        }
        for (const auto &s : stored) {
            uint32_t value = 0;
            int verdict = read_audit_key(s.audit, &value);
            bool named = said.find(std::string("coin audit ") + tv_audit_names[s.audit] + " ") != std::string::npos &&
                         logged(std::string("Coin audit ") + tv_audit_names[s.audit] + " failed its check") == 1;
            EXPECT_TRUE((verdict == 0 && value == s.value) || (verdict == 2 && named))
                << tv_audit_names[s.audit] << ": verdict " << verdict << ", value " << value << "\n" << said;
        }
    }
}

// The store's mark that it keeps checks, damaged (a value of another size or bytes) while a damage
// also took every check: the store still keeps checks, so each audit fails, said; the mark's
// failure is said once, and the mark written sound again, so the next start says nothing.
TEST_F(AuditCheck, ADamagedChecksMarkIsSaidOnceAndWrittenSoundAgain)
{
    const struct {
        const char *what;
        std::string mark;
    } cases[] = {{"a bit flipped", std::string("\x01\0\0\0\0\0\0\x01", 8)},
                 {"too long to read as a mark", std::string(100, 'x')},
                 {"too short", std::string("\x01", 1)}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        CabinetTest::TearDown();
        SetUp();
        ASSERT_EQ(set_audit_key(CREDITS_AUD, 4), 0);
        for (int audit = 0; audit < TV_AUDIT_COUNT; audit++)
            ASSERT_EQ(os_reg_delete_value(stored_key_t(audit).key, "check"), 0);
        ASSERT_EQ(os_reg_delete_value(stored_key_t(TOTALS_PATH).key, "check"), 0);
        ASSERT_EQ(os_reg_delete_value(OS_HKEY_LOCAL_MACHINE, TOLVAR_TOTALS_COPY), 0);
        ASSERT_EQ(os_reg_set_value(OS_HKEY_LOCAL_MACHINE, TOLVAR_CHECKS_MARK, OS_REG_BINARY, c.mark.data(),
                                   static_cast<uint32_t>(c.mark.size())),
                  0);
        for (int start = 0; start < 2; start++) {
            reset_audit_keys();
            testing::internal::CaptureStderr();
            EXPECT_TRUE(check_coin_audits());
            std::string said = testing::internal::GetCapturedStderr();
            bool mark_said = said.find("registry: the store's mark") != std::string::npos;
            EXPECT_EQ(mark_said, start == 0) << said;
            EXPECT_EQ(said.find("coin audit CREDITS_AUD fails its check") != std::string::npos, start == 0) << said;
        }
        EXPECT_EQ(logged("Registry checks mark failed its check at:  "), 1u);
        uint32_t value;
        EXPECT_EQ(read_audit_key(CREDITS_AUD, &value), 2);  // marked until the audits are cleared
    }
}

constexpr const char *PRICING_PATH = "Software\\Tavren Games\\Tolvar\\pricing table";

// One bit of the stored pricing record, each value the operator could have set: the record is
// kept aside as damaged, said once, and the default pricing is in force until one is set.
TEST_F(AuditCheck, APricingRecordThatFailsItsCheckGivesTheDefault)
{
    pricing_table_t set;
    pricing_from_preset(find_pricing_preset("U.K. 1 ECA"), &set);
    struct Case {
        const char *what;
        size_t offset;  // of the byte flipped
        uint8_t bit;
    } cases[] = {
        {"units per credit 5 -> 13", offsetof(pricing_table_t, units_per_credit), 0x08},
        {"left units 10 -> 11", offsetof(pricing_table_t, units_per_coin), 0x01},
        {"credits to continue 1 -> 33", offsetof(pricing_table_t, credits_to_continue), 0x20},
        {"currency pound -> dollar", offsetof(pricing_table_t, currency), 0x01},
        {"a meter's pulses", offsetof(pricing_table_t, meter_pulses) + 4, 0x02},
        {"the name", offsetof(pricing_table_t, pricing_name) + 2, 0x01},
        {"the check", sizeof(pricing_table_t), 0x80},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(set_pricing_table(&set), 1);
        EXPECT_FALSE(pricing_table_damaged());
        stored_key_t key(PRICING_PATH);
        if (c.offset < sizeof set) {
            pricing_table_t flipped = set;
            reinterpret_cast<uint8_t *>(&flipped)[c.offset] ^= c.bit;
            ASSERT_EQ(os_reg_set_value(key.key, nullptr, OS_REG_BINARY, &flipped, sizeof flipped), 0);
        } else {
            key.set("check", key.get("check") ^ c.bit);
        }
        size_t before = logged("Pricing table failed its check at:  ");
        pricing_table_t record;
        testing::internal::CaptureStderr();
        EXPECT_EQ(get_pricing_table(&record), 2);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "registry: pricing table fails its check (kept as \"damaged\"; the default USA 13 in force)\n");
        EXPECT_STREQ(record.pricing_name, "USA 13");
        EXPECT_EQ(record.units_per_credit, 1);
        EXPECT_TRUE(pricing_table_damaged());
        EXPECT_FALSE(pricing_table_missing());
        EXPECT_EQ(logged("Pricing table failed its check at:  "), before + 1);
        uint32_t size = 0;
        EXPECT_EQ(os_reg_query_value(key.key, "damaged", nullptr, nullptr, &size), 0);
        EXPECT_EQ(size, sizeof(pricing_table_t) + 4);
        // A restart: the default in force, nothing more said.
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        coin_init_all();
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(tvio_outbound()->pricing.units_per_credit, 1);
        EXPECT_STREQ(tvio_outbound()->pricing.currency_lead, "$");
    }
    // The operator's next record is in force, with its check.
    ASSERT_EQ(set_pricing_table(&set), 1);
    pricing_table_t record;
    EXPECT_EQ(get_pricing_table(&record), 1);
    EXPECT_STREQ(record.pricing_name, "U.K. 1 ECA");
    EXPECT_FALSE(pricing_table_damaged());
}

// A pricing record from before its check reads as it stands once the start has sealed it; from
// then on a deleted check is a failure.
TEST_F(AuditCheck, APricingRecordFromBeforeItsCheckIsSealedAtStart)
{
    pricing_table_t old;
    pricing_from_preset(find_pricing_preset("JAPAN 6"), &old);
    {
        os_hkey_t key;
        ASSERT_EQ(os_reg_create_key(OS_HKEY_LOCAL_MACHINE, PRICING_PATH, "", false, &key, nullptr), 0);
        ASSERT_EQ(os_reg_set_value(key, nullptr, OS_REG_BINARY, &old, sizeof old), 0);
        os_reg_close_key(key);
    }
    testing::internal::CaptureStderr();
    check_coin_audits();
    pricing_table_t record;
    EXPECT_EQ(get_pricing_table(&record), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_STREQ(record.pricing_name, "JAPAN 6");
    ASSERT_EQ(os_reg_delete_value(stored_key_t(PRICING_PATH).key, "check"), 0);
    testing::internal::CaptureStderr();
    check_coin_audits();  // sealed once: not again
    EXPECT_EQ(get_pricing_table(&record), 2);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("registry: pricing table fails its check"), std::string::npos);
    EXPECT_STREQ(record.pricing_name, "USA 13");
}

// The service is started afresh many times in one process (tests, restarts): its handles are
// closed each time, and one kept from an earlier cabinet is opened again there.
TEST_F(Registry, TheCoinServiceStartsAHundredTimes)
{
    testing::internal::CaptureStderr();
    for (int start = 0; start < 100; start++) {
        coin_init_all();
        uint32_t value;
        for (int a = 0; a < TV_AUDIT_COUNT; a++)
            ASSERT_EQ(get_audit_key(a, &value), 0) << start << " " << tv_audit_names[a];
        ASSERT_EQ(increment_audit_key(TOTAL_MONEY_AUDIT_NUM), 0) << start;
    }
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said.find("registry"), std::string::npos) << said.substr(0, 400);
    EXPECT_EQ(audit(TOTAL_MONEY_AUDIT_NUM), 100u);
    CabinetTest::TearDown();
    CabinetTest::SetUp();
    ASSERT_EQ(set_audit_key(TOTAL_MONEY_AUDIT_NUM, 3), 0);
    EXPECT_EQ(audit(TOTAL_MONEY_AUDIT_NUM), 3u);
}

TEST_F(Registry, NoCoinAuditsStoredUntilTheFirstIsMade)
{
    EXPECT_FALSE(coin_audits_stored());
    EXPECT_EQ(audit(CREDITS_AUD), 0u);
    EXPECT_TRUE(coin_audits_stored());
}

TEST_F(Registry, WatchdogHistoryCountsExpiriesModulo256)
{
    fake.watchdog_count = 250;
    update_watchdog_history();  // new key: total 0
    os_hkey_t key;
    ASSERT_EQ(os_reg_open_key(OS_HKEY_LOCAL_MACHINE, "Software\\Tavren Games\\Tolvar\\WATCHDOGS", &key), 0);
    auto total = [&] {
        uint32_t t = 0, size = 4;
        EXPECT_EQ(os_reg_query_value(key, "total", nullptr, &t, &size), 0);
        return t;
    };
    auto when = [&] {
        char text[64] = {};
        uint32_t size = sizeof text;
        EXPECT_EQ(os_reg_query_value(key, "date time", nullptr, text, &size), 0);
        return std::string(text);
    };
    EXPECT_EQ(total(), 0u);
    EXPECT_EQ(when(), "Mon Jan  1 00:00:00 2001");
    fake.watchdog_count = 3;
    os_clock_advance_ms(61000);
    update_watchdog_history();
    EXPECT_EQ(total(), 9u);
    EXPECT_EQ(when(), "Mon Jan  1 00:01:01 2001");
    os_clock_advance_ms(61000);
    update_watchdog_history();  // unchanged: nothing written
    EXPECT_EQ(total(), 9u);
    EXPECT_EQ(when(), "Mon Jan  1 00:01:01 2001");
    os_reg_close_key(key);
}

TEST_F(Registry, PresetsAndTheirCheck)
{
    int names = 0;
    for (const pricing_region_t &region : cprices)
        for (int c = 0; c < region.count; c++)
            names += region.countries[c].count;
    EXPECT_EQ(names, 89);
    for (const char *name : {"USA 13", "USA 1", "USA ECA", "CANADA ECA", "U.K. 1 ECA", "FRANCE ECA 7", "GERMAN ECA 1", "JAPAN 6"}) {
        pricing_table_t record;
        pricing_from_preset(find_pricing_preset(name), &record);
        char why[128];
        EXPECT_TRUE(pricing_table_check(&record, why, sizeof why)) << name << ": " << why;
    }
    EXPECT_EQ(find_pricing_preset("USA 7"), nullptr);  // known by name only
    pricing_table_t record;
    pricing_from_preset(&default_pricing, &record);
    char why[128];
    record.units_per_credit = 0;
    EXPECT_FALSE(pricing_table_check(&record, why, sizeof why));
    EXPECT_STREQ(why, "UNITS PER CREDIT 0 outside 1-100");
}

}  // namespace
