// The link protocol between cabinets.
#pragma once
#include <cstdint>

void snlink_init(); // once at start-up, after Net_PowerOn
int snlink_select_active();   // a linked cabinet is in its selection phase
void snlink_set_select_hold(); // asks the linked cabinets to hold their selection
void snlink_init();                  // once at start-up, after Net_PowerOn
uint32_t snlink_get_live_nodes();    // mask of the link nodes alive
uint32_t snlink_get_session_nodes(); // mask of the nodes in this node's group

#define SNLINK_ENTITY_WORDS 39 // an entity state: the kind-5 payload
void snlink_set_entity_state(const uint32_t *state, int32_t entity);
// 1 with the state of the entity, 0 when none arrived or the last is older than 5000 ms.
int32_t snlink_get_entity_state(uint32_t *state, int32_t entity);

// The race's end: a finish line {present 1, entity, frame}, and the game-over record {present 1,
// flag, entity, 12 places, 12 places among the players} that the cabinet whose sled finished
// last wins.
#define SNLINK_FINISH_WORDS 3
#define SNLINK_GAME_OVER_WORDS 27
void snlink_set_finish_line(const int32_t *record);
void snlink_send_game_over(const int32_t *record);
int32_t snlink_get_game_over(int32_t *record); // 1 with the held record, else 0
