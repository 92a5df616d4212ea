// Coin audits, the pricing record and the coin totals under "Software\Tavren Games\Tolvar".
// Audit keys stay open once opened; a key made here whose first write fails is deleted, so the
// next use makes it afresh with a clean value. Each audit value, the totals and the pricing record
// are written with a check beside them, so a value the store changed on its own is reported,
// never trusted quietly nor changed; a value that fails is shown as stored but counts as 0. The
// first audit made makes all of them, so afterwards a missing audit is a damage, not a first
// use. An audit that failed stays marked in the store until the audits are cleared.
#include "services/tvreg.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>

#include "os/osfile.h"
#include "os/osmachine.h"
#include "services/tvlog.h"
#include "services/tvreg_seam.h"

namespace {

constexpr const char *AUDIT_PREFIX = "Software\\Tavren Games\\Tolvar\\coin audits\\";
constexpr const char *PRICING_KEY = "Software\\Tavren Games\\Tolvar\\pricing table";
constexpr const char *PROBE_VALUE = "store probe";  // of TOLVAR_KEY: coin_retry_store's write
constexpr const char *TOTALS_KEY = "Software\\Tavren Games\\Tolvar\\coin totals";
constexpr const char *TOTALS_NAME = "coin totals";  // what the record's check covers besides it
constexpr const char *PRICING_NAME = "pricing table";
constexpr const char *CHECK_VALUE = "check";
// An audit that failed its check: the value and check found, until the audits are cleared (empty).
constexpr const char *FAILED_VALUE = "check failed";
// A totals or pricing record that failed its check, with the check found, kept for the operator.
constexpr const char *DAMAGED_VALUE = "damaged";
// On the registry's root, away from the audits' path, so a damage that hides the path cannot
// make the store look like one from before checks: the mark's version and its check.
constexpr const char *CHECKS_MARK = TOLVAR_CHECKS_MARK;
constexpr uint32_t CHECKS_MARK_VERSION = 1;
// The totals record and its check again, on the registry's root with the mark: a damage that
// hides the audits' path leaves the coins the board handed out before it countable.
constexpr const char *TOTALS_COPY = TOLVAR_TOTALS_COPY;
// Each audit's value, check and mark, the totals and theirs, their copy, the store's mark, the pricing.
constexpr int MAX_WRITES = 3 * TV_AUDIT_COUNT + 7;
constexpr int SEALED_READ_TRIES = 100;

struct audit_key_t {
    os_hkey_t key;  // 0: none
    int changed;
    int generation;  // the cabinet's, when the key was opened
};
audit_key_t h_coin_audit_key[TV_AUDIT_COUNT];
// The handle table only: the registry arbitrates the values. A leaf, never held across a
// registry call, which may wait on a transaction whose thread takes this lock (os_reg_transact).
// The lock order: tvcoin's credits_lock, then this one or the registry's reg_lock, never both.
std::mutex keys_lock;
tvreg_set_values_t set_values = os_reg_set_values;
std::atomic<int> damaged_generation{-1};  // the cabinet whose store failed its check at start
// Counts the store refused (another program held it past the caller's patience), added by the
// next count of the same audit rather than lost.
std::atomic<uint32_t> owed_counts[TV_AUDIT_COUNT];

// The board serial, the totals, then the pulses the coin meter shows once the last counted coin
// is clicked. A record from before the meter was kept ends after the totals.
constexpr int TOTALS_WORDS = 1 + TV_COIN_INPUTS + 1;
constexpr uint32_t TOTALS_SIZE = sizeof(uint32_t) * TOTALS_WORDS, TOTALS_OLD_SIZE = TOTALS_SIZE - sizeof(uint32_t);
typedef uint32_t totals_record_t[TOTALS_WORDS];

// What an audit that failed its check was found holding.
struct audit_found_t {
    uint32_t value, check;  // check 0: none stored
};

// A write to the store that failed, said once until one succeeds again (a full disk fails every
// write of every thread alike).
[[gnu::format(printf, 1, 2)]] void say_failed(const char *format, ...)
{
    char line[256];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    os_reg_say_once(line);
}

std::string audit_path(int audit) { return std::string(AUDIT_PREFIX) + tv_audit_names[audit]; }

bool audit_ok(int audit) { return audit >= 0 && audit < TV_AUDIT_COUNT; }

// A CRC over the name of what is stored and its bytes, so a value copied under another name fails.
uint32_t named_check(const char *name, const void *bytes, size_t size)
{
    uLong crc = crc32(0L, reinterpret_cast<const Bytef *>(name), static_cast<uInt>(strlen(name)));
    return static_cast<uint32_t>(crc32(crc, static_cast<const Bytef *>(bytes), static_cast<uInt>(size)));
}

uint32_t audit_check(int audit, uint32_t value) { return named_check(tv_audit_names[audit], &value, sizeof value); }

// Opens the audit's key when it has no handle yet (or one from an earlier cabinet, which the
// registry no longer knows); `created` tells whether it was new.
int open_audit_key(int audit, os_hkey_t *key, bool *created)
{
    *created = false;
    {
        std::lock_guard<std::mutex> hold(keys_lock);
        audit_key_t &k = h_coin_audit_key[audit];
        if (k.key && k.generation != os_cabinet_generation())
            k = audit_key_t{};
        if (k.key) {
            *key = k.key;
            return 0;
        }
    }
    uint32_t disposition = 0;
    if (os_reg_create_key(OS_HKEY_LOCAL_MACHINE, audit_path(audit).c_str(), TOLVAR_CLASS, false, key, &disposition))
        return 1;
    *created = disposition == OS_REG_CREATED_NEW_KEY;
    os_hkey_t spare = 0;
    {
        std::lock_guard<std::mutex> hold(keys_lock);
        audit_key_t &k = h_coin_audit_key[audit];
        if (k.key && k.generation == os_cabinet_generation())
            spare = std::exchange(*key, k.key);  // another thread opened it meanwhile
        else
            k = audit_key_t{*key, 0, os_cabinet_generation()};
    }
    if (spare)
        os_reg_close_key(spare);
    return 0;
}

bool has_open_handle(int audit)
{
    std::lock_guard<std::mutex> hold(keys_lock);
    const audit_key_t &k = h_coin_audit_key[audit];
    return k.key && k.generation == os_cabinet_generation();
}

void seal_store();
bool store_keeps_checks();

// A store that failed its check at this start may have lost what it held, marks and checks too:
// nothing missing from it is taken for a first use.
bool store_found_damaged() { return damaged_generation == os_cabinet_generation(); }

// As open_audit_key; in a sound store that keeps no checks yet, an audit about to be made makes
// every audit with its check at once, so that from then on a missing one is a damage, not a
// first use.
int open_audit(int audit, os_hkey_t *key, bool *created)
{
    os_hkey_t probe;
    if (!has_open_handle(audit)) {
        if (os_reg_open_key(OS_HKEY_LOCAL_MACHINE, audit_path(audit).c_str(), &probe) == OS_ERROR_SUCCESS)
            os_reg_close_key(probe);
        else if (!store_keeps_checks() && !store_found_damaged())
            seal_store();
    }
    return open_audit_key(audit, key, created);
}

void forget_audit_key(int audit)
{
    os_hkey_t key;
    {
        std::lock_guard<std::mutex> hold(keys_lock);
        key = std::exchange(h_coin_audit_key[audit], audit_key_t{}).key;
    }
    os_reg_close_key(key);
    os_reg_delete_key(OS_HKEY_LOCAL_MACHINE, audit_path(audit).c_str());
}

void mark_changed(const int *audits, int count)
{
    std::lock_guard<std::mutex> hold(keys_lock);
    for (int i = 0; i < count; i++)
        h_coin_audit_key[audits[i]].changed = 1;
}

// The audit's value and its check as the two writes at `writes`, for one transaction.
void audit_writes(os_hkey_t key, int audit, const uint32_t *value, uint32_t *check, os_reg_write_t *writes)
{
    *check = audit_check(audit, *value);
    writes[0] = {key, nullptr, OS_REG_DWORD, value, sizeof *value};
    writes[1] = {key, CHECK_VALUE, OS_REG_DWORD, check, sizeof *check};
}

// The value and its check, as one write: a kill between them never leaves a false alarm.
int write_audit(os_hkey_t key, int audit, uint32_t value)
{
    uint32_t check;
    os_reg_write_t writes[2];
    audit_writes(key, audit, &value, &check, writes);
    return set_values(writes, 2);
}

// The audits' keys opened and their values with checks as writes, two an audit; false, said by
// `caller`, when one cannot be.
bool audits_writes(const char *caller, const int *audits, const uint32_t *values, int count, uint32_t *checks,
                   os_reg_write_t *writes)
{
    for (int i = 0; i < count; i++) {
        os_hkey_t key;
        bool created;
        if (!audit_ok(audits[i]) || open_audit(audits[i], &key, &created)) {
            say_failed("%s: RegCreateKeyEx(HKEY_LOCAL_MACHINE,\tkeypath... failed (audit = %d)", caller, audits[i]);
            return false;
        }
        audit_writes(key, audits[i], &values[i], &checks[i], writes + 2 * i);
    }
    return true;
}

int set_one_value(os_hkey_t key, const char *name, uint32_t type, const void *data, uint32_t size)
{
    const os_reg_write_t write = {key, name, type, data, size};
    return set_values(&write, 1);
}

bool query_bytes(os_hkey_t key, const char *name, void *bytes, uint32_t size)
{
    uint32_t got = size;
    return os_reg_query_value(key, name, nullptr, bytes, &got) == OS_ERROR_SUCCESS && got == size;
}

// The totals record as stored, of either size (an old one's meter unknown); its size, 0 when unreadable.
uint32_t query_totals(os_hkey_t key, totals_record_t record)
{
    uint32_t size = TOTALS_SIZE;
    record[TOTALS_WORDS - 1] = TV_METER_UNKNOWN;
    if (os_reg_query_value(key, nullptr, nullptr, record, &size) != OS_ERROR_SUCCESS ||
        (size != TOTALS_SIZE && size != TOTALS_OLD_SIZE))
        return 0;
    return size;
}

bool query_dword(os_hkey_t key, const char *name, uint32_t *value)
{
    *value = 0;
    return query_bytes(key, name, value, sizeof *value);
}

bool path_has_check(const std::string &path)
{
    os_hkey_t key;
    if (os_reg_open_key(OS_HKEY_LOCAL_MACHINE, path.c_str(), &key))
        return false;
    bool has = os_reg_query_value(key, CHECK_VALUE, nullptr, nullptr, nullptr) == OS_ERROR_SUCCESS;
    os_reg_close_key(key);
    return has;
}

// The copy of a totals record of `size` bytes and its check, as the write at `write`; `copy` holds it.
void totals_copy_write(const totals_record_t record, uint32_t size, uint32_t check, uint32_t *copy,
                       os_reg_write_t *write)
{
    memcpy(copy, record, size);
    memcpy(reinterpret_cast<char *>(copy) + size, &check, sizeof check);
    *write = {OS_HKEY_LOCAL_MACHINE, TOTALS_COPY, OS_REG_BINARY, copy, size + static_cast<uint32_t>(sizeof check)};
}

// The copy's record when it passes its check; its size, 0 when there is none that passes.
uint32_t query_totals_copy(totals_record_t record)
{
    uint32_t copy[TOTALS_WORDS + 1], size = sizeof copy, check;
    record[TOTALS_WORDS - 1] = TV_METER_UNKNOWN;
    if (os_reg_query_value(OS_HKEY_LOCAL_MACHINE, TOTALS_COPY, nullptr, copy, &size) != OS_ERROR_SUCCESS ||
        (size != TOTALS_SIZE + sizeof check && size != TOTALS_OLD_SIZE + sizeof check))
        return 0;
    size -= sizeof check;
    memcpy(record, copy, size);
    memcpy(&check, reinterpret_cast<char *>(copy) + size, sizeof check);
    return check == named_check(TOTALS_NAME, record, size) ? size : 0;
}

enum mark_t { MARK_NONE, MARK_SOUND, MARK_FAILED };

struct checks_mark_t {
    uint32_t version, check;
};

checks_mark_t sound_mark() { return {CHECKS_MARK_VERSION, named_check(CHECKS_MARK, &CHECKS_MARK_VERSION, sizeof CHECKS_MARK_VERSION)}; }

// The store's mark that it keeps checks: none, sound, or one that fails its check (a mark of
// another size or value), which still says the store kept checks: only its absence could not.
mark_t checks_mark()
{
    checks_mark_t found, right = sound_mark();
    uint32_t size = sizeof found;
    int result = os_reg_query_value(OS_HKEY_LOCAL_MACHINE, CHECKS_MARK, nullptr, &found, &size);
    if (result == OS_ERROR_FILE_NOT_FOUND)
        return MARK_NONE;
    bool sound = result == OS_ERROR_SUCCESS && size == sizeof found && memcmp(&found, &right, sizeof found) == 0;
    return sound ? MARK_SOUND : MARK_FAILED;
}

// The mark as the write at `write`; `mark` holds it for the transaction.
void mark_write(checks_mark_t *mark, os_reg_write_t *write)
{
    *mark = sound_mark();
    *write = {OS_HKEY_LOCAL_MACHINE, CHECKS_MARK, OS_REG_BINARY, mark, sizeof *mark};
}

// A store from before checks were kept has no mark and no check anywhere; in any other a missing
// check fails. Stores from before the mark are known by their checks.
bool store_keeps_checks()
{
    if (checks_mark() != MARK_NONE)
        return true;
    for (int audit = 0; audit < TV_AUDIT_COUNT; audit++)
        if (path_has_check(audit_path(audit)))
            return true;
    return path_has_check(TOTALS_KEY);
}

// Whether a stored value passes: its check stored and matching, or none in a store from before checks.
bool check_passes(bool has_check, uint32_t found, uint32_t right)
{
    return has_check ? found == right : !store_keeps_checks();
}

// An audit's value and its check as one transaction left them: another thread or program may
// write both between the two reads, so the value is read again until it holds still.
bool query_sealed(os_hkey_t key, uint32_t *value, uint32_t *check, bool *has_check)
{
    for (int tries = 0; tries < SEALED_READ_TRIES; tries++) {
        uint32_t again;
        if (!query_dword(key, nullptr, value))
            return false;
        *has_check = query_dword(key, CHECK_VALUE, check);
        if (query_dword(key, nullptr, &again) && again == *value)
            break;
    }
    return true;
}

// 0 for an audit that passes and was not marked since the audits were last cleared, else 2;
// `damaged` tells whether the value itself fails (one that passes but was marked was counted
// afresh since). A failure is said once, on stderr and in "sane.log", and marked in the store
// with what was found, so later reads, a restart or the diagnostics say nothing more of it; the
// value is kept.
int audit_verdict(os_hkey_t key, int audit, uint32_t value, bool has_check, uint32_t check, bool *damaged)
{
    audit_found_t found{value, has_check ? check : 0}, marked;
    bool was_marked = query_bytes(key, FAILED_VALUE, &marked, sizeof marked);
    *damaged = !check_passes(has_check, check, audit_check(audit, value));
    if (!*damaged)
        return was_marked ? 2 : 0;
    if (was_marked && marked.value == found.value && marked.check == found.check)
        return 2;
    set_one_value(key, FAILED_VALUE, OS_REG_BINARY, &found, sizeof found);
    fprintf(stderr, "registry: coin audit %s fails its check (value %u kept as it is)\n", tv_audit_names[audit], value);
    std::string what = std::string("Coin audit ") + tv_audit_names[audit];
    log_check_failed(what.c_str());
    return 2;
}

// An audit whose key or value is gone from a store that keeps checks: a damage, not a first use.
// It starts again from 0 with its check, marked in the same transaction, and is said once.
int audit_missing(os_hkey_t key, int audit)
{
    const uint32_t zero = 0;
    const audit_found_t nothing{0, 0};
    uint32_t check;
    os_reg_write_t writes[3];
    audit_writes(key, audit, &zero, &check, writes);
    writes[2] = {key, FAILED_VALUE, OS_REG_BINARY, &nothing, sizeof nothing};
    if (set_values(writes, 3))
        return 1;
    fprintf(stderr, "registry: coin audit %s is missing from the store (counted from 0)\n", tv_audit_names[audit]);
    std::string what = std::string("Coin audit ") + tv_audit_names[audit];
    log_check_failed(what.c_str());
    return 2;
}

// The pricing record's check covers the whole record as read, zero-filled past a short value.
uint32_t pricing_check(const pricing_table_t *record) { return named_check(PRICING_NAME, record, sizeof *record); }

// The record with its check, and the damage mark as `damaged` holds it (empty: the operator's
// record is in force), as the PRICING_WRITES writes at `writes`; `check` holds the check.
constexpr int PRICING_WRITES = 3;
void pricing_writes(os_hkey_t key, const pricing_table_t *record, uint32_t *check, const uint32_t *damaged,
                    os_reg_write_t *writes)
{
    *check = pricing_check(record);
    writes[0] = {key, nullptr, OS_REG_BINARY, record, sizeof *record};
    writes[1] = {key, CHECK_VALUE, OS_REG_DWORD, check, sizeof *check};
    writes[2] = {key, DAMAGED_VALUE, OS_REG_BINARY, damaged, damaged ? static_cast<uint32_t>(sizeof *damaged) : 0};
}

// An old store's audits and totals record sealed as they stand, and a new store's audits made
// at 0, with the store's mark, in one transaction, so that from then on a missing check or audit
// is a failure.
void seal_store()
{
    os_reg_write_t writes[MAX_WRITES];
    uint32_t values[TV_AUDIT_COUNT], checks[TV_AUDIT_COUNT + 1], copy[TOTALS_WORDS + 1], pricing_check;
    checks_mark_t mark;
    bool made[TV_AUDIT_COUNT] = {};
    int n = 0;
    for (int audit = 0; audit < TV_AUDIT_COUNT; audit++) {
        os_hkey_t key;
        if (open_audit_key(audit, &key, &made[audit]))
            continue;  // said when it is used
        made[audit] = !query_dword(key, nullptr, &values[audit]);  // none: a first use, at 0
        audit_writes(key, audit, &values[audit], &checks[audit], writes + n);
        n += 2;
    }
    // The totals sealed as they stand; a store with none gets a record of no board, so that from
    // then on a missing one is a damage and the first board's counts are its base.
    os_hkey_t totals_key = 0;
    totals_record_t record = {0, 0, 0, 0, 0, 0, TV_METER_UNKNOWN};
    uint32_t size = 0, totals_made = 0;
    if (os_reg_create_key(OS_HKEY_LOCAL_MACHINE, TOTALS_KEY, TOLVAR_CLASS, false, &totals_key, &totals_made) ==
        OS_ERROR_SUCCESS) {
        if (totals_made == OS_REG_CREATED_NEW_KEY)
            writes[n++] = {totals_key, nullptr, OS_REG_BINARY, record, size = TOTALS_SIZE};
        else
            size = query_totals(totals_key, record);
    }
    if (size) {
        checks[TV_AUDIT_COUNT] = named_check(TOTALS_NAME, record, size);
        writes[n++] = {totals_key, CHECK_VALUE, OS_REG_DWORD, &checks[TV_AUDIT_COUNT], sizeof(uint32_t)};
        totals_copy_write(record, size, checks[TV_AUDIT_COUNT], copy, &writes[n++]);
    }
    // A store with no pricing yet gets the default with the mark: from then on a missing one is a damage.
    os_hkey_t pricing_key = 0;
    uint32_t disposition = 0;
    pricing_table_t pricing;
    if (n && os_reg_create_key(OS_HKEY_LOCAL_MACHINE, PRICING_KEY, TOLVAR_CLASS, false, &pricing_key, &disposition) ==
                 OS_ERROR_SUCCESS &&
        disposition == OS_REG_CREATED_NEW_KEY) {
        pricing_from_preset(&default_pricing, &pricing);
        pricing_writes(pricing_key, &pricing, &pricing_check, nullptr, writes + n);
        n += PRICING_WRITES;
    }
    if (n)
        mark_write(&mark, &writes[n++]);
    if (n && set_values(writes, n)) {
        say_failed("registry: the coin audits could not be sealed");
        for (int audit = 0; audit < TV_AUDIT_COUNT; audit++)
            if (made[audit])
                forget_audit_key(audit);  // no key without its value: the next use makes it afresh
        if (disposition == OS_REG_CREATED_NEW_KEY)
            os_reg_delete_key(OS_HKEY_LOCAL_MACHINE, PRICING_KEY);
        if (totals_made == OS_REG_CREATED_NEW_KEY)
            os_reg_delete_key(OS_HKEY_LOCAL_MACHINE, TOTALS_KEY);
    } else if (disposition == OS_REG_CREATED_NEW_KEY) {
        fprintf(stderr, "default pricing table set: %s\n", default_pricing.pricing_name);
    }
    os_reg_close_key(totals_key);
    os_reg_close_key(pricing_key);
}

// A totals record that fails its check is set aside as "damaged" with the check found, and said.
void keep_damaged_totals(os_hkey_t key, const totals_record_t record, uint32_t size, uint32_t check)
{
    uint32_t kept[TOTALS_WORDS + 1];
    memcpy(kept, record, size);
    memcpy(reinterpret_cast<char *>(kept) + size, &check, sizeof check);
    set_one_value(key, DAMAGED_VALUE, OS_REG_BINARY, kept, size + sizeof check);
    fprintf(stderr, "registry: coin totals fail their check (kept as \"%s\"; no coin credited from them)\n",
            DAMAGED_VALUE);
    log_check_failed("Coin totals record");
}

// A totals record missing from a store that keeps checks is a damage, said once: the copy that
// passes is taken and the record made again from it, so the coins the board handed out beyond it
// are still credited; with none, 1 (the board's counts are the base from now on).
int totals_missing(totals_record_t record)
{
    uint32_t size = query_totals_copy(record);
    const char *how = size ? "counted on from its copy" : "no copy: the board's counts are taken as they stand";
    fprintf(stderr, "registry: coin totals are missing from the store (%s)\n", how);
    log_check_failed("Coin totals record");
    if (!size)
        return 1;
    commit_coin_audits(nullptr, nullptr, 0, record[0], record + 1, record[TOTALS_WORDS - 1]);
    return 0;
}

int write_pricing(os_hkey_t key, const pricing_table_t *record, const uint32_t *damaged = nullptr)
{
    uint32_t check;
    os_reg_write_t writes[PRICING_WRITES];
    pricing_writes(key, record, &check, damaged, writes);
    return set_values(writes, PRICING_WRITES);
}

// A pricing record that fails its check is kept as "damaged" with the check found, and said the
// first time it is found so; the default pricing is in force until the operator sets one.
void keep_damaged_pricing(os_hkey_t key, const pricing_table_t *record, uint32_t check)
{
    struct {
        pricing_table_t record;
        uint32_t check;
    } kept{*record, check}, marked;
    if (query_bytes(key, DAMAGED_VALUE, &marked, sizeof marked) && memcmp(&marked, &kept, sizeof kept) == 0)
        return;
    set_one_value(key, DAMAGED_VALUE, OS_REG_BINARY, &kept, sizeof kept);
    fprintf(stderr, "registry: pricing table fails its check (kept as \"%s\"; the default %s in force)\n",
            DAMAGED_VALUE, default_pricing.pricing_name);
    log_check_failed("Pricing table");
}

// A pricing record from before its check was kept is sealed as it stands; not in a damaged
// store, where a missing check may be the damage. Such a record has no "damaged" value either:
// every record written since has both.
void seal_pricing()
{
    os_hkey_t key;
    if (os_reg_open_key(OS_HKEY_LOCAL_MACHINE, PRICING_KEY, &key))
        return;
    pricing_table_t record = {};
    uint32_t size = sizeof record;
    if (os_reg_query_value(key, CHECK_VALUE, nullptr, nullptr, nullptr) == OS_ERROR_FILE_NOT_FOUND &&
        os_reg_query_value(key, DAMAGED_VALUE, nullptr, nullptr, nullptr) == OS_ERROR_FILE_NOT_FOUND &&
        os_reg_query_value(key, nullptr, nullptr, &record, &size) == OS_ERROR_SUCCESS && write_pricing(key, &record))
        fprintf(stderr, "registry: the pricing table could not be sealed\n");
    os_reg_close_key(key);
}

}  // namespace

const char *const tv_audit_names[TV_AUDIT_COUNT] = {
    "LEFT_COIN_AUDIT_NUM", "RIGHT_COIN_AUDIT_NUM", "BILLS_COIN_AUDIT_NUM", "CENTER_COIN_AUDIT_NUM",
    "EXTRA_COIN_AUDIT_NUM", "SERVICE_CREDITS_AUD", "TOTAL_PAID_CREDITS_AUD", "TOTAL_MONEY_AUDIT_NUM",
    "CREDITS_AUD", "NUM_MACHINE_POWER_ON_AUD", "UPTIME_AUDIT_NUM", "GAME_STARTUPS", "GAME_RESTARTS",
    "TOLVAR_STARTUPS", "GAME_NORMAL_EXITS", "GAME_ABNORMAL_EXITS", "GAME_UPTIME", "GAME_INIT_FAILS", "QEL_UPTIME"};

void tvreg_set_values_hook(tvreg_set_values_t hook) { set_values = hook ? hook : os_reg_set_values; }

namespace {

// The stored value and its verdict as read_audit_key gives them; `damaged` as audit_verdict's.
int read_audit(int audit, uint32_t *value, bool *damaged)
{
    *value = 0;
    *damaged = false;
    if (!audit_ok(audit))
        return 1;
    os_hkey_t key;
    bool had_handle = has_open_handle(audit);
    bool created;
    if (open_audit(audit, &key, &created)) {
        say_failed("get_audit_key: RegCreateKeyEx(HKEY_LOCAL_MACHINE,\tkeypath... failed");
        return 1;
    }
    // A key left without its value (its maker died between the two) is missing all the same.
    if (!created && os_reg_query_value(key, nullptr, nullptr, nullptr, nullptr) == OS_ERROR_FILE_NOT_FOUND)
        created = true;
    if (created) {
        int result = 0;
        if (store_keeps_checks() || store_found_damaged()) {
            *damaged = true;
            result = audit_missing(key, audit);
        } else if (write_audit(key, audit, 0)) {
            result = 1;
        }
        if (result == 1) {
            say_failed("get_audit_key: RegSetValueEx(h_coin_audit_key[audit]... failed");
            forget_audit_key(audit);
            return 1;
        }
        os_reg_flush_key(key);
        return result;
    }
    uint32_t check;
    bool has_check;
    if (!query_sealed(key, value, &check, &has_check)) {
        *value = 0;
        fprintf(stderr, had_handle ? "get_audit_key: RegQueryValueEx(RegQueryValueEx(h_coin_audit_key[audit]... failed (0)\n"
                                   : "get_audit_key: RegQueryValueEx(h_coin_audit_key[audit]... failed (1)\n");
        return 1;
    }
    return audit_verdict(key, audit, *value, has_check, check, damaged);
}

}  // namespace

int read_audit_key(int audit, uint32_t *value)
{
    bool damaged;
    return read_audit(audit, value, &damaged);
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

int get_audit_key(int audit, uint32_t *value)
{
    bool damaged;
    if (read_audit(audit, value, &damaged) == 1)
        return 1;
    if (damaged)
        *value = 0;  // said and marked: nothing is paid or counted from it
    return 0;
}

int set_audit_key(int audit, uint32_t value)
{
    if (!audit_ok(audit))
        return 1;
    os_hkey_t key;
    bool had_handle = has_open_handle(audit);
    bool created;
    if (open_audit(audit, &key, &created)) {
        say_failed("set_audit_key: RegCreateKeyEx(HKEY_LOCAL_MACHINE,\tkeypath... failed (audit = %d)", audit);
        return 1;
    }
    if (write_audit(key, audit, value)) {
        if (had_handle) {
            say_failed("set_audit_key: RegSetValueEx(RegQueryValueEx(h_coin_audit_key[audit = %d]... failed (0)", audit);
        } else {
            say_failed("set_audit_key: RegSetValueEx(h_coin_audit_key[audit = %d]... failed (1)", audit);
            if (created)  // only a key made here: a stored audit is never deleted for a failed write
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

int open_audit_keys(const int *audits, int count)
{
    for (int i = 0; i < count; i++) {
        os_hkey_t key;
        bool created;
        if (!audit_ok(audits[i]) || open_audit(audits[i], &key, &created))
            return 1;
    }
    return 0;
}

int prove_store()
{
    os_hkey_t key;
    if (os_reg_create_key(OS_HKEY_LOCAL_MACHINE, TOLVAR_KEY, TOLVAR_CLASS, false, &key, nullptr))
        return 1;
    uint32_t probe = 0;
    query_dword(key, PROBE_VALUE, &probe);
    probe++;
    int result = set_one_value(key, PROBE_VALUE, OS_REG_DWORD, &probe, sizeof probe);
    os_reg_close_key(key);
    return result;
}

int increment_audit_key(int audit)
{
    if (!audit_ok(audit))
        return 1;
    uint32_t owed = owed_counts[audit].fetch_add(1) + 1, value;
    if (get_audit_key(audit, &value) || set_audit_key(audit, value + owed))
        return 1;
    owed_counts[audit].fetch_sub(owed);
    return 0;
}

int audit_power_on() { return increment_audit_key(NUM_MACHINE_POWER_ON_AUD); }

void reset_audit_keys()
{
    audit_key_t kept[TV_AUDIT_COUNT];
    {
        std::lock_guard<std::mutex> hold(keys_lock);
        std::copy(std::begin(h_coin_audit_key), std::end(h_coin_audit_key), kept);
        std::fill(std::begin(h_coin_audit_key), std::end(h_coin_audit_key), audit_key_t{});
    }
    for (std::atomic<uint32_t> &owed : owed_counts)
        owed = 0;
    // Closed, not only forgotten: the registry holds a limited number of open keys, and the
    // coin service starts afresh many times in one process.
    for (const audit_key_t &k : kept)
        os_reg_close_key(k.key);  // one from an earlier cabinet is stale, and refused harmlessly
}

void flush_audit_keys()
{
    os_hkey_t changed[TV_AUDIT_COUNT];
    int count = 0;
    {
        std::lock_guard<std::mutex> hold(keys_lock);
        for (audit_key_t &k : h_coin_audit_key)
            if (k.changed && k.key) {
                changed[count++] = k.key;
                k.changed = 0;
            }
    }
    for (int i = 0; i < count; i++)
        os_reg_flush_key(changed[i]);
}


int commit_coin_audits(const int *audits, const uint32_t *values, int count, uint32_t serial, const uint32_t *totals,
                       uint32_t meter)
{
    if (count < 0 || count > TV_AUDIT_COUNT)
        return 1;
    os_reg_write_t writes[MAX_WRITES];
    uint32_t checks[TV_AUDIT_COUNT];
    if (!audits_writes("commit_coin_audits", audits, values, count, checks, writes))
        return 1;
    int n = 2 * count;
    os_hkey_t totals_key = 0;
    totals_record_t record = {serial};
    uint32_t totals_check = 0, copy[TOTALS_WORDS + 1];
    if (totals) {
        if (os_reg_create_key(OS_HKEY_LOCAL_MACHINE, TOTALS_KEY, TOLVAR_CLASS, false, &totals_key, nullptr)) {
            say_failed("commit_coin_audits: RegCreateKeyEx(HKEY_LOCAL_MACHINE,\tcoin totals... failed");
            return 1;
        }
        memcpy(record + 1, totals, sizeof(uint32_t) * TV_COIN_INPUTS);
        record[TOTALS_WORDS - 1] = meter;
        totals_check = named_check(TOTALS_NAME, record, sizeof record);
        writes[n++] = {totals_key, nullptr, OS_REG_BINARY, record, sizeof record};
        writes[n++] = {totals_key, CHECK_VALUE, OS_REG_DWORD, &totals_check, sizeof totals_check};
        totals_copy_write(record, sizeof record, totals_check, copy, &writes[n++]);
    }
    int result = set_values(writes, n);
    if (totals_key)
        os_reg_close_key(totals_key);
    if (result) {
        say_failed("commit_coin_audits: RegSetValueEx... failed (%d)", result);
        return 1;
    }
    mark_changed(audits, count);
    return 0;
}

namespace {

// The audits listed to 0 with their marks emptied, and with `watchdogs` the watchdog resets
// deleted, and the `more` writes, all in one transaction.
int clear_audits(const int *audits, int count, bool watchdogs, const os_reg_write_t *more = nullptr, int more_count = 0)
{
    if (count < 0 || count > TV_AUDIT_COUNT || more_count < 0 || more_count > TV_MAX_CLEAR_WRITES + PRICING_WRITES)
        return 1;
    os_reg_write_t writes[MAX_WRITES + TV_MAX_CLEAR_WRITES + PRICING_WRITES];
    const uint32_t zeros[TV_AUDIT_COUNT] = {};
    uint32_t checks[TV_AUDIT_COUNT];
    if (!audits_writes("clear_audit_keys", audits, zeros, count, checks, writes))
        return 1;
    for (int i = 0; i < count; i++)  // an empty mark: no failure since this clear
        writes[2 * count + i] = {writes[2 * i].key, FAILED_VALUE, OS_REG_BINARY, nullptr, 0};
    int n = 3 * count;
    if (watchdogs)
        writes[n++] = {OS_HKEY_LOCAL_MACHINE, WATCHDOGS_KEY, OS_REG_KEY_DELETION, nullptr, 0};
    for (int i = 0; i < more_count; i++)
        writes[n++] = more[i];
    if (int result = set_values(writes, n)) {
        say_failed("clear_audit_keys: RegSetValueEx... failed (%d)", result);
        return 1;
    }
    mark_changed(audits, count);
    flush_audit_keys();
    return 0;
}

int every_audit(int *audits)
{
    for (int audit = 0; audit < TV_AUDIT_COUNT; audit++)
        audits[audit] = audit;
    return TV_AUDIT_COUNT;
}

}  // namespace

int clear_audit_keys(const int *audits, int count) { return clear_audits(audits, count, false); }

int clear_all_audit_keys()
{
    int audits[TV_AUDIT_COUNT];
    return clear_audits(audits, every_audit(audits), false);
}

// Every audit cleared and the default pricing in force, with the `more` writes, in one
// transaction: no kill leaves the audits cleared under the operator's old pricing, nor a
// pricing key without its record (which a later start would take for a damage).
int restore_system_defaults(const os_reg_write_t *more, int count)
{
    if (count < 0 || count > TV_MAX_CLEAR_WRITES)
        return 1;
    os_hkey_t key;
    uint32_t disposition = 0;
    if (os_reg_create_key(OS_HKEY_LOCAL_MACHINE, PRICING_KEY, TOLVAR_CLASS, false, &key, &disposition)) {
        say_failed("clear_audit_keys: RegCreateKeyEx(HKEY_LOCAL_MACHINE,\tpricing table... failed");
        return 1;
    }
    os_reg_write_t writes[TV_MAX_CLEAR_WRITES + PRICING_WRITES];
    for (int i = 0; i < count; i++)
        writes[i] = more[i];
    pricing_table_t record;
    uint32_t check;
    pricing_from_preset(&default_pricing, &record);
    pricing_writes(key, &record, &check, nullptr, writes + count);
    int audits[TV_AUDIT_COUNT];
    int result = clear_audits(audits, every_audit(audits), true, writes, count + PRICING_WRITES);
    os_reg_close_key(key);
    if (result && disposition == OS_REG_CREATED_NEW_KEY)
        os_reg_delete_key(OS_HKEY_LOCAL_MACHINE, PRICING_KEY);  // no key without its record
    else if (!result)
        fprintf(stderr, "default pricing table set: %s\n", default_pricing.pricing_name);
    return result;
}

int clear_system_audits(const os_reg_write_t *more, int count)
{
    int audits[TV_AUDIT_COUNT];
    return clear_audits(audits, every_audit(audits), true, more, count);
}

bool check_coin_audits()
{
    char kept[OS_MAX_PATH];
    bool sound = os_reg_check_store(kept, sizeof kept) == OS_ERROR_SUCCESS;
    damaged_generation = sound ? -1 : os_cabinet_generation();
    mark_t mark = checks_mark();
    bool found = !sound || mark != MARK_NONE || store_keeps_checks() || coin_audits_stored();
    if (!sound)
        log_check_failed("Registry store");
    else if (!store_keeps_checks())
        seal_store();
    if (sound)
        seal_pricing();
    if (mark == MARK_FAILED) {
        fprintf(stderr, "registry: the store's mark \"%s\" fails its check (its checks are kept all the same)\n",
                CHECKS_MARK);
        log_check_failed("Registry checks mark");
    }
    for (int audit = 0; audit < TV_AUDIT_COUNT; audit++) {
        uint32_t value;
        read_audit_key(audit, &value);
    }
    // A store from before the mark, or one whose mark failed, is marked as it keeps checks now.
    checks_mark_t sound_one;
    os_reg_write_t write;
    if (checks_mark() != MARK_SOUND && store_keeps_checks()) {
        mark_write(&sound_one, &write);
        set_values(&write, 1);
    }
    return found;
}

int get_coin_totals(uint32_t *serial, uint32_t *totals, uint32_t *meter)
{
    os_hkey_t key;
    totals_record_t record = {};
    uint32_t found = 0;
    int result = 1;
    if (os_reg_open_key(OS_HKEY_LOCAL_MACHINE, TOTALS_KEY, &key) == OS_ERROR_SUCCESS) {
        if (uint32_t size = query_totals(key, record)) {
            bool has_check = query_dword(key, CHECK_VALUE, &found);
            result = check_passes(has_check, found, named_check(TOTALS_NAME, record, size)) ? 0 : 2;
            if (result == 2)
                keep_damaged_totals(key, record, size, found);
        }
        os_reg_close_key(key);
    }
    if (result == 1 && (store_keeps_checks() || store_found_damaged()))
        result = totals_missing(record);
    if (result == 0) {
        *serial = record[0];
        memcpy(totals, record + 1, sizeof(uint32_t) * TV_COIN_INPUTS);
        *meter = record[TOTALS_WORDS - 1];
    }
    return result;
}

int set_coin_totals(uint32_t serial, const uint32_t *totals, uint32_t meter)
{
    return commit_coin_audits(nullptr, nullptr, 0, serial, totals, meter);
}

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
        // Missing from a store that keeps checks: the operator's record is hidden or lost, not a
        // first boot's. The default goes in force marked damaged, so it is said once and shown red.
        const uint32_t missing = 0;
        bool damaged = store_keeps_checks() || store_found_damaged();
        pricing_from_preset(&default_pricing, record);
        if (write_pricing(key, record, damaged ? &missing : nullptr)) {
            fprintf(stderr, "pricing table default set failed\n");
            os_reg_close_key(key);
            os_reg_delete_key(OS_HKEY_LOCAL_MACHINE, PRICING_KEY);
            return 0;
        }
        if (damaged) {
            fprintf(stderr, "registry: pricing table is missing from the store (the default %s in force)\n",
                    default_pricing.pricing_name);
            log_said(TV_PRICING_MISSING);
            result = 2;
        } else {
            fprintf(stderr, "default pricing table set: %s\n", default_pricing.pricing_name);
        }
        os_reg_flush_key(key);
    } else {
        uint32_t size = sizeof *record, found = 0;
        if (os_reg_query_value(key, nullptr, nullptr, record, &size) != OS_ERROR_SUCCESS) {
            fprintf(stderr, "pricing table load failed\n");
            memset(record, 0, sizeof *record);
            result = 0;
        } else if (!query_dword(key, CHECK_VALUE, &found) || found != pricing_check(record)) {
            keep_damaged_pricing(key, record, found);
            pricing_from_preset(&default_pricing, record);
            result = 2;
        } else if (pricing_table_damaged()) {
            result = 2;  // the default put in force for a missing record, until one is set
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
    if (write_pricing(key, record)) {
        fprintf(stderr, "pricing table default set failed\n");
        os_reg_close_key(key);
        os_reg_delete_key(OS_HKEY_LOCAL_MACHINE, PRICING_KEY);
        return 0;
    }
    os_reg_flush_key(key);
    os_reg_close_key(key);
    return 1;
}

namespace {

// The size of the pricing's "damaged" value: 0 none, a word for a missing record, else the
// damaged record with its check.
uint32_t damaged_pricing_size()
{
    os_hkey_t key;
    if (os_reg_open_key(OS_HKEY_LOCAL_MACHINE, PRICING_KEY, &key))
        return 0;
    uint32_t size = 0;
    if (os_reg_query_value(key, DAMAGED_VALUE, nullptr, nullptr, &size) != OS_ERROR_SUCCESS)
        size = 0;
    os_reg_close_key(key);
    return size;
}

}  // namespace

bool pricing_table_damaged() { return damaged_pricing_size() > 0; }

bool pricing_table_missing() { return damaged_pricing_size() == sizeof(uint32_t); }
