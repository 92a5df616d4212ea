// The pricing presets, grouped by country and region, and the check of a pricing record.
// Presets known by name only have no values here: they cannot be put in force from this table.
#include <cstdio>
#include <cstring>

#include "services/tvreg.h"

namespace {

// Each row gives the units per coin for the left, right, center, extra and DBV inputs, then the
// credit rules, the pulses per input, the index into currency_names and three texts, the last with
// one tab-separated value per input. In "USA ECA" $1.00 is 20 units and .25 is 5; at 5 units a
// credit that makes 4 credits and 1, as its text says. Row 0 is also default_pricing, so putting
// another row first changes the default.
constexpr pricing_preset_t telling_presets[] = {
    {{1, 1, 0, 0, 4}, 1, 0, 0, 4, 4, 32, 4, 1, {1, 1, 0, 0, 4}, 0, "1 CREDIT / 1 COIN", "USA 13", ".25\t.25\t-\t-\t$1.00"},
    {{1, 1, 0, 0, 4}, 1, 0, 0, 2, 2, 32, 4, 1, {1, 1, 0, 0, 4}, 0, "1 CREDIT / 1 COIN", "USA 1", ".25\t.25\t-\t-\t$1.00"},
    {{20, 5, 2, 1, 20}, 5, 0, 0, 2, 2, 32, 20, 1, {20, 5, 2, 1, 20}, 0, "1 CREDIT / 25 CENTS\n4 CREDITS / $1.00",
     "USA ECA", "$1.00\t.25\t.10\t.05\t$1.00"},
    {{1, 0, 4, 8, 0}, 2, 4, 0, 2, 2, 32, 4, 1, {1, 0, 4, 8, 0}, 0, "1 CREDIT / 2 x 25 CENTS\n3 CREDITS / $1.00",
     "CANADA ECA", ".25\t-\t$1.00\t$2.00\t-"},
    {{10, 5, 2, 1, 20}, 5, 10, 0, 1, 1, 32, 10, 0, {10, 5, 2, 1, 20}, 1,
     "1 CREDIT / 50P\n3 CREDITS / L1.00\n6 CREDITS / L2.00", "U.K. 1 ECA", "L1.00\t50 P\t20 P\t10 P\tL2.00"},
    {{3, 15, 30, 60, 0}, 10, 60, 15, 1, 1, 32, 1, 0, {1, 5, 10, 20, 0}, 4,
     "1 CREDIT / 5F\n3 CREDITS / 10F\n7 CREDITS / 20F", "FRANCE ECA 7", "1 F\t5 F\t10 F\t20 F\t-"},
    {{12, 24, 60, 0, 0}, 10, 0, 0, 2, 2, 32, 1, 0, {1, 2, 5, 0, 0}, 7,
     "1 CREDIT / 1DM\n2 CREDITS / 2DM\n6 CREDITS / 5DM", "GERMAN ECA 1", "1 DM\t2 DM\t5 DM\t-\t-"},
    {{1, 1, 0, 0, 0}, 2, 0, 0, 1, 1, 32, 1, 1, {1, 1, 0, 0, 0}, 12, "1 CREDIT / 2 x 100 YEN", "JAPAN 6",
     "100 Y\t100 Y\t-\t-\t-"},
};

// A name listed here need not have values: of these, "USA 1", "USA 13" and "USA ECA" have a row in
// telling_presets. Those must be spelled the same in both places, since find_pricing_preset
// compares whole strings.
constexpr const char *us_names[] = {"USA 1", "USA 2", "USA 3", "USA 4", "USA 5", "USA 6", "USA 7",
                                    "USA 8", "USA 9", "USA 10", "USA 11", "USA 12", "USA 13", "USA ECA"};
constexpr const char *canadian_names[] = {"CANADA 1", "CANADA 2", "CANADA 3", "CANADA ECA"};
constexpr const char *antilles_names[] = {"ANTILLIES"};
constexpr const char *austria_names[] = {"AUSTRIA 1", "AUSTRIA 2"};
constexpr const char *belgium_names[] = {"BELGIUM 1", "BELGIUM 2", "BELGIUM 3", "BELGIUM ECA"};
constexpr const char *denmark_names[] = {"DENMARK"};
constexpr const char *finland_names[] = {"FINLAND"};
constexpr const char *france_names[] = {"FRANCE 1", "FRANCE 2", "FRANCE 3", "FRANCE 4", "FRANCE 5",
                                        "FRANCE 6", "FRANCE 7", "FRANCE 8", "FRANCE 9", "FRANCE 10",
                                        "FRANCE 11", "FRANCE 12", "FRANCE ECA"};
// A separate list from france_names, which has its own plain "FRANCE ECA"; "FRANCE ECA 7" is the
// one name here with a row of values.
constexpr const char *france_eca_names[] = {"FRANCE ECA 1", "FRANCE ECA 2", "FRANCE ECA 3", "FRANCE ECA 4",
                                            "FRANCE ECA 5", "FRANCE ECA 6", "FRANCE ECA 7", "FRANCE ECA 8",
                                            "FRANCE ECA 9", "FRANCE ECA 10", "FRANCE ECA 11", "FRANCE ECA 12",
                                            "FRANCE ECA 13"};
constexpr const char *german_names[] = {"GERMAN 1", "GERMAN 2", "GERMAN 3", "GERMAN 4",
                                        "GERMAN 5", "GERMAN ECA 1", "GERMAN ECA 2", "GERMAN ECA 3"};
constexpr const char *hungary_names[] = {"HUNGARY"};
constexpr const char *italy_names[] = {"ITALY"};
constexpr const char *netherlands_names[] = {"NETHERLANDS"};
constexpr const char *norway_names[] = {"NORWAY"};
constexpr const char *spain_names[] = {"SPAIN 1", "SPAIN 2"};
constexpr const char *sweden_names[] = {"SWEDEN"};
constexpr const char *swiss_names[] = {"SWISS 1", "SWISS 2", "SWISS 3"};
constexpr const char *uk_names[] = {"U.K. 1 ECA", "U.K. 2 ECA", "U.K. 3 ECA", "U.K. 4",
                                    "U.K. 5", "U.K. 6 ECA", "U.K. 7 ECA", "U.K. 8 ECA"};
constexpr const char *japan_names[] = {"JAPAN 1", "JAPAN 2", "JAPAN 3", "JAPAN 4", "JAPAN 5", "JAPAN 6"};
constexpr const char *australia_names[] = {"AUSTRALIA 1", "AUSTRALIA 2"};
constexpr const char *new_zealand_names[] = {"NEW ZEALAND 1", "NEW ZEALAND 2"};

// The count comes from the array's own size, so a name added to a list is counted without another
// edit. `names` must be a real array: with a pointer the division would give a wrong count.
#define COUNTRY(table, names) {table, names, static_cast<int>(sizeof names / sizeof names[0])}
constexpr pricing_country_t na_prices[] = {COUNTRY("us_pricing", us_names), COUNTRY("canadian_pricing", canadian_names)};
constexpr pricing_country_t sa_prices[] = {COUNTRY("antilles_pricing", antilles_names)};
constexpr pricing_country_t euro1_prices[] = {
    COUNTRY("austria_pricing", austria_names), COUNTRY("belgium_pricing", belgium_names),
    COUNTRY("denmark_pricing", denmark_names), COUNTRY("finland_pricing", finland_names),
    COUNTRY("france_pricing", france_names),   COUNTRY("france_eca_pricing", france_eca_names),
    COUNTRY("german_pricing", german_names),   COUNTRY("hungary_pricing", hungary_names)};
constexpr pricing_country_t euro2_prices[] = {
    COUNTRY("italy_pricing", italy_names),   COUNTRY("netherlands_pricing", netherlands_names),
    COUNTRY("norway_pricing", norway_names), COUNTRY("spain_pricing", spain_names),
    COUNTRY("sweden_pricing", sweden_names), COUNTRY("swiss_pricing", swiss_names),
    COUNTRY("uk_pricing", uk_names)};
constexpr pricing_country_t asia_prices[] = {COUNTRY("japan_pricing", japan_names)};
constexpr pricing_country_t aussy_prices[] = {COUNTRY("australia_pricing", australia_names),
                                              COUNTRY("new_zealand_pricing", new_zealand_names)};
#undef COUNTRY

// What the operator can set: 9.141's fields, in record order.
struct pricing_field_t {
    const char *label;
    // Both bounds are themselves allowed.
    int32_t minimum, maximum;
};
// Row i describes the i-th 32-bit value of pricing_table_t, so the order here must follow the
// record's; two rows swapped would still compile but test the wrong values. The fields with
// minimum 1 make an all-zero record fail, first at "UNITS PER CREDIT".
constexpr pricing_field_t pricing_fields[] = {
    {"LEFT UNITS", 0, 100},        {"RIGHT UNITS", 0, 100},         {"CENTER UNITS", 0, 100},
    {"EXTRA UNITS", 0, 100},       {"DBV UNITS", 0, 100},           {"UNITS PER CREDIT", 1, 100},
    {"UNITS PER BONUS", 0, 100},   {"MINIMUM UNITS", 0, 100},       {"CREDITS TO START", 1, 100},
    {"CREDITS TO CONTINUE", 1, 100}, {"MAXIMUM CREDITS", 0, 100},   {"COINS PER BILL", 1, 100},
    {"SHOW CREDIT FRACTIONS", 0, 1}, {"LEFT COIN COUNT", 0, 100},   {"RIGHT COIN COUNT", 0, 100},
    {"CENTER COIN COUNT", 0, 100}, {"EXTRA COIN COUNT", 0, 100},    {"DBV COIN COUNT", 0, 100},
    {"CURRENCY", 0, TV_CURRENCIES - 1}};
// Ties the rows to the fixed 19 of pricing_table_check's loop and copy, so a field added or
// dropped here alone does not compile.
static_assert(sizeof pricing_fields / sizeof pricing_fields[0] == 19);

void copy_text(char *to, size_t size, const char *from)
{
    // A text too long is cut to size - 1 characters and still ended. The text goes through "%s",
    // so a percent sign in it is plain text.
    snprintf(to, size, "%s", from ? from : "");
}

}  // namespace

// A pricing record stores the position in this list, not the name: 0 is "DOLLAR", 4 "F", 12 "Y".
// Reordering it would change the currency of records already stored.
const char *const currency_names[TV_CURRENCIES] = {"DOLLAR", "POUND", "GUILDER", "SHILLING", "F",      "KR", "MARKKA",
                                                   "DM",     "LIRE",  "FORINT",  "HFI",      "PESETA", "Y"};

const char pricing_revision[] = "$Revision: 3 $";

// A copy of the "USA 13" row. The registry code puts it in force when the store has no pricing
// record, when the stored one fails its check, and when system defaults are restored.
const pricing_preset_t default_pricing = telling_presets[0];

// The country counts are written by hand and must be changed along with the arrays above;
// euro1_prices, for one, has 8 countries.
const pricing_region_t cprices[TV_PRICING_REGIONS] = {
    {"na_prices", na_prices, 2},       {"sa_prices", sa_prices, 1},     {"euro1_prices", euro1_prices, 8},
    {"euro2_prices", euro2_prices, 7}, {"asia_prices", asia_prices, 1}, {"aussy_prices", aussy_prices, 2}};

// The match is exact, case and spaces included, and `name` must not be null. The result points
// into the constant table, so the caller does not free it.
const pricing_preset_t *find_pricing_preset(const char *name)
{
    for (const pricing_preset_t &p : telling_presets)
        if (strcmp(p.pricing_name, name) == 0)
            return &p;
    // Also the answer for a name that is listed but has no values, such as "USA 2"; test for it
    // before calling pricing_from_preset, which reads its preset unchecked.
    return nullptr;
}

void pricing_from_preset(const pricing_preset_t *preset, pricing_table_t *record)
{
    // The registry's check covers every byte of the record, including those after the end of each
    // text, which copy_text leaves alone. Zeroing first makes the same preset give the same bytes,
    // and so the same check, each time.
    memset(record, 0, sizeof *record);
    memcpy(record->units_per_coin, preset->units_per_coin, sizeof record->units_per_coin);
    record->units_per_credit = preset->units_per_credit;
    record->units_per_bonus = preset->units_per_bonus;
    record->minimum_units = preset->minimum_units;
    record->credits_to_start = preset->credits_to_start;
    record->credits_to_continue = preset->credits_to_continue;
    record->maximum_credits = preset->maximum_credits;
    record->coins_per_bill = preset->coins_per_bill;
    record->show_credit_fractions = preset->show_credit_fractions;
    // Pulses are kept apart from units because they can differ: "FRANCE ECA 7" has 3, 15, 30 and
    // 60 units but 1, 5, 10 and 20 pulses.
    memcpy(record->meter_pulses, preset->meter_pulses, sizeof record->meter_pulses);
    record->currency = preset->currency;
    copy_text(record->pricing_text, sizeof record->pricing_text, preset->pricing_text);
    copy_text(record->pricing_name, sizeof record->pricing_name, preset->pricing_name);
    copy_text(record->coin_values, sizeof record->coin_values, preset->coin_values);
}

// Tests the numbers only, not the three texts. `why` is written only on a refusal;
// set_pricing_table prints it and stores nothing.
bool pricing_table_check(const pricing_table_t *record, char *why, int size)
{
    // The 19 values lie in record order from units_per_coin to currency.
    int32_t values[19];
    // Currency must end at byte 76, 19 times 4, so a field added before it or a changed width
    // stops the build instead of shifting values against their labels.
    static_assert(offsetof(pricing_table_t, currency) + 4 == sizeof values);
    // Copied out because indexing on from units_per_coin would run past the end of that array.
    memcpy(values, record, sizeof values);
    for (int i = 0; i < 19; i++) {
        const pricing_field_t &f = pricing_fields[i];
        if (values[i] < f.minimum || values[i] > f.maximum) {
            // Zero units per credit gives "UNITS PER CREDIT 0 outside 1-100". Only the first bad
            // field is told, and the message is cut to fit `size`.
            snprintf(why, size, "%s %d outside %d-%d", f.label, values[i], f.minimum, f.maximum);
            return false;
        }
    }
    return true;
}
