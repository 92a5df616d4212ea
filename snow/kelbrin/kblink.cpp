// The link test: the plug-in's own broadcast socket on the link network (the transport and
// packets the game's link layer uses), a heartbeat about every 8 ms, and per link whether it is
// this game, alive, lost or never heard, with its heartbeat count.
#include <cstdio>
#include <cstring>
#include <mutex>

#include "kelbrin.h"
#include "netcheck.h"
#include "os/osclock.h"

namespace {

// Announces this game on the link network and follows which others are heard. link_up opens the
// transport, checks the link number, starts the receive worker and then installs the callbacks.
// From there receive_pass hands valid datagrams to on_receive and calls on_tick, which sends the
// heartbeat and ages the links. Both write the links table, which kb_link_paint reads. link_down
// must come before another link_up, because it joins both workers and closes the transport.
constexpr uint32_t LINK_NUMBER_ADJUSTMENT = 62;
constexpr int MAX_LINK_NUMBER = 7, SHOWN_LINKS = 4;
constexpr int16_t HEARTBEAT = -1;
// Ticks are at least 8 ms apart, so 125 of them keep a link alive for about 1000 ms or more after
// its last heartbeat.
constexpr int COUNTDOWN = 125;         // ticks a heartbeat keeps its link alive
constexpr int MIN_SIZE = NET_HEADER_SIZE, MAX_SIZE = 511;
constexpr int RECEIVE_SIZE = 512;
constexpr int TICK_MS = 8, WAIT_MS = 5, REDRAW_MS = 500;
constexpr int START_WAITS = 1200;  // of 5 ms
constexpr int SEND_WAIT_LIMIT_MS = 149;
constexpr int THIS_GAME_COLOR = KB_BODY_COLOR, ALIVE_COLOR = KB_TITLE_COLOR, LOST_COLOR = 1, NEVER_COLOR = 9;

// Atomic because the receive worker writes these while the painter and the kb_link_ getters may be
// reading them.
struct link_t {
    std::atomic<int> state, count, countdown;
};
link_t links[NET_MAX_PLAYERS];
std::atomic<bool> net_up;
std::atomic<int> own_index;
uint32_t own_address;
const net_transport_t *transport = &net_udp_transport;
kb_link_counters_t counters;

// The callbacks, installed and called under the lock.
std::mutex callback_lock;
void (*tick_callback)();
void (*receive_callback)(const NetHeader *header, const uint8_t *payload, int length);

// The receive worker's own: the send slot (the only sender is its tick), the last tick.
uint8_t send_buffer[RECEIVE_SIZE];
int send_size;
bool send_in_flight;
int64_t last_send, last_tick;
std::atomic<bool> receiver_running;

int64_t now_ms()
{
    int64_t ticks = 0;
    os_query_counter(&ticks);
    return ticks / os_ms_to_ticks(1);
}

// A send that would block stays in flight with its bytes in send_buffer, and receive_pass offers
// it again on its next turn. Any other result ends it and is counted once.
void sent(int result)
{
    if (result == NET_WOULD_BLOCK)
        return;
    send_in_flight = false;
    (result == NET_SENT ? counters.sends : counters.send_errors)++;
}

// There is one send buffer, so a new datagram is built only when none is pending; otherwise it
// would overwrite bytes the transport has yet to take.
void send_packet(const void *payload, int length, int16_t kind)
{
    if (!net_up)
        return;
    if (send_in_flight) {
        sent(transport->send(send_buffer, send_size));
        if (send_in_flight && now_ms() - last_send > SEND_WAIT_LIMIT_MS) {
            kb_debug("Net_SendPacket(): Long wait on packet send\n");
            counters.send_errors++;
            send_in_flight = false;
            return;
        }
        if (send_in_flight)
            return;
    }
    // The kind travels as unsigned 16 bits: HEARTBEAT, -1, goes out as 65535, and on_receive casts
    // it back to compare.
    NetHeader header{0, 0, (uint16_t)own_index.load(), (uint16_t)kind, 0, own_address};
    send_size = net_datagram_build(send_buffer, header, payload, length);
    last_send = now_ms();
    send_in_flight = true;
    sent(transport->send(send_buffer, send_size));
}

void on_tick()
{
    send_packet(nullptr, 0, HEARTBEAT);
    int own = own_index;
    links[own].countdown = COUNTDOWN;
    for (link_t &l : links) {
        // A heartbeat sets 125. The next tick leaves 124, still alive; the 125th tick without
        // another heartbeat leaves 0, and the link is lost if it has a count, never heard if not.
        int left = --l.countdown;
        l.state = left > 0 ? KB_LINK_ALIVE : l.count > 0 ? KB_LINK_LOST : KB_LINK_NEVER;
    }
    links[own].state = KB_LINK_THIS_GAME;
}

void on_receive(const NetHeader *header, const uint8_t *, int)
{
    if ((int16_t)header->kind != HEARTBEAT || header->node >= NET_MAX_PLAYERS)
        return;
    links[header->node].count++;
    links[header->node].countdown = COUNTDOWN;
}

// A datagram of 14 to 511 bytes whose check value, length field and index hold; one from
// another link goes to the receive callback.
void take(const uint8_t *bytes, int size, bool truncated)
{
    // The receive buffer holds one byte more than MAX_SIZE, so a datagram that fills all 512 bytes
    // is refused even when it is not flagged as truncated.
    if (truncated || size < MIN_SIZE || size > MAX_SIZE || !net_datagram_valid(bytes, size)) {
        counters.receive_errors++;
        return;
    }
    NetHeader header;
    memcpy(&header, bytes, sizeof header);
    // A broadcast can come back to its sender, and this game's own heartbeats must not count as a
    // link's.
    if (header.node == own_index)
        return;
    std::lock_guard<std::mutex> guard(callback_lock);
    if (receive_callback)
        receive_callback(&header, bytes + NET_HEADER_SIZE, size - NET_HEADER_SIZE);
}

// One turn of the receive thread: wait for a datagram (shorter while a send is in flight),
// take what came, finish the send, and tick at most every 8 ms with nothing in flight.
int receive_pass()
{
    receiver_running = true;
    transport->wait(send_in_flight ? 1 : WAIT_MS);
    uint8_t buffer[RECEIVE_SIZE];
    int truncated = 0;
    int size = transport->receive(buffer, sizeof buffer, &truncated);
    if (size == NET_FAILED) {
        counters.receive_errors++;
    } else if (size != NET_NOTHING) {
        // Counted before the checks, so a datagram that take refuses shows in both receives and
        // receive_errors.
        counters.receives++;
        take(buffer, size, truncated != 0);
    }
    if (send_in_flight)
        sent(transport->send(send_buffer, send_size));
    int64_t now = now_ms();
    // With 5 ms waits and no traffic, passes come 5 and 10 ms after a tick, so the next tick falls
    // at 10. last_tick takes the present time, so late ticks are not made up in a burst.
    if (!send_in_flight && now - last_tick >= TICK_MS) {
        last_tick = now;
        counters.ticks++;
        std::lock_guard<std::mutex> guard(callback_lock);
        if (tick_callback)
            tick_callback();
    }
    // On the virtual counter a pass comes each millisecond; a thread goes straight on.
    return os_clock_is_virtual() ? 1 : 0;
}
kb_worker_t receiver{receive_pass, {}, {}, false, 0, false};

int redraw_pass()
{
    kb_redraw(kb_link_paint, true);
    return REDRAW_MS;
}
kb_worker_t redrawer{redraw_pass, {}, {}, false, 0, false};

void report(const char *text) { kb_debug("%s", text); }

bool start_network()
{
    counters = {};
    net_udp_set_report(report);
    return transport->open(&own_address) == 1;
}

void link_up()
{
    diag_control.paint = kb_link_paint;
    for (link_t &l : links)
        l.state = l.count = l.countdown = 0;
    {
        std::lock_guard<std::mutex> guard(callback_lock);
        tick_callback = nullptr;
        receive_callback = nullptr;
    }
    send_in_flight = false;
    last_send = last_tick = now_ms();
    if (!start_network()) {
        kb_redraw(kb_link_paint, true);
        return;
    }
    int32_t number = (int32_t)get_game_adjustment(LINK_NUMBER_ADJUSTMENT, kb_game());
    // Numbers 1 to 7 become indexes 0 to 6. For others the transport is closed here, because
    // net_up stays false and link_down then leaves it alone.
    if (number < 1 || number > MAX_LINK_NUMBER) {
        transport->close();
        kb_redraw(kb_link_paint, true);
        return;
    }
    own_index = number - 1;
    net_up = true;
    kb_debug("Started net up ok\n");
    // Cleared for the wait below, which gives the thread's first pass at most 1200 x 5 ms = 6 s
    // and then goes on regardless.
    receiver_running = false;
    kb_worker_start(&receiver);
    if (!os_clock_is_virtual())
        for (int n = 0; n < START_WAITS && !receiver_running; n++)
            kb_sleep(WAIT_MS);
    links[own_index].state = KB_LINK_THIS_GAME;
    {
        std::lock_guard<std::mutex> guard(callback_lock);
        receive_callback = on_receive;
    }
    {
        std::lock_guard<std::mutex> guard(callback_lock);
        tick_callback = on_tick;
    }
    kb_redraw(kb_link_paint, true);
    kb_worker_start(&redrawer);
}

// The receive thread joined before the socket closes.
void link_down()
{
    kb_worker_stop(&redrawer);
    kb_worker_stop(&receiver);
    // Closes only after a link_up that got through; the exchange also keeps a second call from
    // closing twice.
    if (net_up.exchange(false))
        transport->close();
    diag_control.paint = kb_title_paint;
}

int link_color(int state)
{
    // Indexed by the KB_LINK_ state, so the order must follow those values; the 0 that link_up
    // writes gives the never-heard colour.
    static const int colors[] = {NEVER_COLOR, THIS_GAME_COLOR, ALIVE_COLOR, LOST_COLOR};
    return colors[state];
}

}  // namespace

void kb_link_paint()
{
    kb_title_paint();
    gui_hdc_t hdc = gui_get_dc(diag_control.hwnd);
    gui_rect_t rect{};
    gui_get_client_rect(diag_control.hwnd, &rect);
    int h = kb_text_height(hdc, diag_control.font_large);
    int body = h * 175 / 100, middle = rect.right / 2;
    if (!net_up) {
        kb_text(hdc, middle, body + h * 2, TA_CENTER | TA_TOP, diag_control.font_large, KB_TITLE_COLOR,
                "NETWORK NOT INITIALIZED");
        kb_text(hdc, middle, body + h * 35 / 10, TA_CENTER | TA_TOP, diag_control.font_large, KB_TITLE_COLOR,
                "MAKE SURE LINK NUMBER IS SET");
        gui_release_dc(diag_control.hwnd, hdc);
        return;
    }
    int own = own_index;
    // Four rows only: a game with link number 5 to 7 runs the test without a row of its own.
    for (int i = 0; i < SHOWN_LINKS; i++) {
        // With h = 20, body is 35 and the rows start at 105, 135, 165 and 195.
        int y = body + h * 35 / 10 + i * h * 15 / 10;
        int state = links[i].state;
        char label[KB_TEXT_SIZE], value[KB_TEXT_SIZE];
        snprintf(label, sizeof label, "%sLINK %d:        ", i == own ? "* " : "", i + 1);
        if (i == own)
            snprintf(value, sizeof value, "THIS GAME");
        else
            snprintf(value, sizeof value, "%8d PACKETS", links[i].count.load());
        kb_text(hdc, middle, y, TA_RIGHT | TA_TOP, diag_control.font_medium, link_color(state), label);
        kb_text(hdc, middle, y, TA_LEFT | TA_TOP, diag_control.font_medium, KB_BODY_COLOR, value);
    }
    gui_release_dc(diag_control.hwnd, hdc);
}

// To be chosen before link_up, since open, the receive worker and close all go through this one
// pointer.
void kb_link_set_transport(const net_transport_t *t) { transport = t ? t : &net_udp_transport; }

int kb_link_state(int index) { return links[index].state; }
int kb_link_count(int index) { return links[index].count; }
kb_link_counters_t kb_link_counts() { return counters; }

int link_test(void *)
{
    kb_show_title("Linking System Test");
    if (!kb_prompt("Press ANY Button to Start Test"))
        return 0;
    link_up();
    kb_prompt("Press ANY Button to Exit");
    link_down();
    return 0;
}

int link_burnin(void *milliseconds)
{
    intptr_t ms = reinterpret_cast<intptr_t>(milliseconds);
    kb_show_title("Linking System Burn-in Test");
    link_up();
    if (ms <= 0)
        kb_prompt("Press ANY Button to Exit");
    else
        kb_pause((int)ms);
    link_down();
    return 0;
}
