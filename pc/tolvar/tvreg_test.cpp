/*
 * Checks the coin audits, the pricing record and the watchdog history against the registry of the
 * fixture's cabinet. Several tests write keys directly through the os_reg calls to stage what a
 * dead writer or a damaged store leaves behind, then read them back through the tvreg functions.
 * The audit handles and the write hook are process-wide state, so tests call reset_audit_keys to
 * force a fresh open and must put the hook back after replacing it. Messages on stderr are
 * captured and compared, as they are part of the behaviour under test.
 */
#include <algorithm>

#include "tvtest.h"

namespace {

using Registry = ServiceTest;

// Takes a plain function pointer, so an action with arguments or captures does not fit. Captures
// cannot nest: the action must not start one itself.
std::string said_by(void (*action)())
{
    testing::internal::CaptureStderr();
    action();
    return testing::internal::GetCapturedStderr();
}

TEST_F(Registry, AMissingAuditReadsZeroAndIsMade)
{
    // Starts at 99 so that the zero below must come from the read.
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
    // The key is still in the registry but its handle is gone, so set_audit_key opens it again and
    // flushes at once instead of marking it changed.
    EXPECT_EQ(set_audit_key(GAME_UPTIME, 41), 0);
    EXPECT_EQ(increment_audit_key(GAME_UPTIME), 0);
    EXPECT_EQ(audit(GAME_UPTIME), 42u);
    EXPECT_EQ(audit_power_on(), 0);
    EXPECT_EQ(audit(NUM_MACHINE_POWER_ON_AUD), 1u);
    // TV_AUDIT_COUNT is one past the last audit, and audit_ok refuses it before the tables are
    // indexed.
    EXPECT_EQ(get_audit_key(TV_AUDIT_COUNT, &value), 1);
    // A key left without its value by a writer that died is taken as new, not failed for ever.
    ASSERT_EQ(os_reg_create_key(OS_HKEY_LOCAL_MACHINE, "Software\\Tavren Games\\Tolvar\\coin audits\\GAME_RESTARTS", "",
                                false, &key, nullptr), 0);
    os_reg_close_key(key);
    // The read inside the increment finds no default value, stores 0 with its check and returns 0;
    // the set then writes 1.
    EXPECT_EQ(increment_audit_key(GAME_RESTARTS), 0);
    EXPECT_EQ(audit(GAME_RESTARTS), 1u);
}

TEST_F(Registry, TheFirstPricingReadStoresTheDefault)
{
    pricing_table_t record;
    testing::internal::CaptureStderr();
    ASSERT_EQ(get_pricing_table(&record), 1);
    // An exact match, so one extra message on the first read would fail too.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "default pricing table set: USA 13\n");
    EXPECT_STREQ(record.pricing_name, "USA 13");
    EXPECT_STREQ(record.pricing_text, "1 CREDIT / 1 COIN");
    // Tabs separate the columns, one for each coin input. The fifth, $1.00, is four times the .25
    // of the first and goes with units_per_coin[4] below.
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
    // Stores bytes 0 to 99 of the record only. The text begins at byte 88, so its characters 0 to
    // 11 are 'x' and character 12 is the first one not stored.
    ASSERT_EQ(os_reg_set_value(key, nullptr, OS_REG_BINARY, bytes, 100), 0);
    pricing_table_t record;
    // The 0x55 filling stands for an earlier record: it would show up behind the short value if
    // get_pricing_table did not clear the record first.
    memset(&record, 0x55, sizeof record);
    ASSERT_EQ(get_pricing_table(&record), 1);
    EXPECT_EQ(record.pricing_text[11], 'x');
    EXPECT_EQ(record.pricing_text[12], 0);
    EXPECT_EQ(record.coin_values[0], 0);
    // A whole record with no NUL anywhere still gives texts that end.
    ASSERT_EQ(os_reg_set_value(key, nullptr, OS_REG_BINARY, bytes, sizeof bytes), 0);
    ASSERT_EQ(get_pricing_table(&record), 1);
    // The name field has 256 bytes; its last is overwritten with NUL after loading, which leaves
    // 255 characters.
    EXPECT_EQ(strlen(record.pricing_name), 255u);
    os_reg_close_key(key);
}

TEST_F(Registry, ResettingTheAuditsLeavesZerosAndTheDefaultPricing)
{
    // Gives every audit a value other than zero, so a zero afterwards must come from the reset.
    for (int a = 0; a < TV_AUDIT_COUNT; a++)
        set_audit_key(a, 10 + a);
    pricing_table_t record;
    // A preset other than the default, so that finding USA 13 at the end shows the stored record
    // was replaced.
    pricing_from_preset(find_pricing_preset("JAPAN 6"), &record);
    ASSERT_EQ(set_pricing_table(&record), 1);
    // The message comes from the branch for a newly created key, which proves that the reset
    // deleted the pricing key and the read after it made it again.
    std::string said = said_by(reset_registery_audits);
    EXPECT_NE(said.find("default pricing table set: USA 13"), std::string::npos);
    for (int a = 0; a < TV_AUDIT_COUNT; a++)
        EXPECT_EQ(audit(a), 0u) << tv_audit_names[a];
    ASSERT_EQ(get_pricing_table(&record), 1);
    EXPECT_STREQ(record.pricing_name, "USA 13");
}

// Stands in for os_reg_set_values and stores nothing. Audits and the pricing record both write
// through this hook, while creating and deleting keys does not pass through it.
int failing_write(const os_reg_write_t *, int) { return OS_ERROR_REGISTRY_IO_FAILED; }

TEST_F(Registry, AFailedFirstWriteDeletesTheKey)
{
    tvreg_set_values_hook(failing_write);
    uint32_t value;
    testing::internal::CaptureStderr();
    EXPECT_EQ(get_audit_key(GAME_RESTARTS, &value), 1);
    // This audit had no handle before the call, so the failed write deletes the key. With a handle
    // already open, set_audit_key would report failed (0) and keep the key.
    EXPECT_EQ(set_audit_key(GAME_INIT_FAILS, 3), 1);
    pricing_table_t record;
    EXPECT_EQ(get_pricing_table(&record), 0);
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("get_audit_key: RegSetValueEx(h_coin_audit_key[audit]... failed\n"), std::string::npos) << said;
    // 17 is the place of GAME_INIT_FAILS in tv_audit_names, counted from 0.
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

// A value changed in the store behind the registry's back (a flipped bit) is said once, named,
// on stderr and in "sane.log", and given as stored; the next write seals it again.
TEST_F(Registry, AnAuditThatFailsItsCheckIsReportedAndKept)
{
    std::filesystem::create_directories(root / "Tavren Games"); // the log's folder is made below it
    ASSERT_EQ(set_audit_key(LEFT_COIN_AUDIT_NUM, 5), 0);
    os_hkey_t key;
    ASSERT_EQ(os_reg_open_key(OS_HKEY_LOCAL_MACHINE, "Software\\Tavren Games\\Tolvar\\coin audits\\LEFT_COIN_AUDIT_NUM", &key), 0);
    // One flipped bit: 5 + 256 = 261, the value the message must name.
    uint32_t flipped = 5 ^ 0x100;
    // Writes the default value alone, so the check beside it still belongs to 5.
    ASSERT_EQ(os_reg_set_value(key, nullptr, OS_REG_DWORD, &flipped, sizeof flipped), 0);
    reset_audit_keys();
    uint32_t value = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(read_audit_key(LEFT_COIN_AUDIT_NUM, &value), 2);
    EXPECT_EQ(value, flipped);
    // get_audit_key turns the result 2 into 0, since a value that fails its check is still usable.
    // This second read must also stay silent, because check_failed was set by the first.
    EXPECT_EQ(get_audit_key(LEFT_COIN_AUDIT_NUM, &value), 0);  // the coin service counts on from it
    EXPECT_EQ(value, flipped);
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, "registry: coin audit LEFT_COIN_AUDIT_NUM fails its check (value 261 kept as it is)\n");
    std::string log = read(root / "Tavren Games/Exception Logs/sane.log");
    // A match at position 0 tests the beginning only; the time that follows is left open.
    EXPECT_EQ(log.rfind("Coin audit LEFT_COIN_AUDIT_NUM failed its check at:  ", 0), 0u) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
    uint32_t stored = 0, size = sizeof stored;
    ASSERT_EQ(os_reg_query_value(key, nullptr, nullptr, &stored, &size), 0);
    EXPECT_EQ(stored, flipped);
    // The other audits and a value written afresh pass.
    EXPECT_EQ(read_audit_key(RIGHT_COIN_AUDIT_NUM, &value), 0);
    // Reads 261 and writes 262 together with a new check, which also clears the mark that the
    // failure was reported.
    ASSERT_EQ(increment_audit_key(LEFT_COIN_AUDIT_NUM), 0);
    EXPECT_EQ(read_audit_key(LEFT_COIN_AUDIT_NUM, &value), 0);
    EXPECT_EQ(value, flipped + 1);
    // A coin's commit writes the checks with the values.
    const int audits[] = {RIGHT_COIN_AUDIT_NUM};
    const uint32_t values[] = {9}, totals[TV_COIN_INPUTS] = {};
    // One audit, serial 1 and zero totals make three values in a single write: the audit, its
    // check and the totals record.
    ASSERT_EQ(commit_coin_audits(audits, values, 1, 1, totals), 0);
    reset_audit_keys();
    EXPECT_EQ(read_audit_key(RIGHT_COIN_AUDIT_NUM, &value), 0);
    EXPECT_EQ(value, 9u);
    os_reg_close_key(key);
}

// The service is started afresh many times in one process (tests, restarts): its handles are
// closed each time, and one kept from an earlier cabinet is opened again there.
TEST_F(Registry, TheCoinServiceStartsAHundredTimes)
{
    testing::internal::CaptureStderr();
    // If the handles stayed open, 100 starts with 19 audits would pile up 1900 open keys.
    for (int start = 0; start < 100; start++) {
        coin_init_all();
        uint32_t value;
        for (int a = 0; a < TV_AUDIT_COUNT; a++)
            ASSERT_EQ(get_audit_key(a, &value), 0) << start << " " << tv_audit_names[a];
        ASSERT_EQ(increment_audit_key(TOTAL_MONEY_AUDIT_NUM), 0) << start;
    }
    std::string said = testing::internal::GetCapturedStderr();
    // The message for a failed check begins with this word, so none of the values may have failed
    // on the way.
    EXPECT_EQ(said.find("registry"), std::string::npos) << said.substr(0, 400);
    EXPECT_EQ(audit(TOTAL_MONEY_AUDIT_NUM), 100u);
    // Changes the cabinet in mid-test without resetting the handles. The next set finds a handle
    // of an older generation, drops it and opens the key in the new cabinet.
    CabinetTest::TearDown();
    CabinetTest::SetUp();
    ASSERT_EQ(set_audit_key(TOTAL_MONEY_AUDIT_NUM, 3), 0);
    EXPECT_EQ(audit(TOTAL_MONEY_AUDIT_NUM), 3u);
}

TEST_F(Registry, NoCoinAuditsStoredUntilTheFirstIsMade)
{
    EXPECT_FALSE(coin_audits_stored());
    // Reading a missing audit makes its key, and with it the parent folder that coin_audits_stored
    // looks for.
    EXPECT_EQ(audit(CREDITS_AUD), 0u);
    EXPECT_TRUE(coin_audits_stored());
}

TEST_F(Registry, WatchdogHistoryCountsExpiriesModulo256)
{
    // The first count seen is the starting point and adds nothing to the total.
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
    // From 250 the counter takes 6 steps to wrap to 0 and 3 more to reach 3, so 9 are added: (3 -
    // 250) modulo 256.
    EXPECT_EQ(total(), 9u);
    EXPECT_EQ(when(), "Mon Jan  1 00:01:01 2001");
    // Time moves on although the count does not, so a needless write would show in the stored
    // date.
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
    // The default record passed the check above as USA 13, so this field alone can be the cause of
    // the refusal.
    record.units_per_credit = 0;
    EXPECT_FALSE(pricing_table_check(&record, why, sizeof why));
    EXPECT_STREQ(why, "UNITS PER CREDIT 0 outside 1-100");
}

}  // namespace
