// The core services' lasting state in the registry: nineteen coin and uptime audits, the pricing
// record with its presets, and the coin totals that make each coin count once. Compiled into
// `tolvar` and the diagnostics alike. Messages go to standard error.
#pragma once
#include <cstddef>
#include <cstdint>

#include "os/osreg.h"

constexpr const char *TOLVAR_KEY = "Software\\Tavren Games\\Tolvar";
constexpr const char *TOLVAR_CLASS = "TavrenIPCClass";
// The store's mark, a value of the registry's root, that its coin audits keep checks.
constexpr const char *TOLVAR_CHECKS_MARK = "Tolvar audits keep checks";
// Beside it, a copy of the coin totals record and its check.
constexpr const char *TOLVAR_TOTALS_COPY = "Tolvar coin totals";
// The watchdog resets: "count", "total" and "date time"; the diagnostics clear them by deleting it.
constexpr const char *WATCHDOGS_KEY = "Software\\Tavren Games\\Tolvar\\WATCHDOGS";

// Audit numbers.
constexpr int LEFT_COIN_AUDIT_NUM = 0;
constexpr int RIGHT_COIN_AUDIT_NUM = 1;
constexpr int BILLS_COIN_AUDIT_NUM = 2;
constexpr int CENTER_COIN_AUDIT_NUM = 3;
constexpr int EXTRA_COIN_AUDIT_NUM = 4;
constexpr int SERVICE_CREDITS_AUD = 5;
constexpr int TOTAL_PAID_CREDITS_AUD = 6;
constexpr int TOTAL_MONEY_AUDIT_NUM = 7;
constexpr int CREDITS_AUD = 8;
constexpr int NUM_MACHINE_POWER_ON_AUD = 9;
constexpr int UPTIME_AUDIT_NUM = 10;
constexpr int GAME_STARTUPS = 11;
constexpr int GAME_RESTARTS = 12;
constexpr int TOLVAR_STARTUPS = 13;
constexpr int GAME_NORMAL_EXITS = 14;
constexpr int GAME_ABNORMAL_EXITS = 15;
constexpr int GAME_UPTIME = 16;
constexpr int GAME_INIT_FAILS = 17;
constexpr int QEL_UPTIME = 18;
constexpr int TV_AUDIT_COUNT = 19;
extern const char *const tv_audit_names[TV_AUDIT_COUNT];

constexpr int TV_COIN_INPUTS = 5;  // left, right, center, extra, bill
constexpr int TV_CURRENCIES = 13;
extern const char *const currency_names[TV_CURRENCIES];

// The record kept as the default value of "...\Tolvar\pricing table", 856 bytes.
struct pricing_table_t {
    int32_t units_per_coin[TV_COIN_INPUTS];  // "units LRCED"
    int32_t units_per_credit;
    int32_t units_per_bonus;  // 0: no bonus
    int32_t minimum_units;
    int32_t credits_to_start;
    int32_t credits_to_continue;
    int32_t maximum_credits;  // 0: no limit
    int32_t coins_per_bill;
    int32_t show_credit_fractions;
    int32_t meter_pulses[TV_COIN_INPUTS];  // "counter LRCED"
    int32_t currency;                      // 0-12
    uint32_t text_addresses[3];            // the writer's pointers: meaningless, ignored
    char pricing_text[256];
    char pricing_name[256];
    char coin_values[256];
};
static_assert(sizeof(pricing_table_t) == 856);
static_assert(offsetof(pricing_table_t, units_per_credit) == 20);
static_assert(offsetof(pricing_table_t, maximum_credits) == 40);
static_assert(offsetof(pricing_table_t, meter_pulses) == 52);
static_assert(offsetof(pricing_table_t, currency) == 72);
static_assert(offsetof(pricing_table_t, pricing_text) == 88);
static_assert(offsetof(pricing_table_t, pricing_name) == 344);
static_assert(offsetof(pricing_table_t, coin_values) == 600);

// A preset as the tables hold it: the 19 values and the three texts.
struct pricing_preset_t {
    int32_t units_per_coin[TV_COIN_INPUTS];
    int32_t units_per_credit, units_per_bonus, minimum_units, credits_to_start, credits_to_continue, maximum_credits,
        coins_per_bill, show_credit_fractions;
    int32_t meter_pulses[TV_COIN_INPUTS];
    int32_t currency;
    const char *pricing_text;
    const char *pricing_name;
    const char *coin_values;
};
// The presets of one country, and the region lists that group the countries.
struct pricing_country_t {
    const char *table;
    const char *const *names;
    int count;
};
struct pricing_region_t {
    const char *list;
    const pricing_country_t *countries;
    int count;
};
constexpr int TV_PRICING_REGIONS = 6;
extern const pricing_region_t cprices[TV_PRICING_REGIONS];
extern const char pricing_revision[];
extern const pricing_preset_t default_pricing;  // "USA 13"
// The preset of that name with its values; nullptr for a preset known by name only.
const pricing_preset_t *find_pricing_preset(const char *name);
void pricing_from_preset(const pricing_preset_t *preset, pricing_table_t *record);
// False, with the field and its range in `why`, when a value lies outside what the operator can
// set (a maximum of 0 means no limit), so a record that would divide by zero or read past the
// currency names is never used.
bool pricing_table_check(const pricing_table_t *record, char *why, int size);

// Results: 0 success, 1 failure. Any thread may call these, and other programs use the same keys
// at once: a value and its check are written in one transaction and read until they agree.
// The value to count on or pay from: 0 for one that fails its check (said once, marked), so a
// damage never gives credits or units; one counted afresh since then is given as it is.
int get_audit_key(int audit, uint32_t *value);
// The value to show: as get_audit_key, or 2 when the value read fails its check (in a store that
// keeps checks, a missing check, value or audit fails), or failed it since the audits were last
// cleared: the value is given as stored, and each failure is said once on stderr and in "sane.log".
int read_audit_key(int audit, uint32_t *value);
int set_audit_key(int audit, uint32_t value);
// The audits' keys opened (made when missing) ahead of a transaction (os_reg_transact) that
// reads and writes them, so that none is made in one that may roll back. 0 success.
int open_audit_keys(const int *audits, int count);
// A write of a value of tolvar's own that changes each time (one of the same bytes writes no
// page, and proves nothing of a full disk). 0 when the store took it.
int prove_store();
// One more in the audit (0 when stored). A count the store refused is owed, and stored with the
// next count of the same audit.
int increment_audit_key(int audit);
int audit_power_on();
void reset_audit_keys();
// False on a registry that holds no coin audits at all: a first boot, or a registry lost.
bool coin_audits_stored();
void flush_audit_keys();
// The audits listed (at most nineteen) to 0 and their failure marks removed, in one transaction,
// so a kill clears all of them or none. Result 0 success, 1 failure.
int clear_audit_keys(const int *audits, int count);
int clear_all_audit_keys();
// Every audit cleared and the watchdog resets deleted, with the `more` writes (at most
// TV_MAX_CLEAR_WRITES: the mark of Clear ALL's or Full Factory Restore's games' part, one a
// game), in one transaction. 0 success, 1 failure.
constexpr int TV_MAX_CLEARED_GAMES = 64;
constexpr int TV_MAX_CLEAR_WRITES = TV_MAX_CLEARED_GAMES;
int clear_system_audits(const os_reg_write_t *more, int count);
// As clear_system_audits, with the default pricing in force (the factory's settings).
int restore_system_defaults(const os_reg_write_t *more, int count);
// At start, before the service's threads: the store is checked (a damaged one is said, kept aside
// and read as it can be); a sound store from before checks is sealed as it stands, a new one gets
// every audit at 0; then every audit is read, so a failure is said at once, not when next used.
// Whether the store keeps checks is a mark of its own on the registry's root, so a damage that
// hides the audits' path makes each audit missing (said and marked), never a first use; nor is
// anything missing from a store that failed its check. False when a sound store held no coin
// audits and no mark of them: a first boot, or a registry lost.
bool check_coin_audits();
// Results: 1 success, 0 failure, 2 when the stored record fails its check: then the default
// pricing is given, the record is kept as "damaged" and that is said once, until one is set.
int get_pricing_table(pricing_table_t *record);
// The record with its check, in force from now on. 1 success, 0 failure.
int set_pricing_table(const pricing_table_t *record);
// Whether the stored pricing failed its check, or was missing from a store that should hold it,
// and no pricing was set since; and whether it was missing (then "sane.log" has TV_PRICING_MISSING).
bool pricing_table_damaged();
bool pricing_table_missing();
constexpr const char *TV_PRICING_MISSING = "Pricing table missing from the store";

// One coin counted: the audits' new values, the board's coin totals counted so far and the pulses
// its coin meter shows once this coin is clicked, in one transaction, so a kill keeps all of them
// or none; without `totals`, the audits alone (the stored totals stay). Result 0 success, 1 failure.
int commit_coin_audits(const int *audits, const uint32_t *values, int count, uint32_t serial, const uint32_t *totals,
                       uint32_t meter);
constexpr uint32_t TV_METER_UNKNOWN = 0xFFFFFFFF;  // a board that cannot tell, or a record from before
// The board serial, totals and meter of the last coin counted; 1 when none are stored, 2 when the
// record fails its check: then nothing is given, the record is kept as "damaged" and that is said.
int get_coin_totals(uint32_t *serial, uint32_t *totals, uint32_t *meter);
int set_coin_totals(uint32_t serial, const uint32_t *totals, uint32_t meter);

