// Do-nothing bodies until the module snlink (the link protocol) replaces them.
#include "snlink.h"

void snlink_init() {}
int snlink_select_active() { return 0; }
void snlink_set_select_hold() {}
uint32_t snlink_get_live_nodes() { return 0; }
uint32_t snlink_get_session_nodes() { return 0; }
void snlink_set_entity_state(const uint32_t *, int32_t) {}
int32_t snlink_get_entity_state(uint32_t *, int32_t) { return 0; }
void snlink_set_finish_line(const int32_t *) {}
void snlink_send_game_over(const int32_t *) {}
int32_t snlink_get_game_over(int32_t *) { return 0; }
