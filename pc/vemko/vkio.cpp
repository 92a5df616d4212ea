// The cabinet calls over one small board interface: each pass reads a snapshot, calls the
// edge handlers of the DIP/coin switches, keeps the caller's analog buffers current, and sends
// the staged output image.
#include <cstring>
#include <mutex>

#include "iolib/vboard.h"
#include "vemko/vemko.h"
#include "vemko/vemko_host.h"
#include "vkint.h"

namespace {

constexpr int SWITCHES = 32;

const vemko_board_t virtual_board = {vboard_get, io_put};
const vemko_board_t *board = &virtual_board;

io_input_t snapshot;
uint32_t player_raw = 0xFFFFFFFF;  // active low, as the board gives them
uint32_t dip_coin_raw = 0xFFFFFFFF;
switch_handler_t dcsw_handlers[SWITCHES];
uint32_t a2d_mask, a2d_count;
uint16_t *a2d_current, *a2d_second;

// Staged outputs: written by the game thread and the wheel's worker thread, sent once a pass.
std::mutex out_lock;
io_output_t out_image;
uint32_t board_kind;  // of the last snapshot

void call_handlers(uint32_t *close_count, uint32_t *open_count)
{
    for (int n = 0; n < SWITCHES; n++) {
        switch_handler_t handler = dcsw_handlers[n];
        if (!handler)
            continue;
        // Closures and openings alternate, closure first, until both counts are used up.
        while (close_count[n] || open_count[n]) {
            if (close_count[n]) {
                close_count[n]--;
                handler(1, n);
            }
            if (open_count[n]) {
                open_count[n]--;
                handler(0, n);
            }
        }
    }
}

}  // namespace

void vemko_set_board(const vemko_board_t *b) { board = b ? b : &virtual_board; }

void vkio_pass_begin()
{
    board->get(&snapshot);
    // A switch that closed since the last pass reads closed in this one, however short the
    // press: a tap between two passes is still seen once.
    player_raw = (static_cast<uint32_t>(snapshot.player34_sw) << 16 | snapshot.player12_sw) &
                 ~io_switches_counted(snapshot.player_close_count);
    dip_coin_raw = (static_cast<uint32_t>(snapshot.dip_sw) << 16 | snapshot.coin_sw) &
                   ~io_switches_counted(snapshot.coin_dip_close_count);
    {
        std::lock_guard<std::mutex> guard(out_lock);
        board_kind = snapshot.io_board_kind != 0;
    }
    if (a2d_current && a2d_second) {
        for (uint32_t n = 0; n < a2d_count && n < IO_ANALOG_CHANNELS; n++) {
            if (a2d_mask & (1u << n)) {
                a2d_current[n] = static_cast<uint16_t>(snapshot.adc_current[n]);
                a2d_second[n] = static_cast<uint16_t>(snapshot.adc_second[n]);
            }
        }
    }
    call_handlers(snapshot.coin_dip_close_count, snapshot.coin_dip_open_count);
}

void vkio_pass_end()
{
    io_output_t out;
    {
        std::lock_guard<std::mutex> guard(out_lock);
        out = out_image;
    }
    board->put(&out);
}

void vkio_reset()
{
    std::lock_guard<std::mutex> guard(out_lock);
    memset(dcsw_handlers, 0, sizeof dcsw_handlers);
    a2d_mask = a2d_count = 0;
    a2d_current = a2d_second = nullptr;
    out_image = io_output_t{};
    board_kind = 0;  // a restart knows no board until its first snapshot
    player_raw = dip_coin_raw = 0xFFFFFFFF;
    board = &virtual_board;
}

uint32_t get_player_sw_current() { return ~player_raw; }

uint32_t get_dip_coin_current() { return ~dip_coin_raw; }

switch_handler_t set_dcsw_handler(int switch_number, switch_handler_t handler)
{
    if (switch_number < 0 || switch_number >= SWITCHES)
        return nullptr;
    switch_handler_t previous = dcsw_handlers[switch_number];
    dcsw_handlers[switch_number] = handler;
    return previous;
}

int set_a2d_mask(uint32_t mask, uint16_t *current, uint16_t *second, uint32_t count)
{
    a2d_mask = mask;
    a2d_current = current;
    a2d_second = second;
    a2d_count = count;
    return static_cast<int>(count);
}

uint8_t io_write_wheel(uint8_t a, uint8_t b, uint8_t c)
{
    std::lock_guard<std::mutex> guard(out_lock);
    if (board_kind == 0) {
        out_image.bytes[4] = a;
        out_image.bytes[1] = b;
        out_image.bytes[0] = c;
    } else {
        out_image.bytes[0] = a;
    }
    return a;
}

uint8_t io_write_lamp(int lamp, uint8_t value)
{
    std::lock_guard<std::mutex> guard(out_lock);
    if (lamp >= 0 && lamp < (board_kind == 0 ? 2 : 3))
        out_image.bytes[2 + lamp] = value;
    return value;
}

void io_selenoid_enable(int solenoid, int on)
{
    std::lock_guard<std::mutex> guard(out_lock);
    if (board_kind != 0 || solenoid < 0 || solenoid > 1)
        return;
    uint8_t bit = static_cast<uint8_t>(1u << (4 + solenoid));
    out_image.bytes[11] = on ? out_image.bytes[11] | bit : out_image.bytes[11] & ~bit;
}

void io_selnoid_setup(int solenoid, uint8_t first, uint8_t second)
{
    std::lock_guard<std::mutex> guard(out_lock);
    if (board_kind != 0 || solenoid < 0 || solenoid > 1)
        return;
    out_image.bytes[6 + solenoid] = first;
    out_image.bytes[8 + solenoid] = second;
}

void io_shaker_duty(uint8_t duty)
{
    std::lock_guard<std::mutex> guard(out_lock);
    if (board_kind == 0)
        out_image.bytes[10] = duty;
}
