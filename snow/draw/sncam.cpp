#include "sncam.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>

#include "camera.h"
#include "control.h"
#include "gridlib.h"
#include "lod.h"
#include "mathlib.h"
#include "pathlib.h"
#include "vemko/vemko.h"
#include "sectorm.h"
#include "triangle.h"
#include "snai.h"
#include "snatt.h"
#include "sncntrl.h"
#include "snfback.h"
#include "sngame.h"
#include "snphysic.h"
#include "snplayer.h"
#include "snship.h"

namespace
{

constexpr float RACE_BASE_DISTANCE = 4.5f, RACE_REST_HEIGHT = 1.5f, RACE_LOOK_HEIGHT = 1.25f;
constexpr float ATTRACT_BASE_DISTANCE = 5.0f, ATTRACT_REST_HEIGHT = 3.0f, ATTRACT_LOOK_HEIGHT = 1.75f;
constexpr float VIEW_DISTANCE = 1.8f; // the camera's view distance at a projection factor of 1
constexpr float SPIN_RATE = 0.7f;
constexpr float FLYBY_SLIDE = -3.0f, FLYBY_SLIDE_STEP = 0.08f, FLYBY_RISE_STEP = 0.01f;
constexpr float FLYIN_ANGLE = 25.0f;
constexpr int32_t FLYIN_EASE_FRAME = 31; // the steps shrink from this frame of the fly-in on
constexpr float FLYIN_EASE = 0.985f;
constexpr float CLEARANCE = 0.65f, CLEARANCE_RISE = 0.25f, PROBE_ABOVE = 2.0f, GROUND_ROOM = 0.1f;
constexpr float PROBE_BURIED = 1000.0f; // no floor under the eye: any floor over it buries it
constexpr float WALL_ROOM = 0.5f;       // the eye stays this far in front of a wall it would pass
constexpr float SLED_ROOM = 2.25f;      // across the ground from the sled's centre: its tail
// The sled with its rider in its model's axes: across, up from the runners, back to the tread's
// end and on to the skis' tips.
constexpr float SLED_HALF_WIDTH = 0.75f, SLED_HEIGHT = 1.5f, SLED_BACK = 1.5f, SLED_FRONT = 2.0f;
constexpr float FRAME_MARGIN = 16.0f;                             // pixels the sled stays inside the picture
constexpr int FIT_HALVINGS = 8;                                   // finding how far the frame moves to fit it
constexpr float BACK_OFF = 1.0f, BACK_RISE = 1.5f; // an eye too near to fit the sled: further at most, and up
constexpr float SCRAPE_REACH = 2.5f;               // a wall this near the sled's centre is one it scrapes
constexpr float SWING_ANGLE = 35.0f, SWING_RISE = 1.0f; // the eye off a scraped wall: degrees out, and up
constexpr float SWING_IN = 0.5f, SWING_OUT = 0.04f;   // a frame
constexpr float AHEAD_FRAMES = 8.0f, RUN_AT = 0.5f; // a wall the sled meets this soon, this steeply
constexpr float SLED_SIZE = 1.5f, LIFT_STEP = 0.5f, LIFT_MAX = 20.0f; // looking over a wall at a sled past it
constexpr float ZOOM_MIN = 0.6f, ZOOM_MAX = 1.5f;
constexpr float BOOST_QUAKE_SPEED = 1.25f; // units a frame
constexpr int32_t DEBUG_FREE_FLIGHT = 3;   // the debug mode that flies the camera through ground and walls
constexpr float RADIANS = std::numbers::pi_v<float> / 180.0f;

sncam_t cam;

// ---- Attract shots

constexpr sncam_shot_t SHOTS_0[] = {{4, 1},   {5, 180}, {9, 180}, {2, 120}, {9, 180}, {4, 1},   {5, 180}, {9, 180},
                                    {7, 120}, {6, 120}, {8, 120}, {9, 180}, {6, 120}, {8, 300}, {6, 120}, {0, 0}};
constexpr sncam_shot_t SHOTS_1[] = {{8, 120}, {2, 120}, {9, 180}, {4, 1},   {5, 120}, {6, 120},
                                    {9, 180}, {6, 120}, {9, 180}, {2, 120}, {4, 1},   {5, 120},
                                    {2, 120}, {9, 180}, {6, 120}, {8, 120}, {0, 0}};
constexpr sncam_shot_t SHOTS_SHARED[] = {{4, 1},   {5, 180}, {9, 180}, {2, 120}, {9, 180}, {4, 1},
                                         {5, 180}, {9, 180}, {4, 1},   {5, 180}, {6, 120}, {4, 120},
                                         {9, 180}, {6, 120}, {8, 300}, {6, 120}, {0, 0}};
constexpr sncam_shot_t SHOTS_3[] = {{4, 1},   {5, 180}, {9, 180}, {2, 120}, {9, 180}, {4, 1},
                                    {5, 180}, {9, 180}, {4, 1},   {5, 180}, {6, 120}, {4, 120},
                                    {9, 180}, {6, 120}, {8, 120}, {6, 120}, {0, 0}};
constexpr sncam_shot_t SHOTS_4[] = {{8, 120}, {4, 1},   {5, 120}, {7, 180}, {6, 120}, {9, 180},
                                    {4, 120}, {6, 120}, {4, 1},   {5, 120}, {6, 120}, {4, 120},
                                    {9, 180}, {6, 120}, {8, 120}, {6, 120}, {0, 0}};
constexpr sncam_shot_t SHOTS_6[] = {{4, 1},   {5, 180}, {9, 180}, {2, 120}, {9, 180}, {4, 1},
                                    {5, 180}, {9, 180}, {4, 1},   {5, 180}, {9, 180}, {4, 120},
                                    {9, 180}, {5, 180}, {8, 300}, {4, 1},   {5, 180}, {0, 0}};

// By the demo's track; track 19 has no list of its own and shares the common one.
constexpr const sncam_shot_t *SHOT_LISTS[SNCAM_ATTRACT_LISTS] = {
    SHOTS_0,      SHOTS_1,      SHOTS_SHARED, SHOTS_3,      SHOTS_4,      SHOTS_SHARED, SHOTS_6,
    SHOTS_SHARED, SHOTS_SHARED, SHOTS_SHARED, SHOTS_SHARED, SHOTS_SHARED, SHOTS_SHARED, SHOTS_SHARED,
    SHOTS_SHARED, SHOTS_SHARED, SHOTS_SHARED, SHOTS_SHARED, SHOTS_SHARED, SHOTS_SHARED,
};

// ---- Small helpers

// a moved toward b by at most step.
float approach(float a, float b, float step) { return a < b ? std::min(a + step, b) : std::max(a - step, b); }

int32_t game_state() { return sngame_get_raw_game_state(); }
bool in_air(const snow_ship_t *ship) { return ship->ride_state == SNPHYSIC_AIR; }

Vector rider_position(const snow_ship_t *ship)
{
    Vector p;
    math_matrix_get_translation(&p, &ship->player->matrix);
    return p;
}

Vector lerp(const Vector &a, const Vector &b, float t)
{
    Vector v;
    math_vector_lerp(&v, &a, &b, t);
    return v;
}

// ---- Shake and quake

void quake_step()
{
    sncam_quake_t &q = cam.quake;
    if (--q.countdown <= 0) {
        q.jolts--;
        q.countdown = q.frames_per_jolt;
        cam.shake[0].output = math_rand_float(-q.horizontal, q.horizontal) * q.strength;
        cam.shake[1].output = math_rand_float(-q.horizontal, q.horizontal) * q.strength;
        cam.shake[2].output = math_rand_float(-q.vertical, q.vertical) * q.strength;
        cam.shake[3].output = math_rand_float(-q.vertical, q.vertical) * q.strength;
        q.strength = std::max(q.strength - q.loss, 0.0f);
    }
    if (q.jolts <= 0) {
        q.strength = 0.0f;
        cam.shake[0].output = cam.shake[2].output = 0.0f;
    }
}

void channels_step()
{
    cam.shake_countdown -= 1.0f;
    const bool update = cam.shake_countdown <= 0.0f;
    if (update)
        cam.shake_countdown = cam.shake_interval;
    for (sncam_shake_t &c : cam.shake) {
        if (c.amplitude == 0.0f) {
            c.output = 0.0f;
            continue;
        }
        if (!update)
            continue;
        c.output = std::sin(c.phase * RADIANS) * c.amplitude;
        c.phase = math_wrap_degrees_closed(c.phase + c.step);
        c.amplitude = std::max(c.amplitude - c.decay, 0.0f);
    }
}

void shake_step()
{
    if (cam.quake.jolts > 0)
        quake_step();
    else
        channels_step();
}

// ---- Game-state work

void publish_focus()
{
    cam.focus = cam.ship->position;
    sectorm_set_ship(cam.ship);
}

void fly_in()
{
    cam.flyin_frames++;
    cam.angle -= cam.flyin_angle_step;
    cam.distance -= cam.flyin_distance_step;
    cam.height -= cam.flyin_height_step;
    if (cam.flyin_frames >= FLYIN_EASE_FRAME) {
        cam.flyin_angle_step *= FLYIN_EASE;
        cam.flyin_distance_step *= FLYIN_EASE;
        cam.flyin_height_step *= FLYIN_EASE;
    }
    if (cam.angle < 0.0f) {
        cam.angle = 0.0f;
        cam.distance = cam.distance_base;
        cam.height = cam.rest_height;
        race_camera_ready = 1;
    }
}

void read_buttons()
{
    if (sngdbg_get_mode())
        return;
    const uint32_t switches = control_get_switches(0);
    const uint32_t pressed = switches & ~cam.prev_switches;
    cam.prev_switches = switches;
    if (pressed & SNCAM_VIEW_BUTTON && ++cam.view >= SNCAM_RACE_VIEWS)
        cam.view = 0;
    if (pressed & SNCAM_SLED_BUTTON) {
        if (++cam.watched >= snship_get_num_ships() || cam.watched >= MAX_ENTITIES)
            cam.watched = 0;
        cam.ship = snship_get_ship(cam.watched);
    }
}

void distance_terms()
{
    const snow_ship_t *ship = cam.ship;
    cam.speed_term += 0.025f * (ship->speed * ship->speed_scale - cam.speed_term);
    cam.yaw_term += 0.025f * (std::fabs(ship->yaw_rate) * 0.5f - cam.yaw_term);
    cam.distance_base = ship->distance_scale * 2.0f + cam.base_distance;
    cam.distance_goal =
        cam.distance_goal < cam.distance_base
            ? std::min(cam.distance_goal + 0.04f * (cam.distance_base - cam.distance_goal), cam.distance_base)
            : std::max(cam.distance_goal - 0.04f, cam.distance_base);
    cam.extra = std::max((cam.speed_term - cam.yaw_term) * 1.2f, 0.0f);
    cam.distance = cam.distance_goal + cam.extra;
    if (snship_rider_down(ship)) {
        cam.distance_drift += cam.distance_drift_accel;
        cam.height_drift += cam.height_drift_accel;
        cam.height += cam.height_drift;
        cam.distance += cam.distance_drift;
    }
}

void state_step(bool race)
{
    switch (game_state()) {
    case GS_RACE_START:
        fly_in();
        break;
    case GS_RACE:
        if (race)
            read_buttons();
        distance_terms();
        break;
    case GS_RACE_OVER:
        cam.height += 0.002f;
        cam.distance += 0.006f;
        break;
    default:
        break;
    }
}

// ---- View update

void height_rules(snow_ship_t *ship)
{
    if (in_air(ship)) {
        ship->flags |= SNCAM_SHIP_IN_AIR;
        cam.air_count = ship->camera_hold == 1 || ship->flags & SNCAM_SHIP_HOLD_AIR ? 0 : cam.air_count + 1;
    } else {
        ship->flags = (ship->flags & ~SNCAM_SHIP_IN_AIR) | SNCAM_SHIP_LANDING;
        cam.air_count = 0;
    }
    if (in_air(ship)) {
        if (cam.air_count > 20)
            cam.height =
                std::min(cam.height + std::min((cam.air_count - 20) * 0.001375f, 0.055f), cam.rest_height + 9.0f);
    } else if (ship->flags & SNCAM_SHIP_LANDING) {
        cam.height -= std::min(std::fabs(cam.height - cam.rest_height), 0.1f) * 0.145f;
        if (cam.height < cam.rest_height) {
            cam.height = cam.rest_height;
            ship->flags &= ~SNCAM_SHIP_LANDING;
        }
    }
    // The record's steering is already on its full scale, -1..1.
    cam.yaw_lag = approach(cam.yaw_lag, ship->controls.steering * ship->speed, 0.00125f);
}

void spin()
{
    if (cam.spin_active && std::fabs(cam.angle - 90.0f) < 45.0f)
        cam.spin_speed = std::max(cam.spin_speed - cam.spin_accel, 0.0f);
    else
        cam.spin_speed = std::min(cam.spin_speed + cam.spin_accel, 1.0f);
    cam.angle = math_wrap_degrees_closed(cam.angle + cam.spin_speed * cam.spin_rate);
}

void view_angle(int32_t state)
{
    switch (cam.view) {
    case SNCAM_VIEW_SIDE:
        cam.angle = 90.0f;
        break;
    case SNCAM_VIEW_FRONT:
        cam.angle = 180.0f;
        break;
    case SNCAM_VIEW_OTHER_SIDE:
        cam.angle = 270.0f;
        break;
    case SNCAM_VIEW_SPIN:
        spin();
        break;
    case SNCAM_VIEW_TRACKSIDE:
        break;
    default: // behind, far chase and the fly-bys: behind once the race runs, the fly-in's angle before
        if (state == GS_RACE)
            cam.angle = 0.0f;
        break;
    }
}

void pitch_step(const snow_ship_t *ship, int32_t state)
{
    const float slope = ship->forward.y;
    float &p = cam.pitch;
    if (state == GS_RACE_START) {
        p = slope;
    } else if (in_air(ship)) {
        if (p < -0.5f)
            p = std::min(p + 0.001f, -0.5f);
        else
            p = std::max(p - (p > 0.0f ? 0.004f : 0.002f), -0.5f);
    } else if (slope <= p) {
        const float rate = p >= 0.0f ? -0.03f - 0.2f * p : -0.03f;
        p = std::max(p + std::fabs(p - slope) * rate, slope);
    } else {
        p = std::min(std::min(p + std::fabs(p - slope) * 0.03f, slope), 0.3f);
    }
}

// Step toward a new target: the direction is taken from the target as given, then the target is
// held to the zoom range.
void set_target(sncam_factor_t *f, float target, float step)
{
    step = std::fabs(step);
    f->step = f->value < target ? step : f->value > target ? -step : 0.0f;
    f->target = std::clamp(target, ZOOM_MIN, ZOOM_MAX);
}

void move(sncam_factor_t *f)
{
    f->value += f->step;
    if ((f->step > 0.0f && f->value > f->target) || (f->step < 0.0f && f->value < f->target))
        f->value = f->target;
}

void zoom(snow_ship_t *ship, float s, float sway)
{
    const float x = 0.5f * sway * sway;
    if (ship->boost_time == 0.0f) {
        if (ship->flags & SNSHIP_FLAG_POP_WINDOW) {
            set_target(&cam.scale, 1.25f - x, (2.0f - s) * 0.0025f);
        } else {
            const float step = (2.0f - s) * 0.00125f;
            set_target(&cam.scale, 1.0f - 0.5f * x, step);
            set_target(&cam.zoom, 1.0f - 0.3f * x, step);
        }
    } else {
        const float v = s < 0.5f ? 0.0f : std::min(s, 1.0f), v2 = v * v;
        const float step = (2.0f - s) * 0.0025f;
        set_target(&cam.scale, 1.0f + 0.2f * v2 - x * v2, step);
        set_target(&cam.zoom, 1.0f - 0.25f * v2 - 0.4f * x * v2, step);
        const float speed = math_vector_length(&ship->velocity);
        if (speed > BOOST_QUAKE_SPEED) {
            const float excess = speed - BOOST_QUAKE_SPEED;
            sncam_start_quake(0.125f, 0.2f, excess, 40, 1);
            if (ship->type == SNSHIP_LOCAL)
                snfback_rumble(excess * 2.0f);
        }
    }
    move(&cam.zoom);
    move(&cam.scale);
    CameraInfo *c = camera_get_camera();
    c->viewDistance = cam.zoom.value * VIEW_DISTANCE;
    c->distanceScale = cam.scale.value;
}

void drop_easing()
{
    cam.speed_factor = cam.yaw_factor = 0.0f;
    cam.bank = cam.bank_goal = 0.0f;
    cam.zoom = cam.scale = {1.0f, 1.0f, 0.0f};
    CameraInfo *c = camera_get_camera();
    c->viewDistance = VIEW_DISTANCE;
    c->distanceScale = 1.0f;
}

// The sway (the eye's swing out of turns) from the speed and yaw-rate factors.
float sway(const snow_ship_t *ship, float s)
{
    cam.speed_factor =
        std::max(approach(cam.speed_factor, s, 0.015f * std::fabs(ship->speed - cam.speed_factor)), 0.0f);
    if (in_air(ship)) {
        cam.yaw_factor = approach(cam.yaw_factor, 0.0f, 0.0075f);
    } else {
        const float d = std::min(std::fabs(cam.yaw_factor - ship->yaw_rate), 1.0f);
        cam.yaw_factor = std::clamp(approach(cam.yaw_factor, ship->yaw_rate, (2.0f - d) * 0.03f * d), -1.0f, 1.0f);
    }
    return cam.yaw_factor * 2.0f * cam.speed_factor;
}

// The ground under the eye, never more than 0.25 higher than last frame's.
float clearance(const Vector &eye)
{
    Vector hit;
    snphysic_surface_t surface{};
    // A view swung into a bank leaves the eye deeper in the snow than the first probe starts.
    if (!snphysic_probe_ground(&eye, &hit, &surface, eye.y + PROBE_ABOVE) &&
        !snphysic_probe_ground(&eye, &hit, &surface, eye.y + PROBE_BURIED))
        return eye.y;
    const float floor = hit.y + CLEARANCE;
    if (!cam.clearance_valid || floor < cam.clearance)
        cam.clearance = floor;
    else
        cam.clearance = std::min(cam.clearance + CLEARANCE_RISE, floor);
    cam.clearance_valid = 1;
    // The easing smooths bumps; it may not leave the eye under the snow it just found.
    return std::max({eye.y, cam.clearance, hit.y + GROUND_ROOM});
}

// Whether a point on a wall's plane lies on the wall or below it: nothing stands under a wall
// either, as no ground goes on past the walls. Over it too when `over_top`.
bool on_or_under(const GridPoly *poly, const Vector &p, bool over_top)
{
    const Vector along = {-poly->normal[2], 0.0f, poly->normal[0]};
    float lo = FLT_MAX, hi = -FLT_MAX, top = -FLT_MAX;
    for (int k = 0; k < 3; k++) {
        const Vector v = {poly->v[k].x, poly->v[k].y, poly->v[k].z};
        lo = std::min(lo, math_dot(&along, &v));
        hi = std::max(hi, math_dot(&along, &v));
        top = std::max(top, v.y);
    }
    const float at = math_dot(&along, &p);
    return at >= lo && at <= hi && (over_top || p.y <= top);
}

// How far along the line from `from` to `to` a point may go: short of the first wall the line
// leaves the track through, on the wall or under it (or over it when `over_top`; a wall's front
// faces the track), by the room; 1 when it crosses none. That wall's normal in `normal`.
float wall_fraction(const Vector &from, const Vector &to, bool over_top, Vector *normal = nullptr)
{
    const GridInfo *info = Gridlib_GetInfoStructure(GRIDLIB_WALL);
    if (!info || info->totalPolys <= 0)
        return 1.0f;
    Vector line;
    math_vector_subtract(&line, &to, &from);
    const float spot = std::min(info->xSpotSize, info->zSpotSize);
    const int steps = spot > 0.0f ? static_cast<int>(math_vector_length(&line) / spot) + 1 : 1;
    Gridlib_ClearPolyList();
    for (int i = 0; i <= steps; i++) {
        const Vector p = lerp(from, to, static_cast<float>(i) / static_cast<float>(steps));
        Gridlib_AddToPolyList(GRIDLIB_WALL, p.x, p.y, p.z);
    }
    int count = 0;
    GridPoly **polys = Gridlib_GetPolyList(&count);
    float nearest = 1.0f;
    for (int i = 0; i < count; i++) {
        const GridPoly *poly = polys[i];
        const Vector normal_of = {poly->normal[0], poly->normal[1], poly->normal[2]};
        const float before = math_dot(&normal_of, &from) + poly->d, after = math_dot(&normal_of, &to) + poly->d;
        if (before <= 0.0f || after >= 0.0f || !on_or_under(poly, lerp(from, to, before / (before - after)), over_top))
            continue;
        const float t = std::max((before - WALL_ROOM) / (before - after), 0.0f);
        if (t < nearest && normal)
            *normal = normal_of;
        nearest = std::min(nearest, t);
    }
    return nearest;
}

// The sled's point on the racing path: on the track's side of the walls, where the sled itself
// may stand a little into a wall it scrapes. The sled itself where there is no path.
Vector track_point(const snow_ship_t *ship)
{
    const PathInfo *path = Pathlib_GetCurrentPath();
    if (!path || ship->path_index < 0 || ship->path_index >= path->numVerts)
        return cam.focus;
    const PathVert &v = path->verts[ship->path_index];
    return {v.x, v.y, v.z};
}

// A sled that has left the track over a wall (no ground under it) is looked at over the wall's
// top: the eye rises until its line to the sled clears the walls, so the rider above it is seen
// as the sled falls on. The line ends short of the sled's own size, as a sled scraping along a
// wall stands a little into it. True when the eye rose.
bool look_over_walls(Vector *eye, const snow_ship_t *ship)
{
    if (ship->no_ground == 0)
        return false;
    const Vector &sled = ship->position;
    float lift = 0.0f;
    for (; lift < LIFT_MAX; lift += LIFT_STEP) {
        Vector to_eye;
        math_vector_subtract(&to_eye, eye, &sled);
        const float length = math_vector_length(&to_eye);
        if (length <= SLED_SIZE || wall_fraction(*eye, lerp(sled, *eye, SLED_SIZE / length), false) >= 1.0f)
            break;
        eye->y += LIFT_STEP;
    }
    return lift > 0.0f;
}

// The views that stand the eye round the sled at the camera's distance (0, 2-5).
bool round_sled_view() { return cam.view != SNCAM_VIEW_FAR && cam.view < SNCAM_VIEW_TRACKSIDE; }

// In the views that stand the eye round the sled, the eye stays outside the sled and its rider:
// a hard turn's sway zooms the camera in to 0.6 of its distance, which would bring the eye into
// the sled's tail. True when the eye moved.
bool keep_off_sled(Vector *eye, const snow_ship_t *ship)
{
    if (!round_sled_view())
        return false;
    Vector out = {eye->x - ship->position.x, 0.0f, eye->z - ship->position.z};
    const float room = math_vector_length(&out);
    if (room >= SLED_ROOM)
        return false;
    if (room < 1e-4f)
        out = {-ship->forward.x, 0.0f, -ship->forward.z};
    math_vector_normalize(&out);
    eye->x = ship->position.x + out.x * SLED_ROOM;
    eye->z = ship->position.z + out.z * SLED_ROOM;
    return true;
}

// The face of the wall the sled scrapes: the nearest wall within reach that the sled stands
// before (or a little into), across its run; false when none.
bool scraped_wall(const snow_ship_t *ship, Vector *normal)
{
    const Vector &p = ship->position;
    Gridlib_ClearPolyList();
    Gridlib_AddToPolyList(GRIDLIB_WALL, p.x, p.y, p.z);
    int count = 0;
    GridPoly **polys = Gridlib_GetPolyList(&count);
    float nearest = SCRAPE_REACH;
    for (int i = 0; i < count; i++) {
        const GridPoly *poly = polys[i];
        const Vector n = {poly->normal[0], 0.0f, poly->normal[2]};
        const float away = poly->normal[0] * p.x + poly->normal[1] * p.y + poly->normal[2] * p.z + poly->d;
        if (std::fabs(away) >= nearest || math_vector_length(&n) < 0.5f || !on_or_under(poly, p, true))
            continue;
        nearest = std::fabs(away);
        *normal = n;
    }
    if (nearest >= SCRAPE_REACH)
        return false;
    math_vector_normalize(normal);
    return true;
}

// The face of a wall the sled runs at: its path at its velocity leaves the track through the wall
// within a few frames, steeply. False when none.
bool wall_ahead(const snow_ship_t *ship, Vector *normal)
{
    Vector ahead = ship->position, n;
    math_vector_add_scaled(&ahead, &ship->velocity, AHEAD_FRAMES);
    if (wall_fraction(ship->position, ahead, false, &n) >= 1.0f)
        return false;
    Vector heading = {ship->velocity.x, 0.0f, ship->velocity.z};
    n.y = 0.0f;
    if (math_vector_length(&heading) < 1e-3f || math_vector_length(&n) < 0.5f)
        return false;
    math_vector_normalize(&heading);
    math_vector_normalize(&n);
    if (math_dot(&heading, &n) > -RUN_AT)
        return false;
    *normal = n;
    return true;
}

// While the sled scrapes a wall, the view looks along the wall's face in the sled's direction
// from the open side of the track, the eye swung out from the wall: the picture shows the sled
// and the track ahead, not the face the sled is pressed into. Eased in and out over a few frames.
// Only for the matrix.
void swing_off_wall(Vector *eye, Vector *target, const snow_ship_t *ship)
{
    Vector n;
    const bool scraping = round_sled_view() && !snship_rider_down(ship) && (scraped_wall(ship, &n) || wall_ahead(ship, &n));
    cam.wall_swing = approach(cam.wall_swing, scraping ? 1.0f : 0.0f, scraping ? SWING_IN : SWING_OUT);
    if (scraping)
        cam.wall_normal = n;
    if (cam.wall_swing <= 0.0f)
        return;
    n = cam.wall_normal;
    // Along the face, the way the sled heads.
    Vector along = {ship->forward.x, 0.0f, ship->forward.z};
    math_vector_add_scaled(&along, &n, -math_dot(&along, &n));
    if (math_vector_length(&along) < 1e-3f)
        along = {-n.z, 0.0f, n.x};
    math_vector_normalize(&along);
    const Vector &sled = ship->position;
    const float reach = std::hypot(target->x - sled.x, target->z - sled.z);
    // A hard turn's sway brings the eye in; off a wall it stands at the chase distance.
    const float distance = std::max(std::hypot(eye->x - sled.x, eye->z - sled.z), cam.base_distance);
    const float a = SWING_ANGLE * RADIANS;
    // The look-at point stands as far out from the face as the eye: the view runs along the
    // wall, not into it.
    const float out = distance * std::sin(a);
    const Vector look = {sled.x + along.x * reach + n.x * out, target->y, sled.z + along.z * reach + n.z * out};
    const Vector back = {-along.x * std::cos(a) + n.x * std::sin(a), 0.0f, -along.z * std::cos(a) + n.z * std::sin(a)};
    const Vector from = {sled.x + back.x * distance, eye->y + SWING_RISE, sled.z + back.z * distance};
    *target = lerp(*target, look, cam.wall_swing);
    *eye = lerp(*eye, from, cam.wall_swing);
}

// The eye comes toward the sled, along the line from its point on the track, onto the track's
// side of the walls. True when the eye moved.
bool keep_inside_walls(Vector *eye, const snow_ship_t *ship)
{
    const Vector from = track_point(ship);
    const float t = wall_fraction(from, *eye, false);
    if (t < 1.0f)
        *eye = lerp(from, *eye, t);
    return t < 1.0f;
}

// The eye as the camera matrix places it (the position scaled from the target) kept out of the
// sled and the walls, and over a wall when the sled has left the track past it. Only for the
// matrix: the camera's own position stays as the view placed it.
void keep_eye_clear(CameraInfo *c, const snow_ship_t *ship)
{
    if (c->distanceScale <= 0.0f)
        return;
    Vector eye = lerp(c->target, c->position, c->distanceScale);
    swing_off_wall(&eye, &c->target, ship);
    const bool swing = cam.wall_swing > 0.0f;
    const bool off_sled = keep_off_sled(&eye, ship);
    const bool inside = keep_inside_walls(&eye, ship);
    if (look_over_walls(&eye, ship) || inside || off_sled || swing)
        c->position = lerp(c->target, eye, 1.0f / c->distanceScale);
}

// The thrown rider as the camera follows it. A rider past a wall (over it or through it, seen
// from the sled's point on the track or from where the camera had the rider last) falls on with
// no ground under it: the camera stays with the last point it had on the track's side.
void follow_rider(const snow_ship_t *ship)
{
    const Vector rider = rider_position(ship);
    if (wall_fraction(track_point(ship), rider, true) >= 1.0f && wall_fraction(cam.rider_point, rider, true) >= 1.0f)
        cam.rider_point = rider;
}

// Where the views that stand apart put the eye: 6 at its trackside point, 1 far behind the
// sled's body, 7 to 9 flying by. Gives the fly-by's offset, which holds for this frame only.
Vector view_placement(const snow_ship_t *ship, Vector *eye, Vector *target)
{
    Vector offset = {0.0f, 0.0f, 0.0f};
    switch (cam.view) {
    case SNCAM_VIEW_TRACKSIDE:
        *eye = cam.trackside;
        math_vector_add_to(&cam.trackside, &cam.trackside_drift);
        break;
    case SNCAM_VIEW_FAR: {
        math_matrix_get_translation(target, &ship->matrix);
        const Vector body = {ship->matrix.m[2], ship->matrix.m[6], ship->matrix.m[10]};
        math_vector_scale_copy(eye, &body, -20.0f);
        math_vector_add_to(eye, target);
        eye->y += 2.5f;
        break;
    }
    case SNCAM_VIEW_FLYBY_LEFT:
    case SNCAM_VIEW_FLYBY_RIGHT:
    case SNCAM_VIEW_FLYBY_CLOSE:
        offset = {cam.flyby_offset.x * ship->side.x, cam.flyby_offset.y * ship->side.y,
                  cam.flyby_offset.z * ship->side.z};
        math_vector_add_scaled(&offset, &ship->forward, cam.slide);
        offset.y += cam.rise;
        cam.slide += cam.slide_step;
        cam.rise += cam.rise_step;
        break;
    default:
        break;
    }
    return offset;
}

// Whether the sled's box, with its rider, projects inside the picture by the margin, placed as
// the sled is drawn (its drift, hop and tricks turn it off its heading). The camera runs before
// the sleds move, so this frame's drawing shows them where they stand now.
bool sled_in_picture(const snow_ship_t *ship)
{
    const Matrix *drawn = ship->hobj.placement ? ship->hobj.placement : &ship->matrix;
    for (float x : {-SLED_HALF_WIDTH, SLED_HALF_WIDTH})
        for (float y : {0.0f, SLED_HEIGHT})
            for (float z : {-SLED_BACK, SLED_FRONT}) {
                const Vector at = {x, y, z};
                Vector corner;
                math_matrix_transform_point(&corner, drawn, &at);
                float w[4];
                math_matrix_transform_homogeneous(w, camera_get_camera_matrix(), &corner);
                if (w[3] <= 0.0f)
                    return false;
                const float sx = w[0] / w[3], sy = w[1] / w[3];
                if (sx < FRAME_MARGIN || sx > TRIANGLE_SCREEN_WIDTH - FRAME_MARGIN || sy < FRAME_MARGIN ||
                    sy > TRIANGLE_SCREEN_HEIGHT - FRAME_MARGIN)
                    return false;
            }
    return true;
}

// The least of 0..1 at which the sled fits in the picture, found by halving, the camera left
// placed there; 1 when even that does not fit. The frame moves smoothly with the sled, where
// fixed steps would jump.
template <typename Place> float least_fit(const snow_ship_t *ship, Place place_at)
{
    place_at(0.0f);
    if (sled_in_picture(ship))
        return 0.0f;
    float lo = 0.0f, hi = 1.0f;
    for (int i = 0; i < FIT_HALVINGS; i++) {
        const float mid = 0.5f * (lo + hi);
        place_at(mid);
        (sled_in_picture(ship) ? hi : lo) = mid;
    }
    place_at(hi);
    return hi;
}

// In the race's chase view the riding sled stays whole in the picture: a look-at point that
// would leave part of it out (the bank before a wall pitches the view up past it, a spin zooms in
// on it) comes toward the sled's middle as far as it must; an eye still too near backs off up and
// away, short of the walls. Only for the matrix.
void frame_sled(CameraInfo *c, const snow_ship_t *ship)
{
    if (cam.view != SNCAM_VIEW_BEHIND || snship_rider_down(ship) || (in_air(ship) && cam.wall_swing <= 0.0f))
        return;
    Vector middle = ship->position;
    math_vector_add_scaled(&middle, &ship->up, 0.5f * SLED_HEIGHT);
    const Vector aim = c->target;
    const float turned = least_fit(ship, [&](float t) {
        c->target = lerp(aim, middle, t);
        camera_compute_camera_matrix();
    });
    if (turned < 1.0f)
        return;
    const Vector near = lerp(c->target, c->position, c->distanceScale);
    least_fit(ship, [&](float t) {
        Vector away = lerp(middle, near, 1.0f + BACK_OFF * t);
        away.y = std::max(away.y, near.y) + BACK_RISE * t;
        keep_inside_walls(&away, ship);
        c->position = lerp(c->target, away, 1.0f / c->distanceScale);
        camera_compute_camera_matrix();
    });
}

void place(snow_ship_t *ship, float yaw, bool race)
{
    CameraInfo *c = camera_get_camera();
    const float s = std::clamp(ship->speed * ship->speed_scale, 0.0f, 1.0f);
    float w = sway(ship, s);
    if (cam.snap) {
        drop_easing();
        w = 0.0f;
    } else {
        if (race)
            zoom(ship, s, w);
        cam.bank_goal = cam.yaw_factor * 0.125f * cam.speed_factor;
        cam.bank = approach(cam.bank, cam.bank_goal, 1.0f / 720.0f);
    }
    c->angle[0] = -cam.bank;

    Vector p = cam.focus;
    cam.rider_blend = snship_rider_down(ship) ? std::min(cam.rider_blend + 0.02f, 1.0f) : 0.0f;
    if (cam.rider_blend > 0.0f)
        follow_rider(ship);
    else
        cam.rider_point = p;
    const Vector &rider = cam.rider_point;
    p = lerp(p, rider, cam.rider_blend);

    const Vector &f = ship->forward, &side = ship->side;
    const float q = cam.pitch * 1.165f, aq = std::fabs(q) + 1.0f, d = cam.distance;
    const float reach = 0.5f * cam.base_distance * aq, across = 0.75f * (cam.shake[1].output + w);
    Vector target = {p.x - across * side.x + reach * f.x,
                     p.y + cam.shake[3].output + 0.5f * cam.base_distance * q + cam.look_height,
                     p.z - across * side.z + reach * f.z};
    target = lerp(target, rider, cam.rider_blend);
    // While the camera follows the rider, the look-at point ahead of the sled stays short of a wall too.
    if (cam.rider_blend > 0.0f)
        target = lerp(rider, target, wall_fraction(rider, target, true));
    const float aside = cam.shake[0].output + w;
    Vector eye = {p.x - aq * f.x * d - side.x * aside, p.y + cam.shake[2].output + cam.height - d * q,
                  p.z - aq * f.z * d - side.z * aside};

    const float raw_y = eye.y, raw_target_y = target.y;
    if (!cam.snap) {
        eye.y = 0.5f * (raw_y + cam.prev_raw_y);
        target.y = 0.5f * (raw_target_y + cam.prev_raw_target_y);
    }
    cam.prev_raw_y = raw_y;
    cam.prev_raw_target_y = raw_target_y;

    // Swing the eye round the look-at point by the yaw, at the view distance.
    float dx = eye.x - target.x, dz = eye.z - target.z;
    const float length = std::sqrt(dx * dx + dz * dz);
    if (length > 0.0f)
        dx /= length, dz /= length;
    if (yaw != 0.0f) {
        const float r = yaw * RADIANS, cs = std::cos(r), sn = std::sin(r);
        const float x = dx * cs + dz * sn;
        dz = dz * cs - dx * sn;
        dx = x;
    }
    eye.x = target.x + dx * d;
    eye.z = target.z + dz * d;

    if (cam.blend_left > 0) {
        const float t = static_cast<float>(cam.blend_left) / static_cast<float>(cam.blend_total);
        eye = lerp(eye, cam.blend_position, t);
        target = lerp(target, cam.blend_target, t);
        cam.blend_left--;
    } else {
        cam.blend_position = eye;
        cam.blend_target = target;
    }

    const Vector offset = view_placement(ship, &eye, &target);
    math_vector_add(&c->position, &eye, &offset);
    math_vector_add(&c->target, &target, &offset);
    lod_set_viewpoint(c->position.x, c->position.y, c->position.z);
    const bool free_flight = sngdbg_get_mode() == DEBUG_FREE_FLIGHT;
    if (!free_flight) {
        keep_eye_clear(c, ship);
        c->position.y = clearance(c->position);
    }
    camera_compute_camera_matrix();
    if (race && !free_flight && game_state() == GS_RACE)
        frame_sled(c, ship);
    c->position = eye;
    c->target = target;
    cam.snap = 0;
}

// The sled's camera direction sign: whether the camera looks along the track's path or against it.
void direction_sign(snow_ship_t *ship)
{
    const PathInfo *path = Pathlib_GetCurrentPath();
    if (!path)
        return;
    const CameraInfo *c = camera_get_camera();
    Vector look = {c->target.x - c->position.x, 0.0f, c->target.z - c->position.z};
    math_vector_normalize(&look);
    ship->camera_sign = Pathlib_GetDirectionSign(path, ship->path_index, &look);
}

void view_update(bool race)
{
    snow_ship_t *ship = cam.ship;
    const int32_t state = game_state();
    // The view's angle holds even on a frame that places nothing: a one-frame shot that sets the
    // side for the spin after it is not lost to whether a sled record was left from a race before.
    view_angle(state);
    // The camera starts before the sleds are placed on the grid: a sled with no heading yet
    // gives nothing to look along, and the set-up's matrix stays.
    if (ship->forward.x == 0.0f && ship->forward.z == 0.0f)
        return;
    if (state == GS_RACE)
        height_rules(ship);
    const float yaw = math_wrap_degrees_closed(cam.angle + cam.yaw_lag * -35.0f);
    pitch_step(ship, state);
    place(ship, yaw, race);
    direction_sign(ship);
}

// ---- Processes

void start_tuning(float base_distance, float rest_height, float look_height)
{
    cam.base_distance = base_distance;
    cam.rest_height = rest_height;
    cam.look_height = look_height;
}

void watch(int32_t entity)
{
    cam.watched = entity;
    cam.ship = snship_get_ship(entity);
}

void set_flyby(const Vector &offset, float slide, float slide_step, float rise_step)
{
    cam.flyby_offset = offset;
    cam.slide = slide;
    cam.slide_step = slide_step;
    cam.rise = 0.0f;
    cam.rise_step = rise_step;
}

// A trackside point where the sled will be in half the shot, moved onto the nearest drone-path
// vertex when there is one, then off it a little and up.
void set_trackside(int32_t frames)
{
    const snow_ship_t *ship = cam.ship;
    Vector point;
    math_vector_scale_copy(&point, &ship->velocity, 0.5f * static_cast<float>(frames));
    math_vector_add_to(&point, &ship->position);
    Vector best_point = point;
    float best = 1000000.0f;
    for (int32_t n = 0; n < AI_MAX_PATHS; n++) {
        const PathInfo *path = snai_get_path(n);
        float distance = 0.0f;
        const int i = path ? Pathlib_FindNearestPathVert(path, &point, &distance) : -1;
        if (i < 0 || distance >= best)
            continue;
        best = distance;
        best_point = {path->verts[i].x, path->verts[i].y, path->verts[i].z};
    }
    best_point.x += math_rand_float(-3.0f, 3.0f);
    best_point.y += math_rand_float(3.0f, 6.0f);
    best_point.z += math_rand_float(-3.0f, 3.0f);
    cam.trackside = best_point;
    cam.trackside_drift = {0.0f, 0.0f, 0.0f};
}

void set_up_view(int32_t view, int32_t frames)
{
    cam.view = view;
    switch (view) {
    case SNCAM_VIEW_TRACKSIDE:
        set_trackside(frames);
        break;
    case SNCAM_VIEW_FLYBY_LEFT:
        set_flyby({-1.5f, -1.5f, 0.0f}, FLYBY_SLIDE, FLYBY_SLIDE_STEP, FLYBY_RISE_STEP);
        break;
    case SNCAM_VIEW_FLYBY_RIGHT:
        set_flyby({1.5f, -1.5f, 0.0f}, FLYBY_SLIDE, FLYBY_SLIDE_STEP, FLYBY_RISE_STEP);
        break;
    case SNCAM_VIEW_FLYBY_CLOSE:
        set_flyby({0.0f, -1.0f, 0.0f}, 8.0f, 0.0f, 0.0f);
        break;
    default:
        break;
    }
}

void next_shot()
{
    if (--cam.shot_frames > 0)
        return;
    if (++cam.shot >= cam.shot_count)
        cam.shot = 0;
    cam.shot_frames = cam.shots[cam.shot].frames;
    set_up_view(cam.shots[cam.shot].view, cam.shot_frames);
}

} // namespace

void sncam_init()
{
    camera_reset();
    CameraInfo *c = camera_get_camera();
    c->viewDistance = VIEW_DISTANCE;
    c->distanceScale = 1.0f;
    c->target = math_zero_vector;
    c->position = {0.0f, 0.0f, 10.0f};
    cam = sncam_t{};
    cam.spin_rate = cam.saved_rate = SPIN_RATE;
    cam.spin_speed = 1.0f;
    cam.zoom = cam.scale = {1.0f, 1.0f, 0.0f};
    cam.slide = FLYBY_SLIDE;
    cam.slide_step = FLYBY_SLIDE_STEP;
    cam.rise_step = FLYBY_RISE_STEP;
    cam.base_distance = RACE_BASE_DISTANCE;
    lod_set_viewpoint(c->position.x, c->position.y, c->position.z);
    camera_compute_camera_matrix();
}

void sncam_create()
{
    sncam_init();
    if (snatt_attract_game_running())
        iqcreate("attcam", SNCAM_CLASS, sncam_attract_proc, 0, 0, 0, 0);
    else
        iqcreate("gamecam", SNCAM_CLASS, sncam_game_proc, 0, 0, 0, 0);
}

void sncam_game_proc(intptr_t *)
{
    start_tuning(RACE_BASE_DISTANCE, RACE_REST_HEIGHT, RACE_LOOK_HEIGHT);
    cam.angle = FLYIN_ANGLE;
    cam.flyin_angle_step = FLYIN_ANGLE / 60.0f;
    cam.flyin_distance_step = cam.flyin_height_step = 1.0f / 30.0f;
    cam.distance = RACE_BASE_DISTANCE + 2.0f;
    cam.distance_base = cam.distance_goal = RACE_BASE_DISTANCE;
    cam.height = 3.5f;
    watch(snship_get_local_ship());
    for (sncam_shake_t &c : cam.shake)
        c = {};
    cam.quake = {};
    cam.speed_factor = cam.yaw_factor = cam.bank_goal = cam.bank = 0.0f;
    cam.shake_interval = cam.shake_countdown = 1.0f;
    for (;;) {
        publish_focus();
        shake_step();
        state_step(true);
        view_update(true);
        sleep_me(1);
    }
}

void sncam_attract_proc(intptr_t *)
{
    start_tuning(ATTRACT_BASE_DISTANCE, ATTRACT_REST_HEIGHT, ATTRACT_LOOK_HEIGHT);
    cam.angle = 0.0f;
    cam.height = 5.0f;
    cam.distance_base = cam.distance_goal = ATTRACT_BASE_DISTANCE;
    cam.distance = 7.0f;
    cam.flyin_angle_step = 0.0f;
    cam.flyin_distance_step = cam.flyin_height_step = 1.0f / 30.0f;
    watch(0);
    cam.shots = sncam_get_shot_list(sngame_get_track_index());
    for (cam.shot_count = 0; cam.shots[cam.shot_count].frames != 0; cam.shot_count++) {
    }
    cam.shot = 0;
    cam.view = cam.shots[0].view;
    cam.shot_frames = cam.shots[0].frames;
    for (;;) {
        publish_focus();
        state_step(false);
        view_update(false);
        next_shot();
        sleep_me(1);
    }
}

void sncam_snap() { cam.snap = 1; }

void sncam_blend_over(int32_t frames) { cam.blend_left = cam.blend_total = frames; }

void sncam_start_spin_view(float rate, float distance_accel, float height_accel)
{
    cam.saved_view = cam.view;
    cam.saved_rate = cam.spin_rate;
    cam.view = SNCAM_VIEW_SPIN;
    cam.spin_rate = rate;
    cam.spin_speed = 0.0f;
    cam.spin_accel = 0.015f;
    cam.spin_active = 1;
    cam.distance_drift = cam.height_drift = 0.0f;
    cam.distance_drift_accel = distance_accel;
    cam.height_drift_accel = height_accel;
}

void sncam_end_spin_view()
{
    cam.view = cam.saved_view;
    cam.spin_rate = cam.saved_rate;
    cam.distance_drift = cam.height_drift = 0.0f;
    cam.distance_drift_accel = cam.height_drift_accel = 0.0f;
    cam.spin_accel = 0.0f;
    cam.spin_speed = 1.0f;
    cam.spin_active = 0;
}

float sncam_get_shake_amplitude(int32_t channel)
{
    return channel >= 0 && channel < SNCAM_SHAKE_CHANNELS ? cam.shake[channel].amplitude : 0.0f;
}

void sncam_start_shake(int32_t channel, float phase, float step, float amplitude, float decay, int32_t interval)
{
    if (game_state() == GS_RACE_OVER)
        return;
    if (channel >= 0 && channel < SNCAM_SHAKE_CHANNELS) {
        sncam_shake_t &c = cam.shake[channel];
        c.phase = phase;
        c.step = step;
        c.amplitude = amplitude;
        c.decay = decay;
    }
    cam.shake_interval = cam.shake_countdown = static_cast<float>(interval);
}

void sncam_start_quake(float horizontal, float vertical, float strength, int32_t jolts, int32_t frames_per_jolt)
{
    if (game_state() == GS_RACE_OVER || jolts <= 0 || horizontal < 0.0f || vertical < 0.0f ||
        strength < cam.quake.strength)
        return;
    sncam_quake_t &q = cam.quake;
    q.horizontal = horizontal;
    q.vertical = vertical;
    q.jolts = jolts;
    q.strength = strength;
    q.loss = strength / static_cast<float>(jolts);
    q.frames_per_jolt = q.countdown = std::max(frames_per_jolt, 1);
    for (sncam_shake_t &c : cam.shake)
        c.amplitude = 0.0f;
}

int32_t sncam_get_view_index() { return cam.view; }
const Vector *sncam_get_focus_point() { return &cam.focus; }

const sncam_shot_t *sncam_get_shot_list(int32_t track)
{
    return SHOT_LISTS[track >= 0 && track < SNCAM_ATTRACT_LISTS ? track : 0];
}

sncam_t *sncam_get_state() { return &cam; }
