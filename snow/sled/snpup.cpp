// Power-ups. Records live in a static table of MAX_PUPS; the layout file's locator triangles
// place them at level start, and the "pups" process spins, bobs and shrinks them.
#include "snpup.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "audits.h"
#include "glide.h"
#include "mathlib.h"
#include "miff.h"
#include "misc.h"
#include "os/osrand.h"
#include "pathlib.h"
#include "vemko/vemko.h"
#include "sectorm.h"
#include "snai.h"
#include "sndraw.h"
#include "sngame.h"
#include "snhud.h"
#include "snmsg.h"
#include "snphysic.h"
#include "snplayer.h"
#include "snpoint.h"
#include "snshield.h"
#include "snship.h"
#include "snsnd.h"
#include "sntrick.h"
#include "track.h"

// Turns locator triangles into floating pick-ups, moves them frame by frame and hands their
// rewards to the sleds that touch them. Records fill their table front to back and stay there
// until the next snpup_init(); special locators, sorted by path vertex, let snpup_drop_special()
// add records during play. snpup_track_create() has to pick a layout before snpup_init(), since
// layout_track decides whether init builds anything. snpup_exit() must precede snpup_unload(),
// which resets layout_track and would turn exit into a no-op. A collision sets the sled's bit and
// calls snpup_reward(), while snpup_step() plays out the taking.
#define SOURCE "snpup"

// Rows must follow the order of the PUP_ enum: create_pup() derives a record's type from its row,
// and the reward code indexes this table by type. The two trick kinds share models and differ in
// their locator.
pup_type_entry pup_types[SNPUP_KINDS] = {
    {"POWER BOOST", "pup_b", SNPUP_LOCATORS[0], 51, 58, 255, 512, nullptr, {}},
    {"SUPER ATTACK", "pup_sp", SNPUP_LOCATORS[1], 54, 95, 160, 384, nullptr, {}},
    {"ATOMIC SNOWBALL", "pup_as", SNPUP_LOCATORS[2], 52, 95, 160, 384, nullptr, {}},
    {"SHIELD", "pup_sh", SNPUP_LOCATORS[3], 53, 45, 255, 384, nullptr, {}},
    {"HEALTH", "pup_h", SNPUP_LOCATORS[4], 55, 95, 160, 384, nullptr, {}},
    {nullptr, "pup_ta", SNPUP_LOCATORS[5], 56, 95, 160, 384, nullptr, {}},
    {nullptr, "pup_ta", SNPUP_LOCATORS[6], 56, 95, 160, 384, nullptr, {}},
};

namespace
{

constexpr float SPIN_STEP = 2.0f, BOB_STEP = 3.0f, BOB_HEIGHT = 1.75f;
constexpr float PROBE_ABOVE = 5.0f;
constexpr float DROP_PROBE_ABOVE = 15.0f, DROP_CLEARANCE = 3.0f;
constexpr float DROP_FRAMES = 30.0f; // a dropped power-up slides to its place in this many frames
constexpr float DROP_SPACING = 6.0f;
// Share of the starting scale lost per frame: 20 frames of 0.05 bring it to zero just as
// SNPUP_TAKE_FRAMES runs out.
constexpr float TAKE_SHRINK = 0.05f;
constexpr float TAKE_LIFT = 2.0f;
constexpr float BOOST_MS = 5000.0f;
constexpr int32_t SNOWBALLS = 3;
constexpr float HEALTH = 67.0f;
constexpr int32_t SPECIAL_PRESETS[4] = {PUP_POWER_BOOST, PUP_ATOMIC_SNOWBALL, PUP_SHIELD, PUP_HEALTH};
// Health below each of these makes one more of the last dropped kinds HEALTH.
constexpr float LOW_HEALTH[3] = {50.0f, 25.0f, 5.0f};
constexpr int32_t MESSAGE_SLOT = 1, OTHER_SLOT = 2;

// The first num_pups records are in use and the rest are PUP_UNUSED, with no gaps. A taken record
// is not recycled.
pup_record pups[MAX_PUPS];
int32_t num_pups;
pup_special_locator specials[SNPUP_MAX_SPECIAL];
int32_t num_specials;
int32_t layout_track = -1; // the track whose layout file was loaded, -1 none

bool has_layout() { return layout_track >= 0; }

void assert_failed(const char *message, const char *expression, int line)
{
    misc_assert_failed(message, expression, SOURCE, line);
}

// One subtraction is enough because the angles start below 360 and grow by 2 or 3 a frame: 359 + 2
// gives 1. Exactly 360 is left as it is.
float wrap(float angle) { return angle > 360.0f ? angle - 360.0f : angle; }

// Clearing the pointer lets both snpup_exit() and the next snpup_init() call this without freeing
// a list twice.
void free_lists()
{
    for (pup_type_entry &kind : pup_types) {
        std::free(kind.objects);
        kind.objects = nullptr;
    }
}

// Zeroed memory would read as a power boost floating in sector 0, so the empty values of type,
// state and sector are written explicitly.
void clear_records()
{
    for (pup_record &p : pups) {
        p = pup_record{};
        p.type = -1;
        p.state = PUP_UNUSED;
        p.sector = -1;
    }
    num_pups = 0;
}

// The kind's levels of detail, largest vertex count first, over linear distances up to 200.
void set_up_kind(pup_type_entry &kind)
{
    // Without models the kind keeps a null list, and create_pup() then refuses it.
    kind.objects = Geolib_GetListOfObjsWithPrefix(kind.prefix);
    if (!kind.objects)
        return;
    GeolibObject **objects = kind.objects->objects;
    // The stable sort keeps the library's order among models with equal vertex counts.
    std::stable_sort(objects, objects + kind.objects->count,
                     [](const GeolibObject *a, const GeolibObject *b) { return a->numVerts > b->numVerts; });
    int n = std::min(kind.objects->count, MAX_LODS);
    // The distance is split evenly between the levels: two levels get 100 units each.
    lod_set_linear_distance(&kind.lod, n, 0.0f, SNPUP_LOD_DISTANCE / static_cast<float>(n));
    for (int i = 0; i < n; i++)
        kind.lod.entry[i].data = objects[i];
}

// The index is capped by MAX_LODS just as in set_up_kind(), so this is the last level in the LOD
// table. The kind must have a list, which create_pup() guarantees for any record it makes.
GeolibObject *lowest_detail(const pup_type_entry *kind)
{
    return kind->objects->objects[std::min(kind->objects->count, MAX_LODS) - 1];
}

// A triangle's corners, when its vertex words are offsets of vertices the object has.
bool corners(const GeolibObject *g, const GeolibPoly &poly, Vector out[3])
{
    for (int k = 0; k < 3; k++) {
        int32_t word = poly.v[k];
        // Offsets count 7 words to a vertex, so 14 means vertex 2, while 15 falls inside a vertex
        // and is refused. One bad corner rejects the whole triangle.
        if (word < 0 || word % 7 != 0 || word / 7 >= g->numVerts) {
            misc_warning("snpup_init(): %s: bad triangle vertex %d skipped\n", g->name, word);
            return false;
        }
        const GeolibVertex &v = g->verts[word / 7];
        out[k] = {v.x, v.y, v.z};
    }
    return true;
}

// When corners are equally low, the first of them wins.
int lowest(const Vector c[3])
{
    int low = 0;
    for (int k = 1; k < 3; k++)
        if (c[k].y < c[low].y)
            low = k;
    return low;
}

// The ground under the point from PROBE_ABOVE over it; the point's own height when none.
float ground_below(const Vector &p)
{
    Vector probe = p;
    int32_t surface;
    Vector normal;
    return snphysic_probe_ground(&probe, &surface, &normal, p.y + PROBE_ABOVE) ? probe.y : p.y;
}

// Builds the matrix from spin and scale, then moves it to the given point. That point is passed
// separately because a dropping power-up is drawn away from p.position.
void place_object(pup_record &p, const Vector &at)
{
    Matrix m;
    math_matrix_rotate_y(&m, &math_identity_matrix, math_degrees_to_radians(p.spin));
    // Scales just the 3x3 rotation part, so the translation set afterwards is not shrunk along
    // with the model.
    for (int row = 0; row < 3; row++)
        for (int col = 0; col < 3; col++)
            m.m[row * 4 + col] *= p.scale;
    math_matrix_set_translation(&m, &at);
    p.object.ownMatrix = m;
}

// Position is the final resting place; drop_from, when given, is where the slide towards it
// starts. Returns null when the table is full or the kind has no models, so callers must allow for
// that.
pup_record *create_pup(pup_type_entry *kind, const Vector &position, const Vector *drop_from)
{
    // Stopping at 127 leaves an unused record at the end of the table and keeps num_pups below the
    // limit that snpup_detect_collision() asserts.
    if (num_pups >= MAX_PUPS - 1 || !kind->objects)
        return nullptr;
    pup_record &p = pups[num_pups++];
    p = pup_record{};
    Objlib_InitObject(&p.object);
    // The copy needs the draw state that Objlib_InitObject() has just set up. With both blend
    // factors at one, the model's colour is added to what is behind it.
    p.flash_state = *p.object.drawState;
    uint32_t *w = p.flash_state.words;
    w[GDS_BLEND_RGB_SRC] = GR_BLEND_ONE;
    w[GDS_BLEND_RGB_DST] = GR_BLEND_ONE;
    Objlib_AddObject(&p.object, "pup", SNPUP_DRAW_ID, SNPUP_DRAW_ORDER, kind->objects->objects[0], Draw_ObjectCallback);
    p.type = static_cast<int32_t>(kind - pup_types);
    p.state = PUP_ON_TRACK;
    p.position = position;
    p.base_height = position.y;
    // Unknown for now: snpup_step() fills it in from the nearest path vertex. Zero would not do,
    // as it is a real sector.
    p.sector = -1;
    p.scale = 1.0f;
    // Random starting angles from 0 to 359 keep neighbours from turning and bobbing in unison.
    p.spin = static_cast<float>(os_rand() % 360);
    p.bob = static_cast<float>(os_rand() % 360);
    p.kind = kind;
    Vector centre = {0.0f, 0.0f, 0.0f};
    col_init_sphere(&p.sphere, SNPUP_RADIUS, &p.position, &centre, nullptr);
    if (drop_from) {
        // The offset is start minus destination and shrinks to zero. A drop from x 5 to x 11
        // starts at -6 and closes by 0.2 a frame. Speeds are stored unsigned; float_on_track()
        // picks the direction from the offset's sign.
        p.drop_offset = {drop_from->x - position.x, drop_from->y - position.y, drop_from->z - position.z};
        p.drop_speed = {std::fabs(p.drop_offset.x) / DROP_FRAMES, std::fabs(p.drop_offset.y) / DROP_FRAMES,
                        std::fabs(p.drop_offset.z) / DROP_FRAMES};
        p.dropping = 1;
    }
    place_object(p, position);
    // Registered with the AI last, once the record is completely filled in.
    snai_add_pup(&p);
    return &p;
}

// Makes one power-up per usable triangle, at its lowest corner. set_up_kind() must have run first,
// or the kind has no models and nothing is placed.
void place_kind(pup_type_entry &kind)
{
    GeolibObject *g = Geolib_FindObject(kind.locator, 0);
    if (!g || !kind.objects)
        return;
    for (int i = 0; i < g->numPolys; i++) {
        Vector c[3];
        if (!corners(g, g->polys[i], c))
            continue;
        Vector at = c[lowest(c)];
        // A flagged corner keeps its height exactly. Otherwise the lift is added to the ground, or
        // to the corner's own height where no ground is found: a corner at -2 over a hole ends up
        // at 1.125.
        if (!(g->polys[i].flags & SNPUP_NO_PROBE))
            at.y = ground_below(at) + SNPUP_LIFT;
        create_pup(&kind, at, nullptr);
    }
}

int32_t nearest_track_vertex(const Vector &p)
{
    const PathInfo *path = Pathlib_GetCurrentPath();
    if (!path || path->numVerts <= 0)
        return -1;
    float distance;
    return Pathlib_FindNearestPathVert(path, &p, &distance);
}

void read_special_locators()
{
    for (pup_special_locator &s : specials)
        s = pup_special_locator{};
    num_specials = 0;
    GeolibObject *g = Geolib_FindObject(SNPUP_SPECIAL_LOCATOR, 0);
    for (int i = 0; g && i < g->numPolys; i++) {
        Vector c[3];
        if (!corners(g, g->polys[i], c))
            continue;
        if (num_specials >= SNPUP_MAX_SPECIAL) {
            misc_debug("snpup_drop_special_locator : too many locators being assigned\n");
            continue;
        }
        pup_special_locator &s = specials[num_specials++];
        int low = lowest(c);
        s.point = c[low];
        s.point.y = ground_below(s.point);
        // The two other corners, taken in winding order, give the direction in which drops are
        // laid out; reversing the triangle's winding reverses it. With corner 2 lowest, it runs
        // from corner 0 to corner 1.
        const Vector &a = c[(low + 1) % 3], &b = c[(low + 2) % 3];
        s.direction = {b.x - a.x, b.y - a.y, b.z - a.z};
        math_vector_normalize(&s.direction);
        s.vertex = nearest_track_vertex(s.point);
        // Each slot is drawn independently, so a locator can hold the same kind several times.
        // Super attacks and tricks are not among the presets.
        for (int32_t &kind : s.kinds)
            kind = SPECIAL_PRESETS[os_rand() % 4];
    }
    // Few entries: a bubble sort keeps equal vertices in their file order.
    for (int32_t pass = 0; pass < num_specials; pass++)
        for (int32_t i = 0; i + 1 < num_specials - pass; i++)
            if (specials[i].vertex > specials[i + 1].vertex)
                std::swap(specials[i], specials[i + 1]);
}

// State 0: slide back from the drop offset, spin and bob; a dropped one keeps above the ground.
void float_on_track(pup_record &p, bool shown)
{
    // The slide runs even while the power-up is hidden, so it finishes on time out of sight.
    // Clamping at zero stops an axis from overshooting and swinging back.
    float *offset[3] = {&p.drop_offset.x, &p.drop_offset.y, &p.drop_offset.z};
    const float speed[3] = {p.drop_speed.x, p.drop_speed.y, p.drop_speed.z};
    for (int k = 0; k < 3; k++)
        *offset[k] = *offset[k] > 0.0f ? std::max(*offset[k] - speed[k], 0.0f) : std::min(*offset[k] + speed[k], 0.0f);
    // Height alone ends the drop state. The exact comparison works because the clamp above lands
    // on zero.
    if (p.drop_offset.y == 0.0f)
        p.dropping = 0;
    if (!shown)
        return;
    p.spin = wrap(p.spin + SPIN_STEP);
    p.bob = wrap(p.bob + BOB_STEP);
    // Computed afresh from base_height, so the bobbing stays within 1.75 of it and never
    // accumulates drift.
    p.position.y = p.base_height + BOB_HEIGHT * std::sin(math_degrees_to_radians(p.bob));
    Vector at = {p.position.x + p.drop_offset.x, p.position.y + p.drop_offset.y, p.position.z + p.drop_offset.z};
    if (p.dropping) {
        // Replaces the level snpup_step() has just chosen by distance, so a dropping model uses
        // the coarsest one.
        p.object.geometry = lowest_detail(p.kind);
        Vector probe = at;
        int32_t surface;
        Vector normal;
        // Keeps the slide from cutting through rising ground: with ground at height 10, the model
        // is drawn no lower than 13.
        if (snphysic_probe_ground(&probe, &surface, &normal, at.y + DROP_PROBE_ABOVE))
            at.y = std::max(at.y, probe.y + DROP_CLEARANCE);
    }
    place_object(p, at);
}

// State 1: spin, shrink and flash on the taker for 20 frames, then gone.
void being_taken(pup_record &p)
{
    p.spin = wrap(p.spin + SPIN_STEP);
    // The floor at zero absorbs rounding, which could otherwise leave a tiny negative scale that
    // mirrors the model.
    p.scale = std::max(p.scale - p.shrink_rate, 0.0f);
    // Two frames drawn as usual, two added to what lies behind.
    bool additive = ((SNPUP_TAKE_FRAMES - p.taking_count) / 2) % 2 == 1;
    // Counts 20 and 19 draw normally, 18 and 17 additively, and so on. The object points into its
    // own record here, so the record must stay where it is.
    p.object.drawState = additive ? &p.flash_state : &g_sDefaultDrawState;
    // TAKE_LIFT was subtracted when the offset was stored, so adding it back starts the animation
    // exactly where the power-up was touched. From then on it follows the taker.
    Vector at = {p.taker->x + p.taken_offset.x, p.taker->y + p.taken_offset.y + TAKE_LIFT,
                 p.taker->z + p.taken_offset.z};
    p.position = at;
    // The drift is a twentieth of the starting offset, so the power-up moves steadily away from
    // the taker, reaching twice that offset after 20 frames.
    math_vector_add(&p.taken_offset, &p.taken_offset, &p.taken_drift);
    place_object(p, at);
    if (--p.taking_count <= 0) {
        // The record stays in the table, hidden and no longer animated, but other sleds can still
        // collide with it.
        p.state = PUP_TAKEN;
        Objlib_HideObject(&p.object);
    }
}

// Loops without an exit; snpup_exit() ends it by killing its process class.
void pups_proc(intptr_t *)
{
    for (;;) {
        snpup_step();
        sleep_me(1);
    }
}

int32_t trick_argument(int32_t type) { return type == PUP_TRICK3 ? 3 : 4; }

} // namespace

void snpup_load()
{
    if (Miff_LoadFile(SNPUP_GEOMETRY_FILE) != 0) {
        misc_warning("snpup_load(): File %s failed to load\n", SNPUP_GEOMETRY_FILE);
        return;
    }
    Miff_ProcessChunks();
    Geolib_LoadTexturesList(0);
}

void snpup_track_create()
{
    int32_t track = sngame_get_track_index();
    // Reset first so that both early returns below leave no layout selected, which makes init,
    // exit and unload skip their layout work.
    layout_track = -1;
    // Tracks run 0..MAX_TRACKS - 1: a track number of MAX_TRACKS has no table row.
    if (track < 0 || track >= MAX_TRACKS) {
        assert_failed("track_create(): Invalid track number", "((track < 0) || (track > MAX_TRACKS))", 325);
        return;
    }
    if (track >= SNPUP_LAYOUT_TRACKS)
        return;
    layout_track = track;
    char name[32];
    // File names count from one: track 0 loads pup_lvl1.
    std::snprintf(name, sizeof name, "pup_lvl%d", track + 1);
    if (Miff_LoadFile(name) != 0) {
        misc_warning("snpup_load(): File %s failed to load\n", name);
        return;
    }
    Miff_ProcessChunks();
    Geolib_LoadTexturesList(0);
}

void snpup_unload()
{
    if (!has_layout())
        return;
    char name[32];
    // The name comes from the remembered track, because the current track may have changed since
    // loading.
    std::snprintf(name, sizeof name, "pup_lvl%d", layout_track + 1);
    Miff_FreeFile(name);
    layout_track = -1;
}

void snpup_init()
{
    // Clearing comes before the layout check, so calling this without a layout still empties both
    // tables.
    clear_records();
    for (pup_special_locator &s : specials)
        s = pup_special_locator{};
    num_specials = 0;
    free_lists();
    if (!has_layout())
        return;
    // Kinds are placed in table order, so when the layout holds more than 127 locators the later
    // kinds go short.
    for (pup_type_entry &kind : pup_types) {
        set_up_kind(kind);
        place_kind(kind);
    }
    read_special_locators();
    // Started last, so the first step finds the tables complete.
    qcreate("pups", SNPUP_PROCESS_CLASS, pups_proc, 0, 0, 0, 0);
}

void snpup_exit()
{
    if (!has_layout())
        return;
    Objlib_RemoveObjectsById(SNPUP_DRAW_ID);
    // The process has to stop before the lists are freed, since a step on a dropping power-up
    // reads its kind's list.
    killall(SNPUP_PROCESS_CLASS, 0xFFFF);
    free_lists();
}

void snpup_step()
{
    for (pup_record &p : pups) {
        if (p.state == PUP_UNUSED)
            break;
        // Resolved here rather than at creation, and tried again each frame until a track path is
        // available.
        if (p.sector < 0) {
            int32_t v = nearest_track_vertex(p.position);
            if (v >= 0)
                p.sector = Pathlib_GetCurrentPath()->verts[v].sector;
        }
        if (p.state != PUP_ON_TRACK && p.state != PUP_TAKING)
            continue;
        bool shown = sectorm_sector_is_visible(p.sector) != 0;
        if (shown) {
            Objlib_ShowObject(&p.object);
            p.lod = lod_select_by_loc(&p.kind->lod, p.position.x, p.position.y, p.position.z);
            p.object.geometry = static_cast<GeolibObject *>(p.kind->lod.entry[p.lod].data);
        } else {
            Objlib_HideObject(&p.object);
        }
        // Both branches run for hidden power-ups too: a slide or a taking countdown must finish
        // even out of view.
        if (p.state == PUP_ON_TRACK)
            float_on_track(p, shown);
        else
            being_taken(p);
    }
}

// Gives the sled the first power-up it touches, in table order, and stops there; overlapping ones
// wait for later calls.
int snpup_detect_collision(snow_ship_t *ship)
{
    if (!ship) {
        assert_failed("snpup_detect_collision(): NULL ship", "!ship", 407);
        return 0;
    }
    if (num_pups >= MAX_PUPS) {
        assert_failed("snpup_detect_collision(): Bad number of pups", "num_pups >= MAX_PUPS", 411);
        return 0;
    }
    // One bit per sled, so entity numbers must stay below 32.
    uint32_t bit = 1u << ship->entity;
    for (int32_t i = 0; i < num_pups; i++) {
        pup_record &p = pups[i];
        if (p.state == PUP_UNUSED || (p.taken_mask & bit))
            continue;
        float depth;
        // The sector test rules out distant records before the sphere test: a sled in sector 5 can
        // reach those in sectors 4 to 6.
        if (std::abs(ship->sector - p.sector) >= 2 ||
            !col_sphere_sphere(&ship->collision.spheres[0], &p.sphere, &depth))
            continue;
        if (ship->type == SNSHIP_LOCAL) {
            audits_increment(p.kind->audit);
            snpoint_add(SNPUP_POINTS);
            // Only a local sled starts the animation. A drone's taking leaves the state alone, so
            // the power-up stays available to others.
            p.state = PUP_TAKING;
            p.taking_count = SNPUP_TAKE_FRAMES;
            p.shrink_rate = TAKE_SHRINK * p.scale;
            p.taken_offset = {p.position.x - ship->position.x, p.position.y - ship->position.y - TAKE_LIFT,
                              p.position.z - ship->position.z};
            math_vector_scale_copy(&p.taken_drift, &p.taken_offset, 1.0f / SNPUP_TAKE_FRAMES);
            // Keeps a pointer to the live position, so the ship must outlast the 20 frames of
            // taking.
            p.taker = &ship->position;
        } else if (ship->type != SNSHIP_DRONE || !snai_may_collect_pup(ship, &p)) {
            // Remote sleds, other sled types and drones whose AI declines pass through without
            // setting their bit.
            continue;
        }
        p.taken_mask |= bit;
        snpup_reward(ship, &p);
        return 1;
    }
    return 0;
}

// Reads nothing but the type from the record. Drones get most of the same rewards, but health,
// message and sound are for the local sled.
void snpup_reward(snow_ship_t *ship, pup_record *pup)
{
    if (!ship) {
        assert_failed("snpup_reward(): NULL ship", "!ship", 446);
        return;
    }
    if (!pup) {
        assert_failed("snpup_reward(): NULL pup", "!pup", 450);
        return;
    }
    bool local = ship->type == SNSHIP_LOCAL;
    player_object *rider = ship->player;
    switch (pup->type) {
    case PUP_POWER_BOOST:
        snphysic_add_boost_time(ship, BOOST_MS);
        ship->power_boost++;
        break;
    case PUP_SUPER_ATTACK:
        if (rider)
            rider->super_attacks++;
        break;
    case PUP_ATOMIC_SNOWBALL:
        // Capped, so a rider holding 11 gets 12, not 14.
        if (rider)
            rider->snowballs = std::min(rider->snowballs + SNOWBALLS, SNPLAYER_MAX_SNOWBALLS);
        if (local)
            snhud_select_weapon_icon(1);
        break;
    case PUP_SHIELD:
        snshield_add_time(ship, SNSHIELD_PICKUP_TIME);
        break;
    case PUP_HEALTH:
        // Health runs 0..100.
        if (local && rider)
            rider->health = std::min(rider->health + HEALTH, SNPLAYER_MAX_HEALTH);
        break;
    case PUP_TRICK3:
    case PUP_TRICK4:
        sntrick_pick(ship, trick_argument(pup->type));
        break;
    default:
        // An unknown type must leave here, because the code after the switch uses it as an index
        // into pup_types.
        return;
    }
    if (!local)
        return;
    snpup_show_message(pup->type);
    const pup_type_entry &kind = pup_types[pup->type];
    snsnd_effect_call_prio(static_cast<uint32_t>(kind.call), kind.volume, kind.pan, 0);
}

// Slot 1 on the right; slot 2, on the left, while slot 1 still shows.
void snpup_show_message(int32_t type)
{
    if (type < 0 || type >= SNPUP_KINDS || !pup_types[type].message)
        return;
    int32_t slot = snmsg_is_active(MESSAGE_SLOT) ? OTHER_SLOT : MESSAGE_SLOT;
    // The text enters and leaves on the same side: a is the start and end x, 600 or -600, and b
    // the height, 350 or 320, which keeps two messages on separate lines.
    int32_t a = slot == MESSAGE_SLOT ? 600 : -600, b = slot == MESSAGE_SLOT ? 350 : 320;
    snmsg_post(slot, 10, 90, 10, 0xFFFFFF00u, 6, type == PUP_ATOMIC_SNOWBALL ? 1 : 2, pup_types[type].message, a, 320,
               a, b, b, b);
}

pup_record *snpup_get_pup(int32_t n)
{
    if (n < 0 || n >= num_pups) {
        assert_failed("snpup_get_pup(): Bad number", "(num < 0) || (num >= num_pups)", 506);
        return nullptr;
    }
    return &pups[n];
}

// Counts taken power-ups too, as their records are kept.
int32_t snpup_get_count() { return num_pups; }

int32_t snpup_get_special_count() { return num_specials; }

pup_special_locator *snpup_get_special(int32_t n) { return n >= 0 && n < num_specials ? &specials[n] : nullptr; }

namespace
{

// Each locator covers the path vertices after the previous distinct locator vertex up to its own.
pup_special_locator *covering_locator(int32_t vertex)
{
    // With locators at vertices 10, 20 and 20, vertex 15 gets the second, then the third once the
    // second is used. Vertices past the last locator get none.
    int32_t from = -1;
    for (int32_t i = 0; i < num_specials; i++) {
        pup_special_locator &s = specials[i];
        if (i > 0 && specials[i - 1].vertex < s.vertex)
            from = specials[i - 1].vertex;
        if (!s.used && from < vertex && vertex <= s.vertex)
            return &s;
    }
    return nullptr;
}

// The leaders get no boosts; the rest get one, the back of the field two; low health brings
// health.
void choose_kinds(const pup_special_locator &s, int32_t count, const snow_ship_t *ship, int32_t kinds[])
{
    std::copy(s.kinds, s.kinds + count, kinds);
    // Places 0 and 1 count as leaders, and each of their boosts becomes a shield or a snowball at
    // random.
    if (ship->place < 2) {
        for (int32_t k = 0; k < count; k++)
            if (kinds[k] == PUP_POWER_BOOST)
                kinds[k] = os_rand() % 2 ? PUP_SHIELD : PUP_ATOMIC_SNOWBALL;
    } else {
        // Places 2 to 6 get one boost and 7 onwards two, written over the first presets.
        int32_t boosts = std::min(ship->place >= 7 ? 2 : 1, count);
        std::fill(kinds, kinds + boosts, PUP_POWER_BOOST);
    }
    // A ship without a rider counts as being in full health.
    float health = ship->player ? ship->player->health : SNPLAYER_MAX_HEALTH;
    int32_t low = static_cast<int32_t>(std::count_if(LOW_HEALTH, LOW_HEALTH + 3, [&](float h) { return health < h; }));
    // Filled from the back and done last, so health can overwrite boosts: two drops at health 4
    // are both HEALTH. At health 20 two thresholds are passed, so the last two kinds change.
    std::fill(kinds + count - std::min(low, count), kinds + count, PUP_HEALTH);
}

} // namespace

int32_t snpup_drop_special(int32_t vertex, int32_t count, snow_ship_t *ship)
{
    count = std::min(count, SNPUP_SPECIAL_KINDS);
    pup_special_locator *s = ship ? covering_locator(vertex) : nullptr;
    if (!s || count <= 0)
        return 0;
    // Marked before anything is created, so the locator is spent even if the table is full and the
    // result is 0.
    s->used = 1;
    int32_t kinds[SNPUP_SPECIAL_KINDS];
    choose_kinds(*s, count, ship, kinds);
    int32_t made = 0;
    for (int32_t k = 0; k < count; k++) {
        Vector target = s->point;
        // Targets lie 6, 12, 18 and so on from the locator point along its direction, and each one
        // slides there from that point.
        math_vector_add_scaled(&target, &s->direction, DROP_SPACING * static_cast<float>(k + 1));
        target.y = ground_below(target) + SNPUP_LIFT;
        if (create_pup(&pup_types[kinds[k]], target, &s->point))
            made++;
    }
    return made;
}
