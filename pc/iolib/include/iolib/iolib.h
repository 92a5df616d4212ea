// The I/O board's records and its nine functions, as the board libraries offer them.
#pragma once
#include <cstddef>
#include <cstdint>

// One snapshot of the cabinet's inputs. Switch words are active low: a 0 bit is closed.
struct io_input_t {
    uint16_t player12_sw;
    uint16_t player34_sw;
    uint16_t coin_sw;  // bit 7: the coin door's TEST switch
    uint16_t dip_sw;   // bit 0: DIP switch 1 of bank S2
    uint8_t player_49way[4];
    uint8_t reserved[256];
    uint32_t player_close_count[32];  // closures since the last read
    uint32_t coin_dip_close_count[32];
    uint32_t player_open_count[32];
    uint32_t coin_dip_open_count[32];
    uint32_t adc_second[4];
    uint32_t adc_current[4];
    uint32_t io_board_kind;  // selects the layout of io_output_t
};
static_assert(sizeof(io_input_t) == 816);

// The switches of a count array (one of io_input_t's closure or opening counts) that moved since
// the last read, a bit each.
inline uint32_t io_switches_counted(const uint32_t *counts)
{
    uint32_t bits = 0;
    for (int n = 0; n < 32; n++)
        if (counts[n])
            bits |= 1u << n;
    return bits;
}
static_assert(offsetof(io_input_t, player_close_count) == 268);
static_assert(offsetof(io_input_t, adc_second) == 780);
static_assert(offsetof(io_input_t, io_board_kind) == 812);

constexpr int IO_OUTPUT_BYTES = 12;
struct io_output_t {
    uint8_t bytes[IO_OUTPUT_BYTES];
};

// Every output off as a board of `board_kind` takes it: all bytes 0, and on kind 0 the wheel's
// drive byte at its centre (0x80).
inline io_output_t io_outputs_off(uint32_t board_kind)
{
    io_output_t off{};
    if (board_kind == 0)
        off.bytes[0] = 0x80;
    return off;
}

constexpr int IO_COIN_INPUTS = 5;  // left, right, center, extra, bill
constexpr int IO_ANALOG_CHANNELS = 4;
constexpr int IO_METERS = 8;

uint16_t io_get(io_input_t *inputs);
void io_put(const io_output_t *outputs);
void click_coin_counter(uint16_t counter, uint16_t pulses);
void io_get_coins(uint32_t *coins);  // adds the coins dropped since the last call
void io_set_adc_minmax(const uint8_t *mins, const uint8_t *maxes);
void io_get_adc_minmax(uint8_t *mins, uint8_t *maxes);
void io_setCommWatchDogState(int armed);
void io_getCommWatchDogState(uint32_t *state);
void io_get_watchdog_count(uint8_t *count);
// Beside the nine: the board's serial (new with every fresh board memory) and the running totals
// of coins io_get_coins has handed out, per input.
void io_get_coin_totals(uint32_t *serial, uint32_t *totals);
// The pulses each of the IO_METERS coin meters was given, running totals.
void io_get_meters(uint32_t *pulses);
