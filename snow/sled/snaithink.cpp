// The drone's behaviour states: each frame one state writes the steering target, the throttle
// and the target speed factor that the drive step turns into controls.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "mathlib.h"
#include "misc.h"
#include "os/osrand.h"
#include "pathlib.h"
#include "snai.h"
#include "snatt.h"
#include "sncntrl.h"
#include "snphysic.h"
#include "snpup.h"
#include "snselect.h"
#include "snship.h"

namespace
{
// Serves twice: pity starts at this lead, and pitying() also spreads its throttle ramp over a
// further 150, so the full effect comes at 300.
constexpr float PITY_LEAD = 150.0f;
constexpr float SWARM_RANGE = 150.0f;
constexpr float CHEAT_BEHIND_LEAD = 225.0f;
constexpr float SWITCH_HEIGHT = 5.0f; // a path within this height of the current one can be reached
// Limits the difference of two squared distances, not a distance: 5 and 6 away pass (36 - 25 =
// 11), 10 and 11 away fail (21).
constexpr float SWITCH_SPREAD2 = 20.0f;
constexpr int32_t PATH_FRAMES = 119;
constexpr uint32_t SHIELD_ONLY = 1u << 3;

// Maps an os_rand() result of 0 to 32767 onto 0 to 1, both ends included.
float rand_unit() { return static_cast<float>(os_rand()) / 32767.0f; }
int32_t path_change_delay() { return 480 + os_rand() % 420; }
// The clamp makes a kind outside 0 to 2 use the nearest table entry instead of reading past the
// table.
uint32_t flags_of(const ai_record *ai) { return ai_kind_flags[std::clamp(ai->kind, 0, 2)]; }
int32_t path_of(const snow_ship_t *ship) { return nearest_drone_path[ship->entity]; }
bool boosting(const snow_ship_t *ship) { return ship->physics.boost_ms > 0.0f; }
// Only valid in states that were entered with a ship: AI_STATE_ACQUIRE_PUP keeps an ai_pup_entry
// in the same untyped field.
snow_ship_t *target_ship(const ai_record *ai) { return static_cast<snow_ship_t *>(ai->target); }

// Where the sled stands on drone path k: its tracked vertex, or null.
const PathVert *tracked(const snow_ship_t *ship, int32_t k)
{
    if (k < 0 || k >= ai_drone_path_count)
        return nullptr;
    const ai_path_follow &f = ai_follow[ship->entity][k];
    // The vertex is checked against the path's length, so callers can use the result without a
    // range check once they have ruled out null.
    return f.path && f.vertex >= 0 && f.vertex < f.path->numVerts ? &f.path->verts[f.vertex] : nullptr;
}

float distance2(const PathVert *v, const Vector *p)
{
    Vector a = {v->x, v->y, v->z};
    return math_vector_distance2(&a, p);
}

Vector position_of(const PathVert *v) { return {v->x, v->y, v->z}; }

// Goes through snai_set_state(), which zeroes path_change_count, so the first driving() frame that
// gets as far as the random path change tries one at once.
void driving_state(ai_think_context *c) { snai_set_state(c->ship, AI_STATE_DRIVING, nullptr); }

// A switch to path p when it can be reached; toward the sled's own place on it.
bool switch_path(ai_think_context *c, int32_t p)
{
    const PathVert *v = tracked(c->ship, p);
    if (!v || p == c->ai->current_path)
        return false;
    Vector at = position_of(v);
    if (!snai_path_reachable(c, p, &at))
        return false;
    c->ai->current_path = p;
    return true;
}

// The current path must be valid, since snai_find_ai_pup() asserts on it. On success the drone
// also moves to the pickup's path, because acquire_pup() compares vertices on the current path to
// tell when the pickup has been passed.
bool go_for_pup(ai_think_context *c, int32_t type)
{
    int32_t path = -1;
    ai_pup_entry *e = snai_find_ai_pup(c, type, 15.0f, 150.0f, &path);
    if (!e)
        return false;
    snai_set_state(c->ship, AI_STATE_ACQUIRE_PUP, e);
    c->ai->current_path = path;
    return true;
}

// The checks run in order of priority, and the first that succeeds changes state and returns. The
// new state's own function first runs on the next snai_think(), so the steering target is not
// written here on such a frame.
void driving(ai_think_context *c)
{
    ai_record *ai = c->ai;
    snow_ship_t *ship = c->ship;
    uint32_t flags = flags_of(ai);
    snow_ship_t *behind = c->human_behind, *ahead = c->human_ahead;
    float lead = c->lead_distance;
    if (lead >= PITY_LEAD && (flags & AI_PITY)) {
        snai_set_state(ship, AI_STATE_PITYING, nullptr);
        return;
    }
    // A human ahead is tried before one behind, so with both in range the drone swarms the one in
    // front.
    if ((flags & AI_SWARM) && ahead && c->gap_distance <= SWARM_RANGE &&
        snai_path_reachable(c, path_of(ahead), &ahead->position)) {
        snai_set_state(ship, AI_STATE_SWARM_DETERMINE, ahead);
        return;
    }
    if ((flags & AI_SWARM) && behind && lead <= SWARM_RANGE &&
        snai_path_reachable(c, path_of(behind), &behind->position)) {
        snai_set_state(ship, AI_STATE_SWARM_DETERMINE, behind);
        return;
    }
    // Plain cheating needs a human ahead, or one less than 20 behind. cheating() gives up on the
    // matching bounds, so the two states do not alternate from frame to frame.
    if (c->pace_error > 0.0f &&
        (((flags & AI_CHEAT) && (ahead || (behind && lead < 20.0f))) || (flags & AI_CHEAT_ALWAYS))) {
        snai_set_state(ship, AI_STATE_CHEATING, nullptr);
        return;
    }
    if (lead > 0.0f && lead < 100.0f && (flags & AI_INTERACT) && behind && !snai_quota_full(behind) &&
        snai_path_reachable(c, path_of(behind), &behind->position)) {
        snai_set_state(ship, AI_STATE_INTERACT_ACQUIRE, behind);
        return;
    }
    // Both pickup searches below depend on this, as snai_find_ai_pup() treats a negative path as
    // an error.
    bool on_path = ai->current_path >= 0;
    if (c->pace_error > 0.0f && on_path && go_for_pup(c, PUP_POWER_BOOST))
        return;
    // Only a negative pace error counts here and it lowers the speed target: -0.04 gives 0.9, and
    // -0.1 or less gives 0.75. A positive error leaves the target at 1.
    float v = std::clamp(c->pace_error, -0.1f, 0.0f);
    ship->physics.catch_up_target = 1.0f + 0.25f * 10.0f * v;
    if (ai->pup_search_count <= 0) {
        ai->pup_search_count = 120;
        // One try in three looks for a snowball. The return below is taken even when none is
        // found.
        if (os_rand() % 3 == 0 && on_path) {
            go_for_pup(c, PUP_ATOMIC_SNOWBALL);
            return; // the steering target keeps its value of the frame
        }
    }
    // After 120 frames or more on one path the drone tries the nearest one, or the second in its
    // order if it is already on the nearest. The counter restarts only on a successful switch, so
    // a refused one is tried again next frame.
    if (ship->frames_on_path > PATH_FRAMES) {
        int32_t candidate = path_of(ship);
        if (candidate == ai->current_path && ai_drone_path_count >= 2)
            candidate = drone_path_order[ship->entity][1];
        if (switch_path(c, candidate)) {
            ship->frames_on_path = 0;
            ai->path_change_count = path_change_delay();
        }
    }
    // The attract test comes first, so the countdown stands still during the attract game. The
    // path count test keeps the modulo below from dividing by zero.
    if (!snatt_attract_game_running() && --ai->path_change_count <= 0 && ai_drone_path_count > 0) {
        // Reloaded before the attempt, so a random switch that fails waits another 480 frames or
        // more.
        ai->path_change_count = path_change_delay();
        // With a human less than 200 behind, one time in three the drone picks that human's path
        // to get in the way; otherwise any drone path may come up.
        int32_t candidate = behind && lead > 0.0f && lead < 200.0f && os_rand() % 3 == 0
                                ? path_of(behind)
                                : os_rand() % ai_drone_path_count;
        switch_path(c, candidate);
    }
    ai->steer_target = c->ahead;
}

void pitying(ai_think_context *c)
{
    ai_record *ai = c->ai;
    ai->steer_target = c->ahead;
    float lead = c->lead_distance;
    if (lead < PITY_LEAD) {
        driving_state(c);
        return;
    }
    snow_ship_t *h = c->human_behind;
    // Jumping back behind the human takes all of these together: a lead over 225, nobody ahead, no
    // linked race, a human who is on the throttle and on another path, and a cooldown that has run
    // out.
    if (h && lead > CHEAT_BEHIND_LEAD && !c->human_ahead && (flags_of(ai) & AI_CHEAT) && !snai_quota_full(h) &&
        !snselect_get_linked_race() && path_of(h) != path_of(c->ship) && ai_difficulty >= 0.6f &&
        h->controls.throttle >= 0.2f && ai_cheat_behind_cooldown == 0) {
        snai_set_state(c->ship, AI_STATE_CHEAT_BEHIND, h);
        return;
    }
    // Falls linearly from full throttle at a lead of 150 to pity_throttle at 300. With a
    // pity_throttle of 0.6, a lead of 225 is halfway and gives 0.8.
    ai->throttle = 1.0f - (1.0f - ai->pity_throttle) * std::clamp((lead - PITY_LEAD) / PITY_LEAD, 0.0f, 1.0f);
}

void cheating(ai_think_context *c)
{
    ai_record *ai = c->ai;
    bool always = flags_of(ai) & AI_CHEAT_ALWAYS;
    if (c->pace_error <= 0.0f || (c->lead_distance >= 20.0f && !c->human_ahead && !always)) {
        driving_state(c);
        return;
    }
    // Drones that always cheat scale with the pace error and reach full effect at 0.05. The others
    // scale with the gap to the human ahead: 40 gives 0.5, so the speed target below becomes 1.275
    // within its range of 1.15 to 1.4.
    float f = always ? c->pace_error * 20.0f : c->gap_distance > 0.0f ? c->gap_distance / 80.0f : -c->lead_distance / 80.0f;
    c->ship->physics.catch_up_target = 1.15f + 0.25f * std::clamp(f, 0.0f, 1.0f);
    ai->throttle = 1.0f;
    ai->steer_target = c->ahead;
}

// Lasts one frame: it moves the drone to a point 150 back along the human's path if it can, and
// returns to driving either way.
void cheat_behind(ai_think_context *c)
{
    snow_ship_t *ship = c->ship, *h = c->human_behind;
    int32_t p = h ? path_of(h) : -1;
    const PathVert *hv = h ? tracked(h, p) : nullptr;
    if (hv && ai_cheat_behind_cooldown == 0) {
        const PathInfo *path = ai_drone_paths[p];
        int32_t v = ai_follow[h->entity][p].vertex;
        // The human must be more than 150 along the path, or the vertex worked out below would be
        // negative. With segments of 5 and the human at vertex 40, 200 passes and the drone lands
        // at 40 - 30 = 10.
        if (static_cast<float>(v) * path->seglength > 150.0f) {
            ai_cheat_behind_cooldown = AI_CHEAT_BEHIND_FRAMES;
            int32_t i = static_cast<int32_t>(static_cast<float>(v) - 150.0f / path->seglength);
            // Both positions are set, so the jump does not show as movement between the previous
            // and the current one.
            ship->position = ship->prev_position = position_of(&path->verts[i]);
            // The tracked vertex and nearest path are updated along with the position, so path
            // queries made before the next tracking step agree with where the drone now stands.
            ai_follow[ship->entity][p].vertex = i;
            nearest_drone_path[ship->entity] = p;
        }
    }
    driving_state(c);
}

void acquire_pup(ai_think_context *c)
{
    ai_record *ai = c->ai;
    auto *e = static_cast<ai_pup_entry *>(ai->target);
    int32_t cp = ai->current_path;
    const pup_record *pup = e ? e->pup : nullptr;
    // Gives up when the pickup is gone, already taken by this drone, or passed. One vertex of
    // overshoot is allowed: for a pickup at vertex 30 the chase goes on at 31 and ends at 32. The
    // test for a negative path must come before the indexing.
    if (!pup || pup->state == PUP_UNUSED || (pup->taken_mask >> c->ship->entity) & 1u || cp < 0 ||
        ai->paths[cp]->vertex > e->vertex[cp] + 1) {
        driving_state(c);
        return;
    }
    // Shifting a 32-bit value by 32 or more, or by a negative count, is undefined, so the type is
    // checked first.
    if (pup->type >= 0 && pup->type < 32)
        ai->pup_mask |= 1u << pup->type;
    ai->steer_target = pup->position;
}

// Runs for one frame: it draws the random offset and time limit for the approach, then hands over
// to swarm_acquire().
void swarm_determine(ai_think_context *c)
{
    ai_record *ai = c->ai;
    snow_ship_t *t = target_ship(ai);
    float lateral = -2.0f + 4.0f * rand_unit(), along;
    if (c->ship->track_progress >= 0) {
        along = -30.0f + 15.0f * rand_unit();
    } else {
        // The range shrinks as difficulty rises: at 0.5, a is 0.25 and the offset lies between
        // 0.75 and 3.75; at 1 it is 0.
        float a = (1.0f - ai_difficulty) * 0.5f, lo = 3.0f * a, hi = 15.0f * a;
        along = lo + (hi - lo) * rand_unit();
    }
    snai_set_state(c->ship, AI_STATE_SWARM_ACQUIRE, t);
    // Must follow snai_set_state(), which zeroes the count. Gives the approach 300 to 600 frames.
    ai->state_count = 300 + static_cast<int32_t>(300.0f * rand_unit());
    ai->swarm_offset = {lateral, 0.0f, along};
    ai->steer_target = c->ahead;
}

void swarm_acquire(ai_think_context *c)
{
    ai_record *ai = c->ai;
    snow_ship_t *t = target_ship(ai);
    // The count is tested before it is lowered, so a start of 300 allows 300 frames of approach.
    if (ai->state_count-- > 0 && t) {
        Vector point;
        math_vector_add(&point, &t->position, &ai->swarm_offset);
        // 6.25 is 2.5 squared: within 2.5 of the chosen point the drone counts as in place and
        // holds station for 180 to 420 frames.
        if (math_vector_distance2(&c->ship->position, &point) >= 6.25f) {
            snai_approach(c, t, &point);
        } else {
            snai_set_state(c->ship, AI_STATE_SWARM_MAINTAIN, t);
            ai->state_count = 180 + static_cast<int32_t>(240.0f * rand_unit());
        }
        return;
    }
    ai->steer_target = c->ahead;
    driving_state(c);
}

void swarm_maintain(ai_think_context *c)
{
    ai_record *ai = c->ai;
    snow_ship_t *t = target_ship(ai);
    ai->steer_target = c->ahead;
    if (--ai->state_count <= 0 || !t) {
        driving_state(c);
        return;
    }
    // A drone that may interact moves on to its target as soon as the quota and the paths allow.
    // Otherwise it drifts with a throttle drawn anew each frame between 0.8 and 0.95.
    if ((flags_of(ai) & AI_INTERACT) && !snai_quota_full(t) && snai_path_reachable(c, path_of(t), &t->position))
        snai_set_state(c->ship, AI_STATE_INTERACT_ACQUIRE, t);
    else
        ai->throttle = 0.8f + 0.15f * rand_unit();
}

void interact_acquire(ai_think_context *c)
{
    ai_record *ai = c->ai;
    snow_ship_t *ship = c->ship, *t = target_ship(ai);
    int32_t tp = t ? path_of(t) : -1;
    // The null test comes first because the later terms read the target. A drone already on the
    // target's path needs no reachability check.
    if (!t || (tp != ai->current_path && !snai_path_reachable(c, tp, &t->position))) {
        driving_state(c);
        return;
    }
    float d2 = math_vector_distance2(&ship->position, &t->position);
    // 22500 is 150 squared. A target farther away than that, or one hardly on the throttle, is
    // dropped.
    if (d2 >= 22500.0f || t->controls.throttle < 0.2f) {
        driving_state(c);
        return;
    }
    ai->current_path = tp;
    ai->throttle = 1.0f;
    // 900 is 30 squared. The 780 frames of interaction are written after the state change, which
    // would otherwise clear them.
    if (d2 < 900.0f) {
        snai_set_state(ship, AI_STATE_INTERACT, t);
        ai->state_count = 780;
        return;
    }
    // Nearer the target, less push: nothing at 30, all of it from 100.
    float f = std::clamp((std::sqrt(d2) - 30.0f) / 70.0f, 0.0f, 1.0f);
    // A target ahead is caught with a higher speed target, one behind is waited for with less
    // throttle. At a distance of 65, f is 0.5, giving 1.16 or a throttle of 0.84.
    if (t->track_progress > ship->track_progress)
        ship->physics.catch_up_target = 1.0f + 0.32f * f;
    else
        ai->throttle = 1.0f - 0.32f * f;
}

void interact(ai_think_context *c)
{
    ai_record *ai = c->ai;
    snow_ship_t *ship = c->ship, *t = target_ship(ai);
    if (!t) {
        driving_state(c);
        return;
    }
    Vector to;
    math_vector_subtract(&to, &t->position, &ship->position);
    math_vector_normalize(&to);
    // The sign tells on which side of the drone the target lies. The aim point is then set 1.8 off
    // the target's opposite side, which faces the drone when both head the same way, and 1.2 in
    // front of it.
    float side = math_dot(&ship->side, &to);
    Vector aim = t->position;
    math_vector_add_scaled(&aim, &t->forward, 1.2f);
    math_vector_add_scaled(&aim, &t->side, side < 0.0f ? 1.8f : -1.8f);
    ai->state_count--;
    // Contact ends beyond 150, when the time runs out or when the rider is down. Below a
    // difficulty of 0.4 a boosting target also gets away.
    if (math_vector_distance2(&ship->position, &aim) < 22500.0f && ai->state_count > 0 &&
        snship_get_rider_state(t) != SNPLAYER_STATE_DOWN && (ai_difficulty >= 0.4f || !boosting(t))) {
        // On high difficulty a cheating drone answers a long boost with its own. The comparison of
        // the remaining boosts stops the top-ups once the drone has as much left as its target.
        if (ai_difficulty >= 0.8f && boosting(t) && t->physics.boost_elapsed > 1000.0f &&
            ship->physics.boost_ms < t->physics.boost_ms && (flags_of(ai) & AI_CHEAT))
            snphysic_add_boost_time(ship, 1000.0f);
        snai_approach(c, t, &aim);
        return;
    }
    driving_state(c);
}
} // namespace

// The one place that changes the state. It clears both countdowns, so a caller that needs a
// state_count must set it afterwards. What target points to depends on the state: a ship, a pickup
// entry or null.
void snai_set_state(snow_ship_t *ship, int32_t state, void *target)
{
    ai_record *ai = ship->ai;
    ai->state = state;
    ai->target = target;
    ai->state_count = 0;
    ai->path_change_count = 0;
    ai->pup_mask = ai_difficulty >= 0.6f ? SHIELD_ONLY : 0u;
}

// Runs exactly one state function per call. A state change made inside it takes effect on the next
// call, so a state that passes straight on still costs a frame.
void snai_think(ai_think_context *c)
{
    switch (c->ai->state) {
    case AI_STATE_NONE:
        driving_state(c);
        break;
    case AI_STATE_DRIVING:
        driving(c);
        break;
    case AI_STATE_PITYING:
        pitying(c);
        break;
    case AI_STATE_CHEATING:
        cheating(c);
        break;
    case AI_STATE_CHEAT_BEHIND:
        cheat_behind(c);
        break;
    case AI_STATE_ACQUIRE_PUP:
        acquire_pup(c);
        break;
    case AI_STATE_SWARM_DETERMINE:
        swarm_determine(c);
        break;
    case AI_STATE_SWARM_ACQUIRE:
        swarm_acquire(c);
        break;
    case AI_STATE_SWARM_MAINTAIN:
        swarm_maintain(c);
        break;
    case AI_STATE_INTERACT_ACQUIRE:
        interact_acquire(c);
        break;
    case AI_STATE_INTERACT:
        interact(c);
        break;
    default:
        misc_assert_failed("snai_think(): Bad state", nullptr, "snaithink", 120);
        break;
    }
}

// Steers toward a point near ship t and matches its speed. The point sets the direction and
// distance, while the throttle or speed target comes from how far each sled is along the drone's
// current path segment.
void snai_approach(ai_think_context *c, snow_ship_t *t, const Vector *point)
{
    ai_record *ai = c->ai;
    snow_ship_t *ship = c->ship;
    // Without a usable path segment both stay 0, so the speed matching at the end sees no
    // difference and asks for full throttle.
    float s_drone = 0.0f, s_target = 0.0f;
    Vector direction = ship->forward;
    if (ai->current_path >= 0) {
        const ai_path_follow *f = ai->paths[ai->current_path];
        // Keeps i + 1 a real vertex when the drone is at the end of the path. A path of one vertex
        // fails the next test, and the sled's own forward direction is used.
        int32_t i = std::clamp(f->vertex, 0, std::max(f->path->numVerts - 2, 0));
        if (i + 1 < f->path->numVerts) {
            Vector a = position_of(&f->path->verts[i]), b = position_of(&f->path->verts[i + 1]), rel;
            math_vector_subtract(&direction, &b, &a);
            math_vector_normalize(&direction);
            // Both sleds are projected on the same segment from the same start, so the two results
            // can be subtracted to tell who is ahead and by how much.
            math_vector_subtract(&rel, &ship->position, &a);
            s_drone = math_dot(&rel, &direction);
            math_vector_subtract(&rel, &t->position, &a);
            s_target = math_dot(&rel, &direction);
        }
    }
    int32_t tp = path_of(t);
    if (tp != ai->current_path && snai_path_reachable(c, tp, &t->position))
        ai->current_path = tp;
    float distance = math_vector_distance(&ship->position, point);
    float near = std::min(0.0333f * distance, 1.0f);
    // With the target behind, the drone does not turn back: it keeps along the path, or along the
    // target's heading within 10, and slows. At 15 away the throttle is about 0.75, from about 30
    // on it is 0.5.
    if (t->track_progress < ship->track_progress) {
        ai->steer_target = ship->position;
        math_vector_add_to(&ai->steer_target, distance < 10.0f ? &t->forward : &direction);
        ai->throttle = 1.0f - 0.5f * near;
        return;
    }
    Vector u;
    math_vector_subtract(&u, point, &ship->position);
    math_vector_normalize(&u);
    // The sideways part is at most half the forward part, so the drone turns gently even when the
    // point is right beside it.
    float f = std::clamp(math_dot(&ship->side, &u), -0.5f, 0.5f);
    ai->steer_target = ship->position;
    math_vector_add_scaled(&ai->steer_target, &ship->side, f);
    math_vector_add_to(&ai->steer_target, &ship->forward);
    // Being 5 ahead gives 0.5 and a throttle of 0.75. Being 10 or more behind gives -1 and a speed
    // target of 1.5, or 1.275 while the target boosts.
    float g = std::clamp((s_drone - s_target) * 0.1f, -1.0f, 1.0f);
    if (g >= 0.0f)
        ai->throttle = 1.0f - 0.5f * g;
    else
        ship->physics.catch_up_target = 1.0f + (boosting(t) ? 0.275f : 0.5f) * -g;
}

// Hops from path to path as long as a neighbour leads nearer to the destination, and returns the
// last one reached. Returns -1 if no hop was possible, which includes a current path with no
// tracked vertex.
int32_t snai_choose_path(ai_think_context *c, const Vector *destination)
{
    const snow_ship_t *ship = c->ship;
    int32_t choice = c->ai->current_path;
    bool moved = false;
    for (const PathVert *cv = tracked(ship, choice); cv; cv = tracked(ship, choice)) {
        float own = ai_follow[ship->entity][choice].distance;
        float best = distance2(cv, destination);
        int32_t next = -1;
        // Takes the first path in the sled's order that qualifies, not the one closest to the
        // destination.
        for (int32_t r = 0; r < ai_drone_path_count && next < 0; r++) {
            int32_t k = drone_path_order[ship->entity][r];
            const PathVert *v = tracked(ship, k);
            if (!v || k == choice || std::fabs(v->y - cv->y) > SWITCH_HEIGHT)
                continue;
            float other = ai_follow[ship->entity][k].distance;
            if (std::fabs(other * other - own * own) <= SWITCH_SPREAD2 && distance2(v, destination) < best)
                next = k;
        }
        if (next < 0)
            break;
        // Each hop strictly lowers the distance to the destination, so no path is visited twice
        // and the loop ends.
        choice = next;
        moved = true;
    }
    return moved ? choice : -1;
}

int32_t snai_path_reachable(ai_think_context *c, int32_t path, const Vector *destination)
{
    int32_t current = c->ai->current_path;
    if (path < 0 || current < 0)
        return 0;
    // The current path counts as reachable whatever the destination. Any other must be where the
    // chain of hops ends; a path merely crossed on the way does not count.
    return path == current || snai_choose_path(c, destination) == path;
}

int32_t snai_quota_full(const snow_ship_t *human)
{
    if (ai_difficulty >= 0.8f)
        return 0;
    // The product is truncated and max() raises it to at least one: at a difficulty of 0.7 it is
    // 0.1, so one drone at a time may engage a human.
    int32_t quota = std::max(1, static_cast<int32_t>((ai_difficulty - 0.2f) * 0.2f));
    int32_t count = 0;
    for (int32_t e = 0; e < MAX_ENTITIES; e++) {
        // The state is checked as well as the target, because swarming drones also point at a
        // human and must not use up the quota.
        const snow_ship_t *s = snship_get_ship(e);
        if (s->type == SNSHIP_DRONE && s->ai && s->ai->target == human &&
            (s->ai->state == AI_STATE_INTERACT_ACQUIRE || s->ai->state == AI_STATE_INTERACT))
            count++;
    }
    return count >= quota;
}

// Finds the pickup of a type nearest in a straight line among those far enough ahead along the
// current path. On failure it returns null and leaves *path as it was.
ai_pup_entry *snai_find_ai_pup(ai_think_context *c, int32_t type, float nearest, float farthest, int32_t *path)
{
    int32_t cp = c->ai->current_path;
    if (cp < 0 || cp >= ai_drone_path_count) {
        misc_assert_failed("snai_find_ai_pup(): Bad current path", "(cp < 0) || (cp >= ai_drone_path_count)",
                           "snaithink", 640);
        return nullptr;
    }
    int32_t mine = c->ai->paths[cp]->vertex;
    float seg = ai_drone_paths[cp]->seglength, best = FLT_MAX;
    ai_pup_entry *found = nullptr;
    for (int32_t n = 0; n < ai_pup_count; n++) {
        ai_pup_entry &e = ai_pups[n];
        const pup_record *pup = e.pup;
        if (pup->type != type || pup->state == PUP_UNUSED || e.vertex[cp] < 0)
            continue;
        // Vertex steps times segment length give the distance along the path; a pickup already
        // passed comes out negative and fails the lower bound. With segments of 5, ten vertices
        // ahead is 50.
        float ahead = static_cast<float>(e.vertex[cp] - mine) * seg;
        if (ahead < nearest || ahead >= farthest || !snai_path_reachable(c, e.path, &pup->position))
            continue;
        float d2 = math_vector_distance2(&pup->position, &c->ship->position);
        if (d2 < best) {
            best = d2;
            found = &e;
            *path = e.path;
        }
    }
    return found;
}
