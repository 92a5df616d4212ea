#include "sncntrl.h"

#include <cmath>

#include "control.h"
#include "mathlib.h"
#include "os/osrand.h"

namespace
{
constexpr float SNCNTRL_THROTTLE_FLOOR = 0.1f;
constexpr float SNCNTRL_STEERING_DEAD_BAND = 0.05f;
constexpr float SNCNTRL_STEERING_STEPS = 10.0f;
constexpr float SNCNTRL_CYCLE_STEERING = 0.7f;
constexpr int SNCNTRL_CYCLE_TURN_CHANCE = 20; // one frame in this many turns the wheel

// The attract demo and unattended cycling drive the local sled themselves.
void sncntrl_self_drive(sncntrl_controls_t *c, int32_t state, bool cycle)
{
    c->prev_throttle = c->throttle;
    c->throttle = state == GS_RACE ? 1.0f : 0.0f;
    if (!cycle) {
        c->prev_steering = c->steering;
        c->steering = 0.0f;
    } else if (os_rand() % SNCNTRL_CYCLE_TURN_CHANCE == 0) {
        c->steering = math_rand_float(-SNCNTRL_CYCLE_STEERING, SNCNTRL_CYCLE_STEERING);
    }
    c->prev_buttons = c->buttons;
    c->buttons = 0;
}
} // namespace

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
    bool rider_down = snship_get_rider_state(ship) == SNCNTRL_RIDER_DOWN;

    c->prev_throttle = c->throttle;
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
    if (std::fabs(input - c->steering) > SNCNTRL_STEERING_DEAD_BAND)
        c->steering = sncntrl_quantize(input, SNCNTRL_STEERING_STEPS);

    c->prev_buttons = c->buttons;
    bool buttons_live = state == GS_RACE_START || state == GS_RACE;
    c->buttons = buttons_live ? control_get_switches(0) : 0;
}
