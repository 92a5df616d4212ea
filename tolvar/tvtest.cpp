/*
 * Stands in for the I/O board with a table of functions over one global struct: a test sets what
 * the service will read in `fake` and afterwards checks what the service wrote there. The fixture
 * forgets the service's state, the audit keys and the values hook both before and after a test, so
 * nothing leaks between tests. The board is installed last in SetUp, once its contents are reset.
 */
#include "tvtest.h"

#include "os/osclock.h"

fake_board_t fake;

namespace {

uint16_t fake_get(io_input_t *inputs)
{
    fake.gets++;
    *inputs = fake.inputs;
    return 0;
}
void fake_put(const io_output_t *outputs)
{
    fake.puts++;
    fake.last_put = *outputs;
}
void fake_click(uint16_t counter, uint16_t pulses)
{
    // meter_pulses has eight entries; pulses for a higher counter are dropped.
    if (counter < 8)
        fake.meter_pulses[counter] += pulses;
}
void fake_get_coins(uint32_t *coins)
{
    // Coins are added to the caller's counts and then cleared here, so each is delivered once:
    // with 2 pending, the first call adds 2 to coins and totals, the next adds 0.
    for (int i = 0; i < TV_COIN_INPUTS; i++) {
        coins[i] += fake.pending_coins[i];
        fake.totals[i] += fake.pending_coins[i];
        fake.pending_coins[i] = 0;
    }
}
void fake_set_adc(const uint8_t *mins, const uint8_t *maxes)
{
    memcpy(fake.mins, mins, 4);
    memcpy(fake.maxes, maxes, 4);
}
void fake_get_adc(uint8_t *mins, uint8_t *maxes)
{
    memcpy(mins, fake.learnt, 4);
    memcpy(maxes, fake.learnt + 4, 4);
}
void fake_watchdog_count(uint8_t *count) { *count = fake.watchdog_count; }
void fake_set_watchdog(int armed) { fake.watchdog_armed = armed != 0; }
void fake_get_watchdog(uint32_t *state) { *state = fake.watchdog_armed && !fake.watchdog_dead; }
void fake_totals(uint32_t *serial, uint32_t *totals)
{
    *serial = fake.serial;
    memcpy(totals, fake.totals, sizeof fake.totals);
}
void fake_meters(uint32_t *pulses) { memcpy(pulses, fake.meter_pulses, sizeof fake.meter_pulses); }

}  // namespace

const tvio_board_t fake_board = {fake_get,     fake_put,     fake_click, fake_get_coins, fake_set_adc, fake_get_adc,
                                 fake_set_watchdog, fake_get_watchdog, fake_watchdog_count, fake_totals, nullptr, fake_meters};

void ServiceTest::SetUp()
{
    CabinetTest::SetUp();
    os_clock_use_virtual();
    tvio_reset();
    reset_audit_keys();
    tvreg_set_values_hook(nullptr);
    // Wipes every field, so the non-zero inputs and the serial have to be set after it.
    fake = fake_board_t{};
    fake.inputs.player12_sw = fake.inputs.player34_sw = fake.inputs.coin_sw = fake.inputs.dip_sw = 0xFFFF;
    fake.serial = 77;
    tvio_set_board(&fake_board);
}

void ServiceTest::TearDown()
{
    tvio_reset();
    reset_audit_keys();
    tvreg_set_values_hook(nullptr);
    CabinetTest::TearDown();
}

void ServiceTest::use_pricing(const char *preset)
{
    pricing_table_t record;
    const pricing_preset_t *p = find_pricing_preset(preset);
    // A failed ASSERT returns from this helper only; the calling test carries on.
    ASSERT_NE(p, nullptr) << preset;
    pricing_from_preset(p, &record);
    use_record(record);
}

void ServiceTest::use_record(const pricing_table_t &record)
{
    ASSERT_EQ(set_pricing_table(&record), 1);
    coin_init_all();
}
