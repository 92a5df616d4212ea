// Drone AI: the level's drone paths and the sleds' tracking of them, the difficulty, the per-sled
// AI records, and the drive step that turns a drone's behaviour into its controls.
#include "snai.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

#include "mathlib.h"
#include "miff.h"
#include "misc.h"
#include "os/osrand.h"
#include "pathlib.h"
#include "pexa/pexa.h"
#include "vemko/vemko.h"
#include "sndraw.h"
#include "snetime.h"
#include "sngame.h"
#include "snphysic.h"
#include "snselect.h"
#include "snplayer.h"
#include "snpup.h"
#include "snship.h"
#include "snshipctl.h"
#include "timer.h"
#include "track.h"

// Steers the computer's sleds along the level's drone paths and paces them against the clock or
// the leading human. snai_load brings in the path file, snai_init then collects the paths and
// resets the tracking, and snai_init_ship_ai gives a sled its record, which needs the path count
// to be known. In each control step snai_drive_ship updates the sled's place, builds a context for
// snai_think, and turns the outcome into steering, throttle and buttons for snai_get_controls to
// copy out. Records, tracking and pursuit targets are static tables indexed by entity number.
// snai_catchup is a separate speed aid for linked races.
const uint32_t ai_kind_flags[3] = {AI_CHEAT | AI_CHEAT_ALWAYS, AI_PITY | AI_CHEAT | AI_INTERACT,
                                   AI_PITY | AI_CHEAT | AI_CHEAT_ALWAYS | AI_INTERACT | AI_SWARM};

const char *const ai_state_names[AI_STATES] = {
    "none",          "driving",          "pitying",  "cheating", "cheat_behind", "acquire_pup", "swarm_determine",
    "swarm_acquire", "swarm_maintain", "interact_acquire", "interact", "done"};

namespace
{
constexpr ai_track_params ROW_122 = {122, 122, 10, 0.5f}, ROW_126 = {126, 126, 10, 0.6667f},
                          ROW_113 = {113, 113, 5, 0.3333f}, ROW_113B = {113, 113, 5, 0.6667f},
                          ROW_110 = {110, 110, 5, 0.1667f};
} // namespace

// Indexed by the zero-based track number; snai_init and snai_init_ship_ai check it before they use
// a row.
const ai_track_params ai_track_params_table[AI_TRACKS] = {
    ROW_122, ROW_126, ROW_122, ROW_113, ROW_110, ROW_110, ROW_113B, ROW_113B, ROW_110, ROW_110,
    ROW_110, ROW_110, ROW_110, ROW_110, ROW_110, ROW_110, ROW_110,  ROW_110,  ROW_110, ROW_110};

// The first ai_drone_path_count entries are filled and the rest are null. A path index is a
// position here, not the number in the name: with only drone_p0 and drone_p2 in the level,
// drone_p2 has index 1.
int32_t ai_drone_path_count;
PathInfo *ai_drone_paths[AI_MAX_PATHS];
// Each sled's place on each path. The AI records point into this table, so an update through
// either is seen by both.
ai_path_follow ai_follow[AI_SLEDS][AI_MAX_PATHS];
int32_t nearest_drone_path[AI_SLEDS];
// Path indices, nearest first; entries past the path count stay -1.
int32_t drone_path_order[AI_SLEDS][AI_MAX_PATHS];
ai_pup_entry ai_pups[AI_MAX_PUPS];
int32_t ai_pup_count;
// The pace factor multiplies the target times, so a smaller one asks for a faster run.
float ai_difficulty = 0.5f, ai_pace_factor = 1.0f;
int32_t ai_catchup_enable, ai_pup_index_enable, ai_cheat_behind_cooldown, ai_draw_paths;

namespace
{
constexpr int32_t DIFFICULTY_ADJUSTMENT = 48;
constexpr float STEER_GAIN = 1.3f;
constexpr float MOVED = 0.25f; // a frame's movement that is not stuck
constexpr uint32_t STUCK_MS = 1000;
constexpr int32_t STUCK_COUNT_MAX = 30;
// Debug mark in the top bit of a vertex's flags: snai_drive_ship sets it where a drone is, and the
// master step clears it.
constexpr uint32_t PATH_MARK = 0x80000000u;
constexpr float PURSUIT_NEAREST2 = 5625.0f; // a linked sled nearer than 75 is not pursued
constexpr float CATCHUP_STEP = 0.005f;

// One drone template per sled number.
struct ai_template {
    // Kind 2 is paced against the leading human in snai_pace_error, the other kinds against the
    // clock.
    int32_t kind;
    float time_scale, boost_coeff, pity_throttle;
};
// Indexed by entity number. A time_scale above 1 lengthens the target time and so makes a slower
// drone; a boost_coeff of 0 gives no starting boost.
constexpr ai_template TEMPLATES[AI_SLEDS] = {
    {2, 1.0f, 1.1f, 0.1f},  {2, 1.0f, 2.0f, 0.2f}, {2, 1.0f, 1.0f, 0.3f}, {2, 1.0f, 1.75f, 0.2f},
    {1, 1.0f, 0.75f, 0.1f}, {2, 1.0f, 0.0f, 0.2f}, {0, 1.0f, 0.0f, 0.1f}, {0, 1.03f, 0.0f, 0.2f},
    {1, 1.1f, 0.25f, 0.1f}, {0, 1.55f, 0.0f, 0.3f}, {0, 1.6f, 0.0f, 0.1f}, {0, 1.65f, 0.0f, 0.2f},
};

// The records live beside the sleds; a sled's record is its entity's.
ai_record records[AI_SLEDS];
int32_t track_number;             // of the level running
// Kept between calls, so a sled stays with its target until snai_catchup drops it.
int32_t pursuit[AI_SLEDS];        // catch-up target entity, -1 none
char loaded_file[24]; // the AI level file, empty when none

bool is_human(const snow_ship_t *ship) { return ship->type == SNSHIP_LOCAL || ship->type == SNSHIP_REMOTE; }

void clear_paths()
{
    ai_drone_path_count = 0;
    std::fill(std::begin(ai_drone_paths), std::end(ai_drone_paths), nullptr);
}

// Copies the path pointers, so it has to run after find_drone_paths. A vertex of -1 means the
// sled's place is not known yet.
void reset_tracking()
{
    for (int32_t s = 0; s < AI_SLEDS; s++) {
        for (int32_t k = 0; k < AI_MAX_PATHS; k++) {
            ai_follow[s][k] = {ai_drone_paths[k], -1, 0.0f};
            drone_path_order[s][k] = -1;
        }
        nearest_drone_path[s] = -1;
        pursuit[s] = -1;
    }
}

void draw_path(PathInfo *path)
{
    // The paths share one draw id, which lets snai_exit remove them with a single call.
    pexa_add_draw_object("path", AI_DRAW_ID, 0, AI_DRAW_ORDER, path, Draw_PathSectorLinesCallback);
}

bool racing() { return sngame_get_raw_game_state() == GS_RACE; }
bool linked() { return snselect_get_linked_race() != 0; }

float track_seglength()
{
    const PathInfo *track = Pathlib_GetCurrentPath();
    // Without a track path the length is 0, and the distances worked out from it become 0 too.
    return track ? track->seglength : 0.0f;
}

// The vertex a drone steers at: AI_AHEAD_DISTANCE past its place on its path, or on the track
// path from its path index when it has none.
Vector point_ahead(const snow_ship_t *ship, const ai_record *ai)
{
    const PathInfo *path = Pathlib_GetCurrentPath();
    int32_t at = ship->path_index;
    if (ai->current_path >= 0) {
        path = ai->paths[ai->current_path]->path;
        at = ai->paths[ai->current_path]->vertex;
    }
    if (!path || path->numVerts <= 0)
        return ship->position;
    // Rounded up so that the point is at least the full distance on: 25 units over segments of 10
    // would be 3 vertices. A path without a segment length advances by one.
    int32_t step = path->seglength > 0.0f ? static_cast<int32_t>(std::ceil(AI_AHEAD_DISTANCE / path->seglength)) : 1;
    // An unknown place of -1 counts as vertex 0, and near the end the last vertex is held: from 98
    // of 100 vertices, a step of 3 gives 99.
    int32_t i = std::clamp(std::max(at, 0) + step, 0, path->numVerts - 1);
    const PathVert &v = path->verts[i];
    return {v.x, v.y, v.z};
}

void stuck_test(snow_ship_t *ship, ai_record *ai)
{
    uint32_t now = timer_get_time();
    // Compares with the previous step's position, so this is movement per step, not distance from
    // where the sled first stopped.
    if (math_vector_distance(&ship->position, &ai->prev_position) >= MOVED) {
        ai->move_time = now;
        // The count runs down one moving step at a time instead of being cleared, so a sled that
        // keeps getting caught retains some of it.
        ai->stuck_count = std::max(ai->stuck_count - 1, 0);
    } else if (ship->controls.throttle <= 0.5f) {
        // A sled that is not trying to move is not stuck. The throttle read here is the previous
        // step's, because snai_get_controls copies the new one out later.
        ai->move_time = now;
    } else {
        ai->stuck_count = std::min(ai->stuck_count + 1, STUCK_COUNT_MAX);
    }
    // Unsigned subtraction stays right across the wrap: 200 minus 4294967196 gives 300 ms.
    ai->stuck = static_cast<uint32_t>(now - ai->move_time) > STUCK_MS; // the clock may wrap
    ai->prev_position = ship->position;
}

float steering_toward(const snow_ship_t *ship, const Vector *target)
{
    Vector d;
    math_vector_subtract(&d, target, &ship->position);
    // A target at the sled's own position has no direction, so the steering stays centred.
    if (math_vector_normalize(&d) == 0.0f)
        return 0.0f;
    // With a unit side vector, full lock is reached once the target's sideways share is about
    // 0.77, which is 1 / 1.3.
    float s = -math_dot(&d, &ship->side) * STEER_GAIN;
    if (ship->mode)
        s *= 0.75f;
    return std::clamp(s, -1.0f, 1.0f);
}

// A drone finishes either at the last vertex of its own path or at the track's end point,
// whichever it reaches first.
bool done(const snow_ship_t *ship, const ai_record *ai)
{
    if (ai->current_path >= 0) {
        const ai_path_follow *f = ai->paths[ai->current_path];
        if (f->vertex >= f->path->numVerts - 1)
            return true;
    }
    int32_t end = track_get_end_path_point(track_number);
    // Negative progress, or an end point of 0 or less, cannot count as finished.
    return ship->track_progress >= 0 && end > 0 && ship->track_progress >= end;
}

// lo + os_rand() % (hi - lo) from the difficulty's band.
int32_t band(int32_t lo0, int32_t hi0, int32_t lo1, int32_t hi1, int32_t lo2, int32_t hi2)
{
    // The upper bound is excluded and must be above the lower, as their difference is the divisor:
    // 60 and 120 give at most 119.
    if (ai_difficulty < 0.4f)
        return lo0 + os_rand() % (hi0 - lo0);
    if (ai_difficulty < 0.8f)
        return lo1 + os_rand() % (hi1 - lo1);
    return lo2 + os_rand() % (hi2 - lo2);
}

void find_drone_paths()
{
    clear_paths();
    for (int32_t k = 0; k < AI_MAX_PATHS; k++) {
        char name[16];
        std::snprintf(name, sizeof name, "drone_p%d", k);
        PathInfo *path = Pathlib_FindPath(name);
        // Numbers may be missing from the level; later paths close the gap in the array.
        if (!path)
            continue;
        if (ai_drone_path_count >= AI_MAX_PATHS) {
            misc_assert_failed("snai_init(): AI_MAX_PATHS exceeded", "ai_drone_path_count >= AI_MAX_PATHS", "snai",
                               402);
            break;
        }
        ai_drone_paths[ai_drone_path_count++] = path;
        if (ai_draw_paths)
            draw_path(path);
    }
    if (ai_draw_paths && Pathlib_GetCurrentPath())
        draw_path(Pathlib_GetCurrentPath());
}
} // namespace

// ---- Level ---------------------------------------------------------------------------------

void snai_load()
{
    char name[24];
    // File names count from 1, so track index 0 loads ai_lvl1.
    std::snprintf(name, sizeof name, "ai_lvl%d", sngame_get_track_index() + 1);
    // Stays empty unless the load succeeds, so snai_unload frees only a file that was really
    // loaded.
    loaded_file[0] = '\0';
    if (!Miff_NameFits(name) || Miff_LoadFile(name) != 0) {
        misc_error("snai_load(): file %s failed to load\n", name);
        return;
    }
    Miff_ProcessChunks();
    std::snprintf(loaded_file, sizeof loaded_file, "%s", name);
}

void snai_unload()
{
    clear_paths(); // the paths go with the file
    if (loaded_file[0])
        Miff_FreeFile(loaded_file);
    loaded_file[0] = '\0';
}

void snai_init(int32_t track)
{
    if (track < 0 || track >= MAX_TRACKS) {
        misc_assert_failed("snai_init(): Bad track #", "(track_number < 0) || (track_number >= MAX_TRACKS)", "snai",
                           380);
        return;
    }
    track_number = track;
    float difficulty = 0.5f, pace_factor = 1.0f;
    snselect_get_race_difficulty(&difficulty, &pace_factor);
    // Harder races get shorter target times: factor 1.0 at difficulty 0.5 gives 0.97, and a linked
    // race brings that to about 0.89.
    float pace = pace_factor - 0.06f * difficulty;
    if (linked())
        pace *= 0.92f;
    ai_catchup_enable = 1;
    // Must be set before the pickup loop below, because snai_add_pup returns at once while it is
    // 0.
    ai_pup_index_enable = 1;
    // The bias moves the difficulty by a tenth of its value, so 0.5 with a bias of 0.5 becomes
    // 0.55. The clamp matters because snai_set_difficulty rejects values outside 0 to 1.
    float d = std::clamp(difficulty + ai_track_params_table[track].track_bias * 0.1f, 0.0f, 1.0f);
    snai_set_difficulty(d, pace);
    // A nonzero setting replaces the difficulty but keeps the pace already worked out: 150 is
    // clamped to 99 and gives 0.99, and 0 means no override.
    if (int32_t setting = sngame_get_env_int("GAME_AI_DIFFICULTY"))
        snai_set_difficulty(static_cast<float>(std::clamp(setting, 1, 99)) * 0.01f, pace);
    // Read before find_drone_paths, which adds the draw objects only when this is set.
    ai_draw_paths = sngame_get_env_flag("GAME_DRAW_AI_PATHS") == 1;
    find_drone_paths();
    reset_tracking();
    ai_pup_count = 0;
    for (int32_t n = 0, count = snpup_get_count(); n < count; n++)
        snai_add_pup(snpup_get_pup(n));
    ai_cheat_behind_cooldown = 0;
    qcreate("AIMASTER", AI_PROCESS_CLASS, snai_master_proc, 0, 0, 0, 0);
}

void snai_exit()
{
    // The master process and the draw objects both use the paths, so they go before the paths are
    // cleared.
    killall(AI_PROCESS_CLASS, 0xFFFF);
    pexa_delete_draw_objects_by_id(AI_DRAW_ID, -1);
    ai_pup_index_enable = 0;
    clear_paths(); // nothing may hand out paths of a level that has ended
}

void snai_master_step()
{
    if (ai_cheat_behind_cooldown > 0)
        ai_cheat_behind_cooldown--;
    // Marks are wiped on each step, so what shows is where drones have been since the last wipe
    // and not their whole route.
    if (!ai_draw_paths)
        return;
    for (int32_t k = 0; k < ai_drone_path_count; k++)
        for (int32_t i = 0; i < ai_drone_paths[k]->numVerts; i++)
            ai_drone_paths[k]->verts[i].flags &= ~PATH_MARK;
}

void snai_master_proc(intptr_t *)
{
    for (;;) {
        snai_master_step();
        sleep_me(1);
    }
}

void snai_add_pup(pup_record *pup)
{
    // Pickups beyond the table's capacity are left out without a message.
    if (!ai_pup_index_enable || !pup || ai_pup_count >= AI_MAX_PUPS)
        return;
    ai_pup_entry &e = ai_pups[ai_pup_count++];
    e = {pup, FLT_MAX, -1, {}};
    for (int32_t k = 0; k < AI_MAX_PATHS; k++) {
        float distance = FLT_MAX;
        // The nearest vertex is kept for each path, and -1 for slots without a path.
        e.vertex[k] = k < ai_drone_path_count ? Pathlib_FindNearestPathVert(ai_drone_paths[k], &pup->position, &distance)
                                              : -1;
        // The strict comparison leaves a tie with the lower path index.
        if (e.vertex[k] >= 0 && distance < e.distance) {
            e.distance = distance;
            e.path = k;
        }
    }
}

// ---- Sleds ---------------------------------------------------------------------------------

void snai_init_ship_ai(snow_ship_t *ship, int32_t track)
{
    if (track < 0 || track >= MAX_TRACKS) {
        misc_assert_failed("snai_init_ship_ai(): Bad track #", "(track < 0) || (track >= MAX_TRACKS)", "snai", 520);
        return;
    }
    if (!ship) {
        misc_assert_failed("snai_init_ship_ai(): Out of memory", "!ai", "snai", 524);
        return;
    }
    if (ship->entity < 0 || ship->entity >= MAX_ENTITIES) {
        misc_assert_failed("snai_init_ship_ai(): Bad ship #", "ship->number >= MAX_ENTITIES", "snai", 528);
        return;
    }
    if (ai_drone_path_count > AI_MAX_PATHS) {
        misc_assert_failed("snai_init_ship_ai(): Bad path count", "ai_drone_path_count > NUMARRAYELEMS(ai->paths)",
                           "snai", 532);
        return;
    }
    // Each entity has its own static record, wiped here, so starting a sled again carries nothing
    // over from its last run.
    ai_record *ai = &records[ship->entity];
    *ai = {};
    // Other sled types keep zeroed settings but still get paths below, which snai_schedule needs
    // when it measures a human leader.
    if (ship->type == SNSHIP_DRONE) {
        const ai_template &t = TEMPLATES[ship->entity];
        ai->kind = t.kind;
        ai->word1 = 3;
        ai->word2 = 3.5f;
        ai->pity_throttle = t.pity_throttle;
        ai->time_scale = t.time_scale;
        ai->boost_coeff = t.boost_coeff;
        ai->refill_count = 900 + os_rand() % 150;
        // The template scales the track's boost seconds: 10 seconds at 1.1 give 11000 ms. At 0 the
        // physics boost fields are left as they are.
        float reserve = ai_track_params_table[track].boost_seconds * t.boost_coeff;
        if (reserve > 0.0f) {
            ship->physics.boost_ms = reserve * 1000.0f; // not capped: only added boost is
            ship->physics.boost_target = 1.3f;
        }
    }
    for (int32_t k = 0; k < AI_MAX_PATHS; k++)
        ai->paths[k] = &ai_follow[ship->entity][k];
    // A random path spreads the drones out. With no paths, -1 makes point_ahead use the track path
    // and snai_schedule return 0.
    ai->current_path = ai_drone_path_count > 0 ? os_rand() % ai_drone_path_count : -1;
    ship->physics.catch_up_target = 1.0f;
    ship->ai = ai;
}

void snai_free_ship_ai(snow_ship_t *ship)
{
    // The record is static, so the sled only lets go of it and nothing is freed.
    if (ship)
        ship->ai = nullptr;
}

void snai_compute_difficulty_from_history(float *difficulty, float *pace_factor)
{
    int32_t value = 0;
    float base = 0.5f;
    // The stored adjustment counts in fifths, so 3 gives 0.6. If it cannot be read, the base stays
    // 0.5.
    if (get_adjustment(DIFFICULTY_ADJUSTMENT, &value) == 0)
        base = std::clamp(static_cast<float>(value) * 0.2f, 0.0f, 1.0f);
    else
        misc_warning("snai_compute_difficulty_from_history(): Unable to retrieve difficulty adjust\n");
    int32_t streak = sngame_history.wins_in_row;
    float add = 0.0f;
    *pace_factor = 1.0f;
    if (streak == 1) {
        // One win closes a third of the gap to the top: from a base of 0.5 it adds about 0.167.
        add = (1.0f - base) * 0.3333f;
        *pace_factor = 0.96f;
    } else if (streak == 2) {
        // Adding 1 reaches the top after the final clamp, unless the history's own term is
        // negative.
        add = 1.0f;
        *pace_factor = 0.9f;
    } else if (streak >= 3) {
        add = 1.0f;
        *pace_factor = 0.8f;
    }
    *difficulty = std::clamp(base + sngame_history.difficulty + add, 0.0f, 1.0f);
}

void snai_set_difficulty(float difficulty, float pace_factor)
{
    // Written as a negated range test so that NaN is refused as well. A refused call leaves both
    // settings unchanged.
    if (!(difficulty >= 0.0f && difficulty <= 1.0f)) {
        misc_assert_failed("snai_set_difficulty(): Bad difficulty setting",
                           "(new_difficulty < 0.0f) || (new_difficulty > 1.0f)", "snai", 610);
        return;
    }
    ai_difficulty = difficulty;
    ai_pace_factor = pace_factor;
}

void snai_set_catchup_enable(int32_t flag) { ai_catchup_enable = flag; }

void snai_update_sled_paths(snow_ship_t *ship)
{
    if (!ship || ship->entity < 0 || ship->entity >= AI_SLEDS)
        return;
    int32_t e = ship->entity;
    int32_t *order = drone_path_order[e];
    for (int32_t k = 0; k < ai_drone_path_count; k++) {
        ai_path_follow &f = ai_follow[e][k];
        f.path = ai_drone_paths[k];
        // The last vertex goes in as the place to search from, and the new vertex and distance
        // replace it for the next call.
        f.vertex = Pathlib_FindNearestPathVertInRange(f.path, f.vertex, &ship->position, AI_PATH_WINDOW, &f.distance);
        order[k] = k;
    }
    // Nearest first; equal distances keep their path order.
    for (int32_t pass = 0; pass < ai_drone_path_count - 1; pass++)
        for (int32_t k = 0; k < ai_drone_path_count - 1 - pass; k++)
            if (ai_follow[e][order[k + 1]].distance < ai_follow[e][order[k]].distance)
                std::swap(order[k], order[k + 1]);
    // Valid only after the sort above, which puts the nearest path first.
    nearest_drone_path[e] = ai_drone_path_count > 0 ? order[0] : -1;
}

PathInfo *snai_get_path(int32_t n) { return n >= 0 && n < ai_drone_path_count ? ai_drone_paths[n] : nullptr; }

int32_t snai_is_stuck(snow_ship_t *ship) { return ship && ship->ai ? ship->ai->stuck : 0; }

int32_t snai_may_collect_pup(snow_ship_t *ship, const pup_record *pup)
{
    // The type is used as a shift count, and shifting a 32-bit mask by 32 or more is undefined.
    if (!ship || !ship->ai || !pup || pup->type < 0 || pup->type >= 32)
        return 0;
    return (ship->ai->pup_mask >> pup->type) & 1u;
}

// ---- Drive step ----------------------------------------------------------------------------

float snai_schedule(const snow_ship_t *ship, float time, float scale)
{
    // The result is the share of time used minus the share of path covered, positive when the sled
    // is late: 50 s of 100 s at vertex 40 of 100 gives 0.1.
    const ai_record *ai = ship->ai;
    if (!ai || ai->current_path < 0)
        return 0.0f;
    float t = time * ai_pace_factor * scale;
    if (t <= 0.0f)
        return 0.0f;
    float clock = static_cast<float>(snetime_get_time()) / 1000.0f;
    // Once the target time has passed, the sled counts as fully late wherever it is.
    if (clock > t)
        return 1.0f;
    const ai_path_follow *f = ai->paths[ai->current_path];
    // The clamp turns an unknown vertex of -1 into no progress.
    float done = std::clamp(static_cast<float>(f->vertex) / static_cast<float>(f->path->numVerts), 0.0f, 1.0f);
    return std::clamp(clock / t, 0.0f, 1.0f) - done;
}

float snai_pace_error(const snow_ship_t *ship, const snow_ship_t *leader, const ai_track_params *params)
{
    const ai_record *ai = ship->ai;
    if (ai->kind == 2) {
        const PathInfo *track = Pathlib_GetCurrentPath();
        if (!leader)
            return snai_schedule(ship, params->target_time_alt, 1.0f);
        if (!track || track->numVerts <= 0)
            return 0.0f;
        // Gap to the leader as a share of the track: 30 vertices of 400 give 0.075, plus the
        // constant 0.07825. The constant keeps the error slightly positive when the two are level.
        return static_cast<float>(leader->track_progress - ship->track_progress) /
                   static_cast<float>(track->numVerts) +
               0.00325f;
    }
    float scale = ai->time_scale;
    if (linked() && leader && params->target_time_alt != 0.0f) {
        float s = snai_schedule(leader, params->target_time_alt, 1.0f);
        // A leader ahead of schedule shortens the drone's target time by three times the lead, 10
        // percent at most: a lead of 0.02 scales it by 0.94.
        if (s < 0.0f)
            scale *= 1.0f - std::min(-3.0f * s, 0.1f);
    }
    return snai_schedule(ship, params->target_time, scale);
}

void snai_build_context(snow_ship_t *ship, ai_think_context *c)
{
    *c = {};
    c->ai = ship->ai;
    c->ship = ship;
    c->params = &ai_track_params_table[track_number];
    bool ahead_of_all = true, behind_all = true, any = false;
    for (int32_t e = 0; e < MAX_ENTITIES; e++) {
        snow_ship_t *h = snship_get_ship(e);
        if (!is_human(h))
            continue;
        // Chosen before the negative-progress test, so there is a leader even when no human has
        // valid progress yet.
        if (!c->leader || h->track_progress > c->leader->track_progress)
            c->leader = h;
        // Without valid progress a human counts as neither ahead nor behind.
        if (h->track_progress < 0)
            continue;
        any = true;
        ahead_of_all = ahead_of_all && ship->track_progress > h->track_progress;
        behind_all = behind_all && h->track_progress > ship->track_progress;
        if (ship->track_progress > h->track_progress &&
            (!c->human_behind || h->track_progress > c->human_behind->track_progress))
            c->human_behind = h;
        if (h->track_progress > ship->track_progress &&
            (!c->human_ahead || h->track_progress < c->human_ahead->track_progress))
            c->human_ahead = h;
    }
    float seg = track_seglength();
    // Kept only when the drone leads every counted human. With humans at 80 and 120 and the drone
    // at 100, human_behind and human_ahead both end up null.
    if (any && ahead_of_all && c->human_behind)
        c->lead_distance = static_cast<float>(ship->track_progress - c->human_behind->track_progress) * seg;
    else
        c->human_behind = nullptr;
    if (any && behind_all && c->human_ahead)
        c->gap_distance = static_cast<float>(c->human_ahead->track_progress - ship->track_progress) * seg;
    else
        c->human_ahead = nullptr;
    c->pace_error = snai_pace_error(ship, c->leader, c->params);
    c->ahead = point_ahead(ship, ship->ai);
}

void snai_attack(ai_think_context *c)
{
    snow_ship_t *ship = c->ship;
    ai_record *ai = c->ai;
    if (ai->melee_count > 0)
        ai->melee_count--;
    if (ai->melee_count <= 0) {
        float d2 = 9.0f;
        // The roll is made only with a ship found nearby, and a failed one leaves the count at 0,
        // so the drone tries again next step.
        if (snship_get_nearest_ship(ship, &d2, true) && os_rand() % 30 == 0) {
            ai->melee_count = band(60, 120, 48, 96, 39, 78);
            ai->buttons |= AI_FIRE_BUTTON;
        }
    }
    player_object *rider = ship->player;
    // The linked test comes first, so in linked races the count does not run down and no snowballs
    // are added.
    if (!linked() && --ai->refill_count <= 0) {
        ai->refill_count = 120 + os_rand() % 1080;
        if (rider)
            rider->snowballs = std::min(rider->snowballs + 3, SNPLAYER_MAX_SNOWBALLS);
    }
    if (ai->throw_count > 0)
        ai->throw_count--;
    if (!rider || rider->snowballs <= 0 || ai->throw_count > 0)
        return;
    // The wait restarts before the roll below, so a throw that is not made costs the same wait.
    // Harder bands wait less.
    ai->throw_count = band(30, 180, 24, 144, 19, 116);
    bool throws = true;
    if (ai_difficulty < 0.4f) {
        snplayer_set_missile_accuracy(rider, 1.0f, 2);
    } else if (ai_difficulty < 0.8f) {
        snplayer_set_missile_accuracy(rider, 0.66f, 0);
    } else {
        snplayer_set_missile_accuracy(rider, 1.0f, 1);
        // In the hardest band the drone throws only while it trails all counted humans, the one
        // case where human_ahead is set.
        throws = c->human_ahead != nullptr;
    }
    if (throws && (os_rand() & 7) == 0)
        ai->buttons |= AI_FIRE_BUTTON;
}

void snai_drive_ship(snow_ship_t *ship)
{
    ai_record *ai = ship ? ship->ai : nullptr;
    if (!ai)
        return;
    ai->pup_search_count--;
    // If the target is not changed after this, steering_toward sees zero distance and steers
    // straight.
    ai->steer_target = ship->position;
    if (ai->current_path >= 0) {
        ai_path_follow *f = ai->paths[ai->current_path];
        // Brought up to date before done(), which tests this vertex.
        f->vertex = Pathlib_FindNearestPathVertInRange(f->path, f->vertex, &ship->position, AI_PATH_WINDOW,
                                                       &f->distance);
    }
    if (ai->state != AI_STATE_DONE && done(ship, ai))
        ai->state = AI_STATE_DONE;
    snphysic_params_t &p = ship->physics;
    // Outputs are neutral outside the race. The zero throttle also makes stuck_test restart its
    // timer on the first racing step, so waiting at the start does not count as stuck.
    if (ai->state == AI_STATE_DONE || !racing()) {
        ai->steering = ai->throttle = 0.0f;
        ai->buttons = 0;
        p.catch_up = p.catch_up_target = 1.0f;
        return;
    }
    stuck_test(ship, ai);
    // Full throttle and normal speed are set before snai_think, so that its choices are not
    // overwritten.
    ai->throttle = 1.0f;
    p.catch_up_target = 1.0f;
    ai_think_context c;
    snai_build_context(ship, &c);
    snai_think(&c);
    if (ai_draw_paths && ai->current_path >= 0) {
        ai_path_follow *f = ai->paths[ai->current_path];
        if (f->vertex >= 0)
            f->path->verts[f->vertex].flags |= PATH_MARK;
    }
    ai->prev_steering = ai->steering;
    // Worked out after snai_think, so a target it sets takes effect in the same step.
    ai->steering = steering_toward(ship, &ai->steer_target);
    // Must be cleared before snai_attack, which only adds bits; otherwise one press would stay
    // down.
    ai->buttons = 0;
    snai_attack(&c);
    // Drones take the new factor at once, while snai_catchup moves toward it in small steps.
    p.catch_up = p.catch_up_target;
}

// The drone's control step (declared with the other control steps): the AI and its outputs into
// the controls. The buttons' previous-frame copy is last frame's, taken before the AI writes this
// frame's: taken after, it would equal them and the rider would never see the fire press. The
// throttle and steering copies follow the AI's, so a drone gets no throttle-jump push.
void sncntrl_drone_controls(snow_ship_t *ship)
{
    sncntrl_controls_t &c = ship->controls;
    c.prev_buttons = c.buttons;
    snai_drive_ship(ship);
    snai_get_controls(ship);
    c.prev_throttle = c.throttle;
    c.prev_steering = c.steering;
}

void snai_get_controls(snow_ship_t *ship)
{
    if (!ship || !ship->ai)
        return;
    ship->controls.steering = ship->ai->steering;
    ship->controls.throttle = ship->ai->throttle;
    ship->controls.buttons = ship->ai->buttons;
}

// ---- Catch-up ------------------------------------------------------------------------------

void snai_catchup(snow_ship_t *ship)
{
    if (!ship || ship->entity < 0 || ship->entity >= AI_SLEDS)
        return;
    snphysic_params_t &p = ship->physics;
    int32_t &target = pursuit[ship->entity];
    // Both factors go back to normal at once here, without the gradual return used at the end.
    if (!ai_catchup_enable || !linked()) {
        p.catch_up = p.catch_up_target = 1.0f;
        target = -1;
        return;
    }
    p.catch_up_target = 1.0f;
    float seg = track_seglength();
    // Distance along the track, positive when the other sled is ahead.
    auto gap = [&](const snow_ship_t *t) { return static_cast<float>(t->track_progress - ship->track_progress) * seg; };
    if (target >= 0) {
        const snow_ship_t *t = snship_get_ship(target);
        float g = gap(t);
        // A target is dropped once it is caught, gets more than 150 ahead or is no longer remote.
        // The search below can pick another in the same call.
        if (t->type != SNSHIP_REMOTE || t->track_progress <= ship->track_progress || g < -100.0f || g > 150.0f)
            target = -1;
    }
    if (target < 0) {
        float best = FLT_MAX;
        for (int32_t e = 0; e < MAX_ENTITIES; e++) {
            const snow_ship_t *t = snship_get_ship(e);
            if (t->type != SNSHIP_REMOTE || t->track_progress <= ship->track_progress)
                continue;
            float d2 = math_vector_distance2(&t->position, &ship->position);
            // Picks the nearest by straight-line distance, while the strength of the help below
            // comes from distance along the track.
            if (d2 >= PURSUIT_NEAREST2 && d2 < best) {
                best = d2;
                target = e;
            }
        }
    }
    if (target >= 0) {
        // Help grows with the gap and then levels off: 75 gives 0, 112.5 gives 0.5, and 150 or
        // more gives 1.
        float x = std::clamp((std::fabs(gap(snship_get_ship(target))) - 75.0f) / 75.0f, 0.0f, 1.0f);
        p.catch_up_target = ship->mode == 1 ? 1.05f + 0.03f * x : 1.15f + 0.05f * x;
    }
    // Moves by at most 0.005 per call, so going from 1.0 to 1.2 takes about 40 calls. The min and
    // max stop it from overshooting the target.
    p.catch_up = p.catch_up < p.catch_up_target ? std::min(p.catch_up + CATCHUP_STEP, p.catch_up_target)
                                                : std::max(p.catch_up - CATCHUP_STEP, p.catch_up_target);
}
