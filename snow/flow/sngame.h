// The game flow's shared words: the settings, the game state, the game history kept in CMOS,
// and the state machine that runs for ever in the root process.
#pragma once
#include <cstdint>

// ---- Settings: the environment first, then "game.env" here, then the one in the parent --------

constexpr char SNGAME_ENV_SECTION[] = "VintraKolmesk";
constexpr int SNGAME_ENV_VALUE_SIZE = 64; // values are cut to 63 characters

// The value text or 0. A file value stays valid until the next look-up.
const char *sngame_get_env(const char *name);
int32_t sngame_get_env_flag(const char *name); // -1 absent, 1 when it starts with '1', else 0
int32_t sngame_get_env_int(const char *name);  // atoi, 0 when absent
void sngame_read_env_flag(const char *name, int32_t *destination, int32_t default_value);
void sngame_read_env_int(const char *name, int32_t *destination, int32_t default_value); // default only for -1

// Read once at power-on and again when the state machine starts.
extern int32_t sngame_global_play_thru, sngame_screen_grab, sngame_cycle_mode, sngame_lockout_starts,
    sngame_select_track, sngame_fast_start, sngame_shaker_enable, sngame_fan_enable, sngame_game_end,
    sngame_boost_always;
void sngame_load_settings();
int32_t sngame_get_cycle_mode();
int32_t sngame_get_select_track();

// ---- Game state ---------------------------------------------------------------------------

enum GameState : int32_t {
    GS_START_ATTRACT = 0,
    GS_ATTRACT = 1,
    GS_UNUSED_2 = 2,
    GS_LINK_JOIN = 3,
    GS_BEGIN_SELECT = 4,
    GS_SELECT = 5,
    GS_SELECT_DONE = 6,
    GS_RACE_SETUP = 7,
    GS_RACE_START = 8,
    GS_RACE = 9,
    GS_RACE_OVER = 10,
    GS_RACE_TEARDOWN = 11,
    GS_UNUSED_12 = 12,
    GS_POWERUP = 13,
    GS_HSTD_ENTRY = 14,
};

// What the rest of the program is told: 1 attract, 5 select, 9 game, 13 power-up.
constexpr int32_t SNGAME_OUT_ATTRACT = 1;
constexpr int32_t SNGAME_OUT_SELECT = 5;
constexpr int32_t SNGAME_OUT_GAME = 9;
constexpr int32_t SNGAME_OUT_POWERUP = 13;

int32_t sngame_set_game_state(int32_t state); // gives the previous state
int32_t sngame_get_game_state();              // the outside code
int32_t sngame_get_raw_game_state();          // the state itself, for code that tells 8 from 9
// Told of every change of the state, as it happens (the host's log, the tests); null: none.
typedef void (*sngame_state_observer_t)(int32_t state);
void sngame_set_state_observer(sngame_state_observer_t observer);

// ---- Game history: CMOS record kind 8 --------------------------------------------------------

constexpr int SNGAME_HISTORY_KIND = 8;
constexpr int SNGAME_PLACE_HISTORY = 50;
constexpr int32_t SNGAME_MAX_PLACE = 12;

struct sngame_history_t {
    int32_t free_race_earned;
    int32_t races;
    int32_t wins_in_row;
    uint8_t current_game[3];
    uint8_t pad;
    float difficulty;
    int32_t places[SNGAME_PLACE_HISTORY]; // newest first, 0 = empty
};
extern sngame_history_t sngame_history;

void sngame_copy_cmos_history_to_ram();
void sngame_cmos_reset_history();
void sngame_clear_current_game();

// ---- Race end --------------------------------------------------------------------------------

// Why the race ended, as the state machine saw it.
enum : int32_t { SNGAME_END_FINISHED = 0, SNGAME_END_TIME_UP = 1, SNGAME_END_OTHER_FINISHED = 2 };
extern int32_t sngame_race_end_reason;
// The race's end as this frame shows it: the countdown at 0, the local sled at the end point, or
// another cabinet's finish more than 3 s back on the race clock (a later node's reason overwrites
// an earlier one's). Sets `sngame_race_end_reason` when it ends.
bool sngame_race_ended();

// The local player's result.
enum : int32_t {
    SNGAME_RESULT_WON = 0,
    SNGAME_RESULT_FINISHED = 1,
    SNGAME_RESULT_NOT_FINISHED = 2,
    SNGAME_RESULT_TIME_UP = 3
};
extern int32_t race_result, race_time, race_time_left, race_points, race_human_count, race_place, race_human_place;
// The node whose game-over record settled a linked race's places; -1 in a race alone.
extern int32_t race_places_node;

constexpr uint16_t SNGAME_CLASS_FREE_RACE = 2026; // the free-race banners and "wintune"
// "settle": a linked race's final places repeated or acknowledged after the race end, on into
// the next screens; it ends by itself.
constexpr uint16_t SNGAME_CLASS_SETTLE = 2029;
constexpr int SNGAME_ADJ_SINGLE_FREE_RACE = 49;
constexpr int SNGAME_ADJ_LINKED_FREE_RACE = 50;
// The race-end speech of a race not finished and of time up; the sample bank names them.
constexpr int32_t SNGAME_RACE_OVER_SPEECH = 1053, SNGAME_TIME_UP_SPEECH = 1054;

// The banners' sprite images: the texture's name and its size on screen (centred).
struct sngame_banner_image_t {
    const char *texture;
    int32_t width, height;
};
constexpr sngame_banner_image_t SNGAME_FREERACE_IMAGE = {"freerace.vrk", 224, 112};
constexpr sngame_banner_image_t SNGAME_FREE_IMAGE = {"free.vrk", 256, 128};
constexpr sngame_banner_image_t SNGAME_RACE_IMAGE = {"race.vrk", 256, 128};

void sngame_update_game_history(); // state 10: results, history, audits, announcements; then state 11
int32_t sngame_free_race_offered();
void sngame_free_race_proc(intptr_t *args); // "freerace": a free race is offered, at the race start
void sngame_freewon_proc(intptr_t *args);   // "freewon": a free race was earned
void sngame_wintune_proc(intptr_t *args);   // "wintune": call, volume, frames to wait

// ---- State machine ------------------------------------------------------------------------------

void sngame_run(); // never returns: settings, then one state step per pass
// The coin code, when a start is accepted: select begins, or the demo race is cut short.
void sngame_start_pressed();
// Whether a start now would lead to a race: not locked out, and no start waiting on the demo's
// end. The coin code takes the price only then.
int32_t sngame_takes_start();
int32_t sngame_race_load(); // the race load of state 7: 1 done, 0 interrupted
void sngame_race_unload();  // frees what the race load loaded
int32_t sngame_get_attract_volume_pending(); // a real game ended: attract opens with the continue
void sngame_set_attract_volume_pending(int32_t pending);
// The current track and the drones' catch-up flag, chosen by select or the attract demo.
int32_t sngame_get_track_index();
void sngame_set_track_index(int32_t track);
int32_t sngame_get_catchup();
void sngame_set_catchup(int32_t catchup);
void sngame_init_sound_channels();           // reserves the channels the game names (0 to 5)
int32_t sngame_get_attract_tune_countdown(); // 0: the demo plays no tune
int32_t sngame_get_clamp_turn();             // GAME_CLAMP_TURN as read at race start
// The race start sets these two; a test stands in for it.
void sngame_set_attract_tune_countdown(int32_t countdown);
void sngame_set_clamp_turn(int32_t clamp);

constexpr uint16_t SNGAME_CLASS_PRE_RACE = 2052; // ended as the race starts
// The race's own process classes, ended in rising order at tear-down.
constexpr uint16_t SNGAME_FIRST_RACE_CLASS = 2053, SNGAME_LAST_RACE_CLASS = 2065;
constexpr int SNGAME_STRING_ID = 1204; // the race's texts, deleted at tear-down

extern int32_t sngame_demo_start_pressed; // a start came while the demo race ran
extern int32_t sngame_break_load;         // the race load was interrupted
// Set by the race camera when its opening fly-in is done; race set-up waits for it. The drawing
// and scenery sides call it sngame_flyin_done, the current track sngame_track_number, and the
// race load and tear-down lists sngame_level_init/_load/_exit/_unload.
extern int32_t race_camera_ready;

// The race set-up (state 7) and tear-down (state 11) steps, for the machine.
void sngame_race_setup();
void sngame_race_teardown();
