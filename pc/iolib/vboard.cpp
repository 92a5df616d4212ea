// The virtual board's state and the nine board functions over it. One lock guards the state:
// the board is read and written from the game thread, or from the core services' threads. Its
// memory is this program's, or a file mapped in, which outlives the program as a board would.
#include <fcntl.h>
#include <sys/mman.h>
#include <zlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>

#include "iolib/vboard.h"
#include "os/osclock.h"
#include "vbint.h"

namespace {

constexpr uint32_t ANALOG_MAX = 1023;  // a 10-bit converter

struct board_t {
    uint32_t player_raw = 0xFFFFFFFF;  // active low
    uint32_t dip_coin_raw = 0xFFFFFFFF;
    uint32_t close_count[VBOARD_SWITCHES];
    uint32_t open_count[VBOARD_SWITCHES];
    uint32_t analog[IO_ANALOG_CHANNELS];
    uint8_t adc_min[IO_ANALOG_CHANNELS], adc_max[IO_ANALOG_CHANNELS];
    // Running totals per coin input: dropped, and handed out by io_get_coins. Each changes by
    // one store, so a host killed at any instant leaves them consistent.
    uint32_t dropped[IO_COIN_INPUTS];
    uint32_t taken[IO_COIN_INPUTS];
    uint32_t serial;  // new with every fresh memory: tells one board from the next
    // A CRC over the two totals and the serial, rewritten with each change: memory that changed
    // on its own gives no coin.
    uint32_t counters_check;
    uint32_t meters[VBOARD_METERS];
    uint32_t kind;
    uint8_t outputs[IO_OUTPUT_BYTES];
    uint32_t watchdog_armed;
    vboard_wheel_t wheel = VBOARD_DEFAULT_WHEEL;
    float wheel_pull;
    double wheel_ms;  // the counter's time the pull was last moved on
    vboard_log_entry_t log[VBOARD_LOG_ENTRIES];
    int log_first, log_count;
};

constexpr char MEMORY_MAGIC[8] = {'V', 'B', 'O', 'A', 'R', 'D', '0', '1'};
struct memory_t {
    char magic[8];
    uint32_t size;
    board_t board;
};

std::mutex lock;
board_t own_board;
board_t *vb = &own_board;  // own memory, or the mapped board's
memory_t *mapped;
FILE *log_file;
bool wheel_held;  // the player's, not the board's: a board memory outlives the hands on it
// Coins the slots can have passed since the last count: those waiting when this program took the
// memory up, and each drop since. A difference beyond it was never dropped.
uint32_t may_take[IO_COIN_INPUTS];

// From the system's entropy, not the project generator: a board made in the game's process would
// take the game's first numbers, and the game alone would race other numbers than beside tolvar.
uint32_t new_serial()
{
    int64_t ticks;
    os_query_counter(&ticks);
    return static_cast<uint32_t>(std::random_device{}()) ^ static_cast<uint32_t>(ticks) ^
           static_cast<uint32_t>(getpid());
}

uint32_t counters_crc()
{
    uLong crc = crc32(0L, reinterpret_cast<const Bytef *>(vb->dropped), sizeof vb->dropped);
    crc = crc32(crc, reinterpret_cast<const Bytef *>(vb->taken), sizeof vb->taken);
    return static_cast<uint32_t>(crc32(crc, reinterpret_cast<const Bytef *>(&vb->serial), sizeof vb->serial));
}

void seal_counters() { vb->counters_check = counters_crc(); }

// The counters start again under a new serial: the host's next start takes them as a new base,
// so nothing of the old ones is credited.
void restart_counters()
{
    memset(vb->dropped, 0, sizeof vb->dropped);
    memset(vb->taken, 0, sizeof vb->taken);
    memset(may_take, 0, sizeof may_take);
    vb->serial = new_serial();
    seal_counters();
}

void refuse_counters(const char *why)
{
    fprintf(stderr, "vboard: the coin counters %s: counting starts again, nothing credited from them\n", why);
    restart_counters();
}

// Checked before each use of the counters (lock held); false when they were refused.
bool counters_sound()
{
    if (vb == &own_board && vb->serial == 0) {  // the program's own board, never reset
        restart_counters();
        return true;
    }
    if (vb->counters_check == counters_crc())
        return true;
    refuse_counters("fail their check");
    return false;
}

// Taking the memory up: the coins waiting on it may be counted, and no more.
void take_up_counters()
{
    if (!counters_sound())
        return;
    for (int i = 0; i < IO_COIN_INPUTS; i++) {
        if (vb->taken[i] > vb->dropped[i]) {
            refuse_counters("hand out more coins than were dropped");
            return;
        }
        may_take[i] = vb->dropped[i] - vb->taken[i];
    }
}

void fresh_board()
{
    *vb = board_t{};
    restart_counters();
}

uint32_t *raw_word(int n) { return n < 32 ? &vb->player_raw : &vb->dip_coin_raw; }

// The hands and buttons of the last run are gone: every switch opens but the DIP switches, which
// are set on the board, the edges not yet read are dropped, and the channels are at rest (the
// wheel at its centre). Coins, meters, learnt limits, outputs and the serial are the board's.
void let_go_inputs()
{
    constexpr uint32_t DIP_BITS = 0xFFFF0000;
    vb->player_raw = 0xFFFFFFFF;
    vb->dip_coin_raw |= ~DIP_BITS;
    memset(vb->close_count, 0, sizeof vb->close_count);
    memset(vb->open_count, 0, sizeof vb->open_count);
    memset(vb->analog, 0, sizeof vb->analog);
    vb->analog[0] = VBOARD_WHEEL_REST;
}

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

// The motor has moved the wheel toward its target since the last time, under the outputs last
// written, by a distance that grows with the gain.
void drive_wheel()
{
    double now = os_clock_now_ms(), elapsed = now - vb->wheel_ms;
    vb->wheel_ms = now;
    if (wheel_held) {
        vb->wheel_pull = 0.0f;
        return;
    }
    uint8_t gain = vb->outputs[4], motor = vb->outputs[0];
    if (!vb->wheel.fitted || vb->kind != 0 || gain == 0 || elapsed <= 0.0)
        return;
    float target = (static_cast<float>(motor) - static_cast<float>(vb->wheel.center)) * vb->wheel.counts_per_step;
    if (vb->wheel.reversed)
        target = -target;
    float reach = VBOARD_WHEEL_COUNTS_PER_MS * static_cast<float>(elapsed) * static_cast<float>(gain) / 255.0f;
    vb->wheel_pull += std::clamp(target - vb->wheel_pull, -reach, reach);
}

uint32_t wheel_sensor(uint32_t hand)
{
    if (!vb->wheel.fitted)
        return hand;
    if (vb->wheel.sensor_dead)
        return VBOARD_WHEEL_REST;
    float value = static_cast<float>(hand) + vb->wheel_pull;
    return static_cast<uint32_t>(std::clamp(value, 0.0f, static_cast<float>(ANALOG_MAX)));
}

}  // namespace

void vboard_set_wheel(const vboard_wheel_t *wheel)
{
    std::lock_guard<std::mutex> guard(lock);
    vb->wheel = wheel ? *wheel : VBOARD_DEFAULT_WHEEL;
    vb->wheel_pull = 0.0f;
    vb->wheel_ms = os_clock_now_ms();
}

bool vboard_hold_wheel(bool held)
{
    if (vbcommand_forwarding())
        return vbcommand_forward(held ? "wheel held" : "wheel free");
    std::lock_guard<std::mutex> guard(lock);
    wheel_held = held;
    vb->wheel_pull = 0.0f;
    return true;
}

float vboard_wheel_pull()
{
    std::lock_guard<std::mutex> guard(lock);
    return vb->wheel_pull;
}

void vboard_reset()
{
    std::lock_guard<std::mutex> guard(lock);
    fresh_board();
}

bool vboard_map(const char *path)
{
    int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        fprintf(stderr, "vboard: cannot open the board memory %s: %s\n", path, strerror(errno));
        if (fd >= 0)
            close(fd);
        return false;
    }
    bool sized = st.st_size == static_cast<off_t>(sizeof(memory_t));
    if (!sized && ftruncate(fd, sizeof(memory_t)) != 0) {
        fprintf(stderr, "vboard: cannot size the board memory %s: %s\n", path, strerror(errno));
        close(fd);
        return false;
    }
    void *address = mmap(nullptr, sizeof(memory_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (address == MAP_FAILED) {
        fprintf(stderr, "vboard: cannot map the board memory %s: %s\n", path, strerror(errno));
        return false;
    }
    std::lock_guard<std::mutex> guard(lock);
    if (mapped)
        munmap(mapped, sizeof(memory_t));
    mapped = static_cast<memory_t *>(address);
    vb = &mapped->board;
    // Memory of another layout, or never made whole, is not ours to trust: a new vb->
    if (!sized || memcmp(mapped->magic, MEMORY_MAGIC, sizeof MEMORY_MAGIC) != 0 || mapped->size != sizeof(memory_t)) {
        if (st.st_size != 0)
            fprintf(stderr, "vboard: %s is not a board memory: starting a new board\n", path);
        memset(mapped->magic, 0, sizeof mapped->magic);
        fresh_board();
        mapped->size = sizeof(memory_t);
        memcpy(mapped->magic, MEMORY_MAGIC, sizeof MEMORY_MAGIC);
    }
    let_go_inputs();
    take_up_counters();
    vb->wheel_pull = 0.0f;
    return true;
}

void vboard_set_kind(uint32_t kind)
{
    std::lock_guard<std::mutex> guard(lock);
    vb->kind = kind;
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
        vb->close_count[n]++;
    } else {
        *word |= bit;
        vb->open_count[n]++;
    }
    return true;
}

bool vboard_press(int switch_number)
{
    if (vbcommand_forwarding())
        return switch_number >= 0 && switch_number < VBOARD_SWITCHES && vbcommand_forward("press %d", switch_number);
    return set_switch(switch_number, true);
}

bool vboard_release(int switch_number)
{
    if (vbcommand_forwarding())
        return switch_number >= 0 && switch_number < VBOARD_SWITCHES && vbcommand_forward("release %d", switch_number);
    return set_switch(switch_number, false);
}

bool vboard_set_analog(int channel, uint32_t value)
{
    if (channel < 0 || channel >= IO_ANALOG_CHANNELS || value > ANALOG_MAX)
        return false;
    if (vbcommand_forwarding())
        return vbcommand_forward("analog %d %u", channel, value);
    std::lock_guard<std::mutex> guard(lock);
    vb->analog[channel] = value;
    // The board learns limits in 8 bits; a channel set to 0/0 learns from its first value.
    uint8_t v = static_cast<uint8_t>(value >> 2);
    if (vb->adc_min[channel] == 0 && vb->adc_max[channel] == 0)
        vb->adc_min[channel] = vb->adc_max[channel] = v;
    vb->adc_min[channel] = std::min(vb->adc_min[channel], v);
    vb->adc_max[channel] = std::max(vb->adc_max[channel], v);
    return true;
}

bool vboard_drop_coin(int input, bool switch_edges)
{
    if (input < 0 || input >= IO_COIN_INPUTS)
        return false;
    if (vbcommand_forwarding())
        return vbcommand_forward(switch_edges ? "coin %d" : "coin %d held", input);
    std::lock_guard<std::mutex> guard(lock);
    counters_sound();
    vb->dropped[input]++;
    may_take[input]++;
    seal_counters();
    if (switch_edges) {
        vb->close_count[VBOARD_COIN_SWITCH + input]++;
        vb->open_count[VBOARD_COIN_SWITCH + input]++;
    }
    return true;
}

void vboard_outputs(io_output_t *outputs)
{
    std::lock_guard<std::mutex> guard(lock);
    memcpy(outputs->bytes, vb->outputs, IO_OUTPUT_BYTES);
}

void vboard_switch_words(uint32_t *player_raw, uint32_t *dip_coin_raw)
{
    std::lock_guard<std::mutex> guard(lock);
    *player_raw = vb->player_raw;
    *dip_coin_raw = vb->dip_coin_raw;
}

uint32_t vboard_meter(int counter)
{
    std::lock_guard<std::mutex> guard(lock);
    return counter >= 0 && counter < VBOARD_METERS ? vb->meters[counter] : 0;
}

int vboard_log_count()
{
    std::lock_guard<std::mutex> guard(lock);
    return vb->log_count;
}

const vboard_log_entry_t *vboard_log_entry(int index)
{
    std::lock_guard<std::mutex> guard(lock);
    if (index < 0 || index >= vb->log_count)
        return nullptr;
    return &vb->log[(vb->log_first + index) % VBOARD_LOG_ENTRIES];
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
    inputs->player12_sw = static_cast<uint16_t>(vb->player_raw);
    inputs->player34_sw = static_cast<uint16_t>(vb->player_raw >> 16);
    inputs->coin_sw = static_cast<uint16_t>(vb->dip_coin_raw);
    inputs->dip_sw = static_cast<uint16_t>(vb->dip_coin_raw >> 16);
    memset(inputs->player_49way, 24, sizeof inputs->player_49way);
    for (int n = 0; n < 32; n++) {
        inputs->player_close_count[n] = vb->close_count[n];
        inputs->player_open_count[n] = vb->open_count[n];
        inputs->coin_dip_close_count[n] = vb->close_count[32 + n];
        inputs->coin_dip_open_count[n] = vb->open_count[32 + n];
    }
    memset(vb->close_count, 0, sizeof vb->close_count);
    memset(vb->open_count, 0, sizeof vb->open_count);
    for (int c = 0; c < IO_ANALOG_CHANNELS; c++)
        inputs->adc_current[c] = inputs->adc_second[c] = vb->analog[c];
    drive_wheel();
    inputs->adc_current[0] = inputs->adc_second[0] = wheel_sensor(vb->analog[0]);
    inputs->io_board_kind = vb->kind;
    return 0;
}

void io_put(const io_output_t *outputs)
{
    std::lock_guard<std::mutex> guard(lock);
    drive_wheel();
    if (memcmp(vb->outputs, outputs->bytes, IO_OUTPUT_BYTES) == 0)
        return;
    memcpy(vb->outputs, outputs->bytes, IO_OUTPUT_BYTES);
    int slot = (vb->log_first + vb->log_count) % VBOARD_LOG_ENTRIES;
    if (vb->log_count == VBOARD_LOG_ENTRIES)
        vb->log_first = (vb->log_first + 1) % VBOARD_LOG_ENTRIES;
    else
        vb->log_count++;
    vb->log[slot].ms = os_clock_now_ms();
    memcpy(vb->log[slot].bytes, outputs->bytes, IO_OUTPUT_BYTES);
    log_line("%.3f out", vb->log[slot].ms, outputs->bytes);
}

void click_coin_counter(uint16_t counter, uint16_t pulses)
{
    std::lock_guard<std::mutex> guard(lock);
    if (counter >= VBOARD_METERS)
        return;
    vb->meters[counter] += pulses;
    if (log_file)
        fprintf(log_file, "%.3f meter %u +%u\n", os_clock_now_ms(), counter, pulses);
}

void io_get_coins(uint32_t *coins)
{
    std::lock_guard<std::mutex> guard(lock);
    if (!counters_sound())
        return;
    for (int i = 0; i < IO_COIN_INPUTS; i++) {
        if (vb->taken[i] > vb->dropped[i] || vb->dropped[i] - vb->taken[i] > may_take[i]) {
            char why[96];
            snprintf(why, sizeof why, "of input %d (dropped %u, handed out %u) are beyond what its slot took", i,
                     vb->dropped[i], vb->taken[i]);
            refuse_counters(why);
            return;
        }
    }
    for (int i = 0; i < IO_COIN_INPUTS; i++) {
        coins[i] += vb->dropped[i] - vb->taken[i];
        vb->taken[i] = vb->dropped[i];
        may_take[i] = 0;
    }
    seal_counters();
}

void io_get_coin_totals(uint32_t *serial, uint32_t *totals)
{
    std::lock_guard<std::mutex> guard(lock);
    counters_sound();
    *serial = vb->serial;
    memcpy(totals, vb->taken, sizeof vb->taken);
}

void io_get_meters(uint32_t *pulses)
{
    std::lock_guard<std::mutex> guard(lock);
    memcpy(pulses, vb->meters, sizeof vb->meters);
}

uint32_t vboard_coins_dropped(int input)
{
    std::lock_guard<std::mutex> guard(lock);
    return input >= 0 && input < IO_COIN_INPUTS ? vb->dropped[input] : 0;
}

void io_set_adc_minmax(const uint8_t *mins, const uint8_t *maxes)
{
    std::lock_guard<std::mutex> guard(lock);
    memcpy(vb->adc_min, mins, IO_ANALOG_CHANNELS);
    memcpy(vb->adc_max, maxes, IO_ANALOG_CHANNELS);
}

void io_get_adc_minmax(uint8_t *mins, uint8_t *maxes)
{
    std::lock_guard<std::mutex> guard(lock);
    memcpy(mins, vb->adc_min, IO_ANALOG_CHANNELS);
    memcpy(maxes, vb->adc_max, IO_ANALOG_CHANNELS);
}

void io_setCommWatchDogState(int armed)
{
    std::lock_guard<std::mutex> guard(lock);
    vb->watchdog_armed = armed != 0;
}

void io_getCommWatchDogState(uint32_t *state)
{
    std::lock_guard<std::mutex> guard(lock);
    *state = vb->watchdog_armed;
}

void io_get_watchdog_count(uint8_t *count) { *count = 0; }  // the virtual board's watchdog never expires
