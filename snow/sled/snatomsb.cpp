// Atomic snowballs. A pool of 16 balls flown by one process; an explosion throws "asbbit" pieces,
// sparks and fire and lights the snow with a short flare.
#include "snatomsb.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "camera.h"
#include "explod3d.h"
#include "geolib.h"
#include "glide.h"
#include "gridlib.h"
#include "light.h"
#include "mathlib.h"
#include "misc.h"
#include "os/osrand.h"
#include "pathlib.h"
#include "vemko/vemko.h"
#include "sectorm.h"
#include "sncam.h"
#include "sndraw.h"
#include "sneas.h"
#include "snfback.h"
#include "snfx.h"
#include "snphysic.h"
#include "snplayer.h"
#include "snshield.h"
#include "snship.h"
#include "snsnd.h"

namespace
{

constexpr float RADIUS = 1.0f;
constexpr float MAX_SPEED = 3.0f, LAUNCH_SPEED = 2.0f;
constexpr float HUG_HEIGHT = 1.25f, HUG_PROBE = 10.0f;
constexpr float TRAIL_SHARE = 0.35f;
constexpr int HIT_SPHERE = 7;
constexpr int32_t SCENERY_ASKER = 5; // what the script objects take a snowball for
constexpr int32_t HIT_KIND = 2;
constexpr float HEALTH_DAMAGE = -24.0f, SHIELD_DAMAGE = 60.0f;
constexpr int32_t LAUNCH_CALL = 33, EXPLODE_CALL = 35;
// Squared distances: a launch is heard within 200, an explosion within about 245.
constexpr float LAUNCH_HEAR2 = 40000.0f, EXPLODE_HEAR2 = 60000.0f;
constexpr float LAUNCH_VOLUME = 125.0f, EXPLODE_VOLUME = 130.0f;
constexpr uint32_t LAUNCH_FLAGS = 256, EXPLODE_FLAGS = 384;
// REACH2 and NEAR2 are 220 and 15 squared. A dot product above 0.25 means within about 75 degrees
// of the flight direction.
constexpr float REACH2 = 48400.0f, NEAR2 = 225.0f, STEER = 0.23f, MIN_DOT = 0.25f;
constexpr int32_t AHEAD_OF_THROWER = 2;
constexpr int PIECES = 24, SPARKS = 48;
constexpr float FLOOR_AHEAD = 20.0f;
constexpr int FLARE_FRAMES = 60, FLARE_RISE_ABOVE = 30;
constexpr float FLARE_STEP = 0.0216667f;
constexpr Vector FLARE_COLOUR = {256.0f, 256.0f, 128.0f};
constexpr float FLARE_INNER = 15.0f, FLARE_OUTER = 40.0f;

// A slot is free exactly when its life is 0; launching, flying and shutdown all rely on that.
atomsb_slot slots[SNATOMSB_SLOTS];
GeolibObject *geometry;
GeolibObjectList *bits;
// Live counts that cap the effects: one flare at a time, and a limit on trail emitters. Whatever
// raises one must be matched by something that lowers it.
int32_t flares, emitters;
// Shared by all explosions. reset_block() sets the fixed values, while explode() overwrites the
// centre, velocity and ground each time.
explod3d_setup_t block;

void reset_block()
{
    block = {};
    block.min_life = 90;
    block.max_life = 120;
    block.scale = 1.0f;
    block.scale_decay = 0.99f;
    block.position_spread = 0.1f;
    block.velocity_spread = 0.135f;
    block.spin_spread = 0.15f;
    block.ground = SNATOMSB_NO_GROUND;
    block.bounce = 0.25f;
    block.gravity = 0.0121f;
    block.drag = 0.999f;
    block.name = "snatomsb";
}

Vector sum(const Vector &a, const Vector &b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vector diff(const Vector &a, const Vector &b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vector scaled(const Vector &a, float f) { return {a.x * f, a.y * f, a.z * f}; }
float dot(const Vector &a, const Vector &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Turns an entity number into a ship, or null for a number out of range or an empty entry, so an
// owner of -1 can be passed in as it is.
snow_ship_t *live_ship(int32_t entity)
{
    if (entity < 0 || entity >= MAX_ENTITIES)
        return nullptr;
    snow_ship_t *ship = snship_get_ship(entity);
    return ship->type == SNSHIP_NONE ? nullptr : ship;
}

snow_ship_t *local_ship()
{
    snow_ship_t *ship = live_ship(snship_get_local_ship());
    return ship && ship->type == SNSHIP_LOCAL ? ship : nullptr;
}

// Louder the nearer the cabinet's own sled; silent beyond `hear2`.
void play_near(const Vector &at, int32_t call, float hear2, float volume, uint32_t flags)
{
    snow_ship_t *local = local_ship();
    if (!local)
        return;
    // The volume falls with the squared distance: a launch 100 away has 10000 / 40000 = 0.25 taken
    // off and plays at 93 of 125.
    float d2 = math_vector_distance2(&local->position, &at);
    if (d2 < hear2)
        snsnd_effect_call(call, static_cast<int>((1.0f - d2 / hear2) * volume), flags);
}

// Handed to each trail emitter as its create and destroy callbacks, so the count follows the
// emitters' real lifetimes.
void count_emitter(particle_t *) { emitters++; }
void uncount_emitter(particle_t *) { emitters--; }

// The point rides in the argument words by value: the caller's point moves on before the first run.
void flare_proc(intptr_t *args)
{
    Vector point = {std::bit_cast<float>(static_cast<uint32_t>(args[0])),
                    std::bit_cast<float>(static_cast<uint32_t>(args[1])),
                    std::bit_cast<float>(static_cast<uint32_t>(args[2]))};
    LightingGroup *light = Light_CreateSphericalWithLinearFalloff(&point, &FLARE_COLOUR, FLARE_INNER, FLARE_OUTER);
    // If no light could be made the fade is skipped, but the count below is still lowered, or no
    // later explosion could start a flare.
    if (light) {
        Light_ActivateLightingGroup(light);
        Light_SetLightingGroupStrength(light, 0.0f);
        float strength = 0.0f;
        // The strength climbs while the counter runs from 59 down to 31, that is 29 steps to about
        // 0.63, and then falls by the same step.
        for (int counter = FLARE_FRAMES - 1; counter >= 0; counter--) {
            strength += counter > FLARE_RISE_ABOVE ? FLARE_STEP : -FLARE_STEP;
            Light_SetLightingGroupStrength(light, strength);
            sleep_me(1);
        }
        Light_RemoveLightingGroup(light);
    }
    flares--;
}

// Carries the float's bits, not its value rounded to an integer; flare_proc() turns the same 32
// bits back.
intptr_t float_word(float f) { return static_cast<intptr_t>(std::bit_cast<uint32_t>(f)); }

void explode(const Vector &point, const Vector &direction)
{
    // Without pieces the whole explosion is dropped, sparks and flare included. This also keeps
    // the modulo below from dividing by zero.
    if (!bits || bits->count <= 0)
        return;
    block.center = point;
    block.base_velocity = direction;
    // The floor for the pieces is measured some way along their flight, since they come down there
    // and not at the point of impact.
    Vector ahead = sum(point, scaled(direction, FLOOR_AHEAD));
    block.ground = snatomsb_ground_height(&ahead);
    for (int i = 0; i < PIECES; i++)
        explod3d_create(&block, bits->objects[os_rand() % bits->count], nullptr);
    Vector at = point;
    const Vector zero = {0.0f, 0.0f, 0.0f};
    for (int i = 0; i < SPARKS; i++) {
        Vector v = {math_rand_float(-0.1f, 0.1f), math_rand_float(0.1f, 0.3f), math_rand_float(-0.1f, 0.1f)};
        v = sum(v, scaled(direction, 0.5f));
        snfx_create_atomsb_particle_a(&at, &zero, &v);
    }
    snfx_create_fire(&at, snatomsb_distance_scale(&at) * 0.35f);
    // Counted at creation, so a second explosion in the same pass starts none.
    if (flares == 0) {
        // Raised before the process is created, because flare_proc() only lowers it when it
        // finishes.
        flares++;
        qcreate("asbflare", SNATOMSB_PROCESS_CLASS, flare_proc, float_word(point.x), float_word(point.y),
                float_word(point.z), 0);
    }
}

void explode_seen(const atomsb_slot &slot, const Vector &point, const Vector &direction)
{
    // A ball in a sector that is not visible ends without effects or sound.
    if (!sectorm_sector_is_visible(slot.sector))
        return;
    explode(point, direction);
    play_near(slot.position, EXPLODE_CALL, EXPLODE_HEAR2, EXPLODE_VOLUME, EXPLODE_FLAGS);
}

void trail(atomsb_slot &slot, const Vector &t)
{
    // At the limit the whole trail step is left out, the plain particle as well as the emitter.
    if (emitters >= SNATOMSB_MAX_EMITTERS)
        return;
    snfx_create_atomsb_particle_b(&slot.position, &t);
    float s = math_rand_float(0.75f, 1.5f);
    Vector v = {math_rand_float(-0.015f, 0.015f), math_rand_float(0.0f, 0.01f), math_rand_float(-0.015f, 0.015f)};
    v = sum(v, t);
    snfx_create_particle_emitter(count_emitter, snfx_emitter_particle_update, uncount_emitter, &slot.position, &v,
                                 nullptr, s * snatomsb_distance_scale(&slot.position), 1.15f, 1.5f, 45, 1, 2, 0.0f,
                                 s, 0.65f, 1, 0, 0.0f, 0, 0.0f);
}

void strike(atomsb_slot &slot, snow_ship_t *target, const Vector &t)
{
    if (target->player) {
        // The height is left out, so the rider is knocked along the ground plane, away from the
        // ball.
        Vector impact = {target->position.x - slot.position.x, 0.0f, target->position.z - slot.position.z};
        snplayer_set_hit(target->player, HIT_KIND, &impact, target->heading);
    }
    // Grows with the squared camera distance so that far hits can still be seen, up to 2.5 at a
    // value of 30.
    float b = std::min(1.0f + 0.05f * target->camera_distance2, 2.5f);
    snfx_create_colored_burst(&target->position, nullptr, b, 3, 0);
    snfx_create_colored_burst(&target->position, nullptr, b * 0.75f, 3, 0);
    // The explosion is placed halfway between ball and sled. The slot is moved too, because the
    // sound is played from its position.
    slot.position = scaled(sum(slot.position, target->position), 0.5f);
    explode_seen(slot, slot.position, t);
    snow_ship_t *owner = live_ship(slot.owner);
    // The thrower may have left since the launch; the attack factor is then the neutral 1.
    float atk = owner ? owner->attributes.mult[1] : 1.0f;
    if (target->shield_time == 0) {
        // An unshielded sled of another type, such as a remote one, gets the hit and the effects
        // above but no health change here.
        if (target->type != SNSHIP_LOCAL && target->type != SNSHIP_DRONE && target->type != SNSHIP_DRONE_B)
            return;
        if (target->type == SNSHIP_LOCAL) {
            snfback_rumble(1.0f);
            sncam_start_quake(0.4f, 0.3f, 1.0f, 20, 2);
        }
        // The -1 makes two neutral factors of 1 add up to 1, for a change of -24. An attack factor
        // of 1.5 makes it -36.
        if (target->player)
            target->player->health += (-1.0f + target->attributes.mult[2] + atk) * HEALTH_DAMAGE;
        return;
    }
    // A shield takes the whole hit: the time removed is 60 with neutral factors, and health is not
    // touched.
    snshield_sub_time(target, static_cast<int32_t>((-1.0f + target->attributes.mult[3] + atk) * SHIELD_DAMAGE));
    snshield_hit(target, nullptr);
}

// The first wall or ground polygon of set 1 the ball's sphere touches.
bool hit_wall(atomsb_slot &slot)
{
    slot.sphere.center = slot.position;
    // The list must be emptied first, or polygons gathered for an earlier query would be tested as
    // well.
    Gridlib_ClearPolyList();
    Gridlib_AddToPolyList(GRIDLIB_WALL, slot.position.x, slot.position.y, slot.position.z);
    int count = 0;
    GridPoly **polys = Gridlib_GetPolyList(&count);
    for (int i = 0; i < count; i++) {
        const GridPoly *p = polys[i];
        Vector v[3], normal = {p->normal[0], p->normal[1], p->normal[2]};
        for (int k = 0; k < 3; k++)
            v[k] = {p->v[k].x, p->v[k].y, p->v[k].z};
        ColTriangle tri;
        col_init_triangle(&tri, &v[0], &v[1], &v[2], &normal);
        ColContact contact;
        if (!col_sphere_triangle(&slot.sphere, &tri, &contact))
            continue;
        // Steps back from the ball's centre against the normal to reach the polygon, and sends the
        // pieces off along the normal: a speed of 3 gives 0.15 per frame.
        Vector point = diff(slot.position, scaled(normal, contact.distance));
        explode_seen(slot, point, scaled(normal, slot.speed * 0.05f));
        return true;
    }
    return false;
}

// Keeps the ball 1.25 over the ground, eased by half toward where it was.
void hug_ground(atomsb_slot &slot)
{
    Vector probe = slot.position;
    int32_t kind = 0;
    Vector normal;
    // The probe starts 10 above the ball, so ground that has risen over it since the last frame is
    // still found. The ground height comes back in probe.y.
    snphysic_probe_ground(&probe, &kind, &normal, slot.position.y + HUG_PROBE);
    // Only a ball within 1.25 of the ground height, above or below, is lifted; one flying higher
    // keeps its height.
    if (std::fabs(slot.position.y - probe.y) < HUG_HEIGHT)
        slot.position.y = probe.y + HUG_HEIGHT;
    // Averaging with the last height smooths bumps: from 4 to a wanted 5 the ball rises to 4.5
    // this frame.
    slot.position.y = 0.5f * slot.position.y + 0.5f * slot.prev_position.y;
}

// One frame of one ball; true when it ended.
bool fly(atomsb_slot &slot)
{
    // Saved before anything moves, as the height easing and the trail direction are both taken
    // from it.
    slot.prev_position = slot.position;
    slot.path_vertex = Pathlib_FindNearestVertFromHint(slot.path_vertex, &slot.position);
    const PathInfo *path = Pathlib_GetCurrentPath();
    // Without a valid path vertex the sector is -1. The visibility test of the explosion and the
    // scenery collision both use it.
    slot.sector = path && slot.path_vertex >= 0 && slot.path_vertex < path->numVerts
                      ? path->verts[slot.path_vertex].sector
                      : -1;
    // Homing bends the direction before the move, so the turn counts in this frame's step.
    snow_ship_t *target = snatomsb_home(&slot.position, &slot.direction, slot.owner, slot.path_vertex,
                                        slot.target_mode, &slot.aim_offset);
    slot.position = sum(slot.position, scaled(slot.direction, slot.speed));
    hug_ground(slot);
    // Elements 3, 7 and 11 hold the matrix translation; this moves the drawn ball along with the
    // slot.
    slot.object.ownMatrix.m[3] = slot.position.x;
    slot.object.ownMatrix.m[7] = slot.position.y;
    slot.object.ownMatrix.m[11] = slot.position.z;
    Vector t = {0.0f, 0.0f, 0.0f};
    // Life still has its full value on the first frame, as it is lowered only after this function.
    // The ball therefore leaves no trail where it was thrown.
    if (slot.life < SNATOMSB_LIFE) {
        t = scaled(diff(slot.position, slot.prev_position), TRAIL_SHARE);
        trail(slot, t);
    }
    float depth;
    // Only the sled homed on is tested, so a ball passes through others. A target whose flash
    // count is still running cannot be struck either.
    if (target && target->flash_count == 0 &&
        col_sphere_sphere(&slot.sphere, &target->collision.spheres[HIT_SPHERE], &depth)) {
        strike(slot, target, t);
        return true;
    }
    void *hits[SNEAS_MAX_HITS];
    // A scenery hit skips the wall test for this frame; the slot is handed over so that the
    // objects hit can act on it.
    if (sneas_collide_EASObjects(slot.sector, &slot.position, SCENERY_ASKER, &slot, hits) > 0)
        return false;
    return hit_wall(slot);
}

// Best candidate of the classes by squared distance to its aim point, in front of the ball.
snow_ship_t *best_of(const Vector &position, const Vector &direction, const Vector &aim_offset,
                     snow_ship_t *const *candidates, int n, bool players, float *best_d2)
{
    snow_ship_t *best = nullptr;
    *best_d2 = FLT_MAX;
    for (int i = 0; i < n; i++) {
        snow_ship_t *c = candidates[i];
        bool player = c->type == SNSHIP_LOCAL || c->type == SNSHIP_REMOTE;
        // One pass looks at local and remote players, the other at SNSHIP_DRONE only.
        if (players ? !player : c->type != SNSHIP_DRONE)
            continue;
        Vector u = diff(sum(c->position, aim_offset), position);
        float d2 = math_vector_length2(&u);
        if (d2 >= *best_d2)
            continue;
        // The squared length was taken before this line turns u into a direction. A nearer sled
        // behind the ball does not update the best distance, so a farther one in front can still
        // win.
        math_vector_normalize(&u);
        if (dot(direction, u) > MIN_DOT) {
            best = c;
            *best_d2 = d2;
        }
    }
    return best;
}

} // namespace

void snatomsb_init()
{
    flares = emitters = 0;
    reset_block();
    std::free(bits); // a set-up that ended without its exit left the last list
    bits = nullptr;
    // With no geometry neither slots nor process are set up, and snatomsb_launch() refuses on the
    // same pointer.
    if (!(geometry = Geolib_FindObject("atomicsb_geom", 0)))
        return;
    for (atomsb_slot &slot : slots) {
        slot = {};
        ObjlibObject *object = &slot.object;
        Objlib_InitObject(object);
        // Each slot has its own copy of the draw state, so the additive blend set below does not
        // leak into the shared default.
        slot.draw_state = draw_state_default ? *draw_state_default : *object->drawState;
        slot.draw_state.words[GDS_BLEND_RGB_DST] = GR_BLEND_ONE;
        object->drawState = &slot.draw_state;
        Objlib_AddObject(object, "atomsb", SNATOMSB_DRAW_ID, SNATOMSB_DRAW_ORDER, geometry, Draw_ObjectCallback);
        Objlib_HideObject(object);
        const Vector zero = {0.0f, 0.0f, 0.0f};
        col_init_sphere(&slot.sphere, RADIUS, &slot.position, &zero, nullptr);
    }
    bits = Geolib_GetListOfObjsWithPrefix("asbbit");
    if (!bits)
        misc_error("snatomsb_init ERROR : Cannot find %s\n", "asbbit");
    // Started last, when every slot is ready to be flown.
    iqcreate("snatomsb", SNATOMSB_PROCESS_CLASS, snatomsb_proc, 0, 0, 0, 0);
}

void snatomsb_exit()
{
    Objlib_RemoveObjectsById(SNATOMSB_DRAW_ID);
    // Ends the flying process and any running flare, which share the class. A killed flare does
    // not reach its own decrement, so the count is zeroed by hand below.
    killall(SNATOMSB_PROCESS_CLASS, 0xFFFF);
    std::free(bits);
    bits = nullptr;
    // Makes any later launch return 0 until the next snatomsb_init().
    geometry = nullptr;
    flares = 0;
    for (atomsb_slot &slot : slots)
        slot.life = 0;
}

// Returns 1 when a ball was thrown, and 0 when the module is not set up or all slots are in
// flight.
int32_t snatomsb_launch(const Vector *start, const Vector *direction, float speed, int32_t owner)
{
    if (!geometry)
        return 0;
    atomsb_slot *slot = std::find_if(std::begin(slots), std::end(slots), [](const atomsb_slot &s) { return !s.life; });
    if (slot == std::end(slots))
        return 0;
    // -1 stands for no vertex and no sector yet; the first frame of flight looks both up.
    slot->path_vertex = slot->sector = -1;
    slot->owner = owner;
    slot->position = slot->prev_position = *start;
    slot->direction = *direction;
    // The thrower's speed is added up to a limit: 0.5 gives 2.5, while 2 is capped at 3.
    slot->speed = std::min(LAUNCH_SPEED + speed, MAX_SPEED);
    slot->life = SNATOMSB_LIFE;
    math_matrix_set_translation(&slot->object.ownMatrix, &slot->position);
    player_object *rider = owner >= 0 && owner < MAX_ENTITIES ? snplayer_get_player_object(owner) : nullptr;
    float s = 0.0f;
    slot->target_mode = MISSILE_TARGET_ALL;
    if (rider) {
        const snplayer_params_t &p = rider->params;
        // Slides from base[0] at an accuracy of 0 to base[1] at 1. Without a rider the spread
        // stays 0 and the ball aims at the sled's exact position.
        s = p.base[0] + (p.base[1] - p.base[0]) * p.missile_accuracy;
        slot->target_mode = p.missile_target;
    }
    // Drawn once per throw, so a ball keeps the same aiming error for its whole flight.
    slot->aim_offset.x = math_rand_float(-s, s);
    slot->aim_offset.y = math_rand_float(-s, s);
    slot->aim_offset.z = math_rand_float(-s, s);
    Objlib_ShowObject(&slot->object);
    play_near(slot->position, LAUNCH_CALL, LAUNCH_HEAR2, LAUNCH_VOLUME, LAUNCH_FLAGS);
    return 1;
}

// Picks a target, turns the direction a little toward it in place, and returns it. With null the
// direction is left as it was.
snow_ship_t *snatomsb_home(const Vector *position, Vector *direction, int32_t owner, int32_t path_vertex,
                           int32_t target_mode, const Vector *aim_offset)
{
    if (target_mode == MISSILE_TARGET_NONE)
        return nullptr;
    snow_ship_t *thrower = live_ship(owner);
    // Only sleds at least two path steps ahead of the thrower qualify, so a ball does not turn on
    // someone riding alongside.
    int32_t past = (thrower ? thrower->path_index : 0) + AHEAD_OF_THROWER;
    snow_ship_t *candidates[MAX_ENTITIES];
    int n = 0;
    for (int32_t e = 0; e < MAX_ENTITIES; e++) {
        snow_ship_t *ship = live_ship(e);
        if (ship && ship != thrower && ship->path_index >= path_vertex && ship->path_index >= past)
            candidates[n++] = ship;
    }
    float player_d2 = FLT_MAX, drone_d2 = FLT_MAX;
    snow_ship_t *player = nullptr, *drone = nullptr;
    if (target_mode != MISSILE_TARGET_DRONES)
        player = best_of(*position, *direction, *aim_offset, candidates, n, true, &player_d2);
    if (target_mode != MISSILE_TARGET_PLAYERS)
        drone = best_of(*position, *direction, *aim_offset, candidates, n, false, &drone_d2);
    // A player within reach wins even when a drone is nearer; the drone is taken only if no player
    // is in reach.
    snow_ship_t *target = player && player_d2 < REACH2 ? player : drone;
    float d2 = target == player ? player_d2 : drone_d2;
    if (!target || d2 >= REACH2)
        return nullptr;
    Vector u = diff(sum(target->position, *aim_offset), *position);
    math_vector_normalize(&u);
    float f = std::max(dot(*direction, u), 0.0f);
    // The pull grows from 0 to full at a distance of 15, then fades to 0 at 220. At 110 it is 1 -
    // 11875 / 48175, about 0.75, so with the target dead ahead about 0.17 of its direction is
    // mixed in.
    float w = d2 <= NEAR2 ? d2 / NEAR2 : 1.0f - (d2 - NEAR2) / (REACH2 - NEAR2);
    *direction = sum(*direction, scaled(u, f * w * STEER));
    // Brought back to unit length, so that the slot's speed alone sets how far the ball moves.
    math_vector_normalize(direction);
    return target;
}

// Enlarges effects with camera distance so they stay visible: 1 within 20, 1.25 at 400, and 2
// beyond 800.
float snatomsb_distance_scale(const Vector *point)
{
    float d2 = math_vector_distance2(point, &camera_get_camera()->position);
    if (d2 < 400.0f)
        return 1.0f;
    return d2 <= 640000.0f ? 1.0f + d2 / 639600.0f : 2.0f;
}

float snatomsb_ground_height(const Vector *point)
{
    Vector probe = *point, normal;
    int32_t kind = 0;
    // Starts 1 above the point, so a point lying on the snow or just under it still finds its
    // ground.
    if (!snphysic_probe_ground(&probe, &kind, &normal, point->y + 1.0f))
        return SNATOMSB_NO_GROUND;
    return probe.y;
}

void snatomsb_fly()
{
    for (atomsb_slot &slot : slots) {
        if (!slot.life)
            continue;
        bool ended = fly(slot);
        // Life is lowered after the flight. Testing for 0 or less also ends a ball whose life was
        // already cleared during fly(), which would stand at -1 here.
        if (--slot.life <= 0 || ended) {
            slot.life = 0;
            Objlib_HideObject(&slot.object);
        }
    }
}

// Does not return by itself; snatomsb_exit() ends it by killing its process class.
void snatomsb_proc(intptr_t *)
{
    for (;;) {
        snatomsb_fly();
        sleep_me(1);
    }
}

// Gives null for an index out of range. The slot may be idle, so check its life before reading the
// rest.
const atomsb_slot *snatomsb_get_slot(int32_t index)
{
    return index >= 0 && index < SNATOMSB_SLOTS ? &slots[index] : nullptr;
}

int32_t snatomsb_live_flares() { return flares; }
