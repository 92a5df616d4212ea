// Sled collisions: the eight spheres of each sled, the pair test of all racing sleds with its
// response, the wall test against the wall grid, the spin a wall gives and the path-side test.
#include "sncol.h"

#include <algorithm>
#include <cmath>

#include "gridlib.h"
#include "mathlib.h"
#include "misc.h"
#include "pathlib.h"
#include "sncam.h"
#include "snfback.h"
#include "snfx.h"
#include "snphysic.h"
#include "sncntrl.h"
#include "snplayer.h"
#include "snpup.h"
#include "snshadow.h"
#include "snship.h"
#include "snshipctl.h"
#include "snsnd.h"

namespace
{
// {x, y, z} in sled space and the radius.
constexpr float SPHERES[SNCOL_SPHERES][4] = {
    {0.0f, 0.0f, 0.0f, 2.0f},  {0.0f, 1.5f, 0.5f, 1.0f},   {0.0f, 1.5f, 0.0f, 1.25f},  {0.0f, 0.0f, 1.25f, 1.0f},
    {0.0f, 0.0f, 0.25f, 1.0f}, {0.0f, 0.0f, -0.75f, 1.0f}, {0.0f, 0.0f, -1.25f, 1.0f}, {0.0f, 0.5f, 0.0f, 1.5f},
};
// The centres of this sphere on two sleds give the direction of their push. It sits 0.25 ahead of
// the sled's position.
constexpr int PUSH_SPHERE = 4;
// Only these two raised spheres give a wall contact. Sphere 0 merely decides whether they are
// worth testing.
constexpr int WALL_SPHERE_A = 1, WALL_SPHERE_B = 2;
constexpr float PUSH_WEIGHT = 0.21f;
constexpr float PUSH_DECAY = 0.009f;
constexpr float PUSH_MARGIN = 0.001f;
constexpr float RUMBLE = 0.85f;
constexpr int SPARKS = 4;
constexpr int CALL_HIT = 16, CALL_SHIELD_HIT = 47, CALL_WALL = 163;
constexpr float STEEP_SLOPE = 10.0f;

// Accepts null, so pair_tested can ask this before it reads either record.
bool racing(const snow_ship_t *ship) { return ship && ship->type != SNSHIP_NONE; }

// The x/z part of v, normalised; false when it has none.
bool flat_unit(const Vector &v, Vector *out)
{
    float len = std::sqrt(v.x * v.x + v.z * v.z);
    // On false *out stays unwritten, so the caller needs a direction of its own to fall back on.
    if (len == 0.0f)
        return false;
    *out = {v.x / len, 0.0f, v.z / len};
    return true;
}

// The reach of a sled along n: longer along its forward axis.
float reach(const Vector *forward, float radius, float stretch, const Vector &n)
{
    // With unit vectors, radius 2 and stretch 1.5 this gives 2 across the sled, 3 straight ahead
    // or behind, and 2.5 at 60 degrees.
    return radius * (1.0f + (stretch - 1.0f) * std::fabs(math_dot(forward, &n)));
}

// The depth is the sum of both reaches less the distance d. It is written on a miss too, where it
// is zero or negative.
int contact_along(const Vector &n, float d, const snow_ship_t *a, const snow_ship_t *b, float *depth)
{
    *depth = reach(&a->forward, SNCOL_BASE_RADIUS, SNCOL_STRETCH, n) +
             reach(&b->forward, SNCOL_BASE_RADIUS, SNCOL_STRETCH, n) - d;
    return *depth > 0.0f;
}

// Whether b lies ahead of a in a's own space (its matrix turns sled space into the world).
bool in_front(const snow_ship_t *a, const snow_ship_t *b)
{
    // Elements 2, 6 and 10 are the sled's own z axis in the world, so the dot product is b's z in
    // a's space. Exactly level counts as in front.
    const float *m = a->matrix.m;
    Vector rel = {b->position.x - a->position.x, b->position.y - a->position.y, b->position.z - a->position.z};
    return rel.x * m[2] + rel.y * m[6] + rel.z * m[10] >= 0.0f;
}

void shake_for(const snow_ship_t *ship, const snow_ship_t *other, float strength)
{
    // Only the local sled shakes the camera, and only against a sled no player drives. A shake
    // still running is not restarted.
    bool other_player = other->type == SNSHIP_LOCAL || other->type == SNSHIP_REMOTE;
    if (ship->type != SNSHIP_LOCAL || other_player || sncam_get_shake_amplitude(0) != 0.0f)
        return;
    sncam_start_shake(0, in_front(ship, other) ? 0.0f : 180.0f, 6.0f, strength, 0.0125f, 1);
}

// Half the overlap, and a hair more so that rounding cannot leave the two touching.
void move_apart(snow_ship_t *ship, const Vector &dir, float depth)
{
    // dir points at the other sled, so the step is negative to back away. A depth of 0.5 moves
    // each sled 0.2505, together 0.501.
    float step = (depth + PUSH_MARGIN) * -0.5f;
    float dx = dir.x * step, dz = dir.z * step;
    ship->position.x += dx;
    ship->position.z += dz;
    // The matrix holds its own copy of the position, which must move in step. The spheres are
    // rebuilt last because push runs the wall test on their centres next.
    ship->matrix.m[3] += dx;
    ship->matrix.m[11] += dz;
    snshadow_offset(ship, dx, 0.0f, dz);
    sncol_update_spheres(ship);
}

void push(snow_ship_t *ship, const Vector &dir, float depth, float weight, float strength)
{
    // The sled is moved before the wall test, so a shove into a wall is answered at once.
    // wall_response then clears the impulses, and its reflection takes the place of the push
    // queued here.
    move_apart(ship, dir, depth);
    snphysic_impulse_t impulse = {SNPHYSIC_PUSH, 0, {-dir.x, 0.0f, -dir.z}, weight, PUSH_DECAY};
    snphysic_add_impulse(ship, &impulse);
    sncol_collide_walls(ship);
    if (ship->player && !snship_rider_down(ship))
        snplayer_jolt(ship->player, strength);
}

// The sparks ride with the sled: an attached particle keeps reading the point it was given.
void sparks(snow_ship_t *ship, const Vector &at, const Vector &base, float spread, float lo, float hi)
{
    Vector offset;
    math_vector_subtract(&offset, &at, &ship->position);
    for (int i = 0; i < SPARKS; i++) {
        // Every component is scaled by the sled's speed, so a faster sled throws its sparks harder
        // and one at rest gives them no velocity.
        Vector v = {(base.x + math_rand_float(-spread, spread)) * ship->speed,
                    (base.y + math_rand_float(lo, hi)) * ship->speed,
                    (base.z + math_rand_float(-spread, spread)) * ship->speed};
        snfx_create_particle(&ship->position, &offset, &v, 0.0f, 0.0f, -1);
    }
}

void local_contact(snow_ship_t *ship, const snow_ship_t *other)
{
    // Speeds adding up to 1.0 with a scale of 0.5 give 0.5, and so 90 for the sound call. The cap
    // keeps that value at 180 or below.
    float s = std::min((ship->speed + other->speed) * ship->speed_scale, 1.0f);
    ship->collision.contact_timer = SNCOL_CONTACT_FRAMES;
    int call = ship->shield_time || other->shield_time ? CALL_SHIELD_HIT : CALL_HIT;
    snsnd_effect_call(call, static_cast<int>(180.0f * s), 0);
    snfback_rumble(RUMBLE);
    if (!snship_rider_down(ship))
        sparks(ship, ship->position, {0.0f, 0.0f, 0.0f}, 0.08f, 0.03f, 0.035f);
}

bool pair_tested(const snow_ship_t *a, const snow_ship_t *b)
{
    // The null checks must stay first, since the rest reads both records. A flash on either sled
    // rules the pair out, which keeps one hit from being answered again while the flash lasts.
    return racing(a) && racing(b) && a->flash_count <= 0 && b->flash_count <= 0 && !snship_rider_down(a) && !snship_rider_down(b) &&
           std::abs(a->sector - b->sector) <= 1;
}

void collide_pair(snow_ship_t *a, snow_ship_t *b)
{
    // Sleds standing on one spot push apart across the first one.
    Vector n, rel = {b->position.x - a->position.x, b->position.y - a->position.y, b->position.z - a->position.z};
    // Height is ignored here: one sled right above another has no x/z direction to part along.
    // Such a pair counts as distance 0 and parts sideways, which also avoids dividing by a zero
    // length.
    bool coincident = rel.x == 0.0f && rel.z == 0.0f;
    float d = math_vector_length(&rel), depth;
    if (coincident) {
        if (!flat_unit(a->side, &n))
            n = {1.0f, 0.0f, 0.0f};
    } else
        n = {rel.x / d, rel.y / d, rel.z / d};
    if (!contact_along(n, coincident ? 0.0f : d, a, b, &depth))
        return;
    // Crossing at right angles gives the full 1.0. Parallel or head-on sleds give 0, raised to 0.2
    // so that a push remains. With speeds adding up to 2.0 the weight runs from 0.084 to 0.42.
    float k = std::clamp(1.0f - std::fabs(math_dot(&a->forward, &b->forward)), 0.2f, 1.0f);
    const Vector &ca = a->collision.spheres[PUSH_SPHERE].center, &cb = b->collision.spheres[PUSH_SPHERE].center;
    Vector dir;
    // The push is kept flat and runs from a to b. If the two push spheres are exactly above each
    // other, the line between the positions serves instead.
    if (coincident || !flat_unit({cb.x - ca.x, 0.0f, cb.z - ca.z}, &dir))
        dir = n;
    float speeds = a->speed + b->speed;
    // Sleds at rest (three start on one place) are no hit: they are only moved apart, and
    // without a flash they go on parting the next frame until they are clear.
    if (speeds == 0.0f) {
        move_apart(a, dir, depth);
        move_apart(b, {-dir.x, 0.0f, -dir.z}, depth);
        return;
    }
    float strength = speeds * 0.5f * ((a->speed_scale + b->speed_scale) * 0.5f) * 0.75f;
    // The shakes come before the pushes, because in_front compares positions that the pushes
    // change. Strength and weight are also fixed by now, so both sleds get the same values.
    shake_for(a, b, strength);
    shake_for(b, a, strength);
    float weight = speeds * PUSH_WEIGHT * k;
    push(a, dir, depth, weight, strength);
    push(b, {-dir.x, 0.0f, -dir.z}, depth, weight, strength);
    if (a->type == SNSHIP_LOCAL)
        local_contact(a, b);
    if (b->type == SNSHIP_LOCAL)
        local_contact(b, a);
    snship_set_flash(a, SNCOL_FLASH_FRAMES);
    snship_set_flash(b, SNCOL_FLASH_FRAMES);
}

void triangle_of(const GridPoly *poly, Vector v[3], Vector *normal, ColTriangle *tri)
{
    // The corners and the normal go into the caller's storage, so the pointers handed on here stay
    // valid while the caller uses the triangle.
    for (int k = 0; k < 3; k++)
        v[k] = {poly->v[k].x, poly->v[k].y, poly->v[k].z};
    *normal = {poly->normal[0], poly->normal[1], poly->normal[2]};
    col_init_triangle(tri, &v[0], &v[1], &v[2], normal);
}

bool touches(ColSphere *sphere, const GridPoly *poly, ColContact *contact)
{
    Vector v[3], normal;
    ColTriangle tri;
    triangle_of(poly, v, &normal, &tri);
    return col_sphere_triangle(sphere, &tri, contact) != 0;
}

// Sphere 0 grows with a fast frame's motion, so a fast sled does not pass through a wall.
bool pre_test(snow_ship_t *ship, GridPoly **polys, int count)
{
    Vector motion = {ship->velocity.x, ship->position.y - ship->prev_position.y, ship->velocity.z};
    // Motion of 3.0 gives a radius of 3.25. At the 1.75 threshold the formula gives 2.0, the
    // normal radius, so the size does not jump.
    float m = math_vector_length(&motion);
    ColSphere *sphere = &ship->collision.spheres[0];
    sphere->radius = m > 1.75f ? m + 0.25f : SPHERES[0][3];
    ColContact contact;
    for (int i = 0; i < count; i++)
        if (touches(sphere, polys[i], &contact))
            return true;
    return false;
}

void wall_sprays(snow_ship_t *ship, const Vector &at, const Vector &n)
{
    if (ship->camera_distance2 >= 10000.0f || ship->speed <= 0.4f || snship_rider_down(ship))
        return;
    for (int spray = 0; spray < 2; spray++)
        sparks(ship, at, {n.x * 0.06f, 0.0f, n.z * 0.06f}, 0.04f, 0.02f, 0.08f);
}

void wall_response(snow_ship_t *ship, const GridPoly *poly, const ColSphere *sphere, const ColContact &contact)
{
    sncol_t &c = ship->collision;
    bool local = ship->type == SNSHIP_LOCAL;
    const float top = ship->physics.top_speed;
    // wall_timer is set again at the end of a response, so a sled scraping along a wall stays
    // silent after the first hit. The sound returns only once both timers have run out.
    if (local && c.wall_sound_timer == 0 && c.wall_timer == 0) {
        c.wall_sound_timer = SNCOL_WALL_FRAMES;
        snsnd_effect_call(CALL_WALL, static_cast<int>(ship->speed * (1.0f / top) * 215.0f), 0);
    }
    c.wall_counter = std::min(c.wall_counter + 1, SNCOL_WALL_COUNTER_MAX);
    Vector d, n, reflected;
    // Below a speed of 0.1 the velocity says little about where the sled is going, so its facing
    // is used.
    if (ship->velocity.x * ship->velocity.x + ship->velocity.z * ship->velocity.z < 0.01f ||
        !flat_unit(ship->velocity, &d))
        flat_unit(ship->forward, &d);
    if (!flat_unit({poly->normal[0], 0.0f, poly->normal[2]}, &n))
        return;
    // The size of r scales the bounce, the slowdown and the rider's jolt. At r = 0.6 the slowdown
    // factor is 0.64: a local drive speed of 0.5 stays, while another sled's 0.5 falls to 0.32.
    float r = snphysic_reflect_vector(&d, &n, &reflected);
    // The old impulses must go before the reflected one is queued, or this would wipe the bounce
    // as well.
    snphysic_clear_impulses(ship);
    if (ship->slope < STEEP_SLOPE && ship->ground.vert_state == SNPHYSIC_GROUND) {
        snphysic_impulse_t impulse = {SNPHYSIC_DRIVE, 0, reflected, ship->speed * std::min(std::fabs(r), 0.4f),
                                      ship->drag};
        snphysic_add_impulse(ship, &impulse);
    }
    // A wall slows a sled, never speeds a slow one up.
    if (std::fabs(r) > 0.45f)
        ship->drive_speed = local ? std::min(ship->drive_speed, 1.0f - r * r) : ship->drive_speed * (1.0f - r * r);
    // How far the sphere reaches into the wall: radius 1.25 at distance 1.0 moves the sled 0.25
    // out along the flat normal.
    float out = sphere->radius - contact.distance;
    ship->position.x += n.x * out;
    ship->position.z += n.z * out;
    ship->matrix.m[3] += n.x * out;
    ship->matrix.m[11] += n.z * out;
    wall_sprays(ship, contact.point, n);
    if (ship->player)
        snplayer_jolt(ship->player, ship->speed * std::fabs(r));
    int side = sncol_wall_spin(ship, &n);
    // The flag keeps a wobble already under way from being restarted. A side of 0 from
    // sncol_wall_spin means the hit gives none.
    if (ship->speed > 0.825f * top && !(ship->flags & SNPHYSIC_FLAG_YAW_WOBBLE) && ship->slope < STEEP_SLOPE && side) {
        ship->yaw_wobble = {ship->speed * top, 0.02f, 0.0f, side == 1 ? 4.0f : -4.0f};
        ship->flags |= SNPHYSIC_FLAG_YAW_WOBBLE;
    }
    if (local && ship->shield_time == 0 && !snship_rider_down(ship))
        snfback_rumble(RUMBLE);
    // Set last on purpose: sncol_wall_spin reads a running timer as an earlier contact, so setting
    // it sooner would make a first glancing hit return a side.
    c.wall_timer = SNCOL_WALL_FRAMES;
}

int no_wall(sncol_t &c)
{
    // A hit adds 1 and a clear test takes off 3, so a count of 5 is gone after two clear tests.
    c.wall_counter = std::max(c.wall_counter - 3, 0);
    return 0;
}
} // namespace

void sncol_init_ship(snow_ship_t *ship)
{
    sncol_t &c = ship->collision;
    c = sncol_t{};
    for (int i = 0; i < SNCOL_SPHERES; i++) {
        Vector offset = {SPHERES[i][0], SPHERES[i][1], SPHERES[i][2]};
        col_init_sphere(&c.spheres[i], SPHERES[i][3], &ship->position, &offset, nullptr);
    }
    // The offsets above are in sled space. This turns them by the matrix and places the centres,
    // so position and matrix must be set before the call.
    sncol_update_spheres(ship);
}

void sncol_update_spheres(snow_ship_t *ship)
{
    const float *m = ship->matrix.m;
    for (int i = 0; i < SNCOL_SPHERES; i++) {
        ColSphere &s = ship->collision.spheres[i];
        const float x = SPHERES[i][0], y = SPHERES[i][1], z = SPHERES[i][2];
        s.position = &ship->position;
        // Only the rotation part is applied, as the position is added separately below. Radii are
        // left alone, so sphere 0 keeps the size pre_test gave it.
        s.offset = {m[0] * x + m[1] * y + m[2] * z, m[4] * x + m[5] * y + m[6] * z, m[8] * x + m[9] * y + m[10] * z};
        s.center = {ship->position.x + s.offset.x, ship->position.y + s.offset.y, ship->position.z + s.offset.z};
    }
}

int sncol_contact_test(const Vector *pa, const Vector *fa, float ra, float sa, const Vector *pb, const Vector *fb,
                       float rb, float sb, float *depth)
{
    Vector n = {pb->x - pa->x, pb->y - pa->y, pb->z - pa->z};
    float d = math_vector_length(&n);
    // For two points on one spot n stays zero, so the stretch drops out and the depth is simply ra
    // + rb.
    if (d > 0.0f)
        n = {n.x / d, n.y / d, n.z / d};
    *depth = reach(fa, ra, sa, n) + reach(fb, rb, sb, n) - d;
    return *depth > 0.0f;
}

int sncol_collide_ships()
{
    int32_t n = std::min(snship_get_num_ships(), MAX_ENTITIES);
    // Each pair is met once. Pushes and flashes take effect at once, so a later pair sees sleds
    // already moved or ruled out by an earlier one.
    for (int32_t i = 0; i < n; i++)
        for (int32_t j = i + 1; j < n; j++) {
            snow_ship_t *a = snship_get_ship(i), *b = snship_get_ship(j);
            if (pair_tested(a, b))
                collide_pair(a, b);
        }
    return 0;
}

int sncol_collide_walls(snow_ship_t *ship)
{
    sncol_t &c = ship->collision;
    // The timers count calls rather than frames: push runs this test as well.
    c.wall_sound_timer = std::max(c.wall_sound_timer - 1, 0);
    c.wall_timer = std::max(c.wall_timer - 1, 0);
    const Vector &a = c.spheres[WALL_SPHERE_A].center, &b = c.spheres[WALL_SPHERE_B].center;
    // The first call empties the list and the second adds to it, so their order matters.
    Gridlib_ClearAndAddToPolyList(GRIDLIB_WALL, a.x, a.y, a.z);
    Gridlib_AddToPolyList(GRIDLIB_WALL, b.x, b.y, b.z);
    int count = 0;
    GridPoly **polys = Gridlib_GetPolyList(&count);
    if (count == 0 || !pre_test(ship, polys, count))
        return no_wall(c);
    for (int i = 0; i < count; i++) {
        const GridPoly *poly = polys[i];
        if (std::fabs(poly->normal[0]) + std::fabs(poly->normal[2]) < 0.1f)
            continue; // a floor
        // The first contact ends the test, so a call answers at most one wall polygon even in a
        // corner.
        for (int s : {WALL_SPHERE_A, WALL_SPHERE_B}) {
            ColContact contact;
            if (touches(&c.spheres[s], poly, &contact)) {
                wall_response(ship, poly, &c.spheres[s], contact);
                return 1;
            }
        }
    }
    return no_wall(c);
}

int sncol_wall_spin(snow_ship_t *ship, const Vector *normal)
{
    // The normal points away from the wall, so t is 1 when facing straight into it, 0 when running
    // along it and negative when facing away.
    float t = -math_dot(normal, &ship->forward);
    const PathInfo *path = Pathlib_GetCurrentPath();
    int side;
    if (path && ship->path_index >= 0) {
        // A point one normal's length towards the wall, so the side found is the wall's rather
        // than the sled's.
        Vector beside = {ship->position.x - normal->x, ship->position.y, ship->position.z - normal->z};
        side = sncol_get_path_side(&beside, path, ship->path_index);
    } else {
        side = ship->controls.steering < 0.0f ? 2 : 1;
    }
    if (ship->type == SNSHIP_LOCAL && !snship_rider_down(ship)) {
        float push = ship->speed * ship->physics.top_speed_recip;
        snfback_jolt(side == 2 ? -push : push, t * 1.5f);
    }
    snphysic_add_spin(ship, side == 2 ? t * 1.2f : t * -1.2f);
    // The spin is added in any case, but a side is returned only for a nearly square hit, within
    // about 32 degrees, or when an earlier contact's timer still runs.
    return t >= 0.85f || ship->collision.wall_timer > 0 ? side : 0;
}

int sncol_get_path_side(const Vector *point, const PathInfo *path, int32_t index)
{
    if (!path) {
        misc_assert_failed("sncol_get_path_side(): NULL path", "!path", "sncol", 412);
        return 1;
    }
    if (path->numVerts < 2)
        return 1;
    // An index past the end reads the last segment: 7 on a path of three points becomes 1. A
    // negative one reads the first.
    index = std::clamp(index, 0, path->numVerts - 2);
    const PathVert &v0 = path->verts[index], &v1 = path->verts[index + 1];
    Vector dir;
    if (!flat_unit({v1.x - v0.x, 0.0f, v1.z - v0.z}, &dir))
        return 1;
    // Right of the way along the path is side 1, as steering right is.
    float right = (point->x - v0.x) * dir.z - (point->z - v0.z) * dir.x;
    // On a path along +z from the origin, a point at x = 3 gives 3 and side 1, and x = -3 gives
    // side 2. A point on the line counts as side 1.
    return right >= 0.0f ? 1 : 2;
}

void sncol_check_pups(snow_ship_t *ship)
{
    if (!snship_rider_down(ship))
        snpup_detect_collision(ship);
}
