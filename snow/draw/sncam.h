// The race and attract cameras: one camera that follows one sled, placed once a frame by the
// process "gamecam" (a race) or "attcam" (the attract demo's shots), and the camera shake: four
// sine channels and one random quake.
#pragma once
#include <cstdint>

#include "gamelib_types.h"

struct snow_ship_t;

#define SNCAM_CLASS 2000 // the sleds' class: the camera dies with them
#define SNCAM_SHAKE_CHANNELS 4
#define SNCAM_RACE_VIEWS 6 // the view button cycles 0..5
#define SNCAM_ATTRACT_LISTS 20

enum {
    SNCAM_VIEW_BEHIND = 0,
    SNCAM_VIEW_FAR = 1,
    SNCAM_VIEW_SIDE = 2,
    SNCAM_VIEW_FRONT = 3,
    SNCAM_VIEW_OTHER_SIDE = 4,
    SNCAM_VIEW_SPIN = 5,
    SNCAM_VIEW_TRACKSIDE = 6,
    SNCAM_VIEW_FLYBY_LEFT = 7,
    SNCAM_VIEW_FLYBY_RIGHT = 8,
    SNCAM_VIEW_FLYBY_CLOSE = 9,
};

// Player switch bits the race camera reads.
#define SNCAM_VIEW_BUTTON 0x20u
#define SNCAM_SLED_BUTTON 0x40u

// What the camera writes into the watched sled's flags word, and what holds its in-air count.
#define SNCAM_SHIP_IN_AIR 0x800u
#define SNCAM_SHIP_LANDING 0x1000u
#define SNCAM_SHIP_HOLD_AIR 0x20000000u

// One sine channel of the shake. Channel 0 moves the eye sideways, 1 the look-at point
// sideways, 2 the eye up, 3 the look-at point up.
struct sncam_shake_t {
    float phase; // degrees
    float step;  // degrees an update
    float amplitude;
    float decay; // amplitude lost an update
    float output;
};

struct sncam_quake_t {
    int32_t jolts; // left; a quake runs while above 0
    int32_t frames_per_jolt, countdown;
    float horizontal, vertical;
    float strength, loss; // loss: strength lost a jolt
};

// A factor that moves toward its target by its step, stopping on it.
struct sncam_factor_t {
    float value, target, step;
};

// An attract shot: a view for a number of frames; frames 0 ends a list.
struct sncam_shot_t {
    int32_t view, frames;
};

struct sncam_t {
    // Tuning, set when a camera process starts.
    float base_distance, rest_height, look_height;

    int32_t view; // 0..9
    float angle;  // degrees around the sled, 0 behind
    float yaw_lag;
    float distance, distance_goal, distance_base;
    float height, speed_term, yaw_term, extra;
    float pitch;
    int32_t watched;
    snow_ship_t *ship;
    uint32_t prev_switches;
    int32_t air_count;

    int32_t flyin_frames;
    float flyin_angle_step, flyin_distance_step, flyin_height_step;

    float speed_factor, yaw_factor; // sway
    float bank_goal, bank;

    float spin_rate, spin_speed, spin_accel;
    int32_t spin_active;
    float distance_drift, distance_drift_accel, height_drift, height_drift_accel;
    int32_t saved_view;
    float saved_rate;

    Vector flyby_offset;
    float slide, slide_step, rise, rise_step;
    Vector trackside, trackside_drift;

    int32_t blend_left, blend_total;
    Vector blend_position, blend_target;
    int32_t snap;
    float rider_blend;
    Vector rider_point; // the thrown rider as the camera follows it
    float wall_swing;   // 0..1: how far the view has swung off a wall the sled scrapes
    Vector wall_normal; // that wall's face, across the ground
    float prev_raw_y, prev_raw_target_y;
    float clearance;
    int32_t clearance_valid;
    sncam_factor_t zoom, scale;
    Vector focus;

    sncam_shake_t shake[SNCAM_SHAKE_CHANNELS];
    float shake_interval, shake_countdown; // frames
    sncam_quake_t quake;

    const sncam_shot_t *shots; // attract: the list and the shot on screen
    int32_t shot_count, shot, shot_frames;
};

void sncam_create(); // at race set-up: "attcam" while the attract demo runs, else "gamecam"
void sncam_init();
void sncam_game_proc(intptr_t *args);    // "gamecam"
void sncam_attract_proc(intptr_t *args); // "attcam"

void sncam_snap();                     // the next frame drops smoothing, sway, bank and zoom easing
void sncam_blend_over(int32_t frames); // from the previous view to the new one
void sncam_start_spin_view(float rate, float distance_accel, float height_accel);
void sncam_end_spin_view();
float sncam_get_shake_amplitude(int32_t channel); // 0.0 when idle
void sncam_start_shake(int32_t channel, float phase, float step, float amplitude, float decay, int32_t interval);
void sncam_start_quake(float horizontal, float vertical, float strength, int32_t jolts, int32_t frames_per_jolt);

int32_t sncam_get_view_index();                         // 0..9: the camera's current view
const Vector *sncam_get_focus_point();                  // the watched sled's position this frame
const sncam_shot_t *sncam_get_shot_list(int32_t track); // attract shots; entry 0 outside 0..19
sncam_t *sncam_get_state(); // the camera's whole state, for its callers' checks and the tests
