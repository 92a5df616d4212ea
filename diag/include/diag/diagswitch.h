// The built-in switch test: every switch of four players and the coin door, green while
// closed, red while open, redrawn only where something changed.
#pragma once
#include <cstdint>

constexpr int SWITCH_TEST_PLAYERS = 4, SWITCH_ELEMENTS = 12, COIN_DOOR_LABELS = 9;

struct switch_settings_t {
    int players;
    uint32_t coin_exit_mask;        // the coin-door switches that leave, all closed together
    uint32_t player_exit_mask[2];   // players 1-2 and 3-4
    const char *prompt;
};
struct switch_panel_t {
    uint32_t elements;  // bit n shows element n
    char name[16];
    int color;
};
struct coin_door_label_t {
    const char *label;
    uint32_t bit;
};
// What the test shows and what it drew last (-1: not yet).
struct switch_test_t {
    switch_settings_t settings;
    switch_panel_t panels[SWITCH_TEST_PLAYERS];
    int32_t drawn[SWITCH_TEST_PLAYERS][SWITCH_ELEMENTS + 1];  // the elements, then Start
    int32_t door_drawn[COIN_DOOR_LABELS];
    bool full;  // the next painting draws everything
    uint32_t player12, player34, coin_door, way49;  // the last poll, raw: 0 = closed
};
extern switch_test_t switch_test;
extern const coin_door_label_t coin_door_labels[COIN_DOOR_LABELS];
// Element n's switch bit in the player's byte (-1: not a switch).
extern const int switch_element_bits[SWITCH_ELEMENTS];

// The test screen's layout, made at start and at each test: 1.
int switch_test_layout();
// Menu action; gives 0.
int run_switch_test(void *);
