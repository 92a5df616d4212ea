// The virtual board's state and the nine board functions over it. One lock guards the state:
// the board is read and written from the game thread, and later from the core services' threads.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "iolib/vboard.h"
#include "os/osclock.h"

namespace {

constexpr uint32_t ANALOG_MAX = 1023;  // a 10-bit converter

struct board_t {
    uint32_t player_raw = 0xFFFFFFFF;  // active low
    uint32_t dip_coin_raw = 0xFFFFFFFF;
    uint32_t close_count[VBOARD_SWITCHES];
    uint32_t open_count[VBOARD_SWITCHES];
    uint32_t analog[IO_ANALOG_CHANNELS];
    uint8_t adc_min[IO_ANALOG_CHANNELS], adc_max[IO_ANALOG_CHANNELS];
    uint32_t coins[IO_COIN_INPUTS];
    uint32_t meters[VBOARD_METERS];
    uint32_t kind;
    uint8_t outputs[IO_OUTPUT_BYTES];
    uint32_t watchdog_armed;
    vboard_wheel_t wheel = VBOARD_DEFAULT_WHEEL;
    float wheel_pull;
    vboard_log_entry_t log[VBOARD_LOG_ENTRIES];
    int log_first, log_count;
};

std::mutex lock;
board_t board;
FILE *log_file;

uint32_t *raw_word(int n) { return n < 32 ? &board.player_raw : &board.dip_coin_raw; }

void log_line(const char *fmt, double ms, const uint8_t *bytes)
{
    if (!log_file)
        return;
    fprintf(log_file, fmt, ms);
    for (int i = 0; bytes && i < IO_OUTPUT_BYTES; i++)
        fprintf(log_file, " %02x", bytes[i]);
    fputc('\n', log_file);
    fflush(log_file);
}

// The motor moves the wheel toward its target by a step that grows with the gain.
void drive_wheel(const uint8_t *outputs)
{
    uint8_t gain = outputs[4], motor = outputs[0];
    if (!board.wheel.fitted || board.kind != 0 || gain == 0)
        return;
    float target = (static_cast<float>(motor) - static_cast<float>(board.wheel.center)) * board.wheel.counts_per_step;
    if (board.wheel.reversed)
        target = -target;
    float reach = VBOARD_WHEEL_COUNTS_PER_PASS * static_cast<float>(gain) / 255.0f;
    board.wheel_pull += std::clamp(target - board.wheel_pull, -reach, reach);
}

uint32_t wheel_sensor(uint32_t hand)
{
    if (!board.wheel.fitted)
        return hand;
    if (board.wheel.sensor_dead)
        return VBOARD_WHEEL_REST;
    float value = static_cast<float>(hand) + board.wheel_pull;
    return static_cast<uint32_t>(std::clamp(value, 0.0f, static_cast<float>(ANALOG_MAX)));
}

}  // namespace

void vboard_set_wheel(const vboard_wheel_t *wheel)
{
    std::lock_guard<std::mutex> guard(lock);
    board.wheel = wheel ? *wheel : VBOARD_DEFAULT_WHEEL;
    board.wheel_pull = 0.0f;
}

float vboard_wheel_pull()
{
    std::lock_guard<std::mutex> guard(lock);
    return board.wheel_pull;
}

void vboard_reset()
{
    std::lock_guard<std::mutex> guard(lock);
    board = board_t{};
}

void vboard_set_kind(uint32_t kind)
{
    std::lock_guard<std::mutex> guard(lock);
    board.kind = kind;
}

static bool set_switch(int n, bool closed)
{
    if (n < 0 || n >= VBOARD_SWITCHES)
        return false;
    std::lock_guard<std::mutex> guard(lock);
    uint32_t bit = 1u << (n % 32);
    uint32_t *word = raw_word(n);
    bool was_closed = (*word & bit) == 0;
    if (was_closed == closed)
        return true;
    if (closed) {
        *word &= ~bit;
        board.close_count[n]++;
    } else {
        *word |= bit;
        board.open_count[n]++;
    }
    return true;
}

bool vboard_press(int switch_number) { return set_switch(switch_number, true); }

bool vboard_release(int switch_number) { return set_switch(switch_number, false); }

bool vboard_set_analog(int channel, uint32_t value)
{
    if (channel < 0 || channel >= IO_ANALOG_CHANNELS || value > ANALOG_MAX)
        return false;
    std::lock_guard<std::mutex> guard(lock);
    board.analog[channel] = value;
    // The board learns limits in 8 bits; a channel set to 0/0 learns from its first value.
    uint8_t v = static_cast<uint8_t>(value >> 2);
    if (board.adc_min[channel] == 0 && board.adc_max[channel] == 0)
        board.adc_min[channel] = board.adc_max[channel] = v;
    board.adc_min[channel] = std::min(board.adc_min[channel], v);
    board.adc_max[channel] = std::max(board.adc_max[channel], v);
    return true;
}

bool vboard_drop_coin(int input)
{
    if (input < 0 || input >= IO_COIN_INPUTS)
        return false;
    std::lock_guard<std::mutex> guard(lock);
    board.coins[input]++;
    return true;
}

void vboard_outputs(io_output_t *outputs)
{
    std::lock_guard<std::mutex> guard(lock);
    memcpy(outputs->bytes, board.outputs, IO_OUTPUT_BYTES);
}

void vboard_switch_words(uint32_t *player_raw, uint32_t *dip_coin_raw)
{
    std::lock_guard<std::mutex> guard(lock);
    *player_raw = board.player_raw;
    *dip_coin_raw = board.dip_coin_raw;
}

uint32_t vboard_meter(int counter)
{
    std::lock_guard<std::mutex> guard(lock);
    return counter >= 0 && counter < VBOARD_METERS ? board.meters[counter] : 0;
}

int vboard_log_count()
{
    std::lock_guard<std::mutex> guard(lock);
    return board.log_count;
}

const vboard_log_entry_t *vboard_log_entry(int index)
{
    std::lock_guard<std::mutex> guard(lock);
    if (index < 0 || index >= board.log_count)
        return nullptr;
    return &board.log[(board.log_first + index) % VBOARD_LOG_ENTRIES];
}

bool vboard_open_log_file(const char *path)
{
    std::lock_guard<std::mutex> guard(lock);
    if (log_file)
        fclose(log_file);
    log_file = fopen(path, "a");
    if (!log_file)
        fprintf(stderr, "vboard: cannot open the output log %s\n", path);
    return log_file != nullptr;
}

uint16_t io_get(io_input_t *inputs)
{
    std::lock_guard<std::mutex> guard(lock);
    memset(inputs, 0, sizeof *inputs);
    inputs->player12_sw = static_cast<uint16_t>(board.player_raw);
    inputs->player34_sw = static_cast<uint16_t>(board.player_raw >> 16);
    inputs->coin_sw = static_cast<uint16_t>(board.dip_coin_raw);
    inputs->dip_sw = static_cast<uint16_t>(board.dip_coin_raw >> 16);
    memset(inputs->player_49way, 24, sizeof inputs->player_49way);
    for (int n = 0; n < 32; n++) {
        inputs->player_close_count[n] = board.close_count[n];
        inputs->player_open_count[n] = board.open_count[n];
        inputs->coin_dip_close_count[n] = board.close_count[32 + n];
        inputs->coin_dip_open_count[n] = board.open_count[32 + n];
    }
    memset(board.close_count, 0, sizeof board.close_count);
    memset(board.open_count, 0, sizeof board.open_count);
    for (int c = 0; c < IO_ANALOG_CHANNELS; c++)
        inputs->adc_current[c] = inputs->adc_second[c] = board.analog[c];
    inputs->adc_current[0] = inputs->adc_second[0] = wheel_sensor(board.analog[0]);
    inputs->io_board_kind = board.kind;
    return 0;
}

void io_put(const io_output_t *outputs)
{
    std::lock_guard<std::mutex> guard(lock);
    drive_wheel(outputs->bytes);
    if (memcmp(board.outputs, outputs->bytes, IO_OUTPUT_BYTES) == 0)
        return;
    memcpy(board.outputs, outputs->bytes, IO_OUTPUT_BYTES);
    int slot = (board.log_first + board.log_count) % VBOARD_LOG_ENTRIES;
    if (board.log_count == VBOARD_LOG_ENTRIES)
        board.log_first = (board.log_first + 1) % VBOARD_LOG_ENTRIES;
    else
        board.log_count++;
    board.log[slot].ms = os_clock_now_ms();
    memcpy(board.log[slot].bytes, outputs->bytes, IO_OUTPUT_BYTES);
    log_line("%.3f out", board.log[slot].ms, outputs->bytes);
}

void click_coin_counter(uint16_t counter, uint16_t pulses)
{
    std::lock_guard<std::mutex> guard(lock);
    if (counter >= VBOARD_METERS)
        return;
    board.meters[counter] += pulses;
    if (log_file)
        fprintf(log_file, "%.3f meter %u +%u\n", os_clock_now_ms(), counter, pulses);
}

void io_get_coins(uint32_t *coins)
{
    std::lock_guard<std::mutex> guard(lock);
    for (int i = 0; i < IO_COIN_INPUTS; i++) {
        coins[i] += board.coins[i];
        board.coins[i] = 0;
    }
}

void io_set_adc_minmax(const uint8_t *mins, const uint8_t *maxes)
{
    std::lock_guard<std::mutex> guard(lock);
    memcpy(board.adc_min, mins, IO_ANALOG_CHANNELS);
    memcpy(board.adc_max, maxes, IO_ANALOG_CHANNELS);
}

void io_get_adc_minmax(uint8_t *mins, uint8_t *maxes)
{
    std::lock_guard<std::mutex> guard(lock);
    memcpy(mins, board.adc_min, IO_ANALOG_CHANNELS);
    memcpy(maxes, board.adc_max, IO_ANALOG_CHANNELS);
}

void io_setCommWatchDogState(int armed)
{
    std::lock_guard<std::mutex> guard(lock);
    board.watchdog_armed = armed != 0;
}

void io_getCommWatchDogState(uint32_t *state)
{
    std::lock_guard<std::mutex> guard(lock);
    *state = board.watchdog_armed;
}

void io_get_watchdog_count(uint8_t *count) { *count = 0; }  // the virtual board's watchdog never expires
