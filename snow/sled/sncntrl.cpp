/*
 * Turns throttle, steering and buttons into a sled's heading and drive speed. The controls are
 * read from the cabinet, or made up while the attract demo or cycling runs, and are stored beside
 * their previous values. The turn step builds a yaw rate from them, scales it and rebuilds the
 * sled's level axes from the new heading. The throttle steps ease the drive speed in fractions of
 * top speed and, on the ground, add an impulse along the sled's way. Quick wheel movements and
 * sharp throttle changes are found by comparing current with previous values, so both must be kept
 * in step.
 */
#include "sncntrl.h"

#include <algorithm>
#include <cmath>

#include "control.h"
#include "mathlib.h"
#include "os/osrand.h"
#include "pathlib.h"
#include "snphysic.h"
#include "snplayer.h"
#include "snship.h"
#include "snshipctl.h"
#include "snsnd.h"

namespace
{
// Readings below a tenth count as a released throttle.
constexpr float SNCNTRL_THROTTLE_FLOOR = 0.1f;
constexpr float SNCNTRL_STEERING_DEAD_BAND = 0.05f;
constexpr float SNCNTRL_STEERING_STEPS = 10.0f;
constexpr float SNCNTRL_CYCLE_STEERING = 0.7f;
constexpr int SNCNTRL_CYCLE_TURN_CHANCE = 20; // one frame in this many turns the wheel

// The attract demo and unattended cycling drive the local sled themselves.
void sncntrl_self_drive(sncntrl_controls_t *c, int32_t state, bool cycle)
{
    // The old value is saved before it is overwritten, because sncntrl_throttle_push() compares
    // the two to find a sharp change.
    c->prev_throttle = c->throttle;
    c->throttle = state == GS_RACE ? 1.0f : 0.0f;
    if (!cycle) {
        c->prev_steering = c->steering;
        c->steering = 0.0f;
    } else if (os_rand() % SNCNTRL_CYCLE_TURN_CHANCE == 0) {
        // Between these random turns the wheel stays where the last one left it.
        c->steering = math_rand_float(-SNCNTRL_CYCLE_STEERING, SNCNTRL_CYCLE_STEERING);
    }
    c->prev_buttons = c->buttons;
    c->buttons = 0;
}

// Turn step.
constexpr float SNCNTRL_TURN_DECAY = 0.075f; // the turn rate's return to 0 a frame
constexpr float SNCNTRL_STEER_THRESHOLD = 0.1f;
// On the ground the response climbs from 0.125 to 1 in nine frames; in the air it falls back in
// twelve.
constexpr float SNCNTRL_RESPONSE_GAIN = 0.1f, SNCNTRL_RESPONSE_AIR_LOSS = 0.075f, SNCNTRL_RESPONSE_AIR_MIN = 0.125f;
// Holding the wheel to one side wears the sharpness from 1 down to 0.45 in 55 frames; letting go
// restores it in 11.
constexpr float SNCNTRL_SHARPNESS_HELD = 0.01f, SNCNTRL_SHARPNESS_EASE = 0.05f, SNCNTRL_SHARPNESS_MIN = 0.45f;
constexpr float SNCNTRL_PATH_FACING = 0.5f; // cosine: facing further from the path stops the turn
constexpr float SNCNTRL_BOOST_DECAY = 0.03f, SNCNTRL_BOOST_STEP = 0.08f, SNCNTRL_BOOST_CAP = 1.75f;
// Activity is used up by 1 a frame, so this cap limits the boost from one swing to ten frames.
constexpr float SNCNTRL_ACTIVITY_MAX = 10.0f;
constexpr float SNCNTRL_LOW_SPEED_GAIN = 0.75f;
// Drive-speed step.
constexpr float SNCNTRL_DRIVE_TIMER_DECAY = 0.015f;
constexpr float SNCNTRL_FLASH_DRIVE = 0.5f; // a flashing sled keeps half its top speed
// Carve step.
constexpr float SNCNTRL_SHARP_THROTTLE = 0.225f, SNCNTRL_SHARP_STRENGTH = 0.2f, SNCNTRL_SHARP_DECAY = 0.2f;
constexpr float SNCNTRL_CARVE_MIN_SPEED = 0.3f; // of top speed
constexpr int32_t SNCNTRL_CARVE_SOUND_FRAMES = 16;
constexpr float SNCNTRL_CARVE_SOUND_DRIVE = 0.6f, SNCNTRL_CARVE_SOUND_STRENGTH = 0.8f;
constexpr uint32_t SNCNTRL_CARVE_SOUND = 107; // or the next call, at random
constexpr int SNCNTRL_CARVE_VOLUME = 250;

bool steering_live(const snow_ship_t *ship)
{
    return sngame_get_raw_game_state() == GS_RACE && snship_get_rider_state(ship) != SNPLAYER_STATE_DOWN;
}

// Toward 0 by one step, stopping at 0.
float decay_turn(float rate)
{
    if (rate > 0.0f)
        return std::max(rate - SNCNTRL_TURN_DECAY, 0.0f);
    return std::min(rate + SNCNTRL_TURN_DECAY, 0.0f);
}

// Steering response and sharpness for this frame; gives the ramp that scales the turn.
float turn_ramp(snow_ship_t *ship, float s)
{
    snphysic_params_t &p = ship->physics;
    const sncntrl_controls_t &c = ship->controls;
    if (ship->ride_state != SNPHYSIC_AIR) {
        p.steer_response = std::min(p.steer_response + SNCNTRL_RESPONSE_GAIN, 1.0f);
        // Held means on the same side as last frame and past the threshold. A centred wheel counts
        // as the positive side.
        bool held =
            (c.steering >= 0.0f) == (c.prev_steering >= 0.0f) && std::fabs(c.steering) > SNCNTRL_STEER_THRESHOLD;
        p.turn_sharpness += held ? -SNCNTRL_SHARPNESS_HELD : SNCNTRL_SHARPNESS_EASE;
        p.turn_sharpness = std::clamp(p.turn_sharpness, SNCNTRL_SHARPNESS_MIN, 1.0f);
    } else {
        p.steer_response = std::max(p.steer_response - SNCNTRL_RESPONSE_AIR_LOSS, SNCNTRL_RESPONSE_AIR_MIN);
        p.turn_sharpness = 1.0f;
    }
    // At full lock the factor runs from 1.4 when sharp down to 0.85 at sharpness 0.45. In the air
    // sharpness is 1, so the ramp is 1.4 times the response whatever the wheel does.
    return p.steer_response * ((p.turn_sharpness - 1.0f) * std::fabs(s) + 1.4f);
}

void steer(snow_ship_t *ship)
{
    const snship_attributes_t &attr = ship->attributes;
    // A standing sled with no throttle cannot turn. Full effect comes once speed and throttle add
    // up to two thirds.
    float f = std::min((std::fabs(ship->speed) + ship->controls.throttle) * 1.5f, 1.0f);
    float a = ship->physics.turn_step * attr.mult[6];
    float b = ship->physics.turn_limit * attr.mult[5];
    float s = std::clamp(ship->controls.steering, -1.0f, 1.0f);
    // Called before the threshold test below because it also updates response and sharpness, which
    // must move on even in frames with the wheel centred.
    float g = turn_ramp(ship, s);
    a *= g;
    b *= g;
    if (std::fabs(s) <= SNCNTRL_STEER_THRESHOLD) {
        ship->yaw_rate = decay_turn(ship->yaw_rate);
        return;
    }
    float rate = std::clamp(s <= 0.0f ? ship->yaw_rate - a : ship->yaw_rate + a, -b, b);
    float m = std::max(std::fabs(s), SNCNTRL_STEER_THRESHOLD);
    // (2 - m) x m softens the wheel: half lock gives 0.75, full lock 1. The result is stored and
    // scaled again next frame, so at half lock, with f at 1, the rate settles at three times the
    // step a, unless the limit b is lower.
    ship->yaw_rate = std::clamp(rate * f * (2.0f - m) * m, -b, b);
}

// 1.0 while the sled faces along the current path, 0.0 when it has turned away from it. Paths of
// fewer than two vertices and zero-length directions give 1.0 (no direction to compare).
float path_facing_factor(const snow_ship_t *ship)
{
    const PathInfo *path = Pathlib_GetCurrentPath();
    if (!path || ship->path_index == -1 || path->numVerts < 2)
        return 1.0f;
    // Stops at the last but one vertex, so i + 1 stays inside the path and a sled at its end uses
    // the final segment.
    int i = std::clamp(ship->path_index, 0, path->numVerts - 2);
    const PathVert &v0 = path->verts[i], &v1 = path->verts[i + 1];
    Vector along = {v1.x - v0.x, v1.y - v0.y, v1.z - v0.z};
    Vector facing = {ship->forward.x, 0.0f, ship->forward.z};
    // These calls also normalise both vectors, which the dot product below relies on to be a
    // cosine. A result of 0 means there was no length to normalise.
    if (math_vector_normalize(&along) == 0.0f || math_vector_normalize(&facing) == 0.0f)
        return 1.0f;
    return math_dot(&along, &facing) >= SNCNTRL_PATH_FACING ? 1.0f : 0.0f;
}

// Quick changes of the wheel turn the sled harder for a while.
void steering_activity(snow_ship_t *ship)
{
    const sncntrl_controls_t &c = ship->controls;
    float sled = ship->attributes.mult[4];
    ship->turn_boost = std::max(ship->turn_boost - SNCNTRL_BOOST_DECAY, 1.0f);
    // Truncation drops changes of less than a tenth. A swing of 0.5 adds 5, which means five
    // frames of boost counting this one.
    ship->turn_activity += std::trunc(std::fabs(c.steering - c.prev_steering) * 10.0f);
    ship->turn_activity = std::min(ship->turn_activity, SNCNTRL_ACTIVITY_MAX);
    if (ship->turn_activity > 0.0f) {
        // With mult[4] at 1, an active frame gains 0.08 and loses 0.03. Ten frames from rest give
        // 1.08, 1.13 and so on up to 1.53.
        ship->turn_boost = std::min(ship->turn_boost + SNCNTRL_BOOST_STEP * sled, SNCNTRL_BOOST_CAP * sled);
        ship->turn_activity -= 1.0f;
    }
}

// Slow sleds turn faster.
void low_speed_factor(snow_ship_t *ship)
{
    float slow = 1.0f - ship->speed * ship->physics.top_speed_recip;
    // The clamp covers sleds above top speed, where the cube is negative, and those moving
    // backwards, where it exceeds 1.
    float c = std::clamp(slow * slow * slow, 0.0f, 1.0f);
    if (c < 0.7f)
        c *= c;
    // Tests the value already squared above, so 0.6 becomes 0.36 and then 0.13, while 0.8 is left
    // alone. The extra turn is thus kept for sleds close to a standstill.
    if (c < 0.5f)
        c *= c;
    ship->low_speed_turn = 1.0f + ship->attributes.mult[4] * SNCNTRL_LOW_SPEED_GAIN * c;
}

void carve_sound(snow_ship_t *ship)
{
    if (ship->type != SNSHIP_LOCAL || ship->carve_sound < SNCNTRL_CARVE_SOUND_FRAMES)
        return;
    // The wait restarts before the strength is tested, so a carve too weak to sound also costs 16
    // frames.
    ship->carve_sound = 0;
    if (ship->drive_speed > SNCNTRL_CARVE_SOUND_DRIVE &&
        ship->carve_strength > ship->carve1 * SNCNTRL_CARVE_SOUND_STRENGTH)
        snsnd_effect_call(SNCNTRL_CARVE_SOUND + static_cast<uint32_t>(os_rand() % 2), SNCNTRL_CARVE_VOLUME, 0);
}
} // namespace

// Gives back the result of snphysic_apply_spin(). The yaw rate is settled first, then the two
// factors that multiply it, and last the heading and axes.
int sncntrl_compute_turn(snow_ship_t *ship)
{
    if (steering_live(ship)) {
        steer(ship);
    } else {
        ship->yaw_rate = decay_turn(ship->yaw_rate);
        ship->physics.turn_sharpness = 1.0f;
    }
    if (snship_clamp_turn(ship) == 1)
        ship->yaw_rate *= path_facing_factor(ship);
    steering_activity(ship);
    low_speed_factor(ship);

    // A positive wheel gives a positive yaw rate, which lowers the heading.
    ship->heading -= ship->yaw_rate * ship->turn_boost * ship->low_speed_turn;
    int spun = snphysic_apply_spin(ship);
    // One correction is enough as long as the heading moves by less than a full turn a frame.
    if (ship->heading > 360.0f)
        ship->heading -= 360.0f;
    else if (ship->heading < 0.0f)
        ship->heading += 360.0f;

    Matrix turn;
    Vector up;
    // Starts from the identity, so side and forward stay level whatever the sled's own matrix
    // holds.
    math_matrix_rotate_y(&turn, &math_identity_matrix, math_degrees_to_radians(ship->heading));
    math_matrix_get_axes(&turn, &ship->side, &up, &ship->forward);
    return spun;
}

void sncntrl_smooth_throttle(snow_ship_t *ship)
{
    const snphysic_params_t &p = ship->physics;
    const sncntrl_controls_t &c = ship->controls;
    // Worked out as a fraction of top speed, so that it compares directly with the throttle; it is
    // turned back into a speed at the end.
    float d = ship->drive_speed * p.top_speed_recip;
    ship->drive_timer = std::max(ship->drive_timer - SNCNTRL_DRIVE_TIMER_DECAY, 0.0f);
    bool driving = sngame_get_raw_game_state() == GS_RACE && ship->ride_state != SNPHYSIC_AIR &&
                   ship->trick_state == 0 && snship_get_rider_state(ship) != SNPLAYER_STATE_DOWN;
    if (driving) {
        if (c.throttle > d)
            d = std::min(d + p.ramp_up_unit, c.throttle);
        else if (ship->surface_kind != 1)
            d = std::max(d - p.ramp_down_unit, c.throttle);
        else if (d < p.top_speed_recip)
            d += p.ramp_up_unit;
    } else if (ship->ride_state == SNPHYSIC_AIR && c.throttle > d && ship->flash_count > 0) {
        // A flashing sled can still build up drive in the air, where others lose it to drag.
        d = std::min(d + p.ramp_up_unit, c.throttle);
    } else {
        d = std::max(d - ship->drag * p.top_speed_recip, 0.0f);
    }
    if (ship->flash_count != 0)
        d = std::max(d, SNCNTRL_FLASH_DRIVE);
    ship->drive_speed = d * p.top_speed;
}

void sncntrl_throttle_push(snow_ship_t *ship)
{
    const snphysic_params_t &p = ship->physics;
    const sncntrl_controls_t &c = ship->controls;
    float n = ship->speed * p.top_speed_recip;
    // Counted before the ground test, so the wait for the next carve sound also runs out in the
    // air.
    ship->carve_sound++;
    ship->carve_strength = 0.0f;
    if (ship->ride_state != SNPHYSIC_GROUND)
        return;
    snphysic_impulse_t impulse{};
    // A jump in either direction counts. It gives a fixed strength with a fifth of the usual decay
    // rate, whatever the sled's speed.
    if (std::fabs(c.prev_throttle - c.throttle) > SNCNTRL_SHARP_THROTTLE) {
        impulse.decay = ship->drag * SNCNTRL_SHARP_DECAY;
        ship->carve_strength = SNCNTRL_SHARP_STRENGTH;
        impulse.kind = SNPHYSIC_PUSH;
    } else {
        if (ship->speed <= p.top_speed * SNCNTRL_CARVE_MIN_SPEED)
            return;
        ship->carve_strength = std::min(std::fabs(c.steering) * ship->carve1 * n, ship->carve2);
        impulse.decay = ship->drag;
        impulse.kind = SNPHYSIC_DRIVE;
    }
    const float *m = ship->matrix.m;
    // The faster the sled, the more the matrix axis counts: not at all at rest, as much as forward
    // at top speed. Normalising afterwards leaves the strength to the weight alone.
    impulse.direction = {ship->forward.x + n * m[2], ship->forward.y + n * m[6], ship->forward.z + n * m[10]};
    math_vector_normalize(&impulse.direction);
    impulse.weight = ship->carve_strength;
    snphysic_add_impulse(ship, &impulse);
    carve_sound(ship);
}

// Cuts toward 0 on both sides: with 10 steps, 0.57 gives 0.5 and -0.57 gives -0.5.
float sncntrl_quantize(float value, float steps) { return std::trunc(value * steps) / steps; }

void sncntrl_read_player_controls(snow_ship_t *ship)
{
    sncntrl_controls_t *c = snship_get_controls(ship);
    int32_t state = sngame_get_raw_game_state(); // the race start is told from the race
    bool cycle = sngame_get_cycle_mode() != 0;
    if (snatt_attract_game_running() || cycle) {
        sncntrl_self_drive(c, state, cycle);
        return;
    }
    bool racing = state == GS_RACE;
    bool rider_down = snship_rider_down(ship);

    c->prev_throttle = c->throttle;
    // A downed rider or the debug hold wins over auto throttle, which in turn wins over the pedal.
    if (!racing || rider_down || sngdbg_get_mode() == SNCNTRL_DEBUG_HOLD_THROTTLE) {
        c->throttle = 0.0f;
    } else if (snship_get_auto_throttle(ship) != 0.0f) {
        c->throttle = 1.0f;
    } else {
        float throttle = control_get_analog(CONTROL_CHANNEL_THROTTLE);
        c->throttle = throttle < SNCNTRL_THROTTLE_FLOOR ? 0.0f : throttle;
    }

    // Steering moves in tenths, and only once the wheel is more than the dead band away from
    // the last step, so a noisy pot does not make the sled twitch.
    c->prev_steering = c->steering;
    float input = (!racing || rider_down) ? 0.0f : control_get_analog(CONTROL_CHANNEL_STEERING);
    // From 0.3, an input of 0.26 changes nothing, while 0.24 is far enough away and becomes 0.2.
    if (std::fabs(input - c->steering) > SNCNTRL_STEERING_DEAD_BAND)
        c->steering = sncntrl_quantize(input, SNCNTRL_STEERING_STEPS);

    c->prev_buttons = c->buttons;
    // Buttons already work during the race start, while throttle and steering are held at 0 until
    // the race itself.
    bool buttons_live = state == GS_RACE_START || state == GS_RACE;
    c->buttons = buttons_live ? control_get_switches(0) : 0;
}
