// A cabinet of a test's own for the core services: a fresh registry, the virtual counter, the
// service's state forgotten, and a fake board that records what the service does to it.
#pragma once
#include <cstring>
#include <string>

#include "ostest.h"
#include "tolvar/tvcoin.h"
#include "tolvar/tvio.h"
#include "tolvar/tvreg.h"
#include "tvreg_seam.h"

struct fake_board_t {
    io_input_t inputs;
    io_output_t last_put;
    int puts, gets;
    uint32_t pending_coins[TV_COIN_INPUTS];
    uint32_t meter_pulses[8];
    uint8_t mins[4], maxes[4], learnt[8];
    uint8_t watchdog_count;
    uint32_t serial, totals[TV_COIN_INPUTS];
    bool watchdog_armed;
    bool watchdog_dead;  // never reports itself armed
};
extern fake_board_t fake;
extern const tvio_board_t fake_board;

struct ServiceTest : CabinetTest {
    void SetUp() override;
    void TearDown() override;
    // Puts the preset (or a record) in force as the start-up would.
    void use_pricing(const char *preset);
    void use_record(const pricing_table_t &record);
    static uint32_t audit(int number)
    {
        uint32_t value = 0;
        EXPECT_EQ(get_audit_key(number, &value), 0);
        return value;
    }
    static coin_credits_t &credits() { return tvio_outbound()->credits; }
};
