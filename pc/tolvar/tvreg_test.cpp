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
    // A key left without its value by a writer that died is taken as new, not failed for ever.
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
    ASSERT_EQ(os_reg_set_value(key, nullptr, OS_REG_BINARY, bytes, 100), 0);
    pricing_table_t record;
    memset(&record, 0x55, sizeof record);
    ASSERT_EQ(get_pricing_table(&record), 1);
    EXPECT_EQ(record.pricing_text[11], 'x');
    EXPECT_EQ(record.pricing_text[12], 0);
    EXPECT_EQ(record.coin_values[0], 0);
    // A whole record with no NUL anywhere still gives texts that end.
    ASSERT_EQ(os_reg_set_value(key, nullptr, OS_REG_BINARY, bytes, sizeof bytes), 0);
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
    std::string said = said_by(reset_registery_audits);
    EXPECT_NE(said.find("default pricing table set: USA 13"), std::string::npos);
    for (int a = 0; a < TV_AUDIT_COUNT; a++)
        EXPECT_EQ(audit(a), 0u) << tv_audit_names[a];
    ASSERT_EQ(get_pricing_table(&record), 1);
    EXPECT_STREQ(record.pricing_name, "USA 13");
}

int failing_write(os_hkey_t, const char *, uint32_t, const void *, uint32_t) { return OS_ERROR_REGISTRY_IO_FAILED; }

TEST_F(Registry, AFailedFirstWriteDeletesTheKey)
{
    tvreg_set_value_hook(failing_write);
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
    tvreg_set_value_hook(nullptr);
    EXPECT_EQ(set_audit_key(GAME_INIT_FAILS, 3), 0);
    EXPECT_EQ(audit(GAME_INIT_FAILS), 3u);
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
