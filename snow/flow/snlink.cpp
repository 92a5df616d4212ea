// The link protocol. The worker thread fills the tables from received messages inside the link
// lock that the layer takes; the game's side takes the same lock around every table access and
// sends after it has let go.
#include "snlink.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "misc.h"
#include "net.h"
#include "snmain.h"
#include "snship.h"
#include "timer.h"

namespace
{
constexpr uint32_t EXPIRY_MS = 2500;
// A player silent this long is gone; until then a silence is a stall or a lost stretch of the
// link, and its place in settling the race stays its own.
constexpr uint32_t GONE_MS = 10000;
// A player's game-over record this recent, after this cabinet settled, asks for the final places.
constexpr uint32_t ASKED_MS = 250;
constexpr uint32_t STATE_LIFE_MS = 5000;
constexpr uint32_t SELECT_ACTIVE_MS = 250;
constexpr uint32_t HOLD_MS = 250;
constexpr uint32_t ATTRACT_FRESH_MS = 15;
constexpr uint32_t CLOCK_LEAD_MS = 5;
// A cabinet that completes the sync stops sending it, so one lost datagram would leave the others
// waiting out the whole sync time: its heartbeats repeat it this long after.
constexpr uint32_t SYNC_REPEAT_MS = 2000;
constexpr uint16_t KIND_DROPPED = 0xFFFF;
constexpr int32_t EMPTY = -1;
constexpr int MAX_WORDS = SNLINK_ENTITY_WORDS; // the longest payload

struct message_t {
    int32_t node;
    uint32_t address; // the sender's address, as its header gives it
    bool same_session;
    uint32_t now;
    uint32_t words[MAX_WORDS];
};

struct kind_t {
    int length; // payload bytes; -1: any, and ignored
    void (*handler)(const message_t &);
    const char *bad_node; // the report of a bad sending node, where the kind has one
};

struct node_row_t {
    int32_t self, in_session;
    uint32_t session_time;
    int32_t live;
    uint32_t live_time;
    int32_t heard;    // a heartbeat came since start-up
    uint32_t address; // the address its heartbeats come from: a cabinet is that node
};

// A player's heartbeat back after a silence (a sign of it beside its sled's state), or its last
// ask for the final places.
struct sign_t {
    bool seen;
    uint32_t time;
};

struct entity_row_t {
    uint32_t words[SNLINK_ENTITY_WORDS];
    int32_t set_locally, received;
    uint32_t receive_time;
};

int32_t own_node;
node_row_t nodes[NET_MAX_PLAYERS];
uint32_t sync_flags[NET_MAX_PLAYERS];
// Since the last clear, at sync_completed_time in that session: the heartbeats repeat it there.
bool sync_completed;
uint32_t sync_completed_time;
uint16_t sync_completed_session;
int32_t select_entity[NET_MAX_PLAYERS][SNLINK_SELECT_ENTITY_WORDS];
uint32_t select_arrival;
bool select_arrived; // an arrival at clock 0 is still an arrival
int32_t select_level[NET_MAX_PLAYERS][SNLINK_SELECT_LEVEL_WORDS];
entity_row_t entities[MAX_ENTITIES];
int32_t finish_lines[MAX_ENTITIES][SNLINK_FINISH_WORDS];
// Each sled's game-over record as its cabinet built it; which one settles the race is chosen
// when it is read, so the order records arrive in changes nothing.
int32_t game_overs[MAX_ENTITIES][SNLINK_GAME_OVER_WORDS];
bool game_over_kept[MAX_ENTITIES];
// The race's final places: each node's record (this cabinet's own when it settled), which nodes
// sent one, the settler whose record each node acknowledged (EMPTY: none), and the refusals said
// this race.
int32_t finals[NET_MAX_PLAYERS][SNLINK_GAME_OVER_WORDS];
uint32_t finals_held, refusals_told;
int32_t acked[NET_MAX_PLAYERS];
enum { REFUSED_INCONSISTENT, REFUSED_NOT_RACING, REFUSED_OTHER_PLAYERS, REFUSED_OTHER_SENDER };
sign_t signs[NET_MAX_PLAYERS], asks[NET_MAX_PLAYERS];
uint32_t select_hold[NET_MAX_PLAYERS];
int32_t attract_sync[NET_MAX_PLAYERS][SNLINK_ATTRACT_WORDS];
uint32_t handled, errors;

struct link_lock_t {
    link_lock_t() { Net_EnterCriticalSection(); }
    ~link_lock_t() { Net_LeaveCriticalSection(); }
    link_lock_t(const link_lock_t &) = delete;
    link_lock_t &operator=(const link_lock_t &) = delete;
};

// A number the game passed: out of range fails its assertion.
bool game_number(int32_t n, int32_t limit, const char *text)
{
    if (n >= 0 && n < limit)
        return true;
    misc_assert_failed(text, nullptr, "snlink", 0);
    return false;
}

// A number from another cabinet: out of range is counted and reported, and the game goes on.
bool received_number(int32_t n, int32_t limit, const char *text)
{
    if (n >= 0 && n < limit)
        return true;
    errors++;
    if (text)
        misc_report_failed(text, nullptr, "snlink", 0);
    return false;
}

uint32_t node_mask(int32_t node_row_t::*flag)
{
    uint32_t mask = 0;
    for (int n = 0; n < NET_MAX_PLAYERS; n++)
        if (nodes[n].*flag)
            mask |= 1u << n;
    return mask;
}

bool expired(uint32_t time, uint32_t now) { return snlink_time_diff(time, now) > EXPIRY_MS; }

float word_float(uint32_t word)
{
    float f;
    std::memcpy(&f, &word, sizeof f);
    return f;
}

void clear_select_tables()
{
    for (int n = 0; n < NET_MAX_PLAYERS; n++) {
        std::memset(select_entity[n], 0, sizeof select_entity[n]);
        std::memset(select_level[n], 0, sizeof select_level[n]);
        select_entity[n][0] = select_level[n][0] = EMPTY;
    }
}

void clear_sync_tables()
{
    std::memset(sync_flags, 0, sizeof sync_flags);
    sync_completed = false;
}

void reset_race_tables()
{
    for (int e = 0; e < MAX_ENTITIES; e++) {
        entities[e] = {};
        entities[e].words[7] = entities[e].words[11] = entities[e].words[15] = std::bit_cast<uint32_t>(1.0f);
        std::memset(finish_lines[e], 0, sizeof finish_lines[e]);
        finish_lines[e][1] = e;
        std::memset(game_overs[e], 0, sizeof game_overs[e]);
        game_over_kept[e] = false;
    }
    std::memset(finals, 0, sizeof finals);
    finals_held = refusals_told = 0;
    for (int n = 0; n < NET_MAX_PLAYERS; n++) {
        signs[n] = asks[n] = {};
        acked[n] = EMPTY;
    }
}

// A player's node is present until it is gone: while it beats its heart, as long as its sled's
// state is fresh or its heartbeat came back from a silence within a state's life, or its
// game-over record came (a cabinet hung mid-race still beats its heart from the worker, but sends
// no state); while it is silent, for GONE_MS, as this cabinet or the link may have stalled.
bool present(int32_t node, uint32_t now)
{
    if (node == own_node)
        return true;
    const node_row_t &row = nodes[node];
    if (!row.heard || snlink_time_diff(row.live_time, now) > GONE_MS)
        return false;
    if (expired(row.live_time, now))
        return true;
    const entity_row_t &state = entities[node];
    const sign_t &sign = signs[node];
    const bool fresh = (state.received && snlink_time_diff(state.receive_time, now) <= STATE_LIFE_MS) ||
                       (sign.seen && snlink_time_diff(sign.time, now) <= STATE_LIFE_MS);
    return fresh || game_over_kept[node];
}

// Whether the message names a node whose heartbeats come from another address: it is not that
// cabinet's. (A node never heard is no present player, so its messages settle nothing.)
bool from_another_cabinet(const message_t &m) { return nodes[m.node].heard && m.address != nodes[m.node].address; }

// The player nodes of the mask, each its sled's row.
uint32_t player_nodes(uint32_t players) { return players & ((1u << NET_MAX_PLAYERS) - 1); }

// The lowest present player settles; this cabinet when none is.
int32_t settling_node(uint32_t players, uint32_t now)
{
    for (int32_t n = 0; n < NET_MAX_PLAYERS; n++)
        if (((player_nodes(players) >> n) & 1) && present(n, now))
            return n;
    return own_node;
}

// The sleds a final record places among the players.
uint32_t final_players(const int32_t *record)
{
    uint32_t players = 0;
    for (int e = 0; e < MAX_ENTITIES; e++)
        if (record[3 + MAX_ENTITIES + e] >= 1)
            players |= 1u << e;
    return players;
}

// A final record refused: counted, and said once a race for each reason. It is another
// cabinet's fault (or a forger's), not this program's: a warning, not an assertion.
void refuse_final(int reason, const char *why, int32_t node)
{
    errors++;
    if (refusals_told >> reason & 1)
        return;
    refusals_told |= 1u << reason;
    misc_warning("snlink: Final places from node %d refused: %s\n", node, why);
}

// Whether sled a's record is more complete than sled b's. The cabinet whose sled crossed the
// line last saw every finish before its own: a sled that crossed beats one that did not, a later
// finish an earlier one (race clocks run from the start every cabinet took together; frame
// counts do not, as a cabinet running late drops frames), and otherwise the lower sled wins.
// The order is the same on every cabinet, whatever arrived first or through whom.
bool more_complete(int32_t a, int32_t b)
{
    const int32_t *fa = finish_lines[a], *fb = finish_lines[b];
    if ((fa[0] != 0) != (fb[0] != 0))
        return fa[0] != 0;
    if (fa[0] && fa[2] != fb[2])
        return fa[2] > fb[2];
    return a < b;
}

// The sled whose record settles the race, or EMPTY while none came.
int32_t settling_sled()
{
    int32_t best = EMPTY;
    for (int32_t e = 0; e < MAX_ENTITIES; e++)
        if (game_over_kept[e] && (best == EMPTY || more_complete(e, best)))
            best = e;
    return best;
}

// A record is kept under the sled that built it, so one passed on by another cabinet is the same
// record as its own.
void offer_game_over(const int32_t *record)
{
    const int32_t sled = record[2];
    if (!received_number(sled, MAX_ENTITIES, "snlink_recv_game_over(): Bad entity number"))
        return;
    std::memcpy(game_overs[sled], record, sizeof game_overs[sled]);
    game_over_kept[sled] = true;
}

// ---- Handlers: on the worker, inside the link lock ----------------------------------------

void recv_heartbeat(const message_t &m)
{
    if (m.node == own_node)
        return;
    // A cabinet this close to the uptime limit quits on its own clock; taking such a clock from
    // a packet would let one forged heartbeat restart every cabinet on the link.
    constexpr uint32_t LAST_ADOPTED_MS = SNMAIN_UPTIME_LIMIT_MS - 10 * 60 * 1000;
    uint32_t clock = m.words[0], now = m.now;
    // The cabinets' clocks converge on the fastest.
    if (clock > now && clock - now > CLOCK_LEAD_MS) {
        if (clock >= LAST_ADOPTED_MS) {
            errors++;
        } else {
            timer_set_time(clock);
            now = clock;
        }
    }
    node_row_t &row = nodes[m.node];
    // Back after a silence: a sign that it was stalled or cut off, not gone.
    if (row.heard && expired(row.live_time, m.now))
        signs[m.node] = {true, now};
    row.heard = 1;
    row.address = m.address;
    row.in_session = m.same_session;
    if (m.same_session)
        row.session_time = now;
    row.live = 1;
    row.live_time = now;
}

// The record's node word must be the sender's own.
bool select_from_sender(const message_t &m)
{
    if (static_cast<int32_t>(m.words[0]) == m.node)
        return true;
    errors++;
    return false;
}

void recv_select_entity(const message_t &m)
{
    if (!select_from_sender(m))
        return;
    std::memcpy(select_entity[m.node], m.words, sizeof select_entity[m.node]);
    select_arrival = m.now;
    select_arrived = true;
}

void recv_select_level(const message_t &m)
{
    if (select_from_sender(m))
        std::memcpy(select_level[m.node], m.words, sizeof select_level[m.node]);
}

void recv_sync(const message_t &m)
{
    if (m.node != own_node)
        sync_flags[m.node] = 1;
}

void recv_entity_state(const message_t &m)
{
    int32_t entity = static_cast<int32_t>(m.words[0]);
    if (!received_number(entity, MAX_ENTITIES, nullptr))
        return;
    entity_row_t &row = entities[entity];
    std::memcpy(row.words, m.words, sizeof row.words);
    row.received = 1;
    row.receive_time = m.now;
}

void recv_finish_line(const message_t &m)
{
    int32_t entity = static_cast<int32_t>(m.words[1]);
    if (received_number(entity, MAX_ENTITIES, "snlink_recv_finish_line(): Bad entity number"))
        std::memcpy(finish_lines[entity], m.words, sizeof finish_lines[entity]);
}

// A player's record still coming after this cabinet settled says it has not the final places:
// it asks for them, whatever acknowledgement came in its name.
void recv_game_over(const message_t &m)
{
    int32_t record[SNLINK_GAME_OVER_WORDS];
    std::memcpy(record, m.words, sizeof record);
    offer_game_over(record);
    if (finals_held >> own_node & 1)
        asks[m.node] = {true, m.now};
}

// A final record must come from its settler and be consistent in itself; each node's first one is
// kept (a settler repeats the same one), and which one settles this race is chosen when it is
// read. None comes from this node.
void recv_final_places(const message_t &m)
{
    if (m.node == own_node || (finals_held >> m.node & 1))
        return;
    if (from_another_cabinet(m)) {
        refuse_final(REFUSED_OTHER_SENDER, "not sent by that node", m.node);
        return;
    }
    int32_t record[SNLINK_GAME_OVER_WORDS];
    std::memcpy(record, m.words, sizeof record);
    if (record[2] != m.node || !snlink_places_consistent(record)) {
        refuse_final(REFUSED_INCONSISTENT, "inconsistent places", m.node);
        return;
    }
    std::memcpy(finals[m.node], record, sizeof finals[m.node]);
    finals_held |= 1u << m.node;
}

// Every cabinet hears every acknowledgement: it tells which settler's places each player holds.
// Counted only from the cabinet that is that node: one forged acknowledgement would stop the
// repeats to a cabinet whose copy was lost, or make places look held by most of the players.
void recv_final_ack(const message_t &m)
{
    const int32_t settler = static_cast<int32_t>(m.words[0]);
    if (!received_number(settler, NET_MAX_PLAYERS, nullptr))
        return;
    if (!from_another_cabinet(m))
        acked[m.node] = settler;
    else
        errors++;
}

void recv_select_hold(const message_t &m) { select_hold[m.node] = m.words[0]; }

void recv_attract_sync(const message_t &m) { std::memcpy(attract_sync[m.node], m.words, sizeof attract_sync[m.node]); }

const kind_t KINDS[SNLINK_KINDS + 1] = {
    {0, nullptr, nullptr},
    {8, recv_heartbeat, nullptr},
    {SNLINK_SELECT_ENTITY_WORDS * 4, recv_select_entity, nullptr},
    {SNLINK_SELECT_LEVEL_WORDS * 4, recv_select_level, nullptr},
    {4, recv_sync, nullptr},
    {SNLINK_ENTITY_WORDS * 4, recv_entity_state, nullptr},
    {-1, nullptr, nullptr},
    {SNLINK_FINISH_WORDS * 4, recv_finish_line, nullptr},
    {SNLINK_GAME_OVER_WORDS * 4, recv_game_over, "snlink_recv_game_over(): Bad node number"},
    {4, recv_select_hold, "snlink_recv_select_hold(): Bad node number"},
    {SNLINK_ATTRACT_WORDS * 4, recv_attract_sync, "snlink_recv_attract_sync(): Bad node number"},
    {SNLINK_GAME_OVER_WORDS * 4, recv_final_places, "snlink_recv_final_places(): Bad node number"},
    {SNLINK_FINAL_ACK_WORDS * 4, recv_final_ack, nullptr},
};

// ---- Game side ------------------------------------------------------------------------------

void set_select(int32_t *row, int words, const int32_t *record, int32_t node, uint16_t kind)
{
    int32_t message[SNLINK_SELECT_LEVEL_WORDS];
    std::memcpy(message, record, static_cast<size_t>(words) * 4);
    message[0] = node;
    message[1] = static_cast<int32_t>(timer_get_time());
    {
        link_lock_t lock;
        std::memcpy(row, message, static_cast<size_t>(words) * 4);
    }
    Net_SendPacket(message, words * 4, kind);
}

// The record as stored; its remaining time less the time since its stamp, not below 0. The
// stored record keeps its own, so reading often does not drain it.
int32_t get_select(const int32_t *row, int words, int remaining_word, int32_t *out)
{
    link_lock_t lock;
    if (row[0] == EMPTY)
        return 0;
    std::memcpy(out, row, static_cast<size_t>(words) * 4);
    int64_t left =
        static_cast<int64_t>(row[remaining_word]) - snlink_time_diff(static_cast<uint32_t>(row[1]), timer_get_time());
    out[remaining_word] = left < 0 ? 0 : static_cast<int32_t>(left);
    return 1;
}

bool attract_fresh(const int32_t *record, uint32_t now)
{
    return record[0] != 0 && snlink_time_diff(static_cast<uint32_t>(record[0]), now) <= ATTRACT_FRESH_MS;
}
} // namespace

void snlink_init()
{
    own_node = Net_GetLocalNode();
    {
        link_lock_t lock;
        uint32_t now = timer_get_time();
        for (node_row_t &row : nodes)
            row = {};
        nodes[own_node] = {1, 1, now, 1, now, 1, Net_GetLocalAddress()};
        handled = errors = 0;
        select_arrival = 0;
        select_arrived = false;
        // The rest starts empty too, so a fresh start hears nothing of an earlier one.
        clear_select_tables();
        reset_race_tables();
        clear_sync_tables();
        std::memset(select_hold, 0, sizeof select_hold);
        std::memset(attract_sync, 0, sizeof attract_sync);
    }
    Net_SetReadCB(snlink_dispatch);
    Net_SetHeartbeatCB(snlink_heartbeat);
    misc_debug("Done initializing network code\n");
}

void snlink_dispatch(const NetHeader *header, const uint8_t *payload, int length)
{
    uint16_t kind = header->kind;
    bool same_session = header->session == Net_GetPacketTag();
    if (kind == KIND_DROPPED || (!same_session && kind != SNLINK_HEARTBEAT && kind != SNLINK_SELECT_HOLD))
        return;
    handled++;
    if (kind < 1 || kind > SNLINK_KINDS) {
        errors++;
        return;
    }
    const kind_t &k = KINDS[kind];
    if (!received_number(header->node, NET_MAX_PLAYERS, k.bad_node))
        return;
    if (k.length < 0)
        return;
    if (length != k.length) {
        errors++;
        return;
    }
    message_t m;
    m.node = header->node;
    m.address = header->address;
    m.same_session = same_session;
    m.now = timer_get_time();
    std::memcpy(m.words, payload, static_cast<size_t>(length));
    k.handler(m);
}

void snlink_heartbeat(uint32_t now)
{
    uint32_t message[2] = {now, Net_GetLocalAddress()};
    Net_SendPacket(message, sizeof message, SNLINK_HEARTBEAT);
    bool repeat_sync;
    {
        link_lock_t lock;
        for (node_row_t &row : nodes) {
            if (row.self)
                continue;
            if (row.in_session && expired(row.session_time, now))
                row.in_session = 0;
            if (row.live && expired(row.live_time, now))
                row.live = 0;
        }
        repeat_sync = sync_completed && sync_completed_session == Net_GetPacketTag() &&
                      snlink_time_diff(sync_completed_time, now) <= SYNC_REPEAT_MS;
    }
    if (repeat_sync)
        Net_SendPacket(&now, sizeof now, SNLINK_SYNC);
}

void snlink_get_counters(uint32_t *handled_out, uint32_t *errors_out)
{
    link_lock_t lock;
    *handled_out = handled;
    *errors_out = errors;
}

void snlink_leave_session() { Net_SetPacketTag(NET_NO_SESSION); }

uint32_t snlink_get_session_nodes()
{
    link_lock_t lock;
    return node_mask(&node_row_t::in_session);
}

uint32_t snlink_get_live_nodes()
{
    link_lock_t lock;
    return node_mask(&node_row_t::live);
}

int32_t snlink_count_live_nodes() { return std::popcount(snlink_get_live_nodes()); }

void snlink_set_select_entity(const int32_t *record, int32_t node)
{
    if (game_number(node, NET_MAX_PLAYERS, "snlink_set_select_entity(): Bad entity number"))
        set_select(select_entity[node], SNLINK_SELECT_ENTITY_WORDS, record, node, SNLINK_SELECT_ENTITY);
}

int32_t snlink_get_select_entity(int32_t *record, int32_t node)
{
    if (!game_number(node, NET_MAX_PLAYERS, "snlink_get_select_entity(): Bad node number"))
        return 0;
    return get_select(select_entity[node], SNLINK_SELECT_ENTITY_WORDS, 3, record);
}

void snlink_set_select_level(const int32_t *record, int32_t node)
{
    if (game_number(node, NET_MAX_PLAYERS, "snlink_set_select_level(): Bad node number"))
        set_select(select_level[node], SNLINK_SELECT_LEVEL_WORDS, record, node, SNLINK_SELECT_LEVEL);
}

int32_t snlink_get_select_level(int32_t *record, int32_t node)
{
    if (!game_number(node, NET_MAX_PLAYERS, "snlink_get_select_level(): Bad node number"))
        return 0;
    return get_select(select_level[node], SNLINK_SELECT_LEVEL_WORDS, 2, record);
}

int32_t snlink_select_active()
{
    link_lock_t lock;
    return select_arrived && snlink_time_diff(select_arrival, timer_get_time()) <= SELECT_ACTIVE_MS;
}

void snlink_clear_select()
{
    link_lock_t lock;
    clear_select_tables();
}

int32_t snlink_sync_session()
{
    uint32_t now = timer_get_time();
    uint32_t waiting;
    {
        link_lock_t lock;
        sync_flags[own_node] = 1;
        waiting = node_mask(&node_row_t::in_session);
        for (int n = 0; n < NET_MAX_PLAYERS; n++)
            if (sync_flags[n])
                waiting &= ~(1u << n);
        if (waiting == 0 && !sync_completed) {
            sync_completed = true;
            sync_completed_time = now;
            sync_completed_session = Net_GetPacketTag();
        }
    }
    Net_SendPacket(&now, sizeof now, SNLINK_SYNC);
    return waiting == 0;
}

int32_t snlink_get_sync(int32_t node)
{
    if (!game_number(node, NET_MAX_PLAYERS, "snlink_get_sync(): Bad node number"))
        return 0;
    link_lock_t lock;
    return static_cast<int32_t>(sync_flags[node]);
}

void snlink_clear_sync()
{
    link_lock_t lock;
    clear_sync_tables();
}

void snlink_set_entity_state(const uint32_t *state, int32_t entity)
{
    if (!game_number(entity, MAX_ENTITIES, "snlink_set_entity_state(): Bad node number"))
        return;
    uint32_t message[SNLINK_ENTITY_WORDS];
    std::memcpy(message, state, sizeof message);
    message[0] = static_cast<uint32_t>(entity);
    message[1] = timer_get_time();
    message[2] = pacing_frames;
    {
        link_lock_t lock;
        entity_row_t &row = entities[entity];
        std::memcpy(row.words, message, sizeof row.words);
        row.set_locally = 1;
    }
    Net_SendPacket(message, sizeof message, SNLINK_ENTITY_STATE);
}

int32_t snlink_get_entity_state(uint32_t *state, int32_t entity)
{
    if (!game_number(entity, MAX_ENTITIES, "snlink_get_entity_state(): Bad entity number"))
        return 0;
    link_lock_t lock;
    const entity_row_t &row = entities[entity];
    const uint32_t age = snlink_time_diff(row.receive_time, timer_get_time());
    if (!row.received || age > STATE_LIFE_MS)
        return 0;
    std::memcpy(state, row.words, sizeof row.words);
    // Carried on by the whole frames since it came: the sender's frame count (word 2) is its own,
    // as far from this cabinet's as the frames either dropped while running late.
    float frames = std::floor(static_cast<float>(age) / PACING_FRAME_MS + 0.5f);
    for (int i = 0; i < 3; i++)
        state[16 + i] = std::bit_cast<uint32_t>(word_float(state[16 + i]) + word_float(state[19 + i]) * frames);
    return 1;
}

void snlink_reset_race()
{
    link_lock_t lock;
    reset_race_tables();
}

void snlink_set_finish_line(const int32_t *record)
{
    if (!game_number(record[1], MAX_ENTITIES, "snlink_set_finish_line(): Bad entity number"))
        return;
    {
        link_lock_t lock;
        std::memcpy(finish_lines[record[1]], record, sizeof finish_lines[0]);
    }
    Net_SendPacket(record, sizeof finish_lines[0], SNLINK_FINISH_LINE);
}

int32_t snlink_get_finish_line(int32_t *record, int32_t entity)
{
    if (!game_number(entity, MAX_ENTITIES, "snlink_get_finish_line(): Bad node number"))
        return 0;
    link_lock_t lock;
    if (!finish_lines[entity][0])
        return 0;
    std::memcpy(record, finish_lines[entity], sizeof finish_lines[entity]);
    return 1;
}

// A cabinet sends its own record, not the one it would choose: the settler counts a player as
// done by that player's own record.
void snlink_send_game_over(const int32_t *record)
{
    {
        link_lock_t lock;
        offer_game_over(record);
    }
    Net_SendPacket(record, SNLINK_GAME_OVER_WORDS * 4, SNLINK_GAME_OVER);
}

int32_t snlink_get_game_over(int32_t *record)
{
    link_lock_t lock;
    int32_t sled = settling_sled();
    if (sled == EMPTY)
        return 0;
    std::memcpy(record, game_overs[sled], sizeof game_overs[sled]);
    return 1;
}

int32_t snlink_settling_node(uint32_t players)
{
    link_lock_t lock;
    return settling_node(players, timer_get_time());
}

int32_t snlink_players_ended(uint32_t players)
{
    link_lock_t lock;
    const uint32_t now = timer_get_time();
    for (int32_t n = 0; n < NET_MAX_PLAYERS; n++)
        if (((player_nodes(players) >> n) & 1) && n != own_node && present(n, now) && !game_over_kept[n])
            return 0;
    return 1;
}

void snlink_set_final_places(const int32_t *record)
{
    {
        link_lock_t lock;
        std::memcpy(finals[own_node], record, sizeof finals[own_node]);
        finals_held |= 1u << own_node;
    }
    Net_SendPacket(record, sizeof finals[own_node], SNLINK_FINAL_PLACES);
}

int32_t snlink_repeat_final_places(uint32_t players)
{
    int32_t record[SNLINK_GAME_OVER_WORDS];
    {
        link_lock_t lock;
        if (!(finals_held >> own_node & 1))
            return 0;
        const uint32_t now = timer_get_time();
        bool waiting = false;
        for (int32_t n = 0; n < NET_MAX_PLAYERS; n++) {
            const bool asked = asks[n].seen && snlink_time_diff(asks[n].time, now) <= ASKED_MS;
            waiting = waiting || ((player_nodes(players) >> n & 1) && n != own_node && present(n, now) &&
                                  (acked[n] != own_node || asked));
        }
        if (!waiting)
            return 0;
        std::memcpy(record, finals[own_node], sizeof record);
    }
    Net_SendPacket(record, sizeof record, SNLINK_FINAL_PLACES);
    return 1;
}

int32_t snlink_get_final_places(int32_t *record, uint32_t players)
{
    link_lock_t lock;
    for (int32_t n = 0; n < NET_MAX_PLAYERS; n++) {
        if (!(finals_held >> n & 1) || n == own_node)
            continue;
        if (!(player_nodes(players) >> n & 1))
            refuse_final(REFUSED_NOT_RACING, "not racing", n);
        else if (final_players(finals[n]) != players)
            refuse_final(REFUSED_OTHER_PLAYERS, "other players", n);
        else
            continue;
        finals_held &= ~(1u << n);
    }
    const int32_t settler = settling_node(players, timer_get_time());
    if (!(finals_held >> settler & 1))
        return 0;
    std::memcpy(record, finals[settler], sizeof finals[settler]);
    return 1;
}

int32_t snlink_final_held_by_most(int32_t settler, uint32_t players)
{
    if (!game_number(settler, NET_MAX_PLAYERS, "snlink_final_held_by_most(): Bad node number"))
        return 0;
    link_lock_t lock;
    const uint32_t race = player_nodes(players);
    uint32_t held = 1u << settler | 1u << own_node;
    for (int32_t n = 0; n < NET_MAX_PLAYERS; n++)
        if (acked[n] == settler)
            held |= 1u << n;
    held &= race;
    const int lowest = (held & race & (~race + 1)) != 0 ? 1 : 0; // the race's lowest player holds them
    return 2 * std::popcount(held) + lowest > std::popcount(race);
}

void snlink_ack_final_places(int32_t settler)
{
    if (settler == own_node || !game_number(settler, NET_MAX_PLAYERS, "snlink_ack_final_places(): Bad node number"))
        return;
    Net_SendPacket(&settler, sizeof settler, SNLINK_FINAL_ACK);
}

int32_t snlink_places_consistent(const int32_t *record)
{
    if (record[0] != 1 || record[2] < 0 || record[2] >= MAX_ENTITIES)
        return 0;
    const int32_t *place = record + 3, *player = record + 3 + MAX_ENTITIES;
    int32_t racers = 0, players = 0;
    for (int e = 0; e < MAX_ENTITIES; e++) {
        if (place[e] == EMPTY && player[e] != EMPTY)
            return 0;
        racers += place[e] != EMPTY;
        players += place[e] != EMPTY && player[e] != 0;
    }
    if (place[record[2]] == EMPTY)
        return 0;
    uint32_t places_seen = 0, players_seen = 0;
    for (int a = 0; a < MAX_ENTITIES; a++) {
        if (place[a] == EMPTY)
            continue;
        if (place[a] < 1 || place[a] > racers || (places_seen >> place[a] & 1))
            return 0;
        places_seen |= 1u << place[a];
        if (player[a] == 0)
            continue;
        if (player[a] < 1 || player[a] > players || (players_seen >> player[a] & 1))
            return 0;
        players_seen |= 1u << player[a];
        for (int b = 0; b < a; b++)
            if (place[b] != EMPTY && player[b] != 0 && (place[a] < place[b]) != (player[a] < player[b]))
                return 0;
    }
    return 1;
}

void snlink_set_select_hold()
{
    uint32_t now = timer_get_time();
    Net_SendPacket(&now, sizeof now, SNLINK_SELECT_HOLD);
}

int32_t snlink_get_select_hold()
{
    link_lock_t lock;
    uint32_t now = timer_get_time();
    for (int n = 0; n < NET_MAX_PLAYERS; n++)
        if (n != own_node && select_hold[n] && snlink_time_diff(select_hold[n], now) <= HOLD_MS)
            return 1;
    return 0;
}

void snlink_set_attract_sync(const int32_t *record)
{
    int32_t message[SNLINK_ATTRACT_WORDS];
    std::memcpy(message, record, sizeof message);
    message[0] = static_cast<int32_t>(timer_get_time());
    {
        link_lock_t lock;
        std::memcpy(attract_sync[own_node], message, sizeof message);
    }
    Net_SendPacket(message, sizeof message, SNLINK_ATTRACT_SYNC);
}

// The highest fresh node's record, its word 2 lowered to the least among fresh records of the
// same key.
int32_t snlink_get_attract_sync(int32_t *record)
{
    std::memset(record, 0, SNLINK_ATTRACT_WORDS * 4);
    link_lock_t lock;
    uint32_t now = timer_get_time();
    int found = EMPTY;
    for (int n = NET_MAX_PLAYERS - 1; n >= 0 && found == EMPTY; n--)
        if (attract_fresh(attract_sync[n], now))
            found = n;
    if (found == EMPTY)
        return 0;
    std::memcpy(record, attract_sync[found], SNLINK_ATTRACT_WORDS * 4);
    for (const int32_t *other : attract_sync)
        if (attract_fresh(other, now) && other[1] == record[1] && other[2] < record[2])
            record[2] = other[2];
    return 1;
}

int32_t snlink_time_elapsed(uint32_t start, uint32_t now, uint32_t limit)
{
    return static_cast<int32_t>(now - start) > static_cast<int32_t>(limit);
}

uint32_t snlink_time_diff(uint32_t start, uint32_t now) { return now < start ? 0 : now - start; }
