// The link protocol between cabinets: heartbeats that say who is present and in which session,
// the select screens' records, the start-of-race sync, each racing sled's state every frame, the
// finish-line and game-over records that settle a linked race, the select hold and the attract
// sync. What arrives is kept in tables per node or per entity, read through the getters below;
// every getter gives 1 when it filled its output, else 0.
#pragma once
#include <cstdint>

struct NetHeader;

// Message kinds and their payloads (32-bit little-endian words).
constexpr uint16_t SNLINK_HEARTBEAT = 1;     // clock, sender's address
constexpr uint16_t SNLINK_SELECT_ENTITY = 2; // node, clock, the selection (word 3 a remaining time)
constexpr uint16_t SNLINK_SELECT_LEVEL = 3;  // node, clock, the level selection (word 2 a remaining time)
constexpr uint16_t SNLINK_SYNC = 4;          // clock
constexpr uint16_t SNLINK_ENTITY_STATE = 5;  // entity, clock, frame, the sled's state
constexpr uint16_t SNLINK_UNUSED = 6;        // never sent
constexpr uint16_t SNLINK_FINISH_LINE = 7;   // present, entity, race clock at the finish (ms)
constexpr uint16_t SNLINK_GAME_OVER = 8;     // present, flag, entity, 12 first values, 12 second values
constexpr uint16_t SNLINK_SELECT_HOLD = 9;   // clock
constexpr uint16_t SNLINK_ATTRACT_SYNC = 10; // clock, key, least value, further values
// The places one cabinet settled for the whole race (the game-over layout, word 2 the settler's
// sled), repeated until acknowledged; the acknowledgement carries the settler's node.
constexpr uint16_t SNLINK_FINAL_PLACES = 11;
constexpr uint16_t SNLINK_FINAL_ACK = 12; // the settler's node
constexpr uint16_t SNLINK_KINDS = 12;

#define SNLINK_ENTITY_WORDS 39 // an entity state: the kind-5 payload
#define SNLINK_SELECT_ENTITY_WORDS 7
#define SNLINK_SELECT_LEVEL_WORDS 8
#define SNLINK_FINISH_WORDS 3
#define SNLINK_GAME_OVER_WORDS 27
#define SNLINK_ATTRACT_WORDS 7
#define SNLINK_FINAL_ACK_WORDS 1

void snlink_init(); // once at start-up, after Net_PowerOn
void snlink_leave_session();
uint32_t snlink_get_session_nodes(); // mask of the nodes in this node's session, own included
uint32_t snlink_get_live_nodes();    // mask of the nodes heard within 2500 ms, own included
int32_t snlink_count_live_nodes();

void snlink_set_select_entity(const int32_t *record, int32_t node);
// The remaining time (word 3) comes less the time since the record's stamp, not below 0.
int32_t snlink_get_select_entity(int32_t *record, int32_t node);
void snlink_set_select_level(const int32_t *record, int32_t node);
int32_t snlink_get_select_level(int32_t *record, int32_t node); // remaining time in word 2
int32_t snlink_select_active(); // a linked cabinet's select message came within 250 ms
void snlink_clear_select();

int32_t snlink_sync_session(); // sends this node's sync; 1 once every node of the session sent its own
int32_t snlink_get_sync(int32_t node);
void snlink_clear_sync();

void snlink_set_entity_state(const uint32_t *state, int32_t entity);
// 1 with the state of the entity, 0 when none arrived or the last is older than 5000 ms; the
// position is carried on by the velocity over the frames since it came.
int32_t snlink_get_entity_state(uint32_t *state, int32_t entity);
void snlink_reset_race();

void snlink_set_finish_line(const int32_t *record);
int32_t snlink_get_finish_line(int32_t *record, int32_t entity);
// Keeps this cabinet's record under its sled (word 2), as one received, and sends it.
void snlink_send_game_over(const int32_t *record);
// The most complete record among those kept: the last finisher's (see snlink.cpp).
int32_t snlink_get_game_over(int32_t *record);

// Settling a linked race's places. `players` is the mask of the players' sleds, each its node's
// row. A player is present while its node is live and its state is fresh or its game-over record
// came; the settler is the lowest present player, and it settles once no present player is still
// racing (every one sent its game-over record).
int32_t snlink_settling_node(uint32_t players);
int32_t snlink_players_ended(uint32_t players);
// A player is present while its node beats its heart and its state is fresh (or its heartbeat came
// back from a silence within 5 s), or its game-over record came; and for 10 s of silence (a stall
// or a cut in the link).
// The settler keeps its final record and sends it; repeat sends it again while a present player
// has not acknowledged it or asked again (its game-over record came within 250 ms), and gives 0
// once none waits (or no record is this cabinet's to repeat). Acknowledgements, and finals, count
// only from the address the node's heartbeats come from.
void snlink_set_final_places(const int32_t *record);
int32_t snlink_repeat_final_places(uint32_t players);
// The final record this cabinet takes: the one of the settler it sees among `players`, its own or
// received, and only with those players. A received one is kept only when it is consistent in
// itself (snlink_places_consistent) and from its settler; one from a node that is no player of
// `players`, or that places other players, is refused (said once a race) and dropped; one from
// another player is kept, in case that player comes to settle.
int32_t snlink_get_final_places(int32_t *record, uint32_t players);
void snlink_ack_final_places(int32_t settler); // acknowledges the settler's final record to it
// Whether the final places of `settler`, which this cabinet took, are held by most of the race's
// `players`: by more than half of them, or by half with the race's lowest player among them. The
// holders are the settler, this cabinet, and the players whose acknowledgements of that settler's
// record came (every cabinet hears them, each from its own cabinet only). A player takes one
// settler's places a race: two settlers' (a link split in two, each side settling) are never both
// held by most.
int32_t snlink_final_held_by_most(int32_t settler, uint32_t players);
// Every racer's place (first block, -1 none) is 1..N once each and every player's (second block
// 1..H, 0 for a drone) 1..H once each, the players in the racers' order: then only drones stand
// between a player's two places.
int32_t snlink_places_consistent(const int32_t *record);

void snlink_set_select_hold();
int32_t snlink_get_select_hold(); // another node sent a select hold within 250 ms

void snlink_set_attract_sync(const int32_t *record);
int32_t snlink_get_attract_sync(int32_t *record);

// 1 when now is more than limit after start; a now before start has not elapsed.
int32_t snlink_time_elapsed(uint32_t start, uint32_t now, uint32_t limit);
uint32_t snlink_time_diff(uint32_t start, uint32_t now); // now - start, 0 when now is earlier

// The layer's two callbacks: every received message (on the worker, inside the link lock), and
// the heartbeat (on the worker, outside it).
void snlink_dispatch(const NetHeader *header, const uint8_t *payload, int length);
void snlink_heartbeat(uint32_t now);
void snlink_get_counters(uint32_t *handled, uint32_t *errors);
