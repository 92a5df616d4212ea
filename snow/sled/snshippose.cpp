// Sled part poses: skis turned by the steering with a suspension that droops in the air and
// settles after a landing, the body rolled by the rider's lean and bounced by landings and pops,
// the tread's wheel spun and its texture scrolled. The part callbacks feed the sled's sprays,
// trails, sheets and particles from the parts' world matrices.
#include "snshippose.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "camera.h"
#include "explod3d.h"
#include "headlight.h"
#include "hobj.h"
#include "mathlib.h"
#include "misc.h"
#include "os/osrand.h"
#include "vemko/vemko.h"
#include "sectorm.h"
#include "snatt.h"
#include "sneasco.h"
#include "snfx.h"
#include "snphysic.h"
#include "snsheet.h"
#include "snship.h"
#include "spew.h"

namespace
{

constexpr float SKI_EASE = 0.1f;
// The minus sign makes full positive steering end as 335 degrees once wrap360 has run; ski_effects
// unwraps that to -25 before it works out the spray strength.
constexpr float SKI_TURN = -25.0f; // degrees at full steering
constexpr float DROOP_STEP = 0.02f;
constexpr float SETTLE_STEP = 0.015f;
// Limits of the ski lift along the sled's up vector. Zero is the settled height, so a ski can
// droop slightly further than it can be pushed up.
constexpr float SUSPENSION_LOW = -0.175f;
constexpr float SUSPENSION_HIGH = 0.15f;

constexpr float ROLL_SCALE = 15.0f;
constexpr float LANDING_DECAY = 0.008f, LANDING_RATE = 6.0f;
constexpr float POP_DECAY = 0.012f, POP_RATE = 5.0f, POP_SCALE = 1.5f;

constexpr float TREAD_RAMP_UP = 0.03f, TREAD_RAMP_DOWN = 0.015f;
constexpr float TREAD_SCROLL = 40.0f, TREAD_AIR_SCROLL = 5.0f, TREAD_WRAP = 255.0f;
constexpr float WHEEL_TURN = -17.0f;
// Index of the 0.0 entry in snship_tread_jitters. The two must change together, or the wheel would
// start its resting jitter away from the middle.
constexpr int32_t WHEEL_JITTER_START = 7;
constexpr uint32_t TREAD_POLY_FLAG = 0x80000000u;
constexpr int32_t VERTEX_WORDS = 7;   // floats a vertex record
constexpr int32_t VERTEX_S_WORD = 3;  // the first texture coordinate

// The ranges ending in 2 are squared distances, compared with camera_distance2 without a square
// root: 120000 is about 346 units and 8000 about 89.
constexpr float EFFECTS_RANGE2 = 120000.0f; // sprays and trails
constexpr float NEAR_RANGE2 = 8000.0f;      // sheets, landing bursts, tread snow
constexpr float SHEET_FADE_START2 = 5000.0f;
constexpr float SHEET_FADE = 8.695652e-06f; // 1/115000 per squared unit beyond the start
constexpr float TRAIL_MAX_STEP = 25.0f;     // a longer step is a jump of place: no trail width
constexpr float MIN_PACE = 0.15f;
constexpr float HANDLE_TILT = 45.0f; // degrees: the handlebar's axis leans back
constexpr float HANDLE_TURN = 30.0f;

void fail(const char *message, const char *expression, int line)
{
    misc_assert_failed(message, expression, "snshippose", line);
}

// Corrects by a single turn, so the input has to lie between -360 and 720. Exactly 360 is left as
// it is.
float wrap360(float a)
{
    if (a < 0.0f)
        a += 360.0f;
    else if (a > 360.0f)
        a -= 360.0f;
    return a;
}

// Speed as a fraction of top speed. It is not clamped here, so callers that need a value of at
// most 1 clamp it themselves.
float pace(const snow_ship_t *ship) { return ship->speed * ship->physics.top_speed_recip; }

// The index moves by -1, 0 or 1 and is reflected off the table's ends.
int32_t jitter(int32_t index, int32_t size)
{
    // One step of a random walk, so successive offsets are neighbours in the table and the part
    // trembles instead of jumping. With five entries, -1 becomes 1 and 5 becomes 3; the table
    // needs at least two entries for the reflected index to be valid.
    index += os_rand() % 3 - 1;
    if (index < 0)
        return 1;
    if (index >= size)
        return size - 2;
    return index;
}

// Moves by a tenth of the gap, never past the target.
float ease(float value, float target)
{
    float step = std::fabs(target - value) * SKI_EASE;
    return value < target ? std::min(value + step, target) : std::max(value - step, target);
}

// Goes from part to object to joint, and gives nullptr if either index is out of range. set_lift
// and the body bounce accept that and simply leave the joint alone.
skeleton_joint *part_joint(snow_ship_t *ship, int32_t part)
{
    int32_t object = ship->skeleton.part[part];
    if (object < 0 || object >= MAX_JOINTS)
        return nullptr;
    int32_t joint = ship->skeleton.row.maps.object_to_joint[object];
    return joint >= 0 && joint < MAX_JOINTS ? &ship->skeleton.row.joints[joint] : nullptr;
}

// Does no range check. The begin functions run check_part on the parts first, and the steps rely
// on that having succeeded.
hobj_subobj *part_object(snow_ship_t *ship, int32_t part) { return &ship->hobj.objects[ship->skeleton.part[part]]; }

// Overwrites all three components, so the lift replaces whatever offset the joint had; nothing
// accumulates in the joint itself.
void set_lift(skeleton_joint *joint, const Vector &up, float amount)
{
    if (!joint)
        return;
    joint->anim_offset[0] = up.x * amount;
    joint->anim_offset[1] = up.y * amount;
    joint->anim_offset[2] = up.z * amount;
}

// The sled's address travels in callback_data and ship_of casts it back, so the sled must stay in
// place for as long as the object can call back.
void hang(hobj_subobj *object, hobj_callback_t callback, snow_ship_t *ship)
{
    object->callback = callback;
    object->callback_data = reinterpret_cast<uintptr_t>(ship);
}

// Reports a missing part through the assert handler and returns false, so the caller can decline
// to start rather than index the objects with a bad number.
bool check_part(const snow_ship_t *ship, int32_t part, const char *message, const char *expression, int line)
{
    if (ship->skeleton.part[part] >= 0 && ship->skeleton.part[part] < MAX_JOINTS)
        return true;
    fail(message, expression, line);
    return false;
}

// ---- skis

void suspension_phase(snow_ship_t *ship, snship_skis_state_t *s)
{
    // Both skis share one height while drooping or settling, and only REST moves them apart. With
    // no wobble, RISE takes 9 updates from 0 to -0.175 at 0.02 each, and SETTLE takes 12 to come
    // back at 0.015.
    switch (s->phase) {
    case SNSHIP_POSE_RISE: {
        float v = s->left - DROOP_STEP;
        if (v < SUSPENSION_LOW) {
            v = SUSPENSION_LOW;
            s->phase = SNSHIP_POSE_HOLD;
        }
        s->left = s->right = v;
        break;
    }
    case SNSHIP_POSE_SETTLE: {
        float v = s->left + SETTLE_STEP;
        if (v > 0.0f) {
            v = 0.0f;
            s->phase = SNSHIP_POSE_REST;
        }
        s->left = s->right = v;
        break;
    }
    case SNSHIP_POSE_REST:
        // The jitter grows with pace and stops growing at top speed, where a ski moves at most
        // 0.028 either way. Each side walks the table with its own index, so the skis tremble
        // independently. Off the ground the last heights are kept.
        if (ship->ride_state == SNPHYSIC_GROUND) {
            float k = std::min(pace(ship), 1.0f);
            s->left = snship_ski_offsets[s->left_index] * k;
            s->left_index = jitter(s->left_index, SNSHIP_POSE_SKI_OFFSETS);
            s->right = snship_ski_offsets[s->right_index] * k;
            s->right_index = jitter(s->right_index, SNSHIP_POSE_SKI_OFFSETS);
        }
        break;
    default: // holding
        break;
    }
}

// ---- tread

void tread_speed(snow_ship_t *ship)
{
    // The tread chases the throttle at fixed steps and stops exactly on it. Spinning up from 0 to
    // 1 takes 34 updates and running down takes 67, so the tread coasts after the throttle is
    // released.
    float throttle = ship->controls.throttle;
    if (ship->tread_speed < throttle)
        ship->tread_speed = std::min(ship->tread_speed + TREAD_RAMP_UP, throttle);
    else if (ship->tread_speed > throttle)
        ship->tread_speed = std::max(ship->tread_speed - TREAD_RAMP_DOWN, throttle);
}

// Every listed coordinate moves by the same step, so the first one stays within 0..255.
void tread_scroll(snow_ship_t *ship)
{
    // Scrolling rewrites the vertices themselves, and it is done only for the local sled or the
    // one being viewed.
    if (ship->type != SNSHIP_LOCAL && ship->entity != snship_get_view_ship())
        return;
    // The wrap below reads the first entry, so an empty list has to leave here.
    if (ship->tread_st_count <= 0)
        return;
    float d = ship->tread_speed * TREAD_SCROLL;
    if (ship->ride_state == SNPHYSIC_AIR)
        d *= TREAD_AIR_SCROLL;
    if (ship->tread_reverse == 1)
        d = -d;
    float first = *ship->tread_st[0];
    // The wrap is decided on the value before the move. At full tread speed on the ground d is 40:
    // a first coordinate of 250 goes to 290, and the next update adds 40 - 255, giving 75. Giving
    // all entries the same step keeps the texture unstretched across the tread.
    float step = first < 0.0f ? d + TREAD_WRAP : first > TREAD_WRAP ? d - TREAD_WRAP : d;
    for (int32_t i = 0; i < ship->tread_st_count; i++)
        *ship->tread_st[i] += step;
}

// Angle here is a fraction, turned into degrees by WHEEL_TURN in snship_tread_step. RISE and
// SETTLE are entered from there on a change of ride state; the other changes of phase happen here.
void wheel_phase(snow_ship_t *ship, snship_tread_state_t *s)
{
    switch (s->phase) {
    case SNSHIP_POSE_RISE:
        s->angle += s->rate;
        // The shrinking rate makes the wheel slow as it drops away. Started at 0.06, the steps add
        // up to no more than 0.06 / 0.07, about 0.86, so the stop at 1 is reached only if the
        // wheel was already above roughly 0.14 at take-off.
        s->rate *= 0.93f;
        if (s->angle > 1.0f) {
            s->angle = 1.0f;
            s->rate *= -0.55f;
            s->phase = SNSHIP_POSE_HOLD;
        }
        break;
    case SNSHIP_POSE_SETTLE:
        s->angle -= s->rate;
        if (s->angle < 0.0f) {
            s->angle = 0.0f;
            // Part of the landing speed is kept for the recoil, which carries the angle a little
            // below zero: 0.02 becomes 0.013.
            s->rate *= 0.65f;
            s->phase = SNSHIP_POSE_RECOIL;
        }
        break;
    case SNSHIP_POSE_RECOIL:
        s->angle -= s->rate;
        // The falling rate acts as a spring. From 0 with a rate of 0.013 the angle runs -0.013,
        // -0.019, -0.018, -0.010, then 0.005, which is above zero and ends the recoil.
        s->rate -= 0.007f;
        if (s->angle > 0.0f) {
            // The identity rotation is written here because snship_tread_step skips the rotation
            // when the angle is 0; without it the wheel would keep the last recoil tilt.
            part_object(ship, SNSHIP_PART_TREAD)->rotation = {0.0f, 0.0f, 0.0f, 1.0f};
            s->angle = 0.0f;
            s->jitter_index = WHEEL_JITTER_START;
            s->phase = SNSHIP_POSE_REST;
        }
        break;
    case SNSHIP_POSE_REST:
        // At top speed the widest table entry gives 1.5 * 0.161, about 0.24, or some 4 degrees
        // after WHEEL_TURN. The tremble dies away as the sled slows.
        s->angle = pace(ship) * 1.5f * snship_tread_jitters[s->jitter_index];
        s->jitter_index = jitter(s->jitter_index, SNSHIP_POSE_TREAD_JITTERS);
        break;
    default: // holding
        break;
    }
}

// ---- callbacks

snow_ship_t *ship_of(hobj_t *hobj, int piece)
{
    return reinterpret_cast<snow_ship_t *>(hobj->objects[piece].callback_data);
}

// The piece's world position: a place that lives as long as the sled, for attached particles.
Vector *piece_position(hobj_t *hobj, int piece) { return reinterpret_cast<Vector *>(hobj->objects[piece].world_position); }

// The third column of the matrix. The fourth, elements 3, 7 and 11, holds the position, as
// snship_explode reads it.
Vector forward_of(const Matrix *m) { return {m->m[2], m->m[6], m->m[10]}; }

Vector scaled(const Vector &v, float k) { return {v.x * k, v.y * k, v.z * k}; }

Vector minus(const Vector &a, const Vector &b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

Vector point_on(const Matrix *m, float x, float y, float z)
{
    Vector local = {x, y, z}, out;
    math_matrix_transform_point(&out, m, &local);
    return out;
}

float random_sign() { return (os_rand() & 1) ? 1.0f : -1.0f; }

// Needs firm ground contact, so LANDING does not count, and stays off while the pop roll flag is
// set.
bool sprays_on(const snow_ship_t *ship)
{
    return ship->ride_state == SNPHYSIC_GROUND && ship->camera_distance2 < EFFECTS_RANGE2 &&
           !(ship->flags & SNSHIP_FLAG_POP_ROLL);
}

// The distance moved since the previous position serves as the trail's width argument. A respawn
// or other jump gives 0 instead of one huge strip.
float step_width(const snow_ship_t *ship)
{
    float moved = math_vector_distance(&ship->prev_position, &ship->position);
    return moved > TRAIL_MAX_STEP ? 0.0f : moved;
}

// Kind 5 throws short-lived grains along the part, kind 6 tufts of rug; 1 to 4 throw nothing.
int surface_effects(snow_ship_t *ship, const Matrix *m, Vector *p)
{
    // The return value tells the caller whether the surface is dealt with: 0 means ordinary snow,
    // so carry on with spews and sheets; 1 means stop, even when the sled is too slow, too far or
    // airborne and nothing was thrown.
    if (ship->surface_kind == 0)
        return 0;
    float k = pace(ship);
    if (!sprays_on(ship) || k <= MIN_PACE)
        return 1;
    if (ship->surface_kind == 5) {
        // Spreads the grains up to half a unit either way along the part, so they do not all start
        // from one point.
        Vector offset = scaled(forward_of(m), math_rand_float(-0.5f, 0.5f));
        Vector v = scaled(ship->forward, -0.125f * k);
        v.x += math_rand_float(-0.0125f, 0.0125f);
        v.y += math_rand_float(0.02f * k, 0.07f * k);
        v.z += math_rand_float(-0.0125f, 0.0125f);
        snfx_create_timed_particle(p, &offset, &v, 0.05f * k, 0.95f, 3, 3);
    } else if (ship->surface_kind == 6) {
        Vector v = {random_sign() * math_rand_float(0.04f, 0.08f) + ship->forward.x * k * -0.3f,
                    math_rand_float(0.05f, 0.1f),
                    random_sign() * math_rand_float(0.04f, 0.08f) + ship->forward.z * k * -0.3f};
        snfx_create_rug_particle(p, &v, 1.5f * k);
    }
    return 1;
}

// One ski's spray, trail and sheet. side is 1 for the right ski, -1 for the left.
void ski_effects(hobj_t *hobj, int piece, float side)
{
    snow_ship_t *ship = ship_of(hobj, piece);
    if (!ship)
        return;
    const Matrix *m = &hobj->objects[piece].object.ownMatrix;
    Vector *p = piece_position(hobj, piece);
    if (snship_ski_surface_effects(ship, m, p))
        return;
    // The right ski uses slot 1 and the left slot 0, for the side spew, the trail and the sheet
    // alike.
    int which = side > 0.0f ? 1 : 0;
    // The spews are updated even when sprays are off, with zero strength or an off flag, so that
    // they are told the spray has stopped.
    bool on = sprays_on(ship);
    float strength = 0.0f, rate = 0.0f;
    if (on) {
        // Back to a signed angle before clamping, otherwise 335 would clamp to +25 and throw the
        // spray to the wrong side. As it is, 335 becomes -25, and times 0.04 gives a strength of
        // -1.
        float angle = ship->ski_angle > 180.0f ? ship->ski_angle - 360.0f : ship->ski_angle;
        strength = std::clamp(std::clamp(angle, -25.0f, 25.0f) * 0.04f, -1.0f, 1.0f);
        rate = pace(ship);
    }
    Vector spray = point_on(m, -0.05f * side, 0.05f, 0.0f);
    Spew_SideSpewUpdate(&ship->side_spew[which], ship->surface_kind, ship->draw_color, p, &spray, strength, rate,
                        side);
    // The two ends of the ski's trail in the part's own space, placed in the world by the ski's
    // matrix.
    Vector a = point_on(m, -0.206f, -0.162f, 0.0f), b = point_on(m, 0.206f, -0.162f, 0.2f);
    Spew_TrailSpewUpdate(&ship->tread_spew[which], ship->surface_kind, ship->draw_color, &a, &b, step_width(ship),
                         on ? 1 : 0);

    float top = ship->physics.top_speed;
    if (!(ship->speed > 0.5f * top && ship->ride_state == SNPHYSIC_GROUND))
        return;
    // Grows from nothing at half of top speed. With a top speed of 1, a speed of 0.75 gives 0.5.
    float s = (ship->speed - 0.5f * top) * 2.0f;
    // The fade is gentle: at the 8000 cut-off it has taken only 3000 / 115000, about 0.026, from
    // the strength.
    if (ship->camera_distance2 > SHEET_FADE_START2)
        s -= (ship->camera_distance2 - SHEET_FADE_START2) * SHEET_FADE;
    s = std::clamp(s, 0.0f, 1.0f);
    Vector direction = scaled(ship->side, 1.0f + 2.5f * std::fabs(ship->lean));
    if (ship->camera_distance2 > NEAR_RANGE2)
        return;
    Vector o = scaled(forward_of(m), ship->speed + 0.5f);
    Vector eye = minus(camera_get_camera()->position, *p), n;
    // The cross product is square to both the line of sight and the direction of travel, so the
    // sideways push of the sheet is seen broadside by the camera.
    math_vector_cross(&n, &eye, &o);
    math_vector_normalize(&n);
    float steering = ship->controls.steering;
    // The side sign mirrors the push for the left ski. Driving straight gives 1.5, clamped to
    // 1.25; steering at 0.5 or more gives 0.75. The factor g below is 0 with no steering, so the
    // push appears only in a turn.
    n = scaled(n, side * std::clamp(1.5f - 1.5f * steering, 0.75f, 1.25f));
    float g = std::fabs(steering) * 0.05f;
    float out = side > 0.0f ? math_rand_float(0.0f, 0.08f) : math_rand_float(-0.08f, 0.0f);
    Vector v = {out - o.x * 0.07f + n.x * g, math_rand_float(0.0f, 0.05f),
                math_rand_float(-0.04f, 0.04f) - o.z * 0.07f + n.z * g};
    if (ship->flags & SNSHIP_FLAG_POP_WINDOW)
        return;
    // Cycles through 0 to 3, and advances only on calls that really update the sheet.
    ship->sheet_frame[which] = (ship->sheet_frame[which] + 1) & 3;
    snsheet_update(&ship->sheet[which], p, &v, &direction, &o, 0, s * pace(ship) * 0.8f, 0.0f, 0.0f,
                   ship->draw_color);
}

// Snow thrown back off the tread, pushed out on the side the sled steers to.
void tread_snow(snow_ship_t *ship, hobj_t *hobj, int piece)
{
    float k = std::clamp(pace(ship), 0.0f, 1.0f);
    if (k <= MIN_PACE)
        return;
    const Matrix *m = &hobj->objects[piece].object.ownMatrix;
    Vector *p = piece_position(hobj, piece);
    // A random point along the rear lower edge of the tread. It is turned into an offset from the
    // piece because the particle is attached to the piece's position, not to a fixed place.
    Vector back = point_on(m, math_rand_float(-0.2f, 0.2f), -0.285f, -0.98f);
    Vector offset = minus(back, *p);
    Vector v = scaled(ship->forward, -0.06f * k);
    Vector push = scaled(ship->side, ship->controls.steering * 0.03f * k);
    v.x += push.x + math_rand_float(-0.01f, 0.01f);
    v.y += math_rand_float(0.02f, 0.05f) * k;
    v.z += push.z + math_rand_float(-0.01f, 0.01f);
    if (os_rand() & 1)
        snfx_create_spray_a(p, &offset, &v, k, ship->surface_kind, ship->ground_color);
    else
        snfx_create_spray_b(p, &offset, &v, k, ship->surface_kind, ship->ground_color);
}

// The loader has checked the vertex words.
float poly_max_x(const GeolibObject *geometry, const GeolibPoly &poly)
{
    // Vertex words count floats, so dividing by the record size gives the vertex: word 21 is
    // vertex 3.
    const GeolibVertex *v = geometry->verts;
    return std::max({v[poly.v[0] / VERTEX_WORDS].x, v[poly.v[1] / VERTEX_WORDS].x, v[poly.v[2] / VERTEX_WORDS].x});
}

// A pose process: a part that is missing leaves it asleep.
template <typename State, int (*Begin)(snow_ship_t *, State *), void (*Step)(snow_ship_t *, State *)>
void run_pose(intptr_t *args)
{
    auto *ship = reinterpret_cast<snow_ship_t *>(args[0]);
    State state;
    bool ready = Begin(ship, &state) != 0;
    for (;;) {
        if (ready)
            Step(ship, &state);
        sleep_me(1);
    }
}

} // namespace

// Index 2 is the zero offset, which is where snship_skis_begin starts both skis.
const float snship_ski_offsets[SNSHIP_POSE_SKI_OFFSETS] = {-0.028f, -0.014f, 0.0f, 0.014f, 0.028f};
const float snship_tread_jitters[SNSHIP_POSE_TREAD_JITTERS] = {
    -0.161f, -0.138f, -0.115f, -0.092f, -0.069f, -0.046f, -0.023f, 0.0f,
    0.023f,  0.046f,  0.069f,  0.092f,  0.115f,  0.138f,  0.161f};

// ---- skis

int snship_skis_begin(snow_ship_t *ship, snship_skis_state_t *state)
{
    // All four parts are checked before the first callback is hung, so a failure leaves the sled
    // untouched. The previous ride state is then seeded with the current one, so the first step
    // sees no take-off or landing.
    if (!check_part(ship, SNSHIP_PART_LEFT_SKI, "snship_skis_proc(): cannot get index to left ski",
                    "left_ski_index == -1", 120) ||
        !check_part(ship, SNSHIP_PART_RIGHT_SKI, "snship_skis_proc(): cannot get index to right ski",
                    "right_ski_index == -1", 126) ||
        !check_part(ship, SNSHIP_PART_LEFT_SUSPENSION, "snship_skis_proc(): cannot get index to left suspension",
                    "left_suspension_index == -1", 132) ||
        !check_part(ship, SNSHIP_PART_RIGHT_SUSPENSION, "snship_skis_proc(): cannot get index to right suspension",
                    "right_suspension_index == -1", 138))
        return 0;
    hang(part_object(ship, SNSHIP_PART_LEFT_SKI), snship_left_ski_callback, ship);
    hang(part_object(ship, SNSHIP_PART_RIGHT_SKI), snship_right_ski_callback, ship);
    *state = {0.0f, 0.0f, 0.0f, 2, 2, SNSHIP_POSE_REST, ship->ride_state};
    return 1;
}

void snship_skis_step(snow_ship_t *ship, snship_skis_state_t *s)
{
    // On surface kind 1 and during a trick the skis follow the rider's lean instead of the
    // steering input. Since both go through the same easing, switching between them does not make
    // the skis snap.
    bool lean = ship->surface_kind == 1 || ship->trick_state != 0;
    s->steer = ease(s->steer, lean ? ship->lean : ship->controls.steering);
    ship->ski_angle = wrap360(s->steer * SKI_TURN);
    Quaternion q;
    math_quaternion_from_y_angle(math_degrees_to_radians(ship->ski_angle), &q);
    part_object(ship, SNSHIP_PART_LEFT_SKI)->rotation = q;
    part_object(ship, SNSHIP_PART_RIGHT_SKI)->rotation = q;

    int32_t now = ship->ride_state;
    // Only the change itself starts a phase: GROUND to AIR droops the skis, AIR to LANDING settles
    // them. A sled seen going straight from AIR to GROUND would start no settling. Copying right
    // to left first gives both skis the same starting height.
    if (s->prev_ride == SNPHYSIC_GROUND && now == SNPHYSIC_AIR) {
        s->left = s->right;
        s->phase = SNSHIP_POSE_RISE;
    } else if (s->prev_ride == SNPHYSIC_AIR && now == SNPHYSIC_LANDING) {
        s->left = s->right;
        s->phase = SNSHIP_POSE_SETTLE;
    }
    s->prev_ride = now;
    suspension_phase(ship, s);

    // The wobble is taken off after the phase has moved the skis, and the clamped result is
    // stored, so RISE and SETTLE continue from the adjusted height on the next update.
    float w = ship->ground.wobble_offset;
    s->left = std::clamp(s->left - w, SUSPENSION_LOW, SUSPENSION_HIGH);
    s->right = std::clamp(s->right - w, SUSPENSION_LOW, SUSPENSION_HIGH);
    set_lift(part_joint(ship, SNSHIP_PART_LEFT_SUSPENSION), ship->up, s->left);
    set_lift(part_joint(ship, SNSHIP_PART_RIGHT_SUSPENSION), ship->up, s->right);
}

void snship_skis_proc(intptr_t *args) { run_pose<snship_skis_state_t, snship_skis_begin, snship_skis_step>(args); }

// ---- body

int snship_body_begin(snow_ship_t *ship, snship_body_state_t *state)
{
    if (!check_part(ship, SNSHIP_PART_BODY, "snship_body_proc(): Cannot get index to body object",
                    "body_index == -1", 220) ||
        !check_part(ship, SNSHIP_PART_HANDLE, "snship_body_proc(): Cannot get index to handlebar object",
                    "handle_index == -1", 226))
        return 0;
    hang(part_object(ship, SNSHIP_PART_BODY), snship_body_callback, ship);
    hang(part_object(ship, SNSHIP_PART_HANDLE), snship_handle_callback, ship);
    state->prev_ride = ship->ride_state;
    return 1;
}

void snship_body_step(snow_ship_t *ship, snship_body_state_t *s)
{
    float k = pace(ship);
    // Squaring the lean keeps small leans subtle, and the sign is put back below. The roll changes
    // direction at half of top speed: a lean of 1 gives 7.5 degrees at a standstill, 0 at half
    // speed, and -7.5, stored as 352.5, at full speed.
    float q = ship->lean * ship->lean * ROLL_SCALE;
    if (ship->lean > 0.0f)
        q = -q;
    ship->body_roll = wrap360(q * (k - 0.5f));
    math_quaternion_from_z_angle(math_degrees_to_radians(ship->body_roll), &part_object(ship, SNSHIP_PART_BODY)->rotation);

    if (s->prev_ride == SNPHYSIC_AIR && ship->ride_state == SNPHYSIC_LANDING) {
        // Phase 180 starts the sine at zero and heading down, so the body dips first. A landing
        // during a running bounce keeps the phase, which avoids a visible jump, and takes the
        // larger amplitude.
        if (ship->bounce_amplitude == 0.0f)
            ship->bounce_phase = 180.0f;
        ship->bounce_amplitude = std::max(ship->bounce_amplitude, k);
        // A landing at top speed starts at amplitude 1 and lasts about 125 updates; at 6 degrees
        // per update that is roughly two full swings.
        ship->bounce_decay = LANDING_DECAY;
        ship->bounce_rate = LANDING_RATE;
    } else if ((ship->flags & SNSHIP_FLAG_POP_WINDOW) && ship->bounce_amplitude == 0.0f) {
        ship->bounce_phase = 180.0f;
        ship->bounce_decay = POP_DECAY;
        // A pop bounces most at low speed: half pace gives 0.75, and at top speed or above it
        // gives 0, so no bounce starts.
        ship->bounce_amplitude = std::max(0.0f, (1.0f - k) * POP_SCALE);
        ship->bounce_rate = POP_RATE;
    }
    s->prev_ride = ship->ride_state;
    if (ship->bounce_amplitude > 0.0f) {
        ship->bounce_offset = std::sin(math_degrees_to_radians(ship->bounce_phase)) * ship->bounce_amplitude * 2.0f;
        if (skeleton_joint *body = part_joint(ship, SNSHIP_PART_BODY))
            body->anim_offset[1] = ship->bounce_offset;
        ship->bounce_amplitude = std::max(0.0f, ship->bounce_amplitude - ship->bounce_decay);
        ship->bounce_phase = wrap360(ship->bounce_phase + ship->bounce_rate);
    }
    // Comes after the bounce has been written to the joint, so this update's offset is in the
    // object, and before the headlight is handed the body object.
    hobj_copy_joint_trans_to_hobj(&ship->hobj);
    headlight_update(ship, &part_object(ship, SNSHIP_PART_BODY)->object);
}

void snship_body_proc(intptr_t *args) { run_pose<snship_body_state_t, snship_body_begin, snship_body_step>(args); }

// ---- tread

int snship_tread_begin(snow_ship_t *ship, snship_tread_state_t *state)
{
    if (!check_part(ship, SNSHIP_PART_TREAD, "snship_tread_proc(): could not get valid tread index",
                    "tread_index == -1", 320))
        return 0;
    // Forces the first step to build the coordinate list, which begin leaves to it.
    ship->lod_changed = 1;
    hang(part_object(ship, SNSHIP_PART_TREAD), snship_tread_callback, ship);
    *state = {0.0f, 0.0f, WHEEL_JITTER_START, SNSHIP_POSE_REST, ship->ride_state};
    return 1;
}

void snship_tread_step(snow_ship_t *ship, snship_tread_state_t *s)
{
    // The list holds pointers into one geometry's vertices, so a change of detail level has to
    // rebuild it before tread_scroll writes through them.
    if (ship->lod_changed) {
        ship->lod_changed = 0;
        GeolibObject *geometry = part_object(ship, SNSHIP_PART_TREAD)->object.geometry;
        if (geometry)
            snship_create_tread_st_list(ship, geometry);
        else
            fail("snship_tread_proc(): NULL tread geometry", "!ptreadgeom", 340);
    }
    tread_speed(ship);
    tread_scroll(ship);

    int32_t now = ship->ride_state;
    if (s->prev_ride == SNPHYSIC_GROUND && now == SNPHYSIC_AIR) {
        s->rate = 0.06f;
        s->phase = SNSHIP_POSE_RISE;
    } else if (s->prev_ride == SNPHYSIC_AIR && now == SNPHYSIC_LANDING) {
        s->rate = 0.02f;
        s->phase = SNSHIP_POSE_SETTLE;
    }
    s->prev_ride = now;
    wheel_phase(ship, s);
    // An angle of exactly 0 leaves the part's rotation as it was.
    if (s->angle != 0.0f)
        math_quaternion_from_x_angle(math_degrees_to_radians(s->angle * WHEEL_TURN),
                                     &part_object(ship, SNSHIP_PART_TREAD)->rotation);
}

void snship_tread_proc(intptr_t *args) { run_pose<snship_tread_state_t, snship_tread_begin, snship_tread_step>(args); }

// ---- tread list

void snship_add_to_st_list(float **list, int32_t *count, int32_t max_count, float *entry)
{
    // Neighbouring polygons share vertices. A coordinate listed twice would scroll twice per
    // update and tear the texture.
    for (int32_t i = 0; i < *count; i++)
        if (list[i] == entry)
            return;
    // The add that would fill the last slot is refused, so a list holds max_count - 1 at most.
    if (*count + 1 >= max_count) {
        fail("snship_add_to_st_list(): Too many ST pairs", "*pcount >= max_count", 410);
        return;
    }
    list[(*count)++] = entry;
}

// A vertex word is an offset in floats into the vertex array; one that is not a whole record
// inside the array would send the scroll through memory that is not the geometry's.
void snship_create_tread_st_list(snow_ship_t *ship, GeolibObject *geometry)
{
    ship->tread_st_count = 0;
    if (!geometry) {
        fail("snship_create_tread_st_list(): NULL geometry", "!geom", 380);
        return;
    }
    auto *words = reinterpret_cast<float *>(geometry->verts);
    bool warned = false;
    for (int i = 0; i < geometry->numPolys; i++) {
        const GeolibPoly &poly = geometry->polys[i];
        // Only polygons with the top flag bit set scroll; the rest of the part keeps its texture
        // still.
        if (!(poly.flags & TREAD_POLY_FLAG))
            continue;
        for (int32_t word : poly.v) {
            if (word < 0 || word % VERTEX_WORDS != 0 || word >= VERTEX_WORDS * geometry->numVerts) {
                if (!warned)
                    misc_warning("snship_create_tread_st_list(): bad vertex word %d in %s\n", word, geometry->name);
                warned = true;
                continue;
            }
            // Word 14 is vertex 2, whose first texture coordinate is float 17 of the array.
            snship_add_to_st_list(ship->tread_st, &ship->tread_st_count, SNSHIP_TREAD_ST_MAX,
                                  words + word + VERTEX_S_WORD);
        }
    }
}

// ---- callbacks

int snship_ski_surface_effects(snow_ship_t *ship, const Matrix *m, const Vector *p)
{
    // The particles are attached to this position, so callers must pass one that outlives the
    // call, as piece_position does, and not a local copy.
    return surface_effects(ship, m, const_cast<Vector *>(p));
}

int snship_tread_surface_effects(snow_ship_t *ship, const Matrix *m, const Vector *p)
{
    return surface_effects(ship, m, const_cast<Vector *>(p));
}

void snship_right_ski_callback(hobj_t *hobj, int piece, void *) { ski_effects(hobj, piece, 1.0f); }

void snship_left_ski_callback(hobj_t *hobj, int piece, void *) { ski_effects(hobj, piece, -1.0f); }

// The handlebar turns about its own axis, which leans back 45 degrees.
void snship_handle_callback(hobj_t *hobj, int piece, void *)
{
    snow_ship_t *ship = ship_of(hobj, piece);
    if (!ship)
        return;
    // Tilt, turn and tilt back make a rotation about the slanted axis, multiplied on the right so
    // that it acts in the handlebar's own space. A lean of 1 turns it -30 degrees; with no lean
    // the two tilts cancel.
    Matrix c = math_identity_matrix;
    math_matrix_rotate_x(&c, &c, math_degrees_to_radians(HANDLE_TILT));
    math_matrix_rotate_y(&c, &c, math_degrees_to_radians(-ship->lean * HANDLE_TURN));
    math_matrix_rotate_x(&c, &c, math_degrees_to_radians(-HANDLE_TILT));
    Matrix *m = &hobj->objects[piece].object.ownMatrix;
    Matrix turned;
    math_matrix_multiply(&turned, m, &c);
    *m = turned;
}

// A landing near the camera throws snow (or grains on kind 5) up round the sled.
void snship_body_callback(hobj_t *hobj, int piece, void *)
{
    snow_ship_t *ship = ship_of(hobj, piece);
    // This holds on each call while the sled is LANDING, so the longer that state lasts, the more
    // bursts are thrown.
    if (!ship || ship->camera_distance2 > NEAR_RANGE2 || ship->ride_state != SNPHYSIC_LANDING)
        return;
    float drop = std::fabs(ship->position.y - ship->prev_position.y);
    // The height fallen in the last update scales the burst within narrow limits: a drop of 0.6
    // spreads the snow up to 0.069 sideways. Drops above 0.75 use the stronger upward throw below.
    float h = std::clamp(drop, 0.5f, 0.75f);
    if (ship->surface_kind == 0) {
        Vector down = scaled(ship->up, -1.5f);
        for (int i = 0; i < 8; i++) {
            float y = drop > 0.75f ? math_rand_float(0.0f, 0.04f * h) + 0.1f
                                   : math_rand_float(-0.0175f * h, 0.02f * h) + 0.075f;
            Vector v = {math_rand_float(-0.115f * h, 0.115f * h), y, math_rand_float(-0.115f * h, 0.115f * h)};
            snfx_create_snow_burst(ship->ground_color, ship->surface_kind, &ship->position, &v, &down,
                                   1.045f + 0.0175f * h);
        }
    } else if (ship->surface_kind == 5) {
        for (int i = 0; i < 32; i++) {
            Vector offset = scaled(ship->side, math_rand_float(-0.2f, 0.2f));
            // Starts the grains one unit behind the sled and, with the next statement, a little
            // below it.
            offset = minus(offset, ship->forward);
            offset.y -= 0.3f;
            Vector v = {math_rand_float(-0.03f, 0.03f), math_rand_float(0.04f, 0.15f), math_rand_float(-0.03f, 0.03f)};
            snfx_create_timed_particle(&ship->position, &offset, &v, 0.08f, 0.95f, 3, 3);
        }
    }
}

void snship_tread_callback(hobj_t *hobj, int piece, void *)
{
    snow_ship_t *ship = ship_of(hobj, piece);
    if (!ship)
        return;
    const Matrix *m = &hobj->objects[piece].object.ownMatrix;
    if (snship_tread_surface_effects(ship, m, piece_position(hobj, piece)))
        return;
    Vector a = point_on(m, 0.26f, -0.285f, -0.98f), b = point_on(m, -0.26f, -0.285f, -0.98f);
    // Unlike sprays_on, this does not look at the pop roll flag, so the tread's trail carries on
    // through a pop roll.
    bool on = ship->ride_state == SNPHYSIC_GROUND && ship->camera_distance2 < EFFECTS_RANGE2;
    Spew_TrailSpewUpdate(&ship->trail_spew, ship->surface_kind, ship->draw_color, &a, &b, step_width(ship),
                         on ? 1 : 0);
    if (ship->camera_distance2 > NEAR_RANGE2 || ship->ride_state == SNPHYSIC_AIR)
        return;
    // Tread snow is limited to the player's own sled, or the viewed sled while the attract game
    // runs.
    bool shown = ship->type == SNSHIP_LOCAL ||
                 (snatt_attract_game_running() && ship->entity == snship_get_view_ship());
    if (shown)
        tread_snow(ship, hobj, piece);
}

// ---- break-up

// Speeds per update; the pieces fall, drag and bounce a little off the ground under them.
void snship_explode(snow_ship_t *ship)
{
    for (int32_t i = 0; i < ship->object_count; i++) {
        hobj_subobj &object = ship->hobj.objects[i];
        GeolibObject *geometry = ship->object_geometry[i];
        if (!geometry)
            continue;
        const Matrix &m = object.object.ownMatrix;
        explod3d_setup_t setup{};
        setup.min_life = 230;
        setup.max_life = 250;
        setup.scale = 1.0f;
        setup.scale_decay = 1.0f;
        setup.center = {m.m[3], m.m[7], m.m[11]};
        setup.base_velocity = scaled(ship->forward, ship->speed * 0.95f);
        setup.spin_spread = 0.07f;
        setup.ground = setup.center.y;
        setup.ground_callback = snship_explosion_ground_height;
        // Only the address of the object's box corners is passed, and
        // snship_explosion_ground_height reads them while the pieces fly, so the boxes must stay
        // valid for up to 250 updates after the break-up.
        setup.ground_user = reinterpret_cast<intptr_t>(ship->object_box[i]);
        setup.bounce = 0.1f;
        setup.gravity = 0.011f;
        setup.orientation = &m;
        setup.drag = 0.99f;
        setup.vertex_colors = 2;
        setup.name = "snship";
        explod3d_create(&setup, geometry, nullptr);
    }
}

// Gives the height at which a piece's centre rests with its lowest corner on the ground. If the
// ground is at 10 and the lowest corner hangs 0.4 below the centre, the answer is 10.4. When the
// probe fails or data is lacking, the piece's own height is returned.
float snship_explosion_ground_height(float x, float y, float z, intptr_t user)
{
    Vector point = {x, y, z};
    int32_t kind;
    Vector normal;
    const Matrix *m = explod3d_get_current_data();
    const auto *corners = reinterpret_cast<const Vector *>(user);
    if (!snphysic_probe_ground(&point, &kind, &normal, y + 5.0f) || !m || !corners)
        return y;
    float lowest = 1.0e9f;
    for (int i = 0; i < 8; i++) {
        const Vector &c = corners[i];
        // Only the matrix's second row is needed, since it alone gives a rotated corner's height
        // relative to the centre.
        lowest = std::min(lowest, m->m[4] * c.x + m->m[5] * c.y + m->m[6] * c.z);
    }
    return point.y - lowest;
}

// ---- snow plume

namespace
{

constexpr uint32_t GEOMETRY_SORTED = 0x80000000u;

void sort_once(GeolibObject *geometry)
{
    // The mark is kept in the geometry's own flags, so the sort happens once even if several
    // objects use the same geometry.
    if (!geometry || (geometry->flags & GEOMETRY_SORTED))
        return;
    snship_sort_polys(geometry);
    geometry->flags |= GEOMETRY_SORTED;
}

void follow_sled(EASObject *object, const snow_ship_t *ship) { object->dobj.ownMatrix = ship->matrix; }

} // namespace

// One plume object per sled, in entity order: a landing sets off its reaction, which shows the
// plume at the sled while it lasts.
void snship_plume_callback(int32_t event, EASCallbackObject *cb)
{
    // The object's index among its kind is taken as the sled's entity number, so there must be a
    // sled entry for each plume placed.
    int32_t entity = sneas_find_EASEntityIndex(cb);
    snow_ship_t *ship = entity >= 0 && entity < MAX_ENTITIES ? snship_get_ship(entity) : nullptr;
    if (!ship) {
        fail("snship_plume_callback(): NULL ship", "!ship", 610);
        return;
    }
    EASObject *object = cb->object;
    if (ship->type == SNSHIP_NONE) { // no sled races in this slot
        Objlib_HideObject(&object->dobj);
        return;
    }
    sort_once(object->dobj.geometry);
    float factor = 1.0f;
    snfx_snow_texture(ship->surface_kind, &factor);
    // Keeps the colour's top byte and replaces the other three with the sled's draw colour, faded
    // towards white by the factor for the surface.
    object->dobj.color = (object->dobj.color & 0xFF000000u) | snfx_fade_color_to_white(ship->draw_color & 0xFFFFFFu, factor);
    switch (event) {
    case EAS_CB_INIT:
        ship->plume = object;
        Objlib_HideObject(&object->dobj);
        break;
    case EAS_CB_NORMAL:
        // The object's own update shows it whenever its sector is seen: only a reaction shows it.
        Objlib_HideObject(&object->dobj);
        if (ship->ride_state == SNPHYSIC_LANDING) {
            object->hit = 0;
            sneas_trigger_reaction(object);
        }
        break;
    case EAS_CB_REACTION_EDGE:
        Objlib_ShowObject(&object->dobj);
        follow_sled(object, ship);
        break;
    case EAS_CB_REACTION:
        // Its own place stays, so its update keeps the sled's sector for it; seen by that sector
        // from this frame on.
        follow_sled(object, ship);
        object->sector = ship->sector;
        if (sectorm_sector_is_visible(object->sector))
            Objlib_ShowObject(&object->dobj);
        else
            Objlib_HideObject(&object->dobj);
        break;
    case EAS_CB_NORMAL_EDGE:
        Objlib_HideObject(&object->dobj);
        // Drops the sector borrowed from the sled during the reaction.
        object->sector = -1;
        break;
    default:
        break;
    }
}

// ---- polygon order

float snship_poly_max_x(const GeolibObject *geometry, int polygon)
{
    return poly_max_x(geometry, geometry->polys[polygon]);
}

void snship_sort_polys(GeolibObject *geometry)
{
    // Orders the polygons by their largest x, lowest first, and keeps the existing order among
    // equals. They are moved in place, so a polygon index noted before the sort may mean a
    // different polygon afterwards.
    std::stable_sort(geometry->polys, geometry->polys + geometry->numPolys,
                     [&](const GeolibPoly &a, const GeolibPoly &b) {
                         return poly_max_x(geometry, a) < poly_max_x(geometry, b);
                     });
}
