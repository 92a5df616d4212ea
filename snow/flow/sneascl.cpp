// Script lights: built from the CREATE_LIGHT blocks at race set-up, animated by "eascl".
#include "sneascl.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "geolib.h"
#include "mathlib.h"
#include "misc.h"
#include "pathlib.h"
#include "vemko/vemko.h"
#include "sectorm.h"
#include "sneasco.h"

namespace
{

// Turns script blocks into lighting groups and animates their colour, strength and position.
// sneascl_kind receives the blocks and adds one light per usable locator triangle, along with
// dummy carrier objects when the block names a parent. sneascl_patch_EASLights then ties lights to
// carriers, which needs those objects to exist already. From then on sneascl_proc updates each
// light in turn, and sneascl_kill stops that process and releases the groups. All of them share
// the lights array, whose first light_count entries are in use.
constexpr const char *SOURCE = "sneascl";

EASLight lights[MAX_EAS_LIGHTS];
int32_t light_count;
int32_t carrier_counter; // one for the whole run: carrier ids stay unique across races

// A cleared slot is marked removed, so an update returns at once, and sector -1 means that the
// sector has still to be looked up.
void clear_light(EASLight *l)
{
    std::memset(static_cast<void *>(l), 0, sizeof *l);
    l->state = EAS_MSG_REMOVED;
    l->sector = -1;
}

float clamp(float v, float low, float high) { return v < low ? low : v > high ? high : v; }

// A speed below 1 would make the smoothing divide by 0.
int32_t speed_of(int32_t speed) { return speed < 1 ? 1 : speed; }

// Lets a script give the two ends of a random range in either order.
void order(float *low, float *high)
{
    if (*low > *high) {
        float t = *low;
        *low = *high;
        *high = t;
    }
}

void make_set(EASLightSet *set, const EASMotionSet *m)
{
    // The count starts at full speed, so the first step comes after that many updates: with speed
    // 10, on the tenth. Until then the offsets are still zero from clear_light and the light shows
    // its base colour.
    set->color_speed = set->color_count = speed_of(m->light_color_speed);
    set->color_rand = m->light_color_rand;
    set->color_smooth = m->light_color_smooth;
    set->color_loop = m->light_color_loop;
    for (int k = 0; k < 3; k++) {
        set->color_pos[k] = 0;
        set->color_min[k] = m->light_color_min_rand[k];
        set->color_max[k] = m->light_color_max_rand[k];
        order(&set->color_min[k], &set->color_max[k]);
    }
    std::memcpy(set->color_sequence, m->light_color_sequence, sizeof set->color_sequence);
    set->strength_speed = set->strength_count = speed_of(m->light_strength_speed);
    set->strength_rand = m->light_strength_rand;
    set->strength_smooth = m->light_strength_smooth;
    set->strength_loop = m->light_strength_loop;
    set->strength_pos = 0;
    set->strength_min = m->light_strength_min_rand;
    set->strength_max = m->light_strength_max_rand;
    order(&set->strength_min, &set->strength_max);
    std::memcpy(set->strength_sequence, m->light_strength_sequence, sizeof set->strength_sequence);
}

// The next target of one sequence whose step is due.
void step_sequence(const float *sequence, int32_t *pos, int32_t loop, float *from, float *to)
{
    *from = *to;
    // A list ends at SNEAS_UNSET or at the array's end, and the bound is tested first so that the
    // read stays inside. Without looping, an ended list leaves from and to both at the last value,
    // so the light holds it.
    if (*pos < SNEAS_SEQUENCE_SIZE && sequence[*pos] != SNEAS_UNSET)
        *to = sequence[(*pos)++];
    else if (loop) {
        *pos = 0;
        *to = sequence[0];
    }
}

float smoothed(float from, float to, int32_t smooth, int32_t count, int32_t speed)
{
    if (!smooth)
        return to;
    // The count runs down, so the result moves from the old target to the new one. From 0 to 100
    // at speed 10, count 9 gives 10 and count 1 gives 90; the next step makes 100 the old target,
    // so there is no jump.
    return to + (from - to) * clamp(static_cast<float>(count) / static_cast<float>(speed), 0.0f, 1.0f);
}

void step_color(EASLight *l, EASLightSet *s)
{
    // The vectors are walked as arrays of three floats, which relies on x, y and z lying next to
    // each other.
    float *from = &l->from_color.x, *to = &l->to_color.x;
    s->color_count--;
    if (s->color_rand) {
        if (s->color_count < 1) {
            s->color_count = s->color_speed;
            for (int k = 0; k < 3; k++) {
                from[k] = to[k];
                to[k] = math_rand_float(s->color_min[k], s->color_max[k]);
            }
        }
    } else {
        // The count is reset only after all three channels have been looked at, so they step in
        // the same update. A channel whose list starts with SNEAS_UNSET keeps its present offset.
        for (int k = 0; k < 3; k++)
            if (s->color_sequence[k][0] != SNEAS_UNSET && s->color_count < 1)
                step_sequence(s->color_sequence[k], &s->color_pos[k], s->color_loop, &from[k], &to[k]);
        if (s->color_count < 1)
            s->color_count = s->color_speed;
    }
    // The animated value is an offset to the base colour, and may be negative to darken it.
    float *base = &l->base_color.x, *color = &l->color.x;
    for (int k = 0; k < 3; k++)
        color[k] = clamp(base[k] + smoothed(from[k], to[k], s->color_smooth, s->color_count, s->color_speed), -255.0f,
                         255.0f);
}

void step_strength(EASLight *l, EASLightSet *s)
{
    s->strength_count--;
    // Random values take precedence over a sequence. With neither, the offset is left alone and
    // only the count goes on cycling.
    if (s->strength_count < 1 && (s->strength_rand || s->strength_sequence[0] != SNEAS_UNSET)) {
        if (s->strength_rand) {
            l->from_strength = l->to_strength;
            l->to_strength = math_rand_float(s->strength_min, s->strength_max);
        } else
            step_sequence(s->strength_sequence, &s->strength_pos, s->strength_loop, &l->from_strength,
                          &l->to_strength);
    }
    if (s->strength_count < 1)
        s->strength_count = s->strength_speed;
    float out = smoothed(l->from_strength, l->to_strength, s->strength_smooth, s->strength_count, s->strength_speed);
    l->strength = clamp(l->base_strength + out, -1.0f, 1.0f);
}

void add_light(const EASScriptBlock *b, const Vector *position, const char *carrier_id, int32_t carrier_index)
{
    if (light_count >= MAX_EAS_LIGHTS) {
        misc_error("sneascl_add_EASLight ERROR : Number of EAS Lights exceeded\n");
        return;
    }
    // Written as a negated comparison so that a NaN radius is refused along with zero and negative
    // ones.
    if (!(b->inner_radius > 0.0f)) {
        misc_error("sneascl_add_EASLight ERROR : No inner radius set\n");
        return;
    }
    EASLight *l = &lights[light_count];
    // The slot is filled before it is counted; light_count rises only once the group exists, so a
    // failed creation leaves the slot free for the next light.
    clear_light(l);
    std::memcpy(l->id, b->id, sizeof l->id);
    std::snprintf(l->parent_id, sizeof l->parent_id, "%s", carrier_id);
    l->carrier_index = carrier_index;
    l->state = EAS_MSG_NORMAL;
    l->has_reaction = b->reaction_set;
    l->position = l->previous_position = *position;
    l->base_color = {b->color[0], b->color[1], b->color[2]};
    l->base_strength = b->strength;
    for (int m = 0; m < EAS_MOTION_SETS; m++)
        make_set(&l->set[m], &b->motion[m]);
    // An outer radius smaller than the inner one selects the plain sphere: inner 20 with outer 50
    // gives a falloff, inner 20 with outer 0 does not.
    l->group = b->outer_radius >= b->inner_radius
                   ? Light_CreateSphericalWithLinearFalloff(position, &l->base_color, b->inner_radius, b->outer_radius)
                   : Light_CreateSpherical(position, &l->base_color, b->inner_radius);
    if (!l->group) {
        misc_assert_failed("sneascl_add_EASLight(): Light creation failed", "!light", SOURCE, 312);
        clear_light(l);
        return;
    }
    Light_SetLightingGroupName(l->group, l->id);
    Light_ActivateLightingGroup(l->group);
    Light_SetLightingGroupStrength(l->group, l->base_strength);
    light_count++;
}

// The dummy objects that carry a block's lights: one per locator triangle under one new id.
// Gives false, with a report, when the id does not fit.
bool build_carriers(const EASScriptBlock *b, char carrier_id[SNEAS_NAME_SIZE])
{
    // Parent CAR with counter 7 gives CAR7. snprintf returns the full length wanted, so a result
    // equal to SNEAS_NAME_SIZE already means that the terminator did not fit.
    int n = std::snprintf(carrier_id, SNEAS_NAME_SIZE, "%s%d", b->parent_id, carrier_counter);
    if (n >= SNEAS_NAME_SIZE) {
        misc_error("sneascl_add_EASLight ERROR : Carrier id for parent %s too long\n", b->parent_id);
        carrier_id[0] = 0;
        return false;
    }
    carrier_counter++;
    static EASScriptBlock carrier; // too large for the process stack
    carrier = *b;
    // The copy keeps the block's locators but takes the new id, by which sneascl_patch_EASLights
    // later finds the carriers.
    std::memcpy(carrier.id, carrier_id, SNEAS_NAME_SIZE);
    carrier.dummy = 1;
    sneasco_kind(SNEAS_KIND_CLOSE, &carrier);
    return true;
}

} // namespace

// Picks the corner whose two sides have the greatest sum, which is the one opposite the shortest
// side: the tip of a narrow triangle. With sides ab 1, bc 5 and ca 5 the sums are 6, 6 and 10, so
// c is chosen. If all sides are equal, a is.
Vector sneascl_light_vertex(const Vector *a, const Vector *b, const Vector *c)
{
    float ab = math_vector_distance(a, b), bc = math_vector_distance(b, c), ca = math_vector_distance(c, a);
    float sa = ab + ca, sb = ab + bc, sc = ca + bc;
    if (sc > sa && sc > sb)
        return *c;
    return sb > sa ? *b : *a;
}

void sneascl_add_EASLight(EASScriptBlock *block)
{
    GeolibObject *loc = block->locators[0] ? Geolib_FindObject(block->locators, 0) : nullptr;
    if (!loc)
        return;
    char carrier_id[SNEAS_NAME_SIZE] = "";
    // The result can be ignored because a failure empties carrier_id, and the lights are then
    // built without a carrier and stay at their locators.
    if (block->parent_id[0])
        build_carriers(block, carrier_id);
    int32_t index = 0;
    for (int i = 0; i < loc->numPolys; i++) {
        Vector p[3];
        bool ok = true;
        for (int k = 0; k < 3; k++) {
            // The stored value is divided by 7 to get the vertex number, so 14 means vertex 2. One
            // corner out of range drops the whole triangle.
            int32_t v = loc->polys[i].v[k] / 7;
            ok = ok && v >= 0 && v < loc->numVerts;
            if (ok)
                p[k] = {loc->verts[v].x, loc->verts[v].y, loc->verts[v].z};
        }
        if (!ok)
            continue;
        Vector at = sneascl_light_vertex(&p[0], &p[1], &p[2]);
        // The index advances even if add_light refuses the light, so later lights keep their own
        // carrier number.
        add_light(block, &at, carrier_id, index++);
    }
}

int32_t sneascl_kind(int32_t call, EASScriptBlock *block)
{
    // Promises room for one light only; a block with more triangles than free slots gets as many
    // as fit, and add_light reports the rest.
    if (call == SNEAS_KIND_OPEN)
        return light_count < MAX_EAS_LIGHTS;
    if (call == SNEAS_KIND_CLOSE && block)
        sneascl_add_EASLight(block);
    return 1;
}

void sneascl_init()
{
    // Slots are wiped without releasing their groups, so sneascl_kill has to come between two
    // calls.
    for (EASLight &l : lights)
        clear_light(&l);
    light_count = 0;
    iqcreate("eascl", SNEASCL_CLASS, sneascl_proc, 0, 0, 0, 0);
}

void sneascl_patch_EASLights()
{
    for (int32_t i = 0; i < light_count; i++) {
        EASLight *l = &lights[i];
        l->carrier = nullptr;
        if (!l->parent_id[0])
            continue;
        // The k-th light of a block rides the k-th carrier made for it.
        int32_t seen = 0;
        // Only objects with a matching id advance seen, so carrier_index 2 takes the third match.
        // With no match the carrier stays null and the light does not move.
        for (int32_t j = 0; j < sneasco_get_count() && !l->carrier; j++) {
            EASObject *o = sneasco_get_object(j);
            if (strcasecmp(o->id, l->parent_id) == 0 && seen++ == l->carrier_index)
                l->carrier = &o->cb;
        }
    }
}

void sneascl_kill()
{
    // The process goes first so that it cannot update a light whose group has been released.
    killall(SNEASCL_CLASS, 0xFFFF);
    for (int32_t i = 0; i < light_count; i++)
        if (lights[i].group) {
            Light_RemoveLightingGroup(lights[i].group);
            lights[i].group = nullptr;
        }
    for (EASLight &l : lights)
        clear_light(&l);
    light_count = 0;
}

void sneascl_update_light(EASLight *l)
{
    // Passing the two state tests means that the group still exists, so the code below uses it
    // unchecked.
    if (l->state == EAS_MSG_REMOVED)
        return;
    if (l->state == EAS_MSG_REMOVE) {
        if (l->group)
            Light_RemoveLightingGroup(l->group);
        l->group = nullptr;
        l->state = EAS_MSG_REMOVED;
        return;
    }
    if (l->carrier) {
        // Sector and message are read through the carrier's pointers in each update, so the light
        // follows its current state.
        l->sector = *l->carrier->sector;
        l->state = *l->carrier->message;
        math_matrix_get_translation(&l->position, l->carrier->dobj->matrix);
        // An already removed carrier is also turned into a pending removal; taking over
        // EAS_MSG_REMOVED would make the next update return early with the group still present.
        if (l->state == EAS_MSG_REMOVE || l->state == EAS_MSG_REMOVED) {
            l->state = EAS_MSG_REMOVE; // removed in the next frame
            return;
        }
    } else if (l->sector == -1) {
        const PathInfo *path = Pathlib_GetCurrentPath();
        // Fixed lights need this lookup once; while no path is loaded the sector stays -1 and the
        // search is tried again.
        if (path && path->numVerts > 0)
            l->sector = path->verts[Pathlib_FindNearestVert(&l->position)].sector;
    }
    // Each set keeps its own counts and positions, but the from and to values belong to the light,
    // so a change of set carries on from the present offsets.
    EASLightSet *s = &l->set[l->has_reaction && l->state == EAS_MSG_REACTION ? EAS_MOTION_REACTION : EAS_MOTION_NORMAL];
    step_color(l, s);
    step_strength(l, s);
    // Comes after the animation steps, so a light out of sight keeps time and reappears at the
    // right point.
    if (sectorm_sector_is_visible(l->sector)) {
        Light_ActivateLightingGroup(l->group);
        Light_SetLightingGroupLocation(l->group, &l->position);
        Light_SetLightingGroupColor(l->group, &l->color);
        Light_SetLightingGroupStrength(l->group, l->strength);
    } else {
        Light_InactivateLightingGroup(l->group);
    }
    l->previous_position = l->position;
    l->previous_color = l->color;
    l->previous_strength = l->strength;
}

void sneascl_proc(intptr_t *)
{
    for (;;) {
        for (int32_t i = 0; i < light_count; i++)
            sneascl_update_light(&lights[i]);
        // Gives up control after each pass; the loop has no exit of its own and ends through
        // sneascl_kill.
        sleep_me(1);
    }
}

int32_t sneascl_get_count() { return light_count; }

// Removed lights keep their slots until sneascl_kill, so an index stays valid through the race but
// may give a light without a group.
EASLight *sneascl_get_light(int32_t index) { return index >= 0 && index < light_count ? &lights[index] : nullptr; }
