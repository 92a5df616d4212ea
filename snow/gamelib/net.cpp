#include "net.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <system_error>
#include <thread>
#include <unistd.h>

#include "misc.h"
#include "os/osclock.h"
#include "vemko/vemko.h"
#include "timer.h"

namespace
{
constexpr uint32_t SEND_WAIT_LIMIT_MS = 150;
constexpr int SEND_YIELDS = 20; // then 1 ms sleeps
constexpr uint32_t HEARTBEAT_GAP_MS = 8;
constexpr int WAIT_MS = 5;
constexpr int RECEIVES_PER_TURN = 16;
constexpr int START_WAITS = 1199; // of 5 ms
constexpr int STOP_WAITS = 599;
constexpr int HEADER_SIZE = static_cast<int>(sizeof(NetHeader));
constexpr int WORKER_NICE = -5; // the system's "highest" thread priority, as tolvar's threads take it

enum send_state_t { SEND_NONE, SEND_RETRY };

const net_transport_t *transport = &net_udp_transport;

std::recursive_mutex link_lock; // a read callback may take it again
std::atomic<int> lock_inited{0}, needs_cleanup{0}, running{0}, run_request{0}, thread_alive{0};
std::atomic<int> manual_worker{0};
std::thread worker_thread;

std::atomic<uint32_t> local_address{0};
std::atomic<uint16_t> local_node{0};
std::atomic<uint16_t> session{0};
uint16_t default_link_number;
std::atomic<int> duplicate_node{0};
std::atomic<net_read_cb_t> read_cb{nullptr};
std::atomic<net_heartbeat_cb_t> heartbeat_cb{nullptr};

struct counters_t {
    std::atomic<uint32_t> received, receive_errors, sent, send_errors, heartbeats;
} counters;

// The one send slot: the counter is raised while a datagram is in flight. A datagram the socket
// took is gone at once; only one the socket had no room for stays for the worker to send again.
std::atomic<int32_t> pending{0};
std::atomic<int> send_state{SEND_NONE};
uint8_t send_buffer[NET_MAX_PACKET_SIZE];
std::atomic<int> send_length{0};
std::atomic<uint32_t> send_start{0}; // when the send in flight began, on the steady clock
std::atomic<bool> send_started{false};

// Only the worker sends a waiting datagram again, so a send made on the worker (the
// heartbeat's) that finds the slot taken sends that one itself rather than wait on itself.
thread_local bool on_worker = false;

// Waits are measured on the steady clock: the game clock jumps when a faster cabinet's
// heartbeat sets it, and a jump is no wait.
uint32_t steady_ms() { return static_cast<uint32_t>(os_clock_now_ms()); }

// The worker's own.
uint8_t receive_buffer[NET_MAX_PACKET_SIZE];
bool heartbeat_given;
uint32_t last_heartbeat;
bool sends_were_pending;

void clean_up()
{
    lock_inited.store(0);
    if (needs_cleanup.load())
        transport->close();
    needs_cleanup.store(0);
    send_started.store(false);
    running.store(0);
}

// Checks a datagram from the wire before anything of it is trusted. The buffer holds the
// largest legal packet whole, so only a datagram cut short by it is too long.
void take_datagram(const uint8_t *bytes, int size, int truncated)
{
    if (truncated || !net_datagram_valid(bytes, size)) {
        counters.receive_errors++;
        return;
    }
    NetHeader header;
    memcpy(&header, bytes, sizeof header);
    if (header.node == local_node.load()) {
        // Our own broadcasts come back; another address with our node is a second cabinet.
        if (header.address != local_address.load())
            duplicate_node.store(1);
        return;
    }
    net_read_cb_t callback = read_cb.load();
    if (!callback)
        return;
    std::lock_guard<std::recursive_mutex> guard(link_lock);
    callback(reinterpret_cast<const NetHeader *>(bytes), bytes + HEADER_SIZE, size - HEADER_SIZE);
}

void count_send(int result)
{
    if (result == NET_SENT)
        counters.sent++;
    else
        counters.send_errors++;
}

// True when it freed the send slot.
bool complete_send()
{
    if (pending.load() <= 0 || send_state.load() != SEND_RETRY) // nothing waits to go out again
        return false;
    int result = transport->send(send_buffer, send_length.load());
    if (result == NET_WOULD_BLOCK)
        return false;
    count_send(result);
    send_state.store(SEND_NONE);
    pending.fetch_sub(1);
    return true;
}

void give_heartbeat(uint32_t now)
{
    if (heartbeat_given && now - last_heartbeat <= HEARTBEAT_GAP_MS)
        return;
    if (pending.load() != 0) {
        sends_were_pending = true;
        return;
    }
    counters.heartbeats++;
    last_heartbeat = now;
    heartbeat_given = true;
    if (net_heartbeat_cb_t callback = heartbeat_cb.load())
        callback(now);
    sends_were_pending = false;
}

void worker_turn()
{
    thread_alive.store(1);
    transport->wait(sends_were_pending ? (pending.load() <= 1 ? 1 : 0) : WAIT_MS);
    uint32_t now = timer_get_time();
    for (int n = 0; n < RECEIVES_PER_TURN; n++) {
        int truncated = 0;
        int size = transport->receive(receive_buffer, NET_MAX_PACKET_SIZE, &truncated);
        if (size == NET_NOTHING)
            break;
        if (size == NET_FAILED) {
            counters.receive_errors++;
            break;
        }
        counters.received++;
        take_datagram(receive_buffer, size, truncated);
    }
    complete_send();
    give_heartbeat(now);
}

// Receives and heartbeats must not wait behind the game's drawing threads.
void raise_priority()
{
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), WORKER_NICE) != 0)
        misc_debug("Net worker runs at normal priority\n");
}

void worker()
{
    on_worker = true;
    raise_priority();
    while (run_request.load())
        worker_turn();
    thread_alive.store(0);
}

bool layer_ready(const char *message)
{
    if (lock_inited.load() && needs_cleanup.load())
        return true;
    misc_assert_failed(message, "!(Net_CriticalSectionInited && Net_NeedsCleanup)", "net", 0);
    return false;
}

int link_number()
{
    int32_t value = 0;
    if (get_adjustment(NET_ADJ_LINK_NUMBER, &value) == 0 && value >= 1 && value < NET_MAX_PLAYERS)
        return value;
    return default_link_number;
}
} // namespace

void Net_SetTransport(const net_transport_t *t) { transport = t ? t : &net_udp_transport; }

void Net_SetManualWorker(int on) { manual_worker.store(on != 0); }

void Net_WorkerTurn() { worker_turn(); }

int Net_StartWinSock()
{
    if (needs_cleanup.load())
        clean_up();
    counters.received = counters.receive_errors = counters.sent = counters.send_errors = counters.heartbeats = 0;
    lock_inited.store(1);
    pending.store(0);
    send_state.store(SEND_NONE);
    net_udp_set_report([](const char *text) { misc_error("%s", text); });
    uint32_t address = 0;
    if (!transport->open(&address)) {
        clean_up();
        return 0;
    }
    needs_cleanup.store(1);
    local_address.store(address);
    return 1;
}

void Net_PowerOn()
{
    // Powered on again: the old worker stops and the old socket closes before new ones start.
    if (worker_thread.joinable() || needs_cleanup.load())
        Net_PowerOffInternal();
    run_request.store(1);
    send_started.store(false);
    running.store(0);
    duplicate_node.store(0);
    session.store(0);
    read_cb.store(nullptr);
    heartbeat_cb.store(nullptr);
    heartbeat_given = false;
    sends_were_pending = false;
    if (!Net_StartWinSock())
        return;
    int link = link_number();
    if (link == 0) {
        Net_PowerOffInternal();
        return;
    }
    if (link > NET_MAX_PLAYERS) {
        misc_assert_failed("Net_PowerOnInternal(): Bad link number", "Net_LinkNumber > NET_MAX_PLAYERS", "net", 0);
        Net_PowerOffInternal();
        return;
    }
    local_node.store(static_cast<uint16_t>(link - 1));
    misc_debug("Started net up ok\n");
    run_request.store(1);
    thread_alive.store(0);
    if (manual_worker.load()) {
        running.store(1);
        return;
    }
    try {
        worker_thread = std::thread(worker);
    } catch (const std::system_error &) {
        misc_assert_failed("Net_PowerOnInternal(): Failed to create worker thread", "(Net_ThreadHandle == -1)", "net",
                           0);
        clean_up();
        return;
    }
    running.store(1);
    for (int n = 0; n < START_WAITS && !thread_alive.load(); n++)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!thread_alive.load())
        misc_assert_failed("Net_PowerOnInternal(): Net thread didn't start", nullptr, "net", 0);
}

void Net_PowerOffInternal()
{
    run_request.store(0);
    if (worker_thread.joinable()) {
        for (int n = 0; n < STOP_WAITS && thread_alive.load(); n++)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (thread_alive.load()) {
            misc_assert_failed("Net_PowerOffInternal(): Net thread didn't suicide", nullptr, "net", 0);
            worker_thread.detach();
        } else {
            worker_thread.join();
        }
    }
    thread_alive.store(0);
    clean_up();
}

void Net_SendPacket(const void *payload, int length, uint16_t kind)
{
    if (!running.load())
        return;
    if (!layer_ready("Net_SendPacket(): Net not initialized!"))
        return;
    if (length < 0 || length > NET_MAX_PAYLOAD) {
        misc_assert_failed("Net_SendPacket(): Packet too long!", "length > (NET_MAX_PACKET_SIZE - sizeof(NetHeader))",
                           "net", 0);
        return;
    }
    if (!send_started.load()) {
        send_start.store(steady_ms());
        send_started.store(true);
    }
    for (int tries = 0; pending.fetch_add(1) + 1 > 1; tries++) {
        pending.fetch_sub(1);
        // The manual worker's caller is the worker. A slot it has just freed is claimed at once.
        if ((on_worker || manual_worker.load()) && complete_send())
            continue;
        if (steady_ms() - send_start.load() >= SEND_WAIT_LIMIT_MS) {
            misc_warning("Net_SendPacket(): Long wait on packet send\n");
            counters.send_errors++;
            send_started.store(false);
            return;
        }
        if (tries < SEND_YIELDS)
            std::this_thread::yield();
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    send_start.store(steady_ms());
    send_started.store(true);

    NetHeader header = {
        0, session.load(), local_node.load(), kind, static_cast<uint16_t>(length), local_address.load()};
    int size = net_datagram_build(send_buffer, header, payload, length);
    send_length.store(size);

    int result = transport->send(send_buffer, size);
    if (result == NET_WOULD_BLOCK) {
        send_state.store(SEND_RETRY);
        return;
    }
    count_send(result);
    pending.fetch_sub(1);
}

void Net_SetReadCB(net_read_cb_t callback)
{
    if (!running.load() || !layer_ready("Net_SetReadCB(): Net not initialized!"))
        return;
    std::lock_guard<std::recursive_mutex> guard(link_lock);
    read_cb.store(callback);
}

void Net_SetHeartbeatCB(net_heartbeat_cb_t callback)
{
    if (!running.load() || !layer_ready("Net_SetHeartbeatCB(): Net not initialized!"))
        return;
    std::lock_guard<std::recursive_mutex> guard(link_lock);
    heartbeat_cb.store(callback);
}

void Net_EnterCriticalSection()
{
    if (!running.load())
        return;
    if (!lock_inited.load()) {
        misc_assert_failed("Net_EnterCriticalSection(): Critical section not initialized", "!Net_CriticalSectionInited",
                           "net", 0);
        return;
    }
    link_lock.lock();
}

void Net_LeaveCriticalSection()
{
    if (!running.load())
        return;
    if (!lock_inited.load()) {
        misc_assert_failed("LeaveCriticalSection(): Critical section not initialized", "!Net_CriticalSectionInited",
                           "net", 0);
        return;
    }
    link_lock.unlock();
}

void Net_SetPacketTag(uint16_t tag) { session.store(tag); }

uint16_t Net_GetPacketTag() { return session.load(); }

void Net_SetDefaultLinkNumber(uint16_t link) { default_link_number = link; }

int Net_IsRunning() { return running.load(); }

uint16_t Net_GetLocalNode() { return local_node.load(); }

uint32_t Net_GetLocalAddress() { return local_address.load(); }

int Net_GetDuplicateNode() { return duplicate_node.load(); }

void Net_GetCounters(net_counters_t *c)
{
    *c = {counters.received.load(), counters.receive_errors.load(), counters.sent.load(), counters.send_errors.load(),
          counters.heartbeats.load()};
}
