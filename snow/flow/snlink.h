// The link protocol between cabinets.
#pragma once
#include <cstdint>

void snlink_init(); // once at start-up, after Net_PowerOn
int snlink_select_active();   // a linked cabinet is in its selection phase
void snlink_set_select_hold(); // asks the linked cabinets to hold their selection
uint32_t snlink_get_live_nodes();    // mask of the link nodes alive
uint32_t snlink_get_session_nodes(); // mask of the nodes in this node's group
