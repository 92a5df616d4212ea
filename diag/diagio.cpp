// The diagnostics' I/O: a client of tolvar's shared blocks. Scans turn each input snapshot into
// switch words, edge words and handler calls; outputs are staged in an image that a writer
// thread sends every millisecond. The window thread and the input thread both scan: one lock
// serialises the scans and the readers of the snapshot.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "diag/diag.h"
#include "os/osclock.h"
#include "services/tvclient.h"

std::atomic<uint32_t> disable_switch_messages;

namespace {

constexpr int SWITCHES = 32;
constexpr uint16_t ALL_OPEN = 0xFFFF;
// How long the last outputs wait for tolvar: one held up longer switches them off itself once
// the diagnostics have ended.
constexpr int OFF_WAIT_MS = 1000;

std::recursive_mutex scan_lock;  // handlers run under it and may read the snapshot
std::atomic<bool> attached;
void (*serve_in_process)();
diag_io_reads_t reads = {0, -1.0};  // under scan_lock
double asked_ms = -1.0;             // under scan_lock: when the read the board answers next was asked for

// Until a first snapshot every switch reads open: DIP switch 1 too, so Exit is allowed.
io_input_t initial_snapshot()
{
    io_input_t s{};
    s.player12_sw = s.player34_sw = s.coin_sw = s.dip_sw = ALL_OPEN;
    return s;
}
io_input_t snapshot = initial_snapshot();

std::atomic<uint32_t> player_sw{0xFFFFFFFF}, dip_coin_sw{0xFFFFFFFF};
std::atomic<uint32_t> board_kind{1};
std::atomic<uint32_t> player_close, player_open, dip_coin_close, dip_coin_open;
std::atomic<diag_switch_handler_t> psw_handlers[SWITCHES], dcsw_handlers[SWITCHES];

uint32_t a2d_mask, a2d_count;
uint16_t *a2d_current_dest, *a2d_second_dest;

std::atomic<uint8_t> out_image[IO_OUTPUT_BYTES];

std::thread writer;
std::atomic<bool> writer_stop;

void send_outputs()
{
    io_output_t out;
    for (int i = 0; i < IO_OUTPUT_BYTES; i++)
        out.bytes[i] = out_image[i].load(std::memory_order_relaxed);
    tvclient_write_outputs(&out);
}

void writer_loop()
{
    while (!writer_stop.load()) {
        send_outputs();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void stop_writer()
{
    if (writer.joinable()) {
        writer_stop = true;
        writer.join();
    }
}

// The inputs in the block are those the last client (the game) asked for, never the
// diagnostics' own: their first read is the one asked for here.
void ask_first_read()
{
    io_input_t last_clients;
    tvclient_snapshot(&last_clients, 0);
    asked_ms = os_clock_now_ms();
}

// Every closure first, then every opening, until both counts are used up.
void call_handlers(std::atomic<diag_switch_handler_t> *handlers, uint32_t *close_count, uint32_t *open_count)
{
    for (int n = 0; n < SWITCHES; n++) {
        if (!close_count[n] && !open_count[n])
            continue;
        diag_switch_handler_t handler = handlers[n].load();
        if (!handler) {
            close_count[n] = open_count[n] = 0;
            continue;
        }
        while (close_count[n] || open_count[n]) {
            for (; close_count[n]; close_count[n]--)
                handler(1, n);
            for (; open_count[n]; open_count[n]--)
                handler(0, n);
        }
    }
}

void copy_analog()
{
    if (!a2d_mask || !a2d_current_dest)
        return;
    for (uint32_t n = 0; n < a2d_count && n < IO_ANALOG_CHANNELS; n++) {
        if (!(a2d_mask & 1u << n))
            continue;
        a2d_current_dest[n] = static_cast<uint16_t>(snapshot.adc_current[n]);
        if (a2d_second_dest)
            a2d_second_dest[n] = static_cast<uint16_t>(snapshot.adc_second[n]);
    }
}

diag_switch_handler_t set_handler(std::atomic<diag_switch_handler_t> *handlers, int n, diag_switch_handler_t h)
{
    return n >= 0 && n < SWITCHES ? handlers[n].exchange(h) : nullptr;
}

uint32_t snapshot_word(const uint16_t io_input_t::*field)
{
    std::lock_guard<std::recursive_mutex> hold(scan_lock);
    return snapshot.*field;
}

void stage(int byte, uint8_t value) { out_image[byte].store(value, std::memory_order_relaxed); }

// The buttons the operator drives the diagnostics with, on the switch words of the last scan.
constexpr uint32_t PLAYER_UP = 0x01010101, PLAYER_DOWN = 0x02020202, PLAYER_ENTER = 0xF0F0F0F0;
constexpr uint32_t DOOR_CREDIT = 0x10, DOOR_VOLUME_DOWN = 0x20, DOOR_VOLUME_UP = 0x40, DOOR_TEST = 0x80;

// A button closed since the last scan is down for this one, though let go again: a tap between
// two reads of the board is a press.
uint32_t player_down() { return get_player_sw_current() | get_player_sw_close(); }
uint32_t door_down() { return get_dip_coin_current() | get_dip_coin_close(); }

int button_up() { return (player_down() & PLAYER_UP) || (door_down() & DOOR_VOLUME_DOWN); }
int button_down() { return (player_down() & PLAYER_DOWN) || (door_down() & DOOR_VOLUME_UP); }
int button_enter() { return (player_down() & PLAYER_ENTER) || (door_down() & DOOR_TEST); }
int button_credit() { return (door_down() & DOOR_CREDIT) != 0; }

}  // namespace

diag_colors_t diag_colors = {
    {0x000000, 0x0000FF, 0x00FF00, 0xFF0000, 0xFFFF00, 0xFF00FF, 0x00FFFF, 0xFFFFFF, 0xC0C0C0, 0x808080, 0x0000A0,
     0x00A000, 0xA00000, 0xA0A000, 0xA000A0, 0x00A0A0},
    button_up,
    button_down,
    button_enter,
    button_credit,
};
diag_predicate_t get_enter = button_enter;

bool diag_io_attach()
{
    diag_io_reset();
    if (!tvclient_attach())
        return false;
    ask_first_read();
    writer_stop = false;
    writer = std::thread(writer_loop);
    attached = true;
    return true;
}

bool diag_io_attached() { return attached; }

void diag_io_attach_in_process(void (*serve)())
{
    diag_io_reset();
    serve_in_process = serve;
    attached = tvclient_attached();
    if (attached)
        ask_first_read();
}

// The writer stops first: a send of the image as it stood could land after the last one.
void diag_io_outputs_off()
{
    stop_writer();
    if (!attached)
        return;
    io_output_t off = io_outputs_off(board_kind);
    for (int i = 0; i < IO_OUTPUT_BYTES; i++)
        stage(i, off.bytes[i]);
    if (serve_in_process) {
        std::lock_guard<std::recursive_mutex> hold(scan_lock);
        send_outputs();
        serve_in_process();
    } else if (!tvclient_put_outputs(&off, OFF_WAIT_MS)) {
        fprintf(stderr, "diag: tolvar did not answer: the outputs go off once it sees the diagnostics ended\n");
    }
}

void diag_io_reset()
{
    diag_io_outputs_off();
    std::lock_guard<std::recursive_mutex> hold(scan_lock);
    attached = false;
    serve_in_process = nullptr;
    disable_switch_messages = 0;
    snapshot = initial_snapshot();
    reads = {0, -1.0};
    asked_ms = -1.0;
    player_sw = dip_coin_sw = 0xFFFFFFFF;
    board_kind = 1;
    player_close = player_open = dip_coin_close = dip_coin_open = 0;
    for (int n = 0; n < SWITCHES; n++)
        psw_handlers[n] = dcsw_handlers[n] = nullptr;
    a2d_mask = a2d_count = 0;
    a2d_current_dest = a2d_second_dest = nullptr;
    for (auto &byte : out_image)
        byte = 0;
}

bool diag_io_snapshot(io_input_t *buffer)
{
    if (serve_in_process) {
        send_outputs();
        serve_in_process();
    }
    return tvclient_snapshot(buffer, 0);
}

void diag_io_scan()
{
    if (!attached)
        return;
    std::lock_guard<std::recursive_mutex> hold(scan_lock);
    double now = os_clock_now_ms();
    if (diag_io_snapshot(&snapshot)) {
        reads = {reads.count + 1, asked_ms};
        asked_ms = now;
    }
    player_sw = static_cast<uint32_t>(snapshot.player34_sw) << 16 | snapshot.player12_sw;
    dip_coin_sw = static_cast<uint32_t>(snapshot.dip_sw) << 16 | snapshot.coin_sw;
    board_kind = snapshot.io_board_kind != 0;
    copy_analog();
    player_close = io_switches_counted(snapshot.player_close_count);
    player_open = io_switches_counted(snapshot.player_open_count);
    dip_coin_close = io_switches_counted(snapshot.coin_dip_close_count);
    dip_coin_open = io_switches_counted(snapshot.coin_dip_open_count);
    call_handlers(psw_handlers, snapshot.player_close_count, snapshot.player_open_count);
    call_handlers(dcsw_handlers, snapshot.coin_dip_close_count, snapshot.coin_dip_open_count);
}

diag_io_reads_t diag_io_reads()
{
    std::lock_guard<std::recursive_mutex> hold(scan_lock);
    return reads;
}

diag_switch_handler_t set_psw_handler(int n, diag_switch_handler_t handler) { return set_handler(psw_handlers, n, handler); }

diag_switch_handler_t set_dcsw_handler(int n, diag_switch_handler_t handler)
{
    return set_handler(dcsw_handlers, n, handler);
}

uint32_t get_player_sw_current() { return ~player_sw; }
uint32_t get_dip_coin_current() { return ~dip_coin_sw; }
uint32_t diag_get_player_sw_current() { return player_sw; }
uint32_t diag_get_dip_coin_current() { return dip_coin_sw; }
uint32_t get_player_sw_close() { return player_close; }
uint32_t get_player_sw_open() { return player_open; }
uint32_t get_dip_coin_close() { return dip_coin_close; }
uint32_t get_dip_coin_open() { return dip_coin_open; }

uint32_t get_player_49way_current()
{
    std::lock_guard<std::recursive_mutex> hold(scan_lock);
    uint32_t word;
    memcpy(&word, snapshot.player_49way, sizeof word);
    return word;
}

int32_t get_a2d_current(uint32_t channel)
{
    std::lock_guard<std::recursive_mutex> hold(scan_lock);
    return channel < IO_ANALOG_CHANNELS ? static_cast<int32_t>(snapshot.adc_current[channel]) : 0;
}

uint32_t read_player12_direct() { return snapshot_word(&io_input_t::player12_sw); }
uint32_t read_player34_direct() { return snapshot_word(&io_input_t::player34_sw); }
uint32_t read_coin_direct() { return snapshot_word(&io_input_t::coin_sw); }
uint32_t read_dip_direct() { return snapshot_word(&io_input_t::dip_sw); }

// The plug-in asks for 8 channels: the board has 4, so the copy stops there.
uint32_t set_a2d_mask(uint32_t mask, uint16_t *current, uint16_t *second, uint32_t count)
{
    std::lock_guard<std::recursive_mutex> hold(scan_lock);
    a2d_mask = mask;
    a2d_current_dest = current;
    a2d_second_dest = second;
    a2d_count = count;
    return count;
}

uint8_t io_write_wheel(uint8_t a, uint8_t b, uint8_t c)
{
    if (board_kind == 0) {
        stage(4, a);
        stage(1, b);
        stage(0, c);
    } else {
        stage(0, a);
    }
    return a;
}

uint8_t io_write_lamp(int lamp, uint8_t value)
{
    if (lamp >= 0 && lamp < (board_kind == 0 ? 2 : 3))
        stage(2 + lamp, value);
    return value;
}

void io_write_led(int led, uint8_t value)
{
    if (board_kind != 0 && led >= 1 && led <= 6)
        stage(5 + led, value);
}

void io_selenoid_enable(int solenoid, int on)
{
    if (board_kind != 0 || solenoid < 0 || solenoid > 1)
        return;
    uint8_t bit = static_cast<uint8_t>(1u << (4 + solenoid));
    if (on)
        out_image[11].fetch_or(bit);
    else
        out_image[11].fetch_and(static_cast<uint8_t>(~bit));
}

void io_selnoid_setup(int solenoid, uint8_t first, uint8_t second)
{
    if (board_kind != 0 || solenoid < 0 || solenoid > 1)
        return;
    stage(6 + solenoid, first);
    stage(8 + solenoid, second);
}

void io_shaker_duty(uint8_t duty)
{
    if (board_kind == 0)
        stage(10, duty);
}

const coin_credits_t *get_coin_credits() { return tvclient_get_coin_credits(); }
const pricing_values_t *get_pricing() { return tvclient_get_pricing(); }
TVCLIENT_COIN_CALLS(TVCLIENT_FORWARD)
void adc_minmax_enable(uint16_t value) { tvclient_adc_minmax_enable(value); }
