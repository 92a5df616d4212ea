/*
 * Runs a debug process beside the race that either hops the local sled along the track path or
 * flies the camera freely. sngdbg_init reads the environment and, when the mode is in use, creates
 * the process, which then reads the sled's buttons on every wake-up and acts on s_mode. A hop sets
 * the sled's path index at once, but its new place and direction only wait in statics until
 * sngdbg_get_pending_location hands them over. sngdbg_exit kills the process and clears those
 * statics.
 */
#include "sngdbg.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "camera.h"
#include "control.h"
#include "mathlib.h"
#include "misc.h"
#include "pathlib.h"
#include "vemko/vemko.h"
#include "sncam.h"
#include "sngame.h"
#include "snphysic.h"
#include "snship.h"

namespace
{
constexpr float SNGDBG_PROBE_ABOVE = 1.0f;
constexpr float SNGDBG_STEER_DEAD = 0.15f;
constexpr float SNGDBG_CLIMB = 0.5f;
constexpr float SNGDBG_UP_SCALE = 1.0f, SNGDBG_DISTANCE_SCALE = 1.8f;

int32_t s_mode;
// Set by a landing and cleared by the fetch; a second jump before the fetch overwrites the place.
int32_t s_pending;
Vector s_pending_position, s_pending_direction;
int32_t s_use, s_verbose;
int32_t s_steps = SNGDBG_DEFAULT_STEPS;
float s_rotate_speed = 1.0f, s_forward_speed = 1.0f;

// What the process keeps between frames.
struct Flight {
    CameraInfo saved;
    Vector direction; // the saved camera's, unit length
    float yaw;        // degrees
    int32_t hint;     // nearest path vertex to the camera
};

// Unset, unreadable, zero and negative values all give 1, so a setting can neither stop nor
// reverse the flight.
float env_speed(const char *name)
{
    const char *text = sngame_get_env(name);
    float value = text ? std::strtof(text, nullptr) : 0.0f;
    return value > 0.0f ? value : 1.0f;
}

void clear_pending()
{
    s_pending = 0;
    s_pending_position = s_pending_direction = {0.0f, 0.0f, 0.0f};
}

Vector vertex_at(const PathInfo *path, int32_t i) { return {path->verts[i].x, path->verts[i].y, path->verts[i].z}; }

// From vertex `from` to vertex `from + 1`, normalised.
Vector segment(const PathInfo *path, int32_t from)
{
    // Needs from + 1 to be a vertex, so from may be at most numVerts - 2.
    Vector a = vertex_at(path, from), b = vertex_at(path, from + 1), d;
    math_vector_subtract(&d, &b, &a);
    math_vector_normalize(&d);
    return d;
}

// Lands the sled on vertex i: the pending place on the ground under it, facing along the path
// (the last vertex along the segment before it).
void land(snow_ship_t *ship, const PathInfo *path, int32_t i, bool forward)
{
    int32_t last = path->numVerts - 1;
    // Keeps the segment inside the path: of 10 vertices, landing on 9 uses 8 to 9. Going backward
    // also takes the segment before i, except at 0, and still faces up the path.
    int32_t from = forward ? (i < last ? i : i - 1) : (i > 0 ? i - 1 : i);
    Vector at = vertex_at(path, i);
    Vector probe = at, normal = {0.0f, 1.0f, 0.0f};
    int32_t kind = 0;
    // Only the height comes from the probe; if no ground is found, the vertex's own height stands.
    if (snphysic_probe_ground(&probe, &kind, &normal, at.y + SNGDBG_PROBE_ABOVE))
        at.y = probe.y;
    s_pending_position = at;
    ship->path_index = i;
    if (path->verts[i].sector != -1)
        ship->sector = path->verts[i].sector;
    s_pending_direction = segment(path, from);
    s_pending = 1;
}

// Paths under three vertices have nowhere to jump to.
void jump(snow_ship_t *ship, const PathInfo *path, bool forward)
{
    int32_t count = path->numVerts;
    if (count < 3)
        return;
    sncam_snap();
    int32_t i;
    if (forward) {
        // With 10 vertices and 4 steps, 3 goes to 7, while 7 gives 11, past the end, and wraps to
        // 1.
        i = ship->path_index + s_steps;
        if (i > count - 1)
            i = 1;
    } else {
        // The clamp keeps an index beyond this path from landing outside it. With 10 vertices and
        // 4 steps, 3 gives -1 and wraps to 6; steps as long as the path give 1.
        i = std::min(ship->path_index, count - 1) - s_steps;
        if (i < 1)
            i = count - s_steps >= 1 ? count - s_steps : 1;
    }
    land(ship, path, i, forward);
}

void start_flight(Flight *f, const snow_ship_t *ship, CameraInfo *camera)
{
    sncam_snap();
    // Copied before camera_reset, because the flight starts from this view and its end puts the
    // whole struct back.
    f->saved = *camera;
    math_vector_subtract(&f->direction, &f->saved.target, &f->saved.position);
    math_vector_normalize(&f->direction);
    camera_reset();
    camera->upScale = SNGDBG_UP_SCALE;
    camera->distanceScale = SNGDBG_DISTANCE_SCALE;
    camera->position = f->saved.position;
    math_vector_add(&camera->target, &camera->position, &f->direction);
    camera_compute_camera_matrix();
    // Yaw counts from the saved direction, so 0 looks the way the camera did at the start.
    f->yaw = 0.0f;
    f->hint = ship->path_index;
    s_mode = SNGDBG_FREE;
}

void fly(Flight *f, snow_ship_t *ship, CameraInfo *camera, const PathInfo *path)
{
    const sncntrl_controls_t &c = ship->controls;
    if (std::fabs(c.steering) > SNGDBG_STEER_DEAD) {
        // Steering 0.5 at speed 1 takes yaw from 0 to -0.5, which wraps to 359.5.
        f->yaw -= s_rotate_speed * c.steering;
        if (f->yaw < 0.0f)
            f->yaw += 360.0f;
        else if (f->yaw > 360.0f)
            f->yaw -= 360.0f;
    }
    float speed = control_get_analog(CONTROL_CHANNEL_THROTTLE) * s_forward_speed;
    if (c.buttons & SNGDBG_BUTTON_REVERSE)
        speed = -speed;
    // Held buttons count here, where path mode wants a fresh press; forward wins when both are
    // down.
    float climb = (c.buttons & SNGDBG_BUTTON_FORWARD)    ? SNGDBG_CLIMB
                  : (c.buttons & SNGDBG_BUTTON_BACKWARD) ? -SNGDBG_CLIMB
                                                         : 0.0f;
    Matrix turn;
    Vector along;
    math_matrix_rotate_y(&turn, &math_identity_matrix, math_degrees_to_radians(f->yaw));
    // Turned from the starting direction each time, not from the last result, so rounding errors
    // do not pile up.
    math_matrix_transform_direction(&along, &turn, &f->direction);
    // Height changes only through climb, even when the view is tilted.
    camera->position.x += speed * along.x;
    camera->position.y += climb;
    camera->position.z += speed * along.z;
    math_vector_add(&camera->target, &camera->position, &along);
    camera_compute_camera_matrix();
    f->hint = Pathlib_FindNearestVertFromHint(f->hint, &camera->position);
    // The sled's sector follows the camera, while its position and path index are left alone.
    if (path->verts[f->hint].sector != -1)
        ship->sector = path->verts[f->hint].sector;
}
} // namespace

void sngdbg_init()
{
    s_mode = SNGDBG_OFF;
    s_steps = SNGDBG_DEFAULT_STEPS;
    int32_t steps = sngame_get_env_int("GAME_DEBUG_STEPS");
    if (steps >= 1)
        s_steps = steps;
    s_use = sngame_get_env_int("GAME_DEBUG_USE");
    s_verbose = sngame_get_env_int("GAME_DEBUG_VERBOSE");
    s_rotate_speed = env_speed("GAME_DEBUG_ROTATE");
    s_forward_speed = env_speed("GAME_DEBUG_FORWARD");
    // s_use stays 0 here, which also makes sngdbg_exit do nothing.
    if (!s_use)
        return;
    if (s_verbose) {
        misc_debug("Initing in-game debug mode\n");
        misc_debug("Using %d steps for navigation\n", s_steps);
    }
    clear_pending();
    s_mode = SNGDBG_PATH;
    qcreate("gdbg", SNGDBG_PROCESS_CLASS, sngdbg_proc, 0, 0, 0, 0);
}

void sngdbg_exit()
{
    if (!s_use)
        return;
    if (s_verbose)
        misc_debug("Exiting in-game debug mode\n");
    killall(SNGDBG_PROCESS_CLASS, 0xFFFF);
    s_steps = SNGDBG_DEFAULT_STEPS;
    clear_pending();
    s_mode = SNGDBG_OFF;
    s_verbose = s_use = 0;
}

int32_t sngdbg_get_mode() { return s_mode; }

int32_t sngdbg_get_pending_location(Vector *position, Vector *direction)
{
    // A place still pending when free flight starts is held until path mode returns; on 0 the
    // outputs are untouched.
    if (s_mode != SNGDBG_PATH || !s_pending)
        return 0;
    *position = s_pending_position;
    *direction = s_pending_direction;
    s_pending = 0;
    return 1;
}

void sngdbg_proc(intptr_t *)
{
    snow_ship_t *ship = snship_get_ship(snship_get_local_ship());
    CameraInfo *camera = camera_get_camera();
    const PathInfo *path = Pathlib_GetCurrentPath();
    if (!ship) {
        misc_error("sngdbg_proc ERROR : NULL player ship\n");
        return;
    }
    if (!camera) {
        misc_error("sngdbg_proc ERROR : NULL camera\n");
        return;
    }
    if (!path) {
        misc_error("sngdbg_proc ERROR : NULL path\n");
        return;
    }
    // Lives as long as the process, so the saved view survives each sleep.
    Flight flight{};
    for (;;) {
        const sncntrl_controls_t &c = ship->controls;
        // Only buttons that have just gone down: 3 now and 1 before leaves 2, so holding a button
        // jumps once.
        uint32_t pressed = c.buttons & ~c.prev_buttons;
        switch (s_mode) {
        case SNGDBG_PATH:
            if (pressed & SNGDBG_BUTTON_FORWARD)
                jump(ship, path, true);
            if (pressed & SNGDBG_BUTTON_BACKWARD)
                jump(ship, path, false);
            if (pressed & SNGDBG_BUTTON_FREE)
                start_flight(&flight, ship, camera);
            break;
        case SNGDBG_TO_FREE:
            s_mode = SNGDBG_FREE;
            break;
        case SNGDBG_FREE:
            fly(&flight, ship, camera, path);
            // fly has already moved the camera in this pass; the saved view overwrites that move.
            if (pressed & SNGDBG_BUTTON_FREE) {
                *camera = flight.saved;
                camera_compute_camera_matrix();
                s_mode = SNGDBG_PATH;
            }
            break;
        }
        if (s_verbose && s_mode == SNGDBG_PATH)
            misc_debug("SHIP LOC: %f %f %f PPNT: %d\n", static_cast<double>(ship->position.x),
                       static_cast<double>(ship->position.y), static_cast<double>(ship->position.z), ship->path_index);
        // Gives up control until the next tick; without it the endless loop would never let other
        // processes run.
        sleep_me(1);
    }
}
