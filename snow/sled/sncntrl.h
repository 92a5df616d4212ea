// The local player's control step: once a frame the cabinet's controls go into the sled record.
#pragma once
#include <cstdint>

#include "snatt.h"
#include "sngame.h"

// The controls group of the sled record, in the record's order. The "prev" copies hold the
// previous frame's values.
struct sncntrl_controls_t {
    uint32_t buttons;
    uint32_t prev_buttons;
    float throttle;
    float prev_throttle;
    float steering;
    float prev_steering;
};

// What the step needs of a sled, answered by the sled module.
struct snow_ship_t;
sncntrl_controls_t *snship_get_controls(snow_ship_t *ship);
float snship_get_auto_throttle(const snow_ship_t *ship); // non-zero: full throttle
int32_t snship_get_rider_state(const snow_ship_t *ship); // 2: the rider is down

// What the step asks of the debug navigation.
int32_t sngdbg_get_mode();

constexpr int32_t SNCNTRL_RIDER_DOWN = 2;
constexpr int32_t SNCNTRL_DEBUG_HOLD_THROTTLE = 3;

inline bool snship_rider_down(const snow_ship_t *ship) { return snship_get_rider_state(ship) == SNCNTRL_RIDER_DOWN; }

void sncntrl_read_player_controls(snow_ship_t *ship);
float sncntrl_quantize(float value, float steps); // trunc(value x steps) / steps

// Control shaping, between reading the controls and the physics.
int sncntrl_compute_turn(snow_ship_t *ship);     // the turn step; the spin step's answer
void sncntrl_smooth_throttle(snow_ship_t *ship); // the drive speed
void sncntrl_throttle_push(snow_ship_t *ship);   // the carve
void sncntrl_drone_controls(snow_ship_t *ship);  // the drone AI's controls
