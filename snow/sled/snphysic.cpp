// Sled physics: each frame a sled's control process runs the velocity stage (boost, impulses,
// drive, slope, move, stuck check), the ground stage (probe, take-off, vertical state machine)
// and the integration stage (basis, height, matrix, attitude effects, the rider's animation).
#include "snphysic.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "col.h"
#include "gridlib.h"
#include "mathlib.h"
#include "misc.h"
#include "sncam.h"
#include "snfback.h"
#include "sngame.h"
#include "sngdbg.h"
#include "sncntrl.h"
#include "snplayer.h"
#include "snreset.h"
#include "snship.h"
#include "snsnd.h"

namespace
{

// Words 0-13 of the five parameter sets.
const float PARAM_SETS[SNPHYSIC_PARAM_SETS][14] = {
    {1.25f, 0.007f, 0.014f, 1.4f, 0.06f, 0.0115f, 0.009f, 0.2f, 0.4f, 100, 35, 3, 0.18f, 0.027f},
    {1.2875f, 0.00693f, 0.014f, 1.4f, 0.06f, 0.0115f, 0.009f, 0.2f, 0.4f, 120, 38.5f, 2.25f, 0.207f, 0.024f},
    {1.325f, 0.00686f, 0.014f, 1.4f, 0.06f, 0.0115f, 0.009f, 0.2f, 0.4f, 120, 38.5f, 3, 0.216f, 0.033f},
    {1.3125f, 0.00665f, 0.014f, 1.4f, 0.06f, 0.0115f, 0.009f, 0.2f, 0.4f, 150, 35, 1.5f, 0.234f, 0.033f},
    {1.2625f, 0.0063f, 0.014f, 1.4f, 0.06f, 0.0115f, 0.009f, 0.2f, 0.4f, 200, 26.25f, 0.9f, 0.315f, 0.033f},
};

constexpr float HEADING_FACTOR = 57.2957763671875f;
constexpr float DEGREES = 0.0174532925f; // radians a degree, for the sines of the swings
// An impulse frees its slot only by decaying to zero, so snphysic_add_impulse() turns away slower
// ones. At this limit a weight of 1 already lasts 2223 frames.
constexpr float MIN_IMPULSE_DECAY = 0.00045f;
constexpr float SPIN_STEP = 0.145f, SPIN_LIMIT = 1.25f;
constexpr int32_t STUCK_FRAMES = 181, RECOVERY_FRAMES = 240, STUCK_CAMERA_BLEND = 45;
constexpr int32_t NO_GROUND_FRAMES = 120, NO_GROUND_AIR_FRAMES = 300;
constexpr float PROBE_RISE = 2.0f, SMOOTH_PROBE_PULL = 0.44f;

// Surface kinds 1..6 by the first of these flag bits.
const uint32_t SURFACE_BITS[] = {4, 16, 32, 64, 128, 512};

bool state_is(int32_t state) { return sngame_get_raw_game_state() == state; }
bool racing() { return state_is(GS_RACE); }
bool racing_or_over() { return racing() || state_is(GS_RACE_OVER); }
bool airborne(const snow_ship_t *ship) { return ship->ride_state == SNPHYSIC_AIR; }
bool local_upright(const snow_ship_t *ship) { return ship->type == SNSHIP_LOCAL && !snship_rider_down(ship); }

float toward_zero(float value, float step)
{
    return value > 0.0f ? std::max(0.0f, value - step) : std::min(0.0f, value + step);
}

// Matrices are stored by rows with the translation in elements 3, 7 and 11. In a sled's matrix,
// column 0 is side, column 1 is up and column 2 is forward.
Vector matrix_column(const Matrix *m, int c) { return {m->m[c], m->m[4 + c], m->m[8 + c]}; }

// The thruster flame goes back to idle unless a pop or boost holds it.
void idle_thruster(snow_ship_t *ship)
{
    // Level 0 is what snphysic_add_boost_time() sets. Levels above 1 are left as they are.
    if (ship->boost_level == 0 || ship->boost_level == 1)
        ship->boost_level = 2;
}

} // namespace

// Rebuilds a level basis from the heading alone, so the heading must be set before the call. The
// previous axes are overwritten too; otherwise smooth_basis(), which weighs them 15 to 1, would
// swing the sled slowly round from its old direction. The matrix keeps its position.
void snphysic_face_heading(snow_ship_t *ship)
{
    Matrix turn;
    math_matrix_rotate_y(&turn, &math_identity_matrix, math_degrees_to_radians(ship->heading));
    ship->side = ship->prev_side = matrix_column(&turn, 0);
    ship->forward = ship->prev_forward = matrix_column(&turn, 2);
    ship->up = ship->prev_up = {0.0f, 1.0f, 0.0f};
    Vector at;
    math_matrix_get_translation(&at, &ship->matrix);
    math_matrix_set_columns(&ship->matrix, &ship->side, &ship->up, &ship->forward);
    math_matrix_set_translation(&ship->matrix, &at);
}

namespace
{

// ---- velocity stage ----

void sum_impulses(snow_ship_t *ship, Vector *push, Vector *drive, float *weights)
{
    *push = *drive = {0.0f, 0.0f, 0.0f};
    *weights = 0.0f;
    // The weight is used before it decays, so a new impulse acts at full strength on its first
    // frame. Pushes add straight to the velocity, while drive impulses only bend the direction and
    // report their total weight. The y part of a direction is ignored.
    for (snphysic_impulse_t &slot : ship->impulses) {
        float w = slot.weight;
        if (w != 0.0f) {
            Vector &sum = slot.kind == SNPHYSIC_PUSH ? *push : *drive;
            sum.x += slot.direction.x * w;
            sum.z += slot.direction.z * w;
            if (slot.kind != SNPHYSIC_PUSH)
                *weights += w;
            slot.weight = toward_zero(w, slot.decay);
        }
        slot.age++;
    }
}

// Builds the velocity afresh each frame from the pushes plus the drive direction times
// drive_speed; nothing carries over from the last velocity. On the ground the sled's own direction
// comes from the matrix of the last integration, which includes the drift and other attitude
// turns, so a drifting sled travels where its drawn nose points.
void drive(snow_ship_t *ship)
{
    Vector push, direction;
    float weights;
    sum_impulses(ship, &push, &direction, &weights);
    // Drive impulses take the direction over; the sled's own heading fills what they leave.
    Vector own = airborne(ship) ? ship->forward : matrix_column(&ship->matrix, 2);
    // With drive impulses totalling 0.3 the sled's own direction counts for 0.7; from a total of 1
    // upward it counts for nothing until they decay.
    math_vector_add_scaled(&direction, &own, 1.0f - std::min(weights, 1.0f));
    math_vector_normalize(&direction);
    Vector &v = ship->velocity;
    v = {push.x + direction.x * ship->drive_speed, push.y + direction.y * ship->drive_speed,
         push.z + direction.z * ship->drive_speed};
    ship->speed = math_vector_length(&v);
    float top = ship->physics.top_speed;
    if (ship->speed > top) {
        ship->speed = top;
        math_vector_normalize(&v);
        v.x *= top;
        v.z *= top;
    }
}

// Pushes the sled downhill by the sideways lean of its up axis. An up.y of 0.97 gives s = 0.03 and
// a push of 0.0675 times up.x and up.z; below 0.025, a tilt of about 13 degrees, there is none. It
// runs after drive() has applied the top speed, so a slope can carry the sled beyond it, and
// ship->speed does not include the push.
void slope_push(snow_ship_t *ship)
{
    float s = 1.0f - ship->up.y;
    float factor = s < 0.025f ? 0.0f : std::min(s, 1.0f);
    ship->slope = s > 0.125f ? 10.0f : 0.04f;
    if (!airborne(ship)) {
        ship->velocity.x += ship->up.x * factor * 2.25f;
        ship->velocity.z += ship->up.z * factor * 2.25f;
    }
}

// Counts frames at nearly full throttle but under 30% of top speed on the ground, and resets the
// sled on the 181st. Other frames take 3 off the count, so a short spell of movement does not wipe
// it out at once. Near the path's end the count stands still.
void stuck_check(snow_ship_t *ship)
{
    if (snship_rider_down(ship)) {
        ship->stuck = 0;
        return;
    }
    bool held = ship->speed < 0.3f * ship->physics.top_speed && ship->controls.throttle > 0.8f && !airborne(ship);
    if (!held) {
        ship->stuck = std::max(0, ship->stuck - 3);
        return;
    }
    if (snreset_near_path_end(ship) || ++ship->stuck < STUCK_FRAMES)
        return;
    snreset_reset_ship(ship, 15, 1);
    if (ship->type == SNSHIP_LOCAL) {
        sncam_snap();
        sncam_blend_over(STUCK_CAMERA_BLEND);
        ship->recovery_timer = RECOVERY_FRAMES;
    } else if (ship->type == SNSHIP_DRONE) {
        ship->recovery_timer = RECOVERY_FRAMES;
    }
    // Set after the reset, so that these speeds win over whatever the reset left: the sled comes
    // back moving instead of starting from rest.
    ship->stuck = 0;
    ship->speed = ship->physics.top_speed;
    ship->drive_speed = 1.0f;
}

// Only the local sled asks for a pending location, because the type is tested first. The heading
// has to be set before snphysic_face_heading() builds the axes from it, and the relocated mark
// lets place_height() accept a height far from the last one.
void debug_relocation(snow_ship_t *ship)
{
    Vector at, direction;
    if (ship->type != SNSHIP_LOCAL || !sngdbg_get_pending_location(&at, &direction))
        return;
    ship->position = ship->prev_position = at;
    ship->relocated = 1;
    ship->heading = snphysic_heading(&direction, ship->heading);
    snphysic_face_heading(ship);
    ship->speed = ship->drive_speed = ship->yaw_rate = 0.0f;
    ship->ground.ground_point.y = at.y;
    snphysic_clear_impulses(ship);
}

// ---- ground stage ----

void take_off(snow_ship_t *ship, bool armed)
{
    snphysic_state_t &g = ship->ground;
    if (local_upright(ship)) {
        snfback_rumble(armed ? 1.0f : 0.75f);
        if (armed)
            snsnd_effect_call(19 + math_rand_int(2), 255, 0);
    }
    float vy = (g.h1 - g.h2) * 0.55f;
    if (armed)
        vy += 0.2f * ship->speed * ship->physics.top_speed_recip;
    g.vert_vy = std::min(1.0f, vy);
    ship->drag = ship->physics.drag * 0.05f;
    ship->roll_rate = ship->controls.steering;
    g.vert_y = g.ground_point.y = g.h1;
    ship->ride_state = g.vert_state = SNPHYSIC_AIR;
    // Bars a landing in the first air frame, which in_air() runs in this same ground stage. A sled
    // leaving with a downward speed would otherwise land at once.
    g.countdown = 1;
    g.landing_flags = 0;
}

// Leaves the ground for an armed jump or when the ground falls away suddenly. A ledge of 0.5 after
// level ground launches, since the drop changed by 0.5. A steady slope falling 0.4 a frame does
// not: the drop exceeds 0.35 but equals the last one.
void take_off_check(snow_ship_t *ship)
{
    const snphysic_state_t &g = ship->ground;
    if (g.vert_state != SNPHYSIC_GROUND)
        return;
    float drop = g.h1 - g.ground_point.y;
    bool armed = ship->jump_timer == SNPHYSIC_JUMP_ARMED;
    if (armed || (drop > 0.35f && std::fabs((g.h2 - g.h1) - drop) > 0.2625f))
        take_off(ship, armed);
}

// A damped sine added to the ground height. As started by landing() it begins at phase 345 with
// amplitude 1.5, so the first offset is about -0.39: the sled dips, then rises. Shrinking by 4% a
// frame, the amplitude falls under 0.001 after about 180 frames and is set to exactly 0, which is
// what landing() tests before starting another.
void bounce_wobble(snphysic_state_t *g)
{
    if (g->wobble_amplitude <= 0.0f) {
        g->wobble_offset = 0.0f;
        return;
    }
    g->wobble_offset = std::sin(g->wobble_phase * DEGREES) * g->wobble_amplitude;
    g->wobble_amplitude *= g->wobble_damping;
    if (g->wobble_amplitude < 0.001f)
        g->wobble_amplitude = 0.0f;
    g->wobble_phase = math_wrap_degrees(g->wobble_phase + g->wobble_rate);
}

// After the race the sled slows at 5 times the normal drag, or 8 times if boost time is left. That
// time can be left because snphysic_update_velocity_parameters() runs it down only while racing.
float ground_drag(const snow_ship_t *ship)
{
    float drag = ship->physics.drag;
    if (state_is(GS_RACE_OVER))
        return drag * (ship->physics.boost_ms != 0.0f ? 8.0f : 5.0f);
    return snship_rider_down(ship) ? drag * 0.8f : drag;
}

void on_ground(snow_ship_t *ship)
{
    snphysic_state_t &g = ship->ground;
    bounce_wobble(&g);
    g.vert_y = g.ground_point.y + g.wobble_offset;
    if (g.countdown > 0)
        g.countdown--;
    ship->drag = ground_drag(ship);
    // The factor returns slowly to 1 at 0.05 a frame, while in_air() raises it by 0.5 a frame up
    // to 2. Two air frames therefore take 20 ground frames to wear off.
    ship->physics.air_factor = std::max(1.0f, ship->physics.air_factor - 0.05f);
}

// Turns the fall speed into an impact strength for the effects, then clears it. A fall of 0.3 onto
// level ground is cut to 0.05, giving a camera shake of 0.05 x 20 x 0.75 = 0.75; a slope weakens
// it by the square of normal.y. The absolute value covers a sled still rising when the ground
// overtakes it.
void land(snow_ship_t *ship)
{
    snphysic_state_t &g = ship->ground;
    g.vert_vy = std::min(-g.vert_vy, 0.05f) * g.normal.y * g.normal.y;
    ship->flags |= SNPHYSIC_FLAG_LANDED;
    ship->ride_state = g.vert_state = SNPHYSIC_LANDING;
    g.vert_y = g.ground_point.y;
    g.landing_flags = SNPHYSIC_LANDED;
    float a = std::min(std::fabs(g.vert_vy), 0.05f);
    if (!(ship->flags & SNPHYSIC_FLAG_LANDING_ROLL)) {
        ship->flags |= SNPHYSIC_FLAG_LANDING_ROLL;
        ship->landing_roll = {1.0f, 0.0175f, 0.0f, 20.0f * a * ship->controls.steering};
    }
    if (local_upright(ship)) {
        snfback_rumble(1.0f);
        const float rates[2] = {0.01f, 0.008f};
        // A channel that is still shaking is left alone, so landings in quick succession do not
        // restart it.
        for (int channel = 2; channel <= 3; channel++)
            if (sncam_get_shake_amplitude(channel) == 0.0f)
                sncam_start_shake(channel, 180.0f, 4.0f, a * 20.0f * 0.75f, rates[channel - 2], 1);
    }
    g.vert_vy = 0.0f;
}

// Moves the height by the current speed first and applies gravity afterwards, so the take-off
// speed counts in full on the first frame. Clearing the wobble here means that landing() finds
// amplitude 0 after a flight and starts a fresh bounce.
void in_air(snow_ship_t *ship)
{
    snphysic_state_t &g = ship->ground;
    g.vert_y += g.vert_vy;
    g.vert_vy -= ship->air_gravity;
    g.wobble_offset = g.wobble_phase = g.wobble_rate = g.wobble_amplitude = g.wobble_damping = 0.0f;
    if (g.ground_point.y > g.vert_y && g.countdown == 0)
        land(ship);
    else if (g.countdown > 0)
        g.countdown--;
    ship->physics.air_factor = std::min(2.0f, ship->physics.air_factor + 0.5f);
}

void landing(snow_ship_t *ship)
{
    snphysic_state_t &g = ship->ground;
    ship->flags |= SNPHYSIC_FLAG_LANDED;
    g.vert_y = g.ground_point.y;
    if (g.countdown > 0) {
        g.vert_vy = -g.vert_vy * 0.1f;
        g.countdown--;
        g.landing_flags |= SNPHYSIC_LANDED;
        return;
    }
    ship->flags |= SNPHYSIC_FLAG_GROUNDED;
    ship->ride_state = g.vert_state = SNPHYSIC_GROUND;
    g.countdown = 0;
    if (g.wobble_amplitude == 0.0f) {
        g.wobble_phase = 345.0f;
        g.wobble_rate = 5.0f;
        g.wobble_amplitude = 1.5f;
        g.wobble_damping = 0.96f;
    }
}

// Runs one state a frame: a change made by a handler takes effect on the next frame. A take-off is
// the exception, as take_off_check() runs before this call.
void vertical_machine(snow_ship_t *ship)
{
    switch (ship->ground.vert_state) {
    case SNPHYSIC_GROUND:
        on_ground(ship);
        break;
    case SNPHYSIC_AIR:
        in_air(ship);
        break;
    case SNPHYSIC_LANDING:
        landing(ship);
        break;
    }
}

// ---- integration stage ----

void smooth_basis(snow_ship_t *ship)
{
    if (!airborne(ship))
        ship->up = ship->ground.normal;
    math_vector_add_scaled(&ship->forward, &ship->prev_forward, 15.0f);
    math_vector_normalize(&ship->forward);
    math_vector_add_scaled(&ship->up, &ship->prev_up, 15.0f);
    if (airborne(ship)) {
        // The up axis is still about 16 long here, so a pitch_rate of 1 tips it back by only 0.13
        // / 16, roughly half a degree a frame. Normalising before this line would make the turn 16
        // times stronger.
        ship->up.x -= ship->forward.x * 0.13f * ship->pitch_rate + ship->side.x * 0.13f * ship->roll_rate;
        ship->up.z -= ship->forward.z * 0.13f * ship->pitch_rate + ship->side.z * 0.13f * ship->roll_rate;
        ship->pitch_rate *= 0.98f;
        ship->roll_rate *= 0.98f;
    } else {
        // Each flight thus starts with a pitch rate of 1. The roll rate set by take_off()
        // survives, because the sled already counts as airborne when this stage runs.
        ship->pitch_rate = 1.0f;
        ship->roll_rate = 0.0f;
    }
    math_vector_normalize(&ship->up);
    // The cross products restore right angles after the mixing. The up axis is kept and forward
    // gives way, so the sled stays flat on its surface even when its direction does not lie in it.
    math_vector_cross(&ship->side, &ship->up, &ship->forward);
    math_vector_normalize(&ship->side);
    math_vector_cross(&ship->forward, &ship->side, &ship->up);
    math_vector_normalize(&ship->forward);
}

// During and after the race the height may change by at most 2 a frame, so a larger jump in the
// ground is spread over several frames. A relocated sled is exempt for one frame; without that it
// would creep to its new place.
void place_height(snow_ship_t *ship)
{
    float y = ship->ground.vert_y;
    if (racing_or_over() && !ship->relocated)
        y = std::clamp(y, ship->prev_position.y - 2.0f, ship->prev_position.y + 2.0f);
    ship->relocated = 0;
    ship->position.y = y;
}

// Two probes behind the sled even out the drawn height and the ground normal.
float smoothed_height(snow_ship_t *ship)
{
    snphysic_state_t &g = ship->ground;
    // A flight drops the smoothing to 0 and it takes 100 ground frames to return to 1. Meanwhile
    // the result leans on the midpoint of this and the last height. With smoothing 0.25, heights
    // 9.6 then 10 and an average of 10.2, it is 0.25 x 10.2 + 0.75 x 9.8 = 9.9.
    g.smoothing = airborne(ship) ? 0.0f : std::min(1.0f, g.smoothing + 0.01f);
    const float reach[2][2] = {{0.5f, -0.5f}, {-0.5f, -0.867f}}; // along side, along forward
    float y = ship->position.y, sum = y;
    int found = 0;
    for (const auto &r : reach) {
        Vector at = ship->position;
        math_vector_add_scaled(&at, &ship->side, r[0]);
        math_vector_add_scaled(&at, &ship->forward, r[1]);
        Vector hit;
        snphysic_surface_t surface{};
        if (!snphysic_probe_ground(&at, &hit, &surface, y + PROBE_RISE))
            continue;
        // Limits a probe that lands on a ledge or in a hole to 0.44 from the sled's height, so
        // that it cannot drag the average far. The normal is added in without such a limit, too
        // late for this frame's up axis, which smooth_basis() has already taken.
        sum += std::clamp(hit.y, y - SMOOTH_PROBE_PULL, y + SMOOTH_PROBE_PULL);
        math_vector_add_to(&g.normal, &surface.normal);
        found++;
    }
    math_vector_normalize(&g.normal);
    float average = sum / static_cast<float>(1 + found);
    return g.smoothing * average + (1.0f - g.smoothing) * (y + ship->prev_position.y) * 0.5f;
}

// 65 x sin(phase) x amplitude degrees; the amplitude runs down by its step.
float swing(snphysic_swing_t *s)
{
    float angle = 65.0f * std::sin(s->phase * DEGREES) * s->amplitude;
    s->amplitude = std::max(0.0f, s->amplitude - s->decay);
    s->phase += s->rate;
    if (s->phase > 360.0f)
        s->phase -= 360.0f;
    else if (s->phase < -360.0f)
        s->phase += 360.0f;
    return angle;
}

// The flag clears itself once the amplitude has run out, and the angle of that last frame is still
// returned.
float flagged_swing(snow_ship_t *ship, uint32_t flag, snphysic_swing_t *s)
{
    if (!(ship->flags & flag))
        return 0.0f;
    float angle = swing(s);
    if (s->amplitude == 0.0f)
        ship->flags &= ~flag;
    return angle;
}

// Eases the drift toward steering times the fraction of top speed, and leans the sled by up to 18
// degrees for a drift of 1. The step shrinks with the gap: 0.07 for a gap of 1, 0.0525 for 0.5 and
// 0.0133 for 0.1. The clamp to the target prevents overshoot.
float drift_angle(snow_ship_t *ship)
{
    float target = ship->speed * ship->physics.top_speed_recip * ship->controls.steering;
    float c = ship->drift;
    float d = std::min(std::fabs(c - target), 1.0f);
    float step = (2.0f - d) * 0.07f * d;
    ship->drift = c < target ? std::min(c + step, target) : std::max(c - step, target);
    return -ship->drift * 18.0f + flagged_swing(ship, SNPHYSIC_FLAG_YAW_WOBBLE, &ship->yaw_wobble);
}

// Spins one axis through whole turns; channels 0, 1 and 2 are yaw, pitch and roll, and their flags
// must be adjacent bits. With 2 turns left, an angle of 365 leaves 1 turn and continues at 5. On
// the last turn the channel is cleared and 0 returned, which looks the same as a full circle.
float driven_angle(snow_ship_t *ship, int channel)
{
    const uint32_t flag = SNPHYSIC_FLAG_DRIVEN_YAW << channel;
    if (!(ship->flags & flag))
        return 0.0f;
    snphysic_driven_t &c = ship->driven[channel];
    c.angle += c.rate;
    c.rate *= c.damping;
    if (c.angle > 360.0f || c.angle < -360.0f) {
        if (--c.turns <= 0) {
            ship->flags &= ~flag;
            c = {};
        } else {
            c.angle += c.angle > 0.0f ? -360.0f : 360.0f;
        }
    }
    return c.angle;
}

// Multiplying on the right turns the sled about its own axes, not the world's, so the order of
// calls matters.
void turn_matrix(Matrix *m, void (*rotate)(Matrix *, const Matrix *, float), float degrees)
{
    if (degrees == 0.0f)
        return;
    Matrix r;
    rotate(&r, &math_identity_matrix, math_degrees_to_radians(degrees));
    math_matrix_multiply(m, m, &r);
}

void move_along_up(Matrix *m, float distance)
{
    m->m[3] += m->m[1] * distance;
    m->m[7] += m->m[5] * distance;
    m->m[11] += m->m[9] * distance;
}

// Adds the attitude effects to the matrix only; forward, up and side stay untouched, so wobbles
// never enter the smoothing of the next frame. The hop lift comes before the pitch and follows the
// unpitched up axis, while the hover comes after it and before the roll, so rolling does not swing
// the hover sideways.
void attitude(snow_ship_t *ship)
{
    float yaw = drift_angle(ship);
    float hop = flagged_swing(ship, SNPHYSIC_FLAG_HOP, &ship->hop);
    float roll = flagged_swing(ship, SNPHYSIC_FLAG_LANDING_ROLL, &ship->landing_roll);
    if (hop < 0.0f)
        move_along_up(&ship->matrix, -hop * 0.015f);
    yaw += driven_angle(ship, 0);
    float pitch = hop + driven_angle(ship, 1);
    roll += driven_angle(ship, 2);
    turn_matrix(&ship->matrix, math_matrix_rotate_y, yaw);
    turn_matrix(&ship->matrix, math_matrix_rotate_x, pitch);
    if (ship->hover != 0.0f)
        move_along_up(&ship->matrix, ship->hover);
    turn_matrix(&ship->matrix, math_matrix_rotate_z, roll);
}

// Translation x rotation x scale of an animation pose.
Matrix pose_matrix(const Quaternion *q, const Vector *scale, const Vector *translation)
{
    Matrix m = math_identity_matrix;
    math_quaternion_to_matrix(q, &m);
    for (int r = 0; r < 3; r++) {
        m.m[r * 4 + 0] *= scale->x;
        m.m[r * 4 + 1] *= scale->y;
        m.m[r * 4 + 2] *= scale->z;
    }
    m.m[3] = translation->x;
    m.m[7] = translation->y;
    m.m[11] = translation->z;
    return m;
}

// Puts the rider's pose on top of the sled for drawing. The product goes to display_matrix because
// drive() takes its direction from ship->matrix, which must stay free of the pose. When the
// animation ends, the last pose stored in sled_anim fades to none over about 40 frames, then
// drawing returns to the plain matrix.
void rider_animation(snow_ship_t *ship)
{
    snphysic_sled_anim_t &a = ship->sled_anim;
    Matrix pose;
    // Only a rider of the riders' own table lends its animation (tests hand sleds records of theirs).
    if (snplayer_get_player_object(ship->entity) &&
        snplayer_get_sled_anim(ship->entity, &a.rotation, &a.scale, &a.translation)) {
        a.active = 1;
        a.blend = 1.0f;
        pose = pose_matrix(&a.rotation, &a.scale, &a.translation);
    } else {
        if (!a.active)
            return;
        a.blend -= 0.025f;
        if (a.blend <= 0.0f) {
            a = {};
            ship->hobj.placement = &ship->matrix;
            return;
        }
        Quaternion q;
        math_quaternion_slerp(&q, &math_identity_quaternion, &a.rotation, a.blend, 1);
        const Vector one = {1.0f, 1.0f, 1.0f};
        Vector scale, translation;
        math_vector_lerp(&scale, &one, &a.scale, a.blend);
        math_vector_lerp(&translation, &math_zero_vector, &a.translation, a.blend);
        pose = pose_matrix(&q, &scale, &translation);
    }
    math_matrix_multiply(&ship->display_matrix, &ship->matrix, &pose);
    ship->hobj.placement = &ship->display_matrix;
}

// A free slot; when all are busy the oldest drive impulse gives way, never a push.
snphysic_impulse_t *free_or_oldest_drive(snow_ship_t *ship)
{
    for (snphysic_impulse_t &s : ship->impulses)
        if (s.weight == 0.0f)
            return &s;
    snphysic_impulse_t *oldest = nullptr;
    // An age of 0 means that the impulse was added after the last sum_impulses() and has not acted
    // yet, so it is passed over here. Slot 0 is the fallback if it holds a drive impulse;
    // otherwise the caller gets null and drops the new impulse.
    for (snphysic_impulse_t &s : ship->impulses)
        if (s.kind == SNPHYSIC_DRIVE && s.age > 0 && (!oldest || s.age > oldest->age))
            oldest = &s;
    if (oldest)
        return oldest;
    return ship->impulses[0].kind == SNPHYSIC_DRIVE ? &ship->impulses[0] : nullptr;
}

// Mixes the corner colours by how far the point lies along the two edges from corner 0, not by
// true barycentric weights. For a channel of 100, 200 and 50 with t1 = 0.5 and t2 = 0.2 the result
// is 150 x 0.8 + 50 x 0.2 = 130. Only the low 24 bits are filled.
uint32_t blend_color(const GridPoly *poly, const Vector *p)
{
    Vector v[3];
    for (int k = 0; k < 3; k++)
        v[k] = {poly->v[k].x, poly->v[k].y, poly->v[k].z};
    float t1 = math_segment_closest_fraction(p, &v[0], &v[1]);
    float t2 = math_segment_closest_fraction(p, &v[0], &v[2]);
    uint32_t color = 0;
    for (int shift = 16; shift >= 0; shift -= 8) {
        auto channel = [&](int k) { return static_cast<float>((poly->v[k].color >> shift) & 0xFF); };
        float c = (channel(0) * (1.0f - t1) + channel(1) * t1) * (1.0f - t2) + channel(2) * t2;
        color |= (static_cast<uint32_t>(c) & 0xFF) << shift;
    }
    return color;
}

} // namespace

// The local sled uses set 0 and the others take theirs by entity number, so entity 7 gets set 2.
// The unit ramps are fractions of the base top speed: 0.007 / 1.25 = 0.0056 in set 0.
void snphysic_init_physics(snphysic_params_t *params, int32_t entity, int32_t type)
{
    if (entity < 0 || entity >= MAX_ENTITIES) {
        misc_assert_failed("snphysic_init_physics(): entity number out of range",
                           "(entity_number < 0) || (entity_number >= MAX_ENTITIES)", "snphysic", 118);
        return;
    }
    const float *set = PARAM_SETS[type == SNSHIP_LOCAL ? 0 : entity % SNPHYSIC_PARAM_SETS];
    snphysic_params_t &p = *params;
    p = snphysic_params_t{};
    p.base_top_speed = set[0];
    p.ramp_up = set[1];
    p.ramp_down = set[2];
    p.turn_limit = set[3];
    p.turn_step = set[4];
    p.air_gravity = set[5];
    p.drag = set[6];
    p.carve1 = set[7];
    p.carve2 = set[8];
    std::copy(set + 9, set + 14, p.contact);
    p.word16 = 1000;
    p.steer_response = p.turn_sharpness = 1.0f;
    p.boost_mult = p.boost_target = p.catch_up = p.speed_mult = p.air_factor = 1.0f;
    p.top_speed = p.base_top_speed;
    p.top_speed_recip = 1.0f / p.top_speed;
    p.ramp_up_unit = p.ramp_up / p.base_top_speed;
    p.ramp_down_unit = p.ramp_down / p.base_top_speed;
}

// Both earlier heights start at the start height, so the first frame sees no drop and cannot
// launch the sled.
void snphysic_init_state(snphysic_state_t *state, const Vector *start)
{
    snphysic_state_t &s = *state;
    s = snphysic_state_t{};
    s.probe_offset = s.ground_point = *start;
    s.h1 = s.h2 = start->y;
    s.normal = s.prev_normal = {0.0f, 1.0f, 0.0f};
    s.spare[0] = s.spare[1] = -1;
    s.smoothing = 1.0f;
}

// Works out this frame's top speed from the boost and catch-up factors. While boost time lasts,
// the multiplier climbs 0.05 a frame, reaching 1.3 in about 6 frames; afterwards it falls 0.025 a
// frame back to 1 in about 12. A base of 1.25 thus peaks at 1.625 before catch-up. Outside the
// race the factor is 1.
void snphysic_update_velocity_parameters(snow_ship_t *ship)
{
    if (!ship) {
        misc_assert_failed("snphysic_update_velocity_parameters(): NULL ship", "!ship", "snphysic", 190);
        return;
    }
    snphysic_params_t &p = ship->physics;
    float m = 1.0f;
    if (racing()) {
        if (p.boost_ms <= 0.0f) {
            p.boost_ms = 0.0f;
            if (p.boost_mult > p.boost_target)
                p.boost_mult = std::max(p.boost_mult - 0.025f, p.boost_target);
            p.boost_elapsed = 0.0f;
            idle_thruster(ship);
        } else {
            p.boost_elapsed += SNPHYSIC_FRAME_MS;
            p.boost_ms -= SNPHYSIC_FRAME_MS;
            if (p.boost_ms <= 0.0f) {
                p.boost_target = 1.0f;
                idle_thruster(ship);
            } else if (p.boost_mult < p.boost_target) {
                p.boost_mult = std::min(p.boost_mult + 0.05f, p.boost_target);
            }
        }
        m = p.boost_mult * p.catch_up;
    } else {
        p.boost_elapsed = 0.0f;
        idle_thruster(ship);
    }
    p.top_speed = p.base_top_speed * m;
    p.top_speed_recip = 1.0f / p.top_speed;
    p.ramp_up_unit = p.ramp_up / p.base_top_speed;
    p.ramp_down_unit = p.ramp_down / p.base_top_speed;
    p.speed_mult = m;
}

// The parameters come first because drive() limits the speed with them. The old position is saved
// before the move, since place_height() and smoothed_height() measure against it. Only x and z
// move here; the height belongs to the later stages.
void snphysic_velocity_stage(snow_ship_t *ship)
{
    snphysic_update_velocity_parameters(ship);
    drive(ship);
    if (racing())
        slope_push(ship);
    ship->prev_position = ship->position;
    ship->position.x += ship->velocity.x;
    ship->position.z += ship->velocity.z;
    if (racing())
        stuck_check(ship);
    debug_relocation(ship);
}

// Probes the ground under the moved sled, then lets the take-off check and the vertical machine
// act on the result. Here h1 is the ground height of the last frame and h2 that of the frame
// before. The probe offset is turned by the heading alone, so the sled's tilt does not shift the
// probed spot.
void snphysic_ground_stage(snow_ship_t *ship)
{
    snphysic_state_t &g = ship->ground;
    Matrix turn;
    math_matrix_rotate_y(&turn, &math_identity_matrix, math_degrees_to_radians(ship->heading));
    Vector offset;
    math_matrix_transform_direction(&offset, &turn, &g.probe_offset);
    g.ground_point.x = ship->position.x + offset.x;
    g.ground_point.z = ship->position.z + offset.z;
    g.h2 = g.h1;
    g.h1 = g.ground_point.y;
    g.prev_surface_kind = g.surface_kind;
    g.prev_normal = g.normal;

    Vector hit;
    // Filled with the present values because a failed probe may leave them as they are.
    snphysic_surface_t surface = {g.normal, g.surface_kind, ship->surface_flags, ship->ground_color};
    if (snphysic_probe_ground(&g.ground_point, &hit, &surface, ship->position.y + PROBE_RISE)) {
        g.ground_point.y = hit.y;
        g.normal = surface.normal;
        g.surface_kind = surface.kind;
        ship->ground_valid = 1;
        ship->ground_hit = hit;
        ship->ground_normal = surface.normal;
        ship->surface_flags = surface.flags;
        ship->ground_color = surface.color;
        ship->no_ground = 0;
    } else {
        g.surface_kind = surface.kind;
        ship->no_ground++;
        g.ground_point.y = g.h1;
        g.h1 = g.h2;
        ship->ground_valid = 0;
        // After more than 120 frames in a row without ground, or 300 in the air, the sled is put
        // back on the course. One successful probe restarts the count.
        if (ship->no_ground > (airborne(ship) ? NO_GROUND_AIR_FRAMES : NO_GROUND_FRAMES)) {
            snreset_reset_ship(ship, 1, 0);
            ship->no_ground = 0;
        }
    }
    if (racing_or_over()) {
        // The check must come before the countdown, or a timer just set to the armed value would
        // already have moved past it.
        take_off_check(ship);
        if (ship->jump_timer > 0)
            ship->jump_timer--;
    }
    vertical_machine(ship);
    ship->surface_kind = g.surface_kind;
}

// The order matters: the axes are needed for the side probes of smoothed_height(), and the matrix
// must be complete before attitude() turns it. The smoothed height goes only into the matrix,
// while position.y keeps the value from place_height().
void snphysic_integrate(snow_ship_t *ship)
{
    smooth_basis(ship);
    place_height(ship);
    float height = smoothed_height(ship);
    math_matrix_set_columns(&ship->matrix, &ship->side, &ship->up, &ship->forward);
    Vector at = {ship->position.x, ship->ride_height * ship->up.y + height, ship->position.z};
    math_matrix_set_translation(&ship->matrix, &at);
    attitude(ship);
    rider_animation(ship);
    ship->prev_forward = ship->forward;
    ship->prev_up = ship->up;
    ship->prev_side = ship->side;
}

// Puts the sled at rest on ground of the given height. Equal heights in h1, h2 and the ground
// point keep take_off_check() from seeing a drop. The heading must already be set, as the axes are
// rebuilt from it.
void snphysic_reset(snow_ship_t *ship, float height)
{
    snphysic_state_t &g = ship->ground;
    g.ground_point.y = g.h1 = g.h2 = g.vert_y = height;
    ship->ride_state = g.vert_state = SNPHYSIC_GROUND;
    g.countdown = 0;
    g.landing_flags = 0;
    g.vert_vy = 0.0f;
    g.wobble_offset = g.wobble_phase = g.wobble_rate = g.wobble_amplitude = g.wobble_damping = 0.0f;
    g.smoothing = 1.0f;
    ship->no_ground = ship->stuck = ship->jump_timer = 0;
    ship->relocated = 1;
    snphysic_face_heading(ship);
}

// Gives degrees from +z toward +x: (0, 0, 1) is 0, (1, 0, 0) is 90 and (-1, 0, 0) is 270. The y
// part is ignored, and a direction with no horizontal length returns the heading passed in.
float snphysic_heading(const Vector *direction, float heading)
{
    Vector d = {direction->x, 0.0f, direction->z};
    if (math_vector_normalize(&d) == 0.0f)
        return heading;
    // Rounding can put the cosine just past 1, whose arc cosine is not a number.
    float angle = std::acos(std::clamp(d.z, -1.0f, 1.0f)) * HEADING_FACTOR;
    return d.x < 0.0f ? 360.0f - angle : angle;
}

// The earliest matching entry of SURFACE_BITS wins: flags 16 and 64 together give kind 2. No match
// gives 0.
int32_t snphysic_surface_kind(uint32_t flags)
{
    for (int i = 0; i < 6; i++)
        if (flags & SURFACE_BITS[i])
            return i + 1;
    return 0;
}

// The corners and normal are kept in out, not in locals, so the pointers handed to
// col_init_triangle() stay valid as long as out does.
void snphysic_poly_triangle(const GridPoly *poly, snphysic_poly_triangle_t *out)
{
    for (int k = 0; k < 3; k++)
        out->v[k] = {poly->v[k].x, poly->v[k].y, poly->v[k].z};
    out->normal = {poly->normal[0], poly->normal[1], poly->normal[2]};
    col_init_triangle(&out->tri, &out->v[0], &out->v[1], &out->v[2], &out->normal);
}

// Finds the highest floor strictly below start_height: from 12, with floors at 3, 9 and 14, it
// picks 9. It clears and refills the shared polygon list, so a caller must not be walking that
// list. On failure hit is untouched, and the surface kind becomes 0 only if the grid offered no
// polygons at all.
int snphysic_probe_ground(const Vector *point, Vector *hit, snphysic_surface_t *surface, float start_height)
{
    Gridlib_ClearPolyList();
    Gridlib_AddToPolyList(GRIDLIB_FLOOR, point->x, start_height, point->z);
    int count = 0;
    GridPoly **polys = Gridlib_GetPolyList(&count);
    if (count == 0) {
        surface->kind = 0;
        return 0;
    }
    const Vector from = {point->x, start_height, point->z};
    const GridPoly *best = nullptr;
    float best_distance = FLT_MAX, best_height = 0.0f;
    for (int i = 0; i < count; i++) {
        const GridPoly *poly = polys[i];
        snphysic_poly_triangle_t tri;
        snphysic_poly_triangle(poly, &tri);
        float h;
        if (!col_vertical_ray_triangle(&from, &tri.tri, &h) || h >= start_height || start_height - h >= best_distance)
            continue;
        best = poly;
        best_distance = start_height - h;
        best_height = h;
    }
    if (!best)
        return 0;
    *hit = {point->x, best_height, point->z};
    surface->normal = {best->normal[0], best->normal[1], best->normal[2]};
    surface->flags = best->flags;
    surface->kind = snphysic_surface_kind(best->flags);
    surface->color = blend_color(best, hit);
    return 1;
}

// Changes only the y of the point, and only on success. The surface kind is written back either
// way.
int snphysic_probe_ground(Vector *point, int32_t *surface_kind, Vector *normal, float start_height)
{
    snphysic_surface_t surface = {*normal, *surface_kind, 0, 0};
    Vector hit;
    int found = snphysic_probe_ground(static_cast<const Vector *>(point), &hit, &surface, start_height);
    *surface_kind = surface.kind;
    if (found) {
        point->y = hit.y;
        *normal = surface.normal;
    }
    return found;
}

uint32_t snphysic_get_ground_color(const snow_ship_t *ship) { return ship->ground_color; }

// Drops the impulse silently if it decays too slowly or if no slot may be reused.
void snphysic_add_impulse(snow_ship_t *ship, const snphysic_impulse_t *impulse)
{
    if (impulse->decay < MIN_IMPULSE_DECAY)
        return;
    snphysic_impulse_t *slot = free_or_oldest_drive(ship);
    if (!slot)
        return;
    *slot = *impulse;
    slot->age = 0;
}

void snphysic_clear_impulses(snow_ship_t *ship)
{
    for (snphysic_impulse_t &s : ship->impulses) {
        s.kind = SNPHYSIC_PUSH;
        s.weight = 0.0f;
        s.direction = {0.0f, 0.0f, 0.0f};
    }
}

// Turns the heading by the sum of the running offsets, at most 1.25 degrees a frame, and returns 1
// while any was active. A single offset of 1 lasts 7 frames (1, 0.855, 0.71 and so on) and turns
// the sled 3.955 degrees. Offsets decay even when the sum is cut, so the excess is lost. The
// heading is not wrapped here.
int snphysic_apply_spin(snow_ship_t *ship)
{
    float sum = 0.0f;
    int any = 0;
    for (float &offset : ship->spin_offsets)
        if (offset != 0.0f) {
            sum += offset;
            offset = toward_zero(offset, SPIN_STEP);
            any = 1;
        }
    ship->heading += std::clamp(sum, -SPIN_LIMIT, SPIN_LIMIT);
    return any;
}

void snphysic_add_spin(snow_ship_t *ship, float offset)
{
    for (float &slot : ship->spin_offsets)
        if (slot == 0.0f) {
            slot = offset;
            return;
        }
    // With all slots busy the last one is replaced, so the newest spin always takes effect.
    ship->spin_offsets[SNSHIP_SPIN_OFFSETS - 1] = offset;
}

// Mirrors d at a surface with unit normal n and returns d . n, which is negative when d points
// into the surface. For d = (0.6, 0, -0.8) and n = (-1, 0, 0), out is (-0.6, 0, -0.8) and the
// result -0.6. The output is normalised, so the length of d is lost. If nothing is left to
// normalise, out is the normal and the result 0.5.
float snphysic_reflect_vector(const Vector *d, const Vector *n, Vector *out)
{
    float dn = math_dot(d, n);
    Vector r = {d->x - 2.0f * dn * n->x, d->y - 2.0f * dn * n->y, d->z - 2.0f * dn * n->z};
    math_vector_normalize(&r);
    if (math_vector_is_zero(&r)) {
        *out = *n;
        return 0.5f;
    }
    *out = r;
    return dn;
}

// Further boosts lengthen the time up to the cap but do not strengthen it, since the target stays
// 1.3.
void snphysic_add_boost_time(snow_ship_t *ship, float milliseconds)
{
    if (!ship) {
        misc_assert_failed("snphysic_add_boost_time(): NULL ship", "!ship", "snphysic", 1480);
        return;
    }
    ship->physics.boost_ms = std::min(ship->physics.boost_ms + milliseconds, SNPHYSIC_BOOST_CAP_MS);
    ship->physics.boost_target = 1.3f;
    ship->boost_level = 0;
}

// Starts a pitch spin unless one is running. The angle can travel at most rate / (1 - damping)
// degrees for a damping below 1, and that must exceed 360 times the turns for driven_angle() to
// finish and clear the flag. A rate of 12 with damping 0.98 reaches 600, enough for one turn but
// not two.
void snphysic_set_ship_driven(snow_ship_t *ship, float rate, float damping, int32_t turns)
{
    if (ship->flags & SNPHYSIC_FLAG_DRIVEN_PITCH)
        return;
    ship->flags |= SNPHYSIC_FLAG_DRIVEN_PITCH;
    ship->driven[1] = {0.0f, rate, damping, turns};
}
