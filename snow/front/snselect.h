// The selection phase: from the press of start to the race. It runs the character and sled
// select and the track select, keeps the linked cabinets that select at the same time in step,
// decides who races (the roster), counts the selection audits and hands over to the loading
// screen and the race set-up.
#pragma once
#include <cstdint>

constexpr int32_t SNSELECT_NODES = 8;
constexpr int32_t SNSELECT_NO_TRACK = 19;
constexpr int32_t SNSELECT_MAX_TIME = 999000; // the longest select time a record may carry

// Link kind 2, sent by the character and sled select every frame.
struct select_entity_t {
    int32_t node, stamp; // filled by the link layer
    int32_t choosing;    // bit n: node n seen choosing, own bit included
    int32_t remaining;   // select time left, ms
    int32_t sled, character;
    int32_t flags; // SNSELECT_PRESENT, _CHOSEN, _FINAL
};
static_assert(sizeof(select_entity_t) == 28);
constexpr int32_t SNSELECT_PRESENT = 1, SNSELECT_CHOSEN = 2, SNSELECT_FINAL = 4;

// Link kind 3, sent by the track select every frame; floats go as their IEEE bits.
struct select_level_t {
    int32_t node, stamp;
    int32_t remaining;
    int32_t track;        // under the cursor; SNSELECT_NO_TRACK for none
    int32_t choice_stamp; // timer_get_time at the choice, 0 before
    int32_t flags;        // bit 1 chosen; the mode bits
    uint32_t difficulty, pace_factor;
};
static_assert(sizeof(select_level_t) == 32);
constexpr int32_t SNSELECT_LEVEL_CHOSEN = 1;
constexpr int32_t SNSELECT_MODE_NO_DRONES = 2, SNSELECT_MODE_NO_CATCHUP = 4;

// The selection settings left for the rest of the game.
int32_t snselect_get_local_sled();
int32_t snselect_get_local_character();
void snselect_set_local(int32_t sled, int32_t character); // the character select's result
int32_t snselect_get_race_track();
void snselect_set_race_track(int32_t track); // also the game's track index
int32_t snselect_get_linked_race(); // 1 when more than one node took part
int32_t snselect_get_no_drones();   // every node asked for no drones
int32_t snselect_get_expert_mode(); // every node asked for no catch-up
void snselect_get_race_difficulty(float *difficulty, float *pace_factor);
void snselect_set_race_difficulty(float difficulty, float pace_factor);
int32_t snselect_get_select_skip();

// 1 when the node's entity record is present, final, and the node is in the link session.
int32_t snselect_node_has_selected(int32_t *record, int32_t node);
// A record another cabinet sent that the roster or the race cannot take (counted, then ignored).
bool snselect_entity_valid(const select_entity_t *record);
bool snselect_level_valid(const select_level_t *record);
int32_t snselect_get_bad_records();

// The linked rules of the character select, applied once a frame before its choice handling.
struct snselect_link_t {
    int32_t previous_choosing; // last frame's choosing mask
    int32_t hurried;           // the start button cut the wait short: holds count no longer
    int32_t start_down;        // the start button on the last frame
    int32_t final_node;        // the highest node seen in its last two seconds
};
void snselect_link_start(snselect_link_t *link);
// Sets the local record's choosing mask and moves the timer; 1 while the local player waits.
int32_t snselect_entity_rules(snselect_link_t *link, select_entity_t *local, int32_t start_down);
void snselect_note_final_nodes(snselect_link_t *link);
// The character select's final record again, in the session its screen ended in (the track select
// sends it every frame): the cabinets that left that screen earlier dropped the copies sent in the
// old session, and the one sent on leaving may be lost.
void snselect_repeat_final_choice();

void snselect_begin();                 // state 4
void snselect_run();                   // state 5: the screens, the decision, the loading screen
void snselect_stop_fog();              // state 6
void snselect_sync_and_clear_decide(); // race set-up, outside the demo
void snselect_end();                   // end of race set-up
void snselect_reset();                 // also the attract demo
void snselect_decide();
void snselect_start_countdown();

// One millisecond countdown shared by the screens and the pre-race waits.
void snselect_timer_start(int32_t duration);
int32_t snselect_timer_remaining();

// A controls sample, shared by the select screens, the carousel and the initials entry.
struct snselect_controls_t {
    float throttle, steering;
    uint32_t switches;
};
void snselect_read_controls();
float snselect_get_steering();
float snselect_get_throttle();
uint32_t snselect_get_switches();

// What the select screens' choice reads of the controls: armed once every choice control (the
// throttle at most half, player switches 0x04 and 0x08, start) has been seen let go, and the
// throttle noted as held from before the screen until it is seen at most half. A press of the
// throttle key (control_take_throttle_presses) is a new press however short; the screens take
// the presses every frame, so one made before they take choices chooses nothing.
struct snselect_choice_t {
    bool armed, throttle_held;
};
constexpr float SNSELECT_PRESSED = 0.5f;         // the throttle above this asks for a choice
constexpr uint32_t SNSELECT_SWITCH_CHOOSE = 0x0C; // player switches 0x04 and 0x08
void snselect_choice_start(snselect_choice_t *choice); // reads the controls; drops earlier presses
// Once a frame after the controls are read: moves the flags on; true for a press of the throttle
// key since the last frame.
bool snselect_choice_frame(snselect_choice_t *choice, bool start_down);

// The screens' common pieces: the text settings (font 4, centred, transparent, id 1201) and
// one string printed with them; a string rewritten only when its text, font or colour differ
// (null: nothing); the 31-frame fade out (or in) with the fog and the screen's brightness, which
// keeps to the clock's frames when frames are slow.
struct pexa_string_t;
void snselect_text_settings();
pexa_string_t *snselect_print(const char *text, int32_t font, uint32_t colour, float x, float y);
void snselect_set_text(pexa_string_t *string, const char *text, int32_t font, uint32_t colour, float x, float y);
void snselect_fade(bool out, uint32_t effect);
// The screen's countdown at the bottom centre: whole seconds less two, rewritten when the second
// changes (`*last_shown` keeps it); a blank while `shown` is false.
void snselect_show_seconds(pexa_string_t *line, int32_t *last_shown, int32_t remaining, bool shown);
// A select screen's end: its strings (by id) and its processes (classes first..last) go.
void snselect_stop_screen(uint16_t text_id, uint16_t first_class, uint16_t last_class);

// For tests: a sample taken as it stands in place of the board's (null: the board again), and
// the outcome of a decision set directly.
void snselect_set_test_controls(const snselect_controls_t *sample);
void snselect_set_test_race(int32_t linked, int32_t no_drones, int32_t no_catchup);
