// Coin handling of the core services. A coin is stored in one registry transaction: its input's
// audit, the money, CREDITS_AUD, the board's coin totals counted so far and the meter's pulses
// with its click, so that a service killed at any instant neither loses nor doubles it, nor its
// click (tvio_reconcile_coins counts what the board handed out beyond the stored totals). Credits
// are given, spent and clicked only once their transaction is stored: while the store fails,
// coins wait, the store is tried again once a second, and nothing is given or taken.
#include "services/tvcoin.h"

#include <atomic>
#include <cstdio>
#include <cstring>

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
std::atomic<bool> store_failing;
double retry_at_ms;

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
    if (!store_failing.exchange(true))
        say(TV_COINS_WAIT);
    retry_at_ms = os_clock_now_ms() + STORE_RETRY_MS;
}

void store_works()
{
    if (store_failing.exchange(false))
        say(TV_COINS_STORED);
}

// The audits with the coins counted and the meter, stored; the credits record, the counted coins
// and the meter taken up only then.
bool commit_credits(const int *audits, const uint32_t *values, int count, const coin_credits_t &next,
                    const uint32_t *totals, uint32_t meter)
{
    const uint32_t *stored = tvio_stores_totals() ? totals : nullptr;
    if (commit_coin_audits(audits, values, count, counted_serial, stored, meter) != 0) {
        store_failed();
        return false;
    }
    store_works();
    credits() = next;
    memmove(counted, totals, sizeof counted);
    counted_meter = meter;
    return true;
}

uint32_t meter_after(int32_t pulses)
{
    return counted_meter == TV_METER_UNKNOWN ? TV_METER_UNKNOWN : counted_meter + static_cast<uint32_t>(pulses);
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

void coin_init_units()
{
    coin_credits_t &c = credits();
    uint32_t stored;
    int32_t maximum = pricing().maximum_credits;
    if (get_audit_key(CREDITS_AUD, &stored) != 0) {
        c.credits = 0;
        set_audit_key(CREDITS_AUD, 0);
    } else {
        c.credits = static_cast<int32_t>(stored);
        if (c.credits < 0) {
            c.credits = 0;
            set_audit_key(CREDITS_AUD, 0);
        } else if (maximum != 0 && c.credits > maximum) {
            c.credits = maximum;
            set_audit_key(CREDITS_AUD, static_cast<uint32_t>(maximum));
        }
    }
    c.service_credits = c.units = c.bonus_units = c.remainder_units = 0;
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
    uint32_t count, money;
    if (get_audit_key(coin_audit_of_input[input], &count) != 0 || get_audit_key(TOTAL_MONEY_AUDIT_NUM, &money) != 0) {
        store_failed();
        return false;
    }
    int32_t pulses = totalizer.pulses_per_coin[input];
    int32_t value = pulses * 100;
    if (pricing().coins_per_bill > 1)
        value /= pricing().coins_per_bill;
    coin_credits_t next = credits();
    add_units(next, input);
    const int audits[3] = {coin_audit_of_input[input], TOTAL_MONEY_AUDIT_NUM, CREDITS_AUD};
    const uint32_t values[3] = {count + 1, money + static_cast<uint32_t>(value), static_cast<uint32_t>(limit_credits(next))};
    uint32_t totals[TV_COIN_INPUTS];
    memcpy(totals, counted, sizeof totals);
    totals[input]++;
    if (!commit_credits(audits, values, 3, next, totals, meter_after(pulses)))
        return false;
    // Clicked once stored: a kill before the click leaves it owed in the store (coin_settle_meter).
    if (pulses != 0)
        tvio_board()->click_coin_counter(totalizer.meter[input], static_cast<uint16_t>(pulses));
    return true;
}

void add_service_credit()
{
    coin_credits_t next = credits();
    int32_t maximum = pricing().maximum_credits;
    next.service_credits++;
    int32_t sum = next.credits + next.service_credits;
    int audits[2] = {CREDITS_AUD, SERVICE_CREDITS_AUD};
    uint32_t values[2];
    int n = 1;
    if (maximum != 0 && sum > maximum) {
        next.service_credits = maximum - next.credits;
        next.remainder_units = 0;
        next.units = 0;
        sum = maximum;
    } else {
        if (get_audit_key(SERVICE_CREDITS_AUD, &values[1]) != 0) {
            store_failed();
            return;
        }
        values[n++]++;
    }
    values[0] = static_cast<uint32_t>(sum);
    commit_credits(audits, values, n, next, counted, counted_meter);
}

bool decrement_credits(int16_t count)
{
    if (count <= 0)
        return false;
    coin_credits_t next = credits();
    int32_t left = count;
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
    if (next.credits < 0)
        next.credits = 0;
    int audits[2] = {CREDITS_AUD, TOTAL_PAID_CREDITS_AUD};
    uint32_t values[2] = {static_cast<uint32_t>(next.credits + next.service_credits), 0};
    int n = 1;
    if (paid > 0) {
        if (get_audit_key(TOTAL_PAID_CREDITS_AUD, &values[1]) != 0) {
            store_failed();
            return false;
        }
        values[n++] += static_cast<uint32_t>(paid);
    }
    return commit_credits(audits, values, n, next, counted, counted_meter);  // not stored: nothing taken
}

bool coin_store_failing() { return store_failing; }

// CREDITS_AUD as it stands, with the counted totals where they are stored: a real write that says
// nothing new. Whatever the refused transaction was (a coin, a price, a service credit), the coins
// on the board wait for this one.
void coin_retry_store()
{
    if (!store_failing || os_clock_now_ms() < retry_at_ms)
        return;
    const coin_credits_t now = credits();
    const int audits[1] = {CREDITS_AUD};
    const uint32_t values[1] = {static_cast<uint32_t>(now.credits + now.service_credits)};
    commit_credits(audits, values, 1, now, counted, counted_meter);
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

int coin_store_counted(uint32_t serial, const uint32_t *totals, uint32_t meter)
{
    return tvio_stores_totals() ? set_coin_totals(serial, totals, meter) : 0;
}

void coin_set_counted(uint32_t serial, const uint32_t *totals)
{
    counted_serial = serial;
    memcpy(counted, totals, sizeof counted);
}

void coin_get_counted(uint32_t *serial, uint32_t *totals, uint32_t *meter)
{
    *serial = counted_serial;
    memcpy(totals, counted, sizeof counted);
    *meter = counted_meter;
}

void coin_reset_store_state()
{
    store_failing = false;
    retry_at_ms = 0;
    counted_meter = TV_METER_UNKNOWN;
}
