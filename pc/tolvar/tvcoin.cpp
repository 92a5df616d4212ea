// Coin handling of the core services. A coin is stored in one registry transaction: its input's
// audit, the money, CREDITS_AUD and the board's coin totals counted so far, so that a service
// killed at any instant neither loses nor doubles it (tvio_reconcile_coins counts what the board
// handed out beyond the stored totals).
#include "tolvar/tvcoin.h"

#include <cstdio>
#include <cstring>

#include "tolvar/tvio.h"
#include "tolvar/tvreg.h"

namespace {

constexpr int METER = 1;  // every input pulses meter 1

// The pulse counts come from the pricing record in publish_pricing, the meter numbers from
// coin_init_totalizer.
struct totalizer_t {
    int32_t pulses_per_coin[TV_COIN_INPUTS];
    uint16_t meter[TV_COIN_INPUTS];
    int32_t pending;  // pulses of the coin being handled
};

totalizer_t totalizer;
int coin_state;  // 0: coins are counted
// The board's serial and totals as last set or counted; they go into each coin's transaction, so
// stored credits and stored totals move together.
uint32_t counted_serial;
uint32_t counted[TV_COIN_INPUTS];

// The credits live in the outbound block itself and have no private copy here, so each change is
// visible there as it is made.
coin_credits_t &credits() { return tvio_outbound()->credits; }
pricing_values_t &pricing() { return tvio_outbound()->pricing; }

// The record must have passed pricing_table_check or come from the preset, as currency is used as
// an index without a check here.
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
    // Both are cleared first because just one of them is filled below: a sign in front for
    // currencies 0 and 1, a name for the others.
    memset(p.currency_lead, 0, sizeof p.currency_lead);
    memset(p.currency_name, 0, sizeof p.currency_name);
    if (record.currency == 0)
        strcpy(p.currency_lead, "$");
    else if (record.currency == 1)
        strcpy(p.currency_lead, "L");
    else
        snprintf(p.currency_name, sizeof p.currency_name, "%s", currency_names[record.currency]);
    // The record's text may lack a terminator, so the length is bounded and the rest of the field
    // is zeroed.
    size_t length = strnlen(record.pricing_text, sizeof p.pricing_text - 1);  // at most 79 and a NUL
    memcpy(p.pricing_text, record.pricing_text, length);
    memset(p.pricing_text + length, 0, sizeof p.pricing_text - length);
    memcpy(totalizer.pulses_per_coin, record.meter_pulses, sizeof totalizer.pulses_per_coin);
}

// Credits plus service credits above a non-zero maximum: the plain credits give way.
int32_t limit_credits()
{
    coin_credits_t &c = credits();
    int32_t sum = c.credits + c.service_credits;
    int32_t maximum = pricing().maximum_credits;
    if (maximum != 0 && sum > maximum) {
        // With a maximum of 10, 9 credits and 3 service credits become 7 and 3. Started units are
        // dropped too, but the bonus count stays.
        c.credits = maximum - c.service_credits;
        c.remainder_units = 0;
        c.units = 0;
        sum = maximum;
    }
    return sum;
}

// A nonzero result means the write failed, and it is tried once more. The value is absolute, so
// writing it twice does no harm.
void store_credits(int32_t sum)
{
    if (set_audit_key(CREDITS_AUD, static_cast<uint32_t>(sum)))
        set_audit_key(CREDITS_AUD, static_cast<uint32_t>(sum));
}

// Units collect until they buy credits. At 4 units a credit with no higher minimum, coins of 3
// units give nothing, then 1 credit with 2 left over, then 1 credit with 1 left over.
void add_units(int input)
{
    coin_credits_t &c = credits();
    const pricing_values_t &p = pricing();
    int32_t units = p.units_per_coin[input];
    c.units += units;
    int32_t total = c.units + c.remainder_units;
    // The minimum holds back credits already earned: at 2 units a credit and a minimum of 4, coins
    // of 1 unit give nothing until the fourth, which gives 2. Testing units_per_credit first also
    // guards the division.
    if (p.units_per_credit > 0 && total >= p.minimum_units && total >= p.units_per_credit) {
        c.units = 0;
        c.credits += total / p.units_per_credit;
        c.remainder_units = total % p.units_per_credit;
    }
    // Bonus units are counted apart from the credit units, so a coin counts towards both. With a
    // bonus every 8 units, coins of 3 reach 9 on the third, which gives 1 extra credit and keeps
    // 1; the left-over credit units are forfeited.
    c.bonus_units += units;
    if (p.units_per_bonus > 0 && c.bonus_units != 0 && c.bonus_units >= p.units_per_bonus) {
        c.remainder_units = 0;
        c.units = 0;
        c.credits += c.bonus_units / p.units_per_bonus;
        c.bonus_units %= p.units_per_bonus;
    }
}

}  // namespace

// Indexed by the COIN_ constants, so the order must match theirs.
const int coin_audit_of_input[TV_COIN_INPUTS] = {LEFT_COIN_AUDIT_NUM, RIGHT_COIN_AUDIT_NUM, CENTER_COIN_AUDIT_NUM,
                                                 EXTRA_COIN_AUDIT_NUM, BILLS_COIN_AUDIT_NUM};

void coin_init_all()
{
    reset_audit_keys();
    coin_reinit_all();
}

// Pricing must be published before coin_init_units, which caps the stored credits with its
// maximum.
void coin_reinit_all()
{
    coin_init_state();
    coin_init_pricing();
    coin_init_units();
    coin_init_totalizer();
}

void coin_init_state() { coin_state = 0; }

// Prices already in force survive a missing or refused record, as the preset is used just while
// units_per_credit is still 0. The listing is printed only when the stored record was accepted.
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
    // A nonzero result means there is no readable value, and the audit is started again at 0.
    if (get_audit_key(CREDITS_AUD, &stored)) {
        c.credits = 0;
        set_audit_key(CREDITS_AUD, 0);
    } else {
        // The audit holds plain and service credits as one sum, so after a restart they all count
        // as plain credits. A value that is negative when read as signed is replaced by 0.
        c.credits = static_cast<int32_t>(stored);
        if (c.credits < 0) {
            c.credits = 0;
            set_audit_key(CREDITS_AUD, 0);
        } else if (maximum != 0 && c.credits > maximum) {
            c.credits = maximum;
            set_audit_key(CREDITS_AUD, static_cast<uint32_t>(maximum));
        }
    }
    // Units short of a credit are not in the audit and start from nothing.
    c.service_credits = c.units = c.bonus_units = c.remainder_units = 0;
}

void coin_init_totalizer()
{
    totalizer.pending = 0;
    for (uint16_t &meter : totalizer.meter)
        meter = METER;
}

void coin_sw_handler(int kind, int input)
{
    if (input >= 0 && input < TV_COIN_INPUTS)
        coin_control(kind, input);
}

// Gathers the new audit values first and commits them together at the end. The published credits
// and the meter change before that commit.
void coin_control(int kind, int input)
{
    (void)kind;
    if (coin_state != 0 || input < 0 || input >= TV_COIN_INPUTS)
        return;
    // Room for the input's audit, the money and the credits. An audit that cannot be read is left
    // out, and n counts those present.
    int audits[3];
    uint32_t values[3];
    int n = 0;
    uint32_t count;
    if (get_audit_key(coin_audit_of_input[input], &count) == 0) {
        audits[n] = coin_audit_of_input[input];
        values[n++] = count + 1;
    }
    if (totalizer.pulses_per_coin[input] != 0) {
        tvio_board()->click_coin_counter(totalizer.meter[input], static_cast<uint16_t>(totalizer.pulses_per_coin[input]));
        totalizer.pending = totalizer.pulses_per_coin[input];
    }
    uint32_t money;
    if (get_audit_key(TOTAL_MONEY_AUDIT_NUM, &money) == 0) {
        // A pulse is worth 100, divided by the coins per bill where that is above 1: 4 pulses add
        // 400, or 100 at 4 coins per bill. An input without pulses adds no money.
        int32_t value = totalizer.pending * 100;
        if (pricing().coins_per_bill > 1)
            value /= pricing().coins_per_bill;
        audits[n] = TOTAL_MONEY_AUDIT_NUM;
        values[n++] = money + static_cast<uint32_t>(value);
    }
    // Must be cleared for the next coin, or one without pulses would be credited with this coin's
    // money.
    totalizer.pending = 0;
    add_units(input);
    audits[n] = CREDITS_AUD;
    // Taken after add_units, so the stored sum includes this coin and respects the maximum.
    values[n++] = static_cast<uint32_t>(limit_credits());
    // Raised before the commit, so the stored totals already include the coin whose credits are
    // stored with them.
    counted[input]++;
    // The one retry cannot count the coin twice, because the values and totals are absolute and
    // not increments.
    if (commit_coin_audits(audits, values, n, counted_serial, counted))
        commit_coin_audits(audits, values, n, counted_serial, counted);
}

void add_service_credit()
{
    coin_credits_t &c = credits();
    int32_t maximum = pricing().maximum_credits;
    c.service_credits++;
    int32_t sum = c.credits + c.service_credits;
    if (maximum != 0 && sum > maximum) {
        // At the maximum the service credit gives way: with a maximum of 10, 8 credits and 2
        // service credits, the new one is taken back and its audit is not raised.
        c.service_credits = maximum - c.credits;
        c.remainder_units = 0;
        c.units = 0;
        sum = maximum;
    } else {
        increment_audit_key(SERVICE_CREDITS_AUD);
    }
    store_credits(sum);
}

// Service credits are used up first, and only plain ones count as paid. Taking 3 from 1 service
// credit and 5 credits leaves 3 credits and adds 2 to the paid audit. When there are too few, it
// takes what is there and reports nothing.
void decrement_credits(int16_t count)
{
    if (count <= 0)
        return;
    coin_credits_t &c = credits();
    int32_t left = count;
    while (left > 0 && c.service_credits > 0) {
        left--;
        c.service_credits--;
    }
    int32_t paid = 0;
    while (left > 0 && c.credits > 0) {
        left--;
        c.credits--;
        paid++;
    }
    if (paid > 0) {
        uint32_t total;
        if (get_audit_key(TOTAL_PAID_CREDITS_AUD, &total) == 0)
            set_audit_key(TOTAL_PAID_CREDITS_AUD, total + static_cast<uint32_t>(paid));
    }
    if (c.credits < 0)
        c.credits = 0;
    // Stored as one sum, the form coin_init_units reads back.
    store_credits(c.credits + c.service_credits);
}

// The totals must hold TV_COIN_INPUTS entries, as that many are copied whatever the caller passes.
void coin_set_counted(uint32_t serial, const uint32_t *totals)
{
    counted_serial = serial;
    memcpy(counted, totals, sizeof counted);
}

// Copies the numbers out, so the caller's array does not follow later coins; it needs room for
// TV_COIN_INPUTS entries.
void coin_get_counted(uint32_t *serial, uint32_t *totals)
{
    *serial = counted_serial;
    memcpy(totals, counted, sizeof counted);
}
