// Coin audits, the pricing record and the coin totals under "Software\Tavren Games\Tolvar".
// Audit keys stay open once opened; a key whose first write fails is deleted, so the next use
// makes it afresh with a clean value. Each audit value is written with a check beside it, so a
// value the store changed on its own is reported, never trusted quietly nor changed.
#include "tolvar/tvreg.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "os/osmachine.h"
#include "tolvar/tvsuper.h"

namespace {

constexpr const char *AUDIT_PREFIX = "Software\\Tavren Games\\Tolvar\\coin audits\\";
constexpr const char *PRICING_KEY = "Software\\Tavren Games\\Tolvar\\pricing table";
constexpr const char *TOTALS_KEY = "Software\\Tavren Games\\Tolvar\\coin totals";
constexpr const char *CHECK_VALUE = "check";

struct audit_key_t {
    os_hkey_t key;  // 0: none
    int changed;
    int generation;  // the cabinet's, when the key was opened
    int check_failed;  // reported once, until the value is written again
};
audit_key_t h_coin_audit_key[TV_AUDIT_COUNT];
std::mutex keys_lock;  // the handle table only: the registry arbitrates the values
tvreg_set_values_t set_values = os_reg_set_values;

std::string audit_path(int audit) { return std::string(AUDIT_PREFIX) + tv_audit_names[audit]; }

bool audit_ok(int audit) { return audit >= 0 && audit < TV_AUDIT_COUNT; }

// The check stored beside an audit: a CRC over the audit's name and its value.
uint32_t audit_check(int audit, uint32_t value)
{
    const char *name = tv_audit_names[audit];
    uLong crc = crc32(0L, reinterpret_cast<const Bytef *>(name), static_cast<uInt>(strlen(name)));
    return static_cast<uint32_t>(crc32(crc, reinterpret_cast<const Bytef *>(&value), sizeof value));
}

// Opens the audit's key when it has no handle yet (or one from an earlier cabinet, which the
// registry no longer knows); `created` tells whether it was new.
int open_audit_key(int audit, os_hkey_t *key, bool *created)
{
    std::lock_guard<std::mutex> hold(keys_lock);
    audit_key_t &k = h_coin_audit_key[audit];
    *created = false;
    if (k.key && k.generation != os_cabinet_generation())
        k = audit_key_t{};
    if (k.key) {
        *key = k.key;
        return 0;
    }
    uint32_t disposition = 0;
    if (os_reg_create_key(OS_HKEY_LOCAL_MACHINE, audit_path(audit).c_str(), TOLVAR_CLASS, false, key, &disposition))
        return 1;
    k = audit_key_t{*key, 0, os_cabinet_generation(), 0};
    *created = disposition == OS_REG_CREATED_NEW_KEY;
    return 0;
}

bool has_open_handle(int audit)
{
    std::lock_guard<std::mutex> hold(keys_lock);
    const audit_key_t &k = h_coin_audit_key[audit];
    return k.key && k.generation == os_cabinet_generation();
}

void forget_audit_key(int audit)
{
    std::lock_guard<std::mutex> hold(keys_lock);
    os_reg_close_key(h_coin_audit_key[audit].key);
    h_coin_audit_key[audit] = audit_key_t{};
    os_reg_delete_key(OS_HKEY_LOCAL_MACHINE, audit_path(audit).c_str());
}

// The value and its check, as one write: a kill between them never leaves a false alarm.
int write_audit(os_hkey_t key, int audit, uint32_t value)
{
    uint32_t check = audit_check(audit, value);
    const os_reg_write_t writes[2] = {{key, nullptr, OS_REG_DWORD, &value, sizeof value},
                                      {key, CHECK_VALUE, OS_REG_DWORD, &check, sizeof check}};
    int result = set_values(writes, 2);
    if (result == 0) {
        std::lock_guard<std::mutex> hold(keys_lock);
        h_coin_audit_key[audit].check_failed = 0;
    }
    return result;
}

int set_one_value(os_hkey_t key, const char *name, uint32_t type, const void *data, uint32_t size)
{
    const os_reg_write_t write = {key, name, type, data, size};
    return set_values(&write, 1);
}

bool query_dword(os_hkey_t key, const char *name, uint32_t *value)
{
    uint32_t size = sizeof *value, type = 0;
    *value = 0;
    return os_reg_query_value(key, name, &type, value, &size) == OS_ERROR_SUCCESS && size == sizeof *value;
}

// A value whose check is stored and does not match: said once on stderr and in "sane.log".
// A value stored before checks were kept has none and is taken as it is.
bool check_fails(os_hkey_t key, int audit, uint32_t value)
{
    uint32_t check;
    if (!query_dword(key, CHECK_VALUE, &check) || check == audit_check(audit, value))
        return false;
    bool first;
    {
        std::lock_guard<std::mutex> hold(keys_lock);
        first = !h_coin_audit_key[audit].check_failed;
        h_coin_audit_key[audit].check_failed = 1;
    }
    if (first) {
        fprintf(stderr, "registry: coin audit %s fails its check (value %u kept as it is)\n", tv_audit_names[audit],
                value);
        log_audit_check_failed(tv_audit_names[audit]);
    }
    return true;
}

}  // namespace

const char *const tv_audit_names[TV_AUDIT_COUNT] = {
    "LEFT_COIN_AUDIT_NUM", "RIGHT_COIN_AUDIT_NUM", "BILLS_COIN_AUDIT_NUM", "CENTER_COIN_AUDIT_NUM",
    "EXTRA_COIN_AUDIT_NUM", "SERVICE_CREDITS_AUD", "TOTAL_PAID_CREDITS_AUD", "TOTAL_MONEY_AUDIT_NUM",
    "CREDITS_AUD", "NUM_MACHINE_POWER_ON_AUD", "UPTIME_AUDIT_NUM", "GAME_STARTUPS", "GAME_RESTARTS",
    "TOLVAR_STARTUPS", "GAME_NORMAL_EXITS", "GAME_ABNORMAL_EXITS", "GAME_UPTIME", "GAME_INIT_FAILS", "QEL_UPTIME"};

void tvreg_set_values_hook(tvreg_set_values_t hook) { set_values = hook ? hook : os_reg_set_values; }

int read_audit_key(int audit, uint32_t *value)
{
    *value = 0;
    if (!audit_ok(audit))
        return 1;
    os_hkey_t key;
    bool had_handle = has_open_handle(audit);
    bool created;
    if (open_audit_key(audit, &key, &created)) {
        fprintf(stderr, "get_audit_key: RegCreateKeyEx(HKEY_LOCAL_MACHINE,\tkeypath... failed\n");
        return 1;
    }
    // A key left without its value (its maker died between the two) is taken as new.
    if (!created && os_reg_query_value(key, nullptr, nullptr, nullptr, nullptr) == OS_ERROR_FILE_NOT_FOUND)
        created = true;
    if (created) {
        if (write_audit(key, audit, 0)) {
            fprintf(stderr, "get_audit_key: RegSetValueEx(h_coin_audit_key[audit]... failed\n");
            forget_audit_key(audit);
            return 1;
        }
        os_reg_flush_key(key);
        return 0;
    }
    if (!query_dword(key, nullptr, value)) {
        *value = 0;
        fprintf(stderr, had_handle ? "get_audit_key: RegQueryValueEx(RegQueryValueEx(h_coin_audit_key[audit]... failed (0)\n"
                                   : "get_audit_key: RegQueryValueEx(h_coin_audit_key[audit]... failed (1)\n");
        return 1;
    }
    return check_fails(key, audit, *value) ? 2 : 0;
}

bool coin_audits_stored()
{
    os_hkey_t key;
    std::string folder(AUDIT_PREFIX);
    folder.pop_back();
    if (os_reg_open_key(OS_HKEY_LOCAL_MACHINE, folder.c_str(), &key))
        return false;
    os_reg_close_key(key);
    return true;
}

int get_audit_key(int audit, uint32_t *value) { return read_audit_key(audit, value) == 1 ? 1 : 0; }

int set_audit_key(int audit, uint32_t value)
{
    if (!audit_ok(audit))
        return 1;
    os_hkey_t key;
    bool had_handle = has_open_handle(audit);
    bool created;
    if (open_audit_key(audit, &key, &created)) {
        fprintf(stderr, "set_audit_key: RegCreateKeyEx(HKEY_LOCAL_MACHINE,\tkeypath... failed (audit = %d)\n", audit);
        return 1;
    }
    if (write_audit(key, audit, value)) {
        if (had_handle) {
            fprintf(stderr, "set_audit_key: RegSetValueEx(RegQueryValueEx(h_coin_audit_key[audit = %d]... failed (0)\n", audit);
        } else {
            fprintf(stderr, "set_audit_key: RegSetValueEx(h_coin_audit_key[audit = %d]... failed (1)\n", audit);
            forget_audit_key(audit);
        }
        return 1;
    }
    if (had_handle) {
        std::lock_guard<std::mutex> hold(keys_lock);
        h_coin_audit_key[audit].changed = 1;  // flushed by a later flush_audit_keys
    } else {
        os_reg_flush_key(key);
    }
    return 0;
}

int increment_audit_key(int audit)
{
    uint32_t value;
    if (get_audit_key(audit, &value))
        return 1;
    return set_audit_key(audit, value + 1);
}

int audit_power_on() { return increment_audit_key(NUM_MACHINE_POWER_ON_AUD); }

void reset_audit_keys()
{
    std::lock_guard<std::mutex> hold(keys_lock);
    // Closed, not only forgotten: the registry holds a limited number of open keys, and the
    // coin service starts afresh many times in one process.
    for (audit_key_t &k : h_coin_audit_key) {
        os_reg_close_key(k.key);  // one from an earlier cabinet is stale, and refused harmlessly
        k = audit_key_t{};
    }
}

void flush_audit_keys()
{
    std::lock_guard<std::mutex> hold(keys_lock);
    for (audit_key_t &k : h_coin_audit_key) {
        if (k.changed && k.key) {
            os_reg_flush_key(k.key);
            k.changed = 0;
        }
    }
}

void reset_registery_audits()
{
    for (int audit = 0; audit < TV_AUDIT_COUNT; audit++)
        set_audit_key(audit, 0);
    flush_audit_keys();
    os_reg_delete_key(OS_HKEY_LOCAL_MACHINE, PRICING_KEY);
    pricing_table_t record;
    get_pricing_table(&record);
}

int commit_coin_audits(const int *audits, const uint32_t *values, int count, uint32_t serial, const uint32_t *totals)
{
    constexpr int MAX_WRITES = 2 * TV_AUDIT_COUNT + 1;  // each audit with its check, the totals
    if (count < 0 || count > TV_AUDIT_COUNT)
        return 1;
    os_reg_write_t writes[MAX_WRITES];
    uint32_t checks[TV_AUDIT_COUNT];
    bool created;
    for (int i = 0; i < count; i++) {
        os_hkey_t key;
        if (!audit_ok(audits[i]) || open_audit_key(audits[i], &key, &created)) {
            fprintf(stderr, "commit_coin_audits: RegCreateKeyEx(HKEY_LOCAL_MACHINE,\tkeypath... failed (audit = %d)\n",
                    audits[i]);
            return 1;
        }
        checks[i] = audit_check(audits[i], values[i]);
        writes[2 * i] = {key, nullptr, OS_REG_DWORD, &values[i], sizeof values[i]};
        writes[2 * i + 1] = {key, CHECK_VALUE, OS_REG_DWORD, &checks[i], sizeof checks[i]};
    }
    os_hkey_t totals_key;
    if (os_reg_create_key(OS_HKEY_LOCAL_MACHINE, TOTALS_KEY, TOLVAR_CLASS, false, &totals_key, nullptr)) {
        fprintf(stderr, "commit_coin_audits: RegCreateKeyEx(HKEY_LOCAL_MACHINE,\tcoin totals... failed\n");
        return 1;
    }
    uint32_t record[1 + TV_COIN_INPUTS] = {serial};
    memcpy(record + 1, totals, sizeof(uint32_t) * TV_COIN_INPUTS);
    writes[2 * count] = {totals_key, nullptr, OS_REG_BINARY, record, sizeof record};
    int result = set_values(writes, 2 * count + 1);
    os_reg_close_key(totals_key);
    if (result) {
        fprintf(stderr, "commit_coin_audits: RegSetValueEx... failed (%d)\n", result);
        return 1;
    }
    std::lock_guard<std::mutex> hold(keys_lock);
    for (int i = 0; i < count; i++) {
        h_coin_audit_key[audits[i]].changed = 1;
        h_coin_audit_key[audits[i]].check_failed = 0;
    }
    return 0;
}

int get_coin_totals(uint32_t *serial, uint32_t *totals)
{
    os_hkey_t key;
    uint32_t record[1 + TV_COIN_INPUTS] = {};
    uint32_t size = sizeof record;
    int result = os_reg_open_key(OS_HKEY_LOCAL_MACHINE, TOTALS_KEY, &key);
    if (result == OS_ERROR_SUCCESS) {
        result = os_reg_query_value(key, nullptr, nullptr, record, &size);
        os_reg_close_key(key);
    }
    if (result != OS_ERROR_SUCCESS || size != sizeof record)
        return 1;
    *serial = record[0];
    memcpy(totals, record + 1, sizeof(uint32_t) * TV_COIN_INPUTS);
    return 0;
}

int set_coin_totals(uint32_t serial, const uint32_t *totals) { return commit_coin_audits(nullptr, nullptr, 0, serial, totals); }

int get_pricing_table(pricing_table_t *record)
{
    os_hkey_t key;
    uint32_t disposition = 0;
    if (os_reg_create_key(OS_HKEY_LOCAL_MACHINE, PRICING_KEY, TOLVAR_CLASS, false, &key, &disposition)) {
        fprintf(stderr, "RegCreateKeyEx failed\n");
        return 0;
    }
    // A short stored value leaves nothing of an earlier record behind, and every text ends.
    memset(record, 0, sizeof *record);
    int result = 1;
    if (disposition == OS_REG_CREATED_NEW_KEY) {
        pricing_from_preset(&default_pricing, record);
        if (set_one_value(key, nullptr, OS_REG_BINARY, record, sizeof *record)) {
            fprintf(stderr, "pricing table default set failed\n");
            os_reg_close_key(key);
            os_reg_delete_key(OS_HKEY_LOCAL_MACHINE, PRICING_KEY);
            return 0;
        }
        fprintf(stderr, "default pricing table set: %s\n", default_pricing.pricing_name);
        os_reg_flush_key(key);
    } else {
        uint32_t size = sizeof *record;
        if (os_reg_query_value(key, nullptr, nullptr, record, &size) != OS_ERROR_SUCCESS) {
            fprintf(stderr, "pricing table load failed\n");
            memset(record, 0, sizeof *record);
            result = 0;
        }
    }
    record->pricing_text[sizeof record->pricing_text - 1] = 0;
    record->pricing_name[sizeof record->pricing_name - 1] = 0;
    record->coin_values[sizeof record->coin_values - 1] = 0;
    os_reg_close_key(key);
    return result;
}

int set_pricing_table(const pricing_table_t *record)
{
    char why[128];
    if (!pricing_table_check(record, why, sizeof why)) {
        fprintf(stderr, "pricing table refused: %s\n", why);
        return 0;
    }
    os_hkey_t key;
    if (os_reg_create_key(OS_HKEY_LOCAL_MACHINE, PRICING_KEY, TOLVAR_CLASS, false, &key, nullptr)) {
        fprintf(stderr, "RegCreateKeyEx failed\n");
        return 0;
    }
    if (set_one_value(key, nullptr, OS_REG_BINARY, record, sizeof *record)) {
        fprintf(stderr, "pricing table default set failed\n");
        os_reg_close_key(key);
        os_reg_delete_key(OS_HKEY_LOCAL_MACHINE, PRICING_KEY);
        return 0;
    }
    os_reg_flush_key(key);
    os_reg_close_key(key);
    return 1;
}
