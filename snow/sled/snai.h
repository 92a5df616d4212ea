// Drone AI: the drone paths of a level and every sled's place on them, the difficulty, the
// per-frame drive step of a drone (schedule, steering, attacks) and its behaviour states.
#pragma once
#include <cstdint>

#include "gamelib_types.h"

struct snow_ship_t;
struct PathInfo;
struct pup_record;

#define AI_MAX_PATHS 8
#define AI_MAX_PUPS 128
#define AI_PATH_WINDOW 15 // vertices searched either side of the last one
#define AI_PROCESS_CLASS 2005
#define AI_DRAW_ID 1302
#define AI_DRAW_ORDER 201
#define AI_TRACKS 20
#define AI_SLEDS 12
#define AI_FIRE_BUTTON 0x80u
#define AI_AHEAD_DISTANCE 10.0f // how far past its tracked vertex a drone steers
#define AI_CHEAT_BEHIND_FRAMES 240

// Behaviour flags of a kind.
#define AI_PITY 0x01u
#define AI_CHEAT 0x02u        // when a human is ahead or close behind
#define AI_CHEAT_ALWAYS 0x04u // whenever behind schedule
#define AI_INTERACT 0x08u
#define AI_SWARM 0x10u
extern const uint32_t ai_kind_flags[3]; // 0x06, 0x0B, 0x1F

enum ai_state {
    AI_STATE_NONE,
    AI_STATE_DRIVING,
    AI_STATE_PITYING,
    AI_STATE_CHEATING,
    AI_STATE_CHEAT_BEHIND,
    AI_STATE_ACQUIRE_PUP,
    AI_STATE_SWARM_DETERMINE,
    AI_STATE_SWARM_ACQUIRE,
    AI_STATE_SWARM_MAINTAIN,
    AI_STATE_INTERACT_ACQUIRE,
    AI_STATE_INTERACT,
    AI_STATE_DONE,
    AI_STATES
};
extern const char *const ai_state_names[AI_STATES];

// A sled's place on one drone path.
struct ai_path_follow {
    PathInfo *path;
    int32_t vertex; // -1 none
    float distance;
};

struct ai_track_params {
    float target_time;     // s: a drone of scale 1.0 covers its path
    float target_time_alt; // the leader's schedule when linked, kind 2 when no human races
    float boost_seconds;   // a unit of boost coefficient
    float track_bias;      // x 0.1 onto the difficulty
};
extern const ai_track_params ai_track_params_table[AI_TRACKS];

// One power-up as the drones see it.
struct ai_pup_entry {
    pup_record *pup;
    float distance;            // to its nearest drone path
    int32_t path;              // that path, -1 none
    int32_t vertex[AI_MAX_PATHS]; // nearest vertex on each path
};

struct ai_record {
    int32_t kind; // 0..2
    int32_t word1;
    float word2;
    float pity_throttle;
    float time_scale; // x the target time
    float boost_coeff;
    int32_t word6;
    Vector prev_position; // stuck test
    Vector steer_target;
    int32_t stuck_count; // 0..30
    uint32_t move_time;  // ms of the last frame that counted as movement
    int32_t stuck;
    float prev_steering;
    float steering;
    float throttle;
    uint32_t buttons;
    int32_t state;
    int32_t state_count;
    void *target; // a sled, or an ai_pup_entry in "acquire_pup"
    Vector swarm_offset;
    uint32_t pup_mask; // bit n: may collect type n
    int32_t melee_count;
    int32_t throw_count;
    int32_t refill_count;
    int32_t pup_search_count;
    int32_t path_change_count;
    int32_t current_path; // -1 none
    ai_path_follow *paths[AI_MAX_PATHS];
};

// What a drone's state sees this frame.
struct ai_think_context {
    ai_record *ai;
    snow_ship_t *ship;
    snow_ship_t *leader; // the human of greatest progress
    float pace_error;    // positive: behind schedule
    snow_ship_t *human_behind;
    float lead_distance;
    snow_ship_t *human_ahead;
    float gap_distance;
    const ai_track_params *params;
    Vector ahead; // the path point ahead
};

// The level's drone paths and every sled's tracking of them.
extern int32_t ai_drone_path_count;
extern PathInfo *ai_drone_paths[AI_MAX_PATHS];
extern ai_path_follow ai_follow[AI_SLEDS][AI_MAX_PATHS];
extern int32_t nearest_drone_path[AI_SLEDS];
extern int32_t drone_path_order[AI_SLEDS][AI_MAX_PATHS];
extern ai_pup_entry ai_pups[AI_MAX_PUPS];
extern int32_t ai_pup_count;
extern float ai_difficulty, ai_pace_factor;
extern int32_t ai_catchup_enable, ai_pup_index_enable, ai_cheat_behind_cooldown, ai_draw_paths;

void snai_load();
void snai_unload();
void snai_init(int32_t track);
void snai_exit();
void snai_master_proc(intptr_t *args); // "AIMASTER"
void snai_master_step();
void snai_add_pup(pup_record *pup); // indexed while the index is on

void snai_init_ship_ai(snow_ship_t *ship, int32_t track);
void snai_free_ship_ai(snow_ship_t *ship);
void snai_compute_difficulty_from_history(float *difficulty, float *pace_factor);
void snai_set_difficulty(float difficulty, float pace_factor);
void snai_set_catchup_enable(int32_t flag);

void snai_update_sled_paths(snow_ship_t *ship); // every sled, every frame
void snai_drive_ship(snow_ship_t *ship);
void snai_get_controls(snow_ship_t *ship);
int32_t snai_is_stuck(snow_ship_t *ship);
int32_t snai_may_collect_pup(snow_ship_t *ship, const pup_record *pup);
PathInfo *snai_get_path(int32_t n); // drone path n, null outside the loaded ones
void snai_catchup(snow_ship_t *ship); // the local sled, every frame
float snai_schedule(const snow_ship_t *ship, float time, float scale);
float snai_pace_error(const snow_ship_t *ship, const snow_ship_t *leader, const ai_track_params *params);
void snai_build_context(snow_ship_t *ship, ai_think_context *context);
void snai_attack(ai_think_context *context);

// Behaviour states.
void snai_think(ai_think_context *context);
void snai_set_state(snow_ship_t *ship, int32_t state, void *target);
void snai_approach(ai_think_context *context, snow_ship_t *target, const Vector *point);
int32_t snai_choose_path(ai_think_context *context, const Vector *destination);
int32_t snai_path_reachable(ai_think_context *context, int32_t path, const Vector *destination);
int32_t snai_quota_full(const snow_ship_t *human);
ai_pup_entry *snai_find_ai_pup(ai_think_context *context, int32_t type, float nearest, float farthest,
                               int32_t *path);
