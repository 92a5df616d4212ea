// Coin handling of the core services. A coin is stored in one registry transaction: its input's
// audit, the money, CREDITS_AUD, the board's coin totals counted so far and the meter's pulses
// with its click, so that a service killed at any instant neither loses nor doubles it, nor its
// click (tvio_reconcile_coins counts what the board handed out beyond the stored totals). Credits
// are given, spent and clicked only once their transaction is stored: while the store fails,
// coins wait, the store is tried again once a second, and nothing is given or taken.
// The store owns the credits: each transaction reads what it changes inside itself, and credits
// that another program changed there (the diagnostics' clears) are taken over, never written back.
#include "services/tvcoin.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>

#include "os/osclock.h"
#include "services/tvio.h"
#include "services/tvlog.h"
#include "services/tvreg.h"

namespace {

constexpr int METER = TVIO_COIN_METER;
constexpr double STORE_RETRY_MS = 1000;  // a failing store is tried again this often

struct totalizer_t {
    int32_t pulses_per_coin[TV_COIN_INPUTS];
    uint16_t meter[TV_COIN_INPUTS];
};

totalizer_t totalizer;
uint32_t counted_serial;
uint32_t counted[TV_COIN_INPUTS];
uint32_t counted_meter = TV_METER_UNKNOWN;  // meter METER's pulses once the last counted coin is clicked
std::atomic<bool> store_failing;  // coins wait on the board until a write is stored again
bool said_failing;                // the failure said, its end not yet
double retry_at_ms;
uint32_t stored_credits;  // CREDITS_AUD as this service last stored or read it
// The credits record, the counted coins and the store's state: the coin thread's transactions
// against the supervisor's start-up and reading again after the diagnostics. Held across
// registry calls: the lock order is credits_lock, then tvreg's keys_lock or the registry's own
// reg_lock (each a leaf, never held together).
std::mutex credits_lock;

coin_credits_t &credits() { return tvio_outbound()->credits; }
pricing_values_t &pricing() { return tvio_outbound()->pricing; }

void publish_pricing(const pricing_table_t &record)
{
    pricing_values_t &p = pricing();
    memcpy(p.units_per_coin, record.units_per_coin, sizeof p.units_per_coin);
    p.units_per_credit = record.units_per_credit;
    p.units_per_bonus = record.units_per_bonus;
    p.minimum_units = record.minimum_units;
    p.credits_to_start = record.credits_to_start;
    p.credits_to_continue = record.credits_to_continue;
    p.maximum_credits = record.maximum_credits;
    p.coins_per_bill = record.coins_per_bill;
    p.show_credit_fractions = record.show_credit_fractions;
    memset(p.currency_lead, 0, sizeof p.currency_lead);
    memset(p.currency_name, 0, sizeof p.currency_name);
    if (record.currency == 0)
        strcpy(p.currency_lead, "$");
    else if (record.currency == 1)
        strcpy(p.currency_lead, "L");
    else
        snprintf(p.currency_name, sizeof p.currency_name, "%s", currency_names[record.currency]);
    size_t length = strnlen(record.pricing_text, sizeof p.pricing_text - 1);  // at most 79 and a NUL
    memcpy(p.pricing_text, record.pricing_text, length);
    memset(p.pricing_text + length, 0, sizeof p.pricing_text - length);
    memcpy(totalizer.pulses_per_coin, record.meter_pulses, sizeof totalizer.pulses_per_coin);
}

// Credits plus service credits above a non-zero maximum: the plain credits give way.
int32_t limit_credits(coin_credits_t &c)
{
    int32_t sum = c.credits + c.service_credits;
    int32_t maximum = pricing().maximum_credits;
    if (maximum != 0 && sum > maximum) {
        c.credits = maximum - c.service_credits;
        c.remainder_units = 0;
        c.units = 0;
        sum = maximum;
    }
    return sum;
}

void add_units(coin_credits_t &c, int input)
{
    const pricing_values_t &p = pricing();
    int32_t units = p.units_per_coin[input];
    c.units += units;
    int32_t total = c.units + c.remainder_units;
    if (p.units_per_credit > 0 && total >= p.minimum_units && total >= p.units_per_credit) {
        c.units = 0;
        c.credits += total / p.units_per_credit;
        c.remainder_units = total % p.units_per_credit;
    }
    c.bonus_units += units;
    if (p.units_per_bonus > 0 && c.bonus_units != 0 && c.bonus_units >= p.units_per_bonus) {
        c.remainder_units = 0;
        c.units = 0;
        c.credits += c.bonus_units / p.units_per_bonus;
        c.bonus_units %= p.units_per_bonus;
    }
}

void say(const char *text)
{
    fprintf(stderr, "%s\n", text);
    log_said(text);
}

// A transaction of the coin service was not stored: said once, until one is stored again.
void store_failed()
{
    store_failing = true;
    retry_at_ms = os_clock_now_ms() + STORE_RETRY_MS;
    if (!std::exchange(said_failing, true))
        say(TV_COINS_WAIT);
}

void store_works()
{
    store_failing = false;
    if (std::exchange(said_failing, false))
        say(TV_COINS_STORED);
}

// One change of the credits, made in one transaction: `compute` reads the audits it changes
// there and gives their new values, CREDITS_AUD first, with the totals and meter to store.
struct change_t {
    bool (*compute)(change_t &c);  // false: not made (a read failed, or `unwanted`)
    int input;                     // a coin's
    int16_t count;                 // a price's
    uint32_t client;               // the client that asked for it (tvio_client)
    int audits[3];                 // CREDITS_AUD and the audits the change counts in
    int audit_count;
    bool unwanted = false;  // not to be made at all: no failure of the store
    coin_credits_t next{};
    uint32_t values[3]{};
    uint32_t totals[TV_COIN_INPUTS]{};
    uint32_t meter = 0;
};

// In the transaction: the credits to change. Credits changed in the store by another program
// (a clear) are taken as they stand there, without the units and service credits of ours.
bool read_credits(coin_credits_t *next)
{
    uint32_t stored;
    if (get_audit_key(CREDITS_AUD, &stored) != 0)
        return false;
    *next = credits();
    if (stored != stored_credits)
        *next = coin_credits_t{static_cast<int32_t>(stored), 0, 0, 0, 0};
    return true;
}

int change_in_transaction(void *context)
{
    change_t &c = *static_cast<change_t *>(context);
    memcpy(c.totals, counted, sizeof c.totals);
    c.meter = counted_meter;
    if (!c.compute(c))
        return 1;
    const uint32_t *stored = tvio_board_has_totals() ? c.totals : nullptr;
    return commit_coin_audits(c.audits, c.values, c.audit_count, counted_serial, stored, c.meter);
}

// The change stored, and only then the credits record, the counted coins and the meter taken up.
bool make_change(change_t &c)
{
    if (open_audit_keys(c.audits, c.audit_count) != 0 || os_reg_transact(change_in_transaction, &c) != 0) {
        if (!c.unwanted)
            store_failed();
        return false;
    }
    store_works();
    credits() = c.next;
    stored_credits = c.values[0];
    memmove(counted, c.totals, sizeof counted);
    counted_meter = c.meter;
    return true;
}

uint32_t meter_after(int32_t pulses)
{
    return counted_meter == TV_METER_UNKNOWN ? TV_METER_UNKNOWN : counted_meter + static_cast<uint32_t>(pulses);
}

int32_t coin_pulses(int input) { return totalizer.pulses_per_coin[input]; }

bool coin_change(change_t &c)
{
    uint32_t count, money;
    if (!read_credits(&c.next) || get_audit_key(c.audits[1], &count) != 0 ||
        get_audit_key(TOTAL_MONEY_AUDIT_NUM, &money) != 0)
        return false;
    int32_t value = coin_pulses(c.input) * 100;
    if (pricing().coins_per_bill > 1)
        value /= pricing().coins_per_bill;
    add_units(c.next, c.input);
    c.values[0] = static_cast<uint32_t>(limit_credits(c.next));
    c.values[1] = count + 1;
    c.values[2] = money + static_cast<uint32_t>(value);
    c.totals[c.input]++;
    c.meter = meter_after(coin_pulses(c.input));
    return true;
}

// Over a non-zero maximum the service credit takes the place of plain credits, uncounted.
bool service_credit_change(change_t &c)
{
    uint32_t given;
    if (!read_credits(&c.next) || get_audit_key(SERVICE_CREDITS_AUD, &given) != 0)
        return false;
    int32_t maximum = pricing().maximum_credits;
    coin_credits_t &next = c.next;
    next.service_credits++;
    int32_t sum = next.credits + next.service_credits;
    c.audit_count = 1;
    if (maximum != 0 && sum > maximum) {
        next.service_credits = maximum - next.credits;
        next.remainder_units = 0;
        next.units = 0;
        sum = maximum;
    } else {
        c.values[c.audit_count++] = given + 1;
    }
    c.values[0] = static_cast<uint32_t>(sum);
    return true;
}

// A game that is being ended (TEST) or has ended starts no race: its price is not taken. Asked
// here, in the transaction: the store may have kept the price waiting while the game ended.
bool price_change(change_t &c)
{
    c.unwanted = !tvio_game_goes_on(c.client);
    uint32_t paid_before;
    if (c.unwanted || !read_credits(&c.next) || get_audit_key(TOTAL_PAID_CREDITS_AUD, &paid_before) != 0)
        return false;
    coin_credits_t &next = c.next;
    int32_t left = c.count;
    while (left > 0 && next.service_credits > 0) {
        left--;
        next.service_credits--;
    }
    int32_t paid = 0;
    while (left > 0 && next.credits > 0) {
        left--;
        next.credits--;
        paid++;
    }
    c.values[0] = static_cast<uint32_t>(next.credits + next.service_credits);
    c.values[1] = paid_before + static_cast<uint32_t>(paid);
    c.audit_count = paid > 0 ? 2 : 1;
    return true;
}

}  // namespace

const int coin_audit_of_input[TV_COIN_INPUTS] = {LEFT_COIN_AUDIT_NUM, RIGHT_COIN_AUDIT_NUM, CENTER_COIN_AUDIT_NUM,
                                                 EXTRA_COIN_AUDIT_NUM, BILLS_COIN_AUDIT_NUM};

void coin_init_all()
{
    reset_audit_keys();
    coin_reinit_all();
}

void coin_reinit_all()
{
    std::lock_guard<std::mutex> hold(credits_lock);
    coin_init_pricing();
    coin_init_units();
    coin_init_totalizer();
}

void coin_init_pricing()
{
    pricing_table_t record;
    char why[128];
    bool usable = get_pricing_table(&record);
    if (usable && !pricing_table_check(&record, why, sizeof why)) {
        fprintf(stderr, "coin_init_pricing: pricing table refused: %s\n", why);
        usable = false;
    }
    if (!usable) {
        if (pricing().units_per_credit == 0) {  // nothing published yet: the default is in force
            pricing_from_preset(&default_pricing, &record);
            publish_pricing(record);
        }
        return;
    }
    publish_pricing(record);
    const pricing_values_t &p = pricing();
    const int32_t *u = p.units_per_coin;
    const int32_t *m = record.meter_pulses;
    printf("%s\n", record.pricing_name);
    printf("units LRCED: %d %d %d %d %d\n", u[0], u[1], u[2], u[3], u[4]);
    printf("units per credit = %d\n", p.units_per_credit);
    printf("units per bonus = %d\n", p.units_per_bonus);
    printf("minimum units = %d\n", p.minimum_units);
    printf("credits to start = %d\n", p.credits_to_start);
    printf("credits to continue = %d\n", p.credits_to_continue);
    printf("maximum credits = %d\n", p.maximum_credits);
    printf("coins per bill = %d\n", p.coins_per_bill);
    printf("show credit fractions = %d\n", p.show_credit_fractions);
    printf("%s\n", p.pricing_text);
    printf("counter LRCED: %d %d %d %d %d\n", m[0], m[1], m[2], m[3], m[4]);
    fflush(stdout);
}

// The stored credits, within the limits; CREDITS_AUD set right when they were not.
void coin_init_units()
{
    uint32_t stored = 0;
    int32_t maximum = pricing().maximum_credits;
    bool read = get_audit_key(CREDITS_AUD, &stored) == 0;
    int32_t value = static_cast<int32_t>(stored);
    if (value < 0)
        value = 0;
    else if (maximum != 0 && value > maximum)
        value = maximum;
    if ((!read || static_cast<uint32_t>(value) != stored) && set_audit_key(CREDITS_AUD, static_cast<uint32_t>(value)) == 0)
        stored = static_cast<uint32_t>(value);
    credits() = coin_credits_t{value, 0, 0, 0, 0};
    stored_credits = stored;
}

void coin_init_totalizer()
{
    for (uint16_t &meter : totalizer.meter)
        meter = METER;
}

bool coin_sw_handler(int input)
{
    if (input < 0 || input >= TV_COIN_INPUTS)
        return true;
    if (store_failing)
        return false;  // it waits for coin_retry_store
    std::lock_guard<std::mutex> hold(credits_lock);
    change_t c{coin_change, input, 0, 0, {CREDITS_AUD, coin_audit_of_input[input], TOTAL_MONEY_AUDIT_NUM}, 3};
    if (!make_change(c))
        return false;
    // Clicked once stored: a kill before the click leaves it owed in the store (coin_settle_meter).
    if (int32_t pulses = coin_pulses(input))
        tvio_board()->click_coin_counter(totalizer.meter[input], static_cast<uint16_t>(pulses));
    return true;
}

bool add_service_credit()
{
    if (store_failing)
        return false;
    std::lock_guard<std::mutex> hold(credits_lock);
    change_t c{service_credit_change, 0, 0, 0, {CREDITS_AUD, SERVICE_CREDITS_AUD}, 2};
    return make_change(c);
}

bool decrement_credits(int16_t count, uint32_t client)
{
    if (count <= 0)
        return false;
    std::lock_guard<std::mutex> hold(credits_lock);
    change_t c{price_change, 0, count, client, {CREDITS_AUD, TOTAL_PAID_CREDITS_AUD}, 2};
    return make_change(c);  // not stored: nothing taken
}

bool coin_store_failing() { return store_failing; }

// A write that changes what it writes (one of the same bytes proves nothing of a full disk), and
// no credit in it: the store's own credits stay as they are. The recovery is said by the next
// change of the credits that is stored.
void coin_retry_store()
{
    if (!store_failing || os_clock_now_ms() < retry_at_ms)
        return;
    if (prove_store() != 0)
        retry_at_ms = os_clock_now_ms() + STORE_RETRY_MS;
    else
        store_failing = false;
}

void coin_drop_units(bool bonus_only)
{
    std::lock_guard<std::mutex> hold(credits_lock);
    coin_credits_t &c = credits();
    c.bonus_units = 0;
    if (!bonus_only)
        c.units = c.remainder_units = 0;
}

void coin_settle_meter(uint32_t stored, uint32_t board)
{
    int32_t most = 0;
    for (int32_t pulses : totalizer.pulses_per_coin)
        most = pulses > most ? pulses : most;
    uint32_t owed = stored - board;
    // Only the last coin stored can have missed its click; anything else is not ours to click.
    if (stored != TV_METER_UNKNOWN && owed != 0 && owed <= static_cast<uint32_t>(most)) {
        printf("coin meter: %u pulses of a counted coin clicked now\n", owed);
        fflush(stdout);
        tvio_board()->click_coin_counter(METER, static_cast<uint16_t>(owed));
        board = stored;
    }
    counted_meter = board;
}

void coin_set_counted(uint32_t serial, const uint32_t *totals)
{
    counted_serial = serial;
    memcpy(counted, totals, sizeof counted);
}

void coin_reset_store_state()
{
    store_failing = said_failing = false;
    retry_at_ms = 0;
    counted_meter = TV_METER_UNKNOWN;
}
