// The sled processes: "shipmain" (detail levels under the vertex budget, sled collisions),
// "shipdata" (the state of this cabinet's sleds to the link) and "shipcntr" by class: local,
// remote, drone and drone-until-linked.
#include "snshipctl.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "camera.h"
#include "headlight.h"
#include "light.h"
#include "mathlib.h"
#include "misc.h"
#include "net.h"
#include "pathlib.h"
#include "vemko/vemko.h"
#include "sectorm.h"
#include "snai.h"
#include "snbgrnd.h"
#include "sncam.h"
#include "snchkpnt.h"
#include "sncol.h"
#include "sneas.h"
#include "snetime.h"
#include "snevent.h"
#include "snfback.h"
#include "snfog.h"
#include "sngame.h"
#include "snlink.h"
#include "snphysic.h"
#include "sncntrl.h"
#include "snplayer.h"
#include "snshadow.h"
#include "sntrail.h"
#include "snshield.h"
#include "snship.h"
#include "snsnd.h"
#include "track.h"

namespace
{
// Both of these are kept once for the file, not per sled. A requested start boost stays pending
// until the next snship_pop, which clears it whether or not a pop came of it.
bool s_start_boost;
float s_prev_throttle_change;

constexpr int32_t RIDER_AIRBORNE = 1;
constexpr int32_t DEBUG_NO_PATH = 3;
constexpr int32_t CAMERA_VIEW_HIDDEN = 9; // the view that hides the watched sled
constexpr int32_t POP_FRAMES = 60;
constexpr int CALL_POP = 103;     // 103, 104 or 105
constexpr int32_t LOCAL_ASKS = 1; // who asks the scene-script objects
constexpr int32_t REMOTE_ASKS = 2;
constexpr int32_t DRONE_ASKS = 3;

bool flashes(const snow_ship_t *ship)
{
    // Remote and linked-drone sleds are left out: their flash counters arrive over the link, so
    // starting or counting a flash here would compete with the sender's values.
    return ship->type == SNSHIP_LOCAL || ship->type == SNSHIP_DRONE || ship->type == SNSHIP_DRONE_B;
}
bool racing() { return sngame_get_raw_game_state() == GS_RACE; }

void camera_distance(snow_ship_t *ship)
{
    // Kept squared, so thresholds compared with it are squares too: the 40000 in
    // snship_compute_color is 200 units. The detail sort and the drones' level choice read the
    // same field.
    ship->camera_distance2 = math_vector_distance2(&camera_get_camera()->position, &ship->position);
}

int32_t vertex_total(const snow_ship_t *ship, int32_t level)
{
    // Falls back to the next finer level that has a model, so a request of 3 in a table of one
    // entry counts the vertices of level 0. The count is tested before the entry is read. With no
    // model at level 0 either, the sled adds nothing.
    while (level > 0 && (level >= ship->lod_table.count || !ship->lod_table.entry[level].data))
        level--;
    const auto *set = static_cast<const snship_model_set_t *>(ship->lod_table.entry[level].data);
    return set ? set->lod_data.num_verts : 0;
}

bool can_raise(const snow_ship_t *ship)
{
    // Both bounds are tested before the entry is read. A false result for all sleds is what ends
    // the budget loop in snship_assign_lods.
    int32_t next = ship->lod_request + 1;
    return next < MAX_LODS && next < ship->lod_table.count && ship->lod_table.entry[next].data;
}

// Farthest first; equal distances keep their order.
void sort_farthest_first(snow_ship_t **list, int n)
{
    // A bubble sort is enough for a list of at most MAX_ENTITIES sleds. The comparison must stay
    // strict: swapping equal distances would set swapped on each pass and the loop would not end.
    for (bool swapped = true; swapped;) {
        swapped = false;
        for (int i = 0; i + 1 < n; i++)
            if (list[i]->camera_distance2 < list[i + 1]->camera_distance2) {
                std::swap(list[i], list[i + 1]);
                swapped = true;
            }
    }
}

// Reads the enabled flag that show() left, so a hidden sled takes no share of the vertex budget.
bool drawn(const snow_ship_t *ship) { return ship->type != SNSHIP_NONE && (ship->hobj.flags & HOBJ_FLAG_ENABLED); }

// Path index, finish time and sector from the current path; false without one.
bool follow_path(snow_ship_t *ship, bool whole)
{
    const PathInfo *path = Pathlib_GetCurrentPath();
    if (!path || path->numVerts == 0)
        return false;
    // The old index is the hint for the search. A negative one, before a point is known, starts
    // the hint at 0.
    int32_t before = ship->path_index;
    ship->path_index = whole ? Pathlib_FindNearestVert(&ship->position)
                             : Pathlib_FindNearestVertFromHint(std::max(before, 0), &ship->position);
    // The index is used on path->verts just below, so it must lie inside the path whatever the
    // search gave.
    ship->path_index = std::clamp(ship->path_index, 0, path->numVerts - 1);
    // A finish time of 0 means not finished, so the time is stamped once and later frames keep it.
    // A track whose end point is 0 or less stamps nothing.
    int32_t end = track_get_end_path_point(sngame_get_track_index());
    if (ship->finish_time == 0 && end > 0 && ship->path_index >= end)
        ship->finish_time = snetime_get_time();
    // A point without a sector leaves the sled in the sector it had.
    if (path->verts[ship->path_index].sector >= 0)
        ship->sector = path->verts[ship->path_index].sector;
    return true;
}

// The last path point passed: what the race position ranks every sled by, whoever drives it.
void advance(snow_ship_t *ship) { ship->track_progress = std::max(ship->track_progress, ship->path_index); }

// The path points passed since the last frame, each once: fog, checkpoints, background, headlight.
void pass_points(snow_ship_t *ship, bool checkpoints)
{
    // Starts one past the progress mark: with the mark at 10 and the index at 13, points 11, 12
    // and 13 are passed. A sled that has slipped back gets an empty loop, and covering the same
    // stretch again triggers nothing twice.
    for (int32_t i = ship->track_progress + 1; i <= ship->path_index; i++) {
        snfog_set_from_pathpoint(i);
        if (checkpoints)
            snchkpnt_pass_checkpoint(i, 1);
        snbgrnd_trigger_tex_sub(i);
        headlight_set_from_pathpoint(ship, i);
    }
    // Must follow the loop, which starts from the old mark; moved ahead of it, no point would be
    // passed.
    advance(ship);
}

void ask_objects(snow_ship_t *ship, int32_t asking)
{
    // The call needs room for the hits, but the list is not read afterwards. The asking value
    // tells the objects what kind of sled touched them.
    void *hits[SNEAS_MAX_HITS];
    sneas_collide_EASObjects(ship->sector, &ship->position, asking, ship, hits);
}

void show(snow_ship_t *ship, bool on)
{
    if (on)
        hobj_enable(&ship->hobj);
    else
        hobj_disable(&ship->hobj);
}

// The ski trail lies on snow only: surface kinds 0, 3 and 4 while on the ground.
void lay_trail(snow_ship_t *ship)
{
    int32_t kind = ship->surface_kind;
    int32_t on_snow = ship->ride_state == SNPHYSIC_GROUND && (kind == 0 || kind == 3 || kind == 4);
    // The trail texture scrolls by a twentieth of the distance moved this frame, so the position
    // must already be this frame's, with prev_position still the last one.
    float distance = math_vector_distance(&ship->position, &ship->prev_position);
    sntrail_update(&ship->trail, &ship->ground_hit, &ship->side, 0.8f, 0.0f, distance * 0.05f, on_snow);
}

void end_of_frame(snow_ship_t *ship)
{
    // Integration comes first, so that the trail and the shadow are laid where the sled ends the
    // frame.
    snphysic_integrate(ship);
    lay_trail(ship);
    snshadow_update(ship);
    snshield_update(ship);
    if (flashes(ship) && ship->flash_count > 0)
        ship->flash_count--;
    if (ship->recovery_timer > 0)
        ship->recovery_timer--;
}

void shaping(snow_ship_t *ship)
{
    // Shared by the local and drone steps, after their controls are set. The remote step skips it,
    // because throttle and steering come from the link already shaped by the sender.
    sncntrl_compute_turn(ship);
    sncntrl_smooth_throttle(ship);
    sncntrl_throttle_push(ship);
}

// The pop's lean and pitch, once a window.
void pop_pose(snow_ship_t *ship)
{
    // Speed as a fraction of top speed. The pitch reaches its cap of 1.25 at about 0.83 of top
    // speed, while lean and roll follow the steering: 0.5 gives a lean of 0.6 and a roll of -1.75.
    float n = ship->speed * ship->physics.top_speed_recip;
    float steer = ship->controls.steering;
    ship->lean_strength = 1.2f * steer;
    ship->lean_step = 0.5f;
    ship->lean_time = 1.0f / 61.0f;
    ship->lean_constant = 3.0f;
    ship->pitch_amount = std::min(1.5f * n, 1.25f);
    ship->pitch_step = 0.75f * (1.0f / 70.0f);
    ship->pitch_time = 0.0f;
    ship->pitch_roll = -3.5f * steer;
}

// ---- Link state ------------------------------------------------------------------------------

float word_float(uint32_t w)
{
    float f;
    std::memcpy(&f, &w, sizeof f);
    return f;
}

uint32_t pair(int32_t lo, int32_t hi)
{
    // The low half is masked so that a negative value does not spill its sign bits into the high
    // half: pair(-3, 700) is 0x02BCFFFD. Values wider than 16 bits lose their upper bits.
    return (static_cast<uint32_t>(lo) & 0xFFFFu) | (static_cast<uint32_t>(hi) & 0xFFFFu) << 16;
}

// The cast to int16_t restores the sign, so 0xFFFD reads back as -3.
int32_t low16(uint32_t w) { return static_cast<int16_t>(w & 0xFFFFu); }
int32_t high16(uint32_t w) { return static_cast<int16_t>(w >> 16); }

// Word positions in an entity's state, shared by snship_build_link_state and apply_state; sender
// and receiver must agree on them. A field of several words needs an explicit number on the entry
// after it, as the enum would otherwise count on by one. W_ROTATION to W_STEERING must hold floats
// alone, since finite_state tests that whole run.
enum : int {
    W_MASK1 = 3,
    W_MASK2,
    W_BUTTONS,
    W_GROUND_COLOR,
    W_ROTATION, // 9 words
    W_TRANSLATION = 16,
    W_MOTION = 19,
    W_SPEED = 22,
    W_SURFACE, // 3 words
    W_GROUND_Y = 26,
    W_HEADING,
    W_THROTTLE,
    W_STEERING,
    W_RIDER_FLAGS,
    W_RIDE_SURFACE, // u16 pairs
    W_TRICK_RIDER,
    W_RIDER_SHIELD,
    W_FLASH,
    W_RIDER_SPARE, // u16, kept for the rider's further words
    W_RIDER_SPARE2,
    W_FINISH,
    W_BOOST,
};
// The matrix has the translation in the fourth column of its first three rows. The last four
// floats are not sent, so the receiver keeps its own.
constexpr int ROTATION_INDEX[9] = {0, 1, 2, 4, 5, 6, 8, 9, 10};
constexpr int TRANSLATION_INDEX[3] = {3, 7, 11};

bool finite_state(const uint32_t *w)
{
    // Covers words 7 to 29, the motion words included. One NaN or infinity refuses the whole
    // state, before a field of the sled has been touched.
    for (int i = W_ROTATION; i <= W_STEERING; i++)
        if (!std::isfinite(word_float(w[i])))
            return false;
    return true;
}

void columns_to_axes(snow_ship_t *ship)
{
    const float *m = ship->matrix.m;
    // The old axes must be saved before the new ones are read from the matrix columns: side, up
    // and forward in that order.
    ship->prev_forward = ship->forward;
    ship->prev_side = ship->side;
    ship->prev_up = ship->up;
    ship->side = {m[0], m[4], m[8]};
    ship->up = {m[1], m[5], m[9]};
    ship->forward = {m[2], m[6], m[10]};
}

// A linked cabinet's words are not trusted: each is held to the range the sled code expects.
void apply_state(snow_ship_t *ship, const uint32_t *w)
{
    for (int i = 0; i < 9; i++)
        ship->matrix.m[ROTATION_INDEX[i]] = word_float(w[W_ROTATION + i]);
    for (int i = 0; i < 3; i++)
        ship->matrix.m[TRANSLATION_INDEX[i]] = word_float(w[W_TRANSLATION + i]);
    ship->position = {ship->matrix.m[3], ship->matrix.m[7], ship->matrix.m[11]};
    // Needs the rotation words already in the matrix.
    columns_to_axes(ship);
    ship->speed = word_float(w[W_SPEED]);
    ship->ground.normal = {word_float(w[W_SURFACE]), word_float(w[W_SURFACE + 1]), word_float(w[W_SURFACE + 2])};
    ship->ground.ground_point.y = word_float(w[W_GROUND_Y]);
    ship->heading = word_float(w[W_HEADING]);
    sncntrl_controls_t &c = ship->controls;
    // The previous controls are taken before the new ones overwrite them, so that they hold the
    // state applied before this one.
    c.prev_throttle = c.throttle;
    c.prev_steering = c.steering;
    c.prev_buttons = c.buttons;
    c.throttle = word_float(w[W_THROTTLE]);
    c.steering = word_float(w[W_STEERING]);
    c.buttons = w[W_BUTTONS];
    ship->ride_state = std::clamp(low16(w[W_RIDE_SURFACE]), 0, 2);
    ship->surface_kind = std::clamp(high16(w[W_RIDE_SURFACE]), 0, 6);
    ship->trick_state = std::clamp(low16(w[W_TRICK_RIDER]), 0, 1);
    // A sled without a rider drops the rider's words.
    if (ship->player) {
        ship->player->attack_flags = w[W_RIDER_FLAGS];
        ship->player->state = high16(w[W_TRICK_RIDER]);
        ship->player->attack_steps = low16(w[W_RIDER_SHIELD]);
    }
    // The sender's event bits are added to this cabinet's, not put in their place: 0x2 here and
    // 0x5 received give 0x7. Bits set here but not at the sender survive.
    snevent_set_mask1(snevent_get_mask1() | w[W_MASK1]);
    snevent_set_mask2(snevent_get_mask2() | w[W_MASK2]);
    ship->ground_color = w[W_GROUND_COLOR];
    ship->shield_time = std::clamp(high16(w[W_RIDER_SHIELD]), 0, SNSHIP_SHIELD_MAX);
    ship->flash_total = low16(w[W_FLASH]);
    // The upper bound is raised to at least 0 because std::clamp needs its bounds in order, and a
    // received total may be negative. A total of 20 with a count of 50 gives 20; a total of -3
    // gives 0.
    ship->flash_count = std::clamp(high16(w[W_FLASH]), 0, std::max(ship->flash_total, 0));
    // Replaces a time that follow_path may have stamped on this cabinet, so the sender's finish
    // time is the one that counts.
    ship->finish_time = static_cast<int32_t>(w[W_FINISH]);
    ship->boost_level = std::clamp(low16(w[W_BOOST]), 0, SNSHIP_BOOST_LEVEL_MAX);
}

// Path index by the hint search, or over the whole path after a long jump.
bool follow_remote_path(snow_ship_t *ship)
{
    const PathInfo *path = Pathlib_GetCurrentPath();
    // An index outside the path, such as the negative one before the first search, leaves this
    // false and so leads to the whole-path search.
    bool near = false;
    if (path && ship->path_index >= 0 && ship->path_index < path->numVerts) {
        const PathVert &v = path->verts[ship->path_index];
        // Within 20 segment lengths of the last known point the hint search is used; with a
        // seglength of 2 that is 40 units, compared as 1600 squared. Linked positions can jump,
        // and a search near an old point could then settle on the wrong stretch.
        float limit = 20.0f * path->seglength;
        const Vector at = {v.x, v.y, v.z};
        near = math_vector_distance2(&at, &ship->position) < limit * limit;
    }
    return follow_path(ship, !near);
}
} // namespace

// ---- Detail levels ---------------------------------------------------------------------------

void snship_assign_lods()
{
    // The sled held at the finest level: the view sled, or slot 0 in attract mode, unless a drawn
    // local sled replaces it. A view of -1 matches no slot, and then no sled is held.
    int32_t view = snatt_attract_game_running() ? 0 : snship_get_view_ship();
    int32_t n = std::min(snship_get_num_ships(), MAX_ENTITIES);
    for (int32_t e = 0; e < n; e++) {
        const snow_ship_t *ship = snship_get_ship(e);
        if (drawn(ship) && ship->type == SNSHIP_LOCAL)
            view = e;
    }
    snow_ship_t *list[MAX_ENTITIES];
    int count = 0;
    int32_t sum = 0;
    for (int32_t e = 0; e < n; e++) {
        snow_ship_t *ship = snship_get_ship(e);
        if (!drawn(ship))
            continue;
        // The held sled stays out of the list, so it cannot be raised, but its vertices still
        // count in the sum.
        if (e == view)
            ship->base_lod = ship->lod_request = 0;
        else {
            // Restarts from the level chosen by distance, so the raises of earlier frames do not
            // pile up.
            ship->lod_request = ship->base_lod;
            list[count++] = ship;
        }
        sum += vertex_total(ship, ship->lod_request);
    }
    sort_farthest_first(list, count);
    bool raised = true;
    // Each pass coarsens a sled by one level at most, farthest first, so the loss is spread before
    // one sled drops two levels. A sum of exactly the budget ends it, as does a pass in which no
    // sled had a coarser model left.
    while (sum > SNSHIP_VERTEX_BUDGET && raised) {
        raised = false;
        for (int i = 0; i < count && sum > SNSHIP_VERTEX_BUDGET; i++) {
            snow_ship_t *ship = list[i];
            if (!can_raise(ship))
                continue;
            // The sum must change before lod_request does, because both totals are taken relative
            // to the old level.
            sum += vertex_total(ship, ship->lod_request + 1) - vertex_total(ship, ship->lod_request);
            ship->lod_request++;
            raised = true;
        }
    }
}

// ---- Colour and pop --------------------------------------------------------------------------

void snship_compute_color(snow_ship_t *ship, float factor)
{
    int32_t alpha = 255;
    // The flash frames come from the link for remote sleds: no total, no flash.
    if (snship_get_rider_state(ship) != 1 && ship->flash_total > 0 && (ship->flash_count & 1)) {
        // Odd counts are translucent and even ones opaque, which makes the flicker. The alpha
        // rises as the count falls: 15 left of 30 gives 127, and 1 left gives 246, capped to 144.
        float f = 1.0f - static_cast<float>(ship->flash_count) / static_cast<float>(ship->flash_total);
        alpha = std::min(static_cast<int32_t>(f * 255.0f), 144);
    }
    float rgb[3];
    GameDrawState_UnpackColor(ship->ground_color, rgb);
    // Pulls each channel toward white, so dark ground does not blacken the sled. A channel of 100
    // becomes 138.75 with factor 0.75 and 177.5 with 0.5.
    for (float &c : rgb)
        c = 255.0f - (255.0f - c) * factor;
    // The shield's tint replaces the ground colour and skips the lights; its blue is drawn anew on
    // each call, which makes it shimmer.
    if (ship->shield_time) {
        rgb[0] = rgb[1] = 175.0f;
        rgb[2] = 200.0f + math_rand_float(-25.0f, 30.0f);
    } else if (ship->camera_distance2 < 40000.0f) {
        Vector lit; // the lights' sum alone: added to the ground colour here
        Light_ComputeSpotLighting(&ship->position, 0, &lit);
        rgb[0] = std::clamp(rgb[0] + lit.x, 0.0f, 255.0f);
        rgb[1] = std::clamp(rgb[1] + lit.y, 0.0f, 255.0f);
        rgb[2] = std::clamp(rgb[2] + lit.z, 0.0f, 255.0f);
    }
    // The packed colour's top byte is masked off so that the flash alpha takes its place.
    ship->draw_color = static_cast<uint32_t>(alpha) << 24 | (GameDrawState_PackColor(rgb) & 0xFFFFFFu);
    ship->body_draw_state.words[GDS_CONSTANT_COLOR] = ship->draw_color;
    // The windshield's own alpha is the body's (255), so the cap leaves the flash alpha.
    ship->windshield_draw_state.words[GDS_CONSTANT_COLOR] = ship->draw_color;
}

void snship_pop(snow_ship_t *ship)
{
    const sncntrl_controls_t &c = ship->controls;
    float d = c.throttle - c.prev_throttle;
    // Leftover power boost is dropped once no boost time remains, and a value of 3 is dropped in
    // any case.
    if (ship->boost_time == 0.0f || ship->power_boost == 3)
        ship->power_boost = 0;
    bool window = ship->flags & SNSHIP_FLAG_POP_WINDOW;
    // Without a start boost the throttle must rise in two calls running, the second by more than
    // 0.2 and less than 1. For 0, 0.3, 0.6 the first rise has no rise before it and the second one
    // kicks; a jump from 0 to 1 in one frame does not.
    bool kick = s_start_boost || (d > 0.2f && d < 1.0f && s_prev_throttle_change > 0.0f);
    if (ship->ride_state != RIDER_AIRBORNE && !window && kick) {
        // Levels 0 and 1 are kept; the others become 3, so 2 goes up and 5 comes down.
        if (ship->boost_level != 0 && ship->boost_level != 1)
            ship->boost_level = 3;
        snsnd_effect_call(CALL_POP + math_rand_int(3), 215, 0);
        if (ship->pop_window == 0) {
            ship->pop_window = POP_FRAMES;
            ship->flags |= SNSHIP_FLAG_POP_WINDOW;
            pop_pose(ship);
        }
    }
    // The call that opens the window also counts as its first frame, so the flag falls at the end
    // of the 60th call.
    if (ship->pop_window > 0 && --ship->pop_window == 0)
        ship->flags &= ~SNSHIP_FLAG_POP_WINDOW;
    // Stored on each call, pop or not, because the next call needs the change just before it. A
    // start boost that met an airborne sled or an open window is spent here too.
    s_prev_throttle_change = d;
    s_start_boost = false;
}

// ---- Link state --------------------------------------------------------------------------------

void snship_build_link_state(const snow_ship_t *ship, uint32_t *w)
{
    // Clears the words not written below, among them the link's own and the spare ones, so that no
    // stack contents are sent. The caller's array must hold SNLINK_ENTITY_WORDS words.
    std::memset(w, 0, SNLINK_ENTITY_WORDS * sizeof *w);
    w[0] = static_cast<uint32_t>(ship->entity);
    w[W_MASK1] = snevent_get_mask1();
    w[W_MASK2] = snevent_get_mask2();
    w[W_BUTTONS] = ship->controls.buttons;
    w[W_GROUND_COLOR] = ship->ground_color;
    // The bits are copied without conversion, so the receiver gets exactly the same floats.
    for (int i = 0; i < 9; i++)
        w[W_ROTATION + i] = std::bit_cast<uint32_t>(ship->matrix.m[ROTATION_INDEX[i]]);
    for (int i = 0; i < 3; i++)
        w[W_TRANSLATION + i] = std::bit_cast<uint32_t>(ship->matrix.m[TRANSLATION_INDEX[i]]);
    // This frame's movement. apply_state does not read it, yet finite_state tests it, so it must
    // be finite for the state to be accepted.
    w[W_MOTION] = std::bit_cast<uint32_t>(ship->position.x - ship->prev_position.x);
    w[W_MOTION + 1] = std::bit_cast<uint32_t>(ship->position.y - ship->prev_position.y);
    w[W_MOTION + 2] = std::bit_cast<uint32_t>(ship->position.z - ship->prev_position.z);
    w[W_SPEED] = std::bit_cast<uint32_t>(ship->speed);
    w[W_SURFACE] = std::bit_cast<uint32_t>(ship->ground.normal.x);
    w[W_SURFACE + 1] = std::bit_cast<uint32_t>(ship->ground.normal.y);
    w[W_SURFACE + 2] = std::bit_cast<uint32_t>(ship->ground.normal.z);
    w[W_GROUND_Y] = std::bit_cast<uint32_t>(ship->ground.ground_point.y);
    w[W_HEADING] = std::bit_cast<uint32_t>(ship->heading);
    w[W_THROTTLE] = std::bit_cast<uint32_t>(ship->controls.throttle);
    w[W_STEERING] = std::bit_cast<uint32_t>(ship->controls.steering);
    const player_object *rider = ship->player;
    w[W_RIDER_FLAGS] = rider ? rider->attack_flags : 0;
    w[W_RIDE_SURFACE] = pair(ship->ride_state, ship->surface_kind);
    w[W_TRICK_RIDER] = pair(ship->trick_state, rider ? rider->state : 0);
    w[W_RIDER_SHIELD] = pair(rider ? rider->attack_steps : 0, ship->shield_time);
    w[W_FLASH] = pair(ship->flash_total, ship->flash_count);
    w[W_FINISH] = static_cast<uint32_t>(ship->finish_time);
    w[W_BOOST] = pair(ship->boost_level, 0);
}

int snship_apply_link_state(snow_ship_t *ship)
{
    uint32_t w[SNLINK_ENTITY_WORDS];
    // Both tests come before apply_state, so a 0 leaves the sled as it was. States older than the
    // link's age limit count as none.
    if (!snlink_get_entity_state(w, ship->entity) || !finite_state(w))
        return 0;
    apply_state(ship, w);
    return 1;
}

// ---- Steps ---------------------------------------------------------------------------------

void snship_main_step()
{
    // Works from the distance and base level that the sleds' own steps stored. The resulting
    // lod_request takes effect when a sled's step next calls snship_set_lod.
    snship_assign_lods();
    sncol_collide_ships();
    snshield_new_frame();
    snplayer_tick_speech_cooldown();
}

void snship_data_step()
{
    if (!Net_IsRunning())
        return;
    for (int32_t e = 0; e < MAX_ENTITIES; e++) {
        const snow_ship_t *ship = snship_get_ship(e);
        // Remote and linked-drone sleds take their state from the link, so sending them would
        // return another cabinet's data.
        if (ship->type != SNSHIP_LOCAL && ship->type != SNSHIP_DRONE)
            continue;
        uint32_t w[SNLINK_ENTITY_WORDS];
        snship_build_link_state(ship, w);
        snlink_set_entity_state(w, e);
    }
}

void snship_local_step(snow_ship_t *ship)
{
    ship->control_running = 1;
    camera_distance(ship);
    // The player's sled asks for the finest level whatever its distance.
    ship->base_lod = 0;
    snship_set_lod(ship, ship->lod_request);
    sncntrl_read_player_controls(ship);
    shaping(ship);
    snai_update_sled_paths(ship);
    snai_catchup(ship);
    snphysic_velocity_stage(ship);
    // This debug mode leaves the path index, the finish time and the progress mark unchanged and
    // passes no checkpoints.
    if (sngdbg_get_mode() != DEBUG_NO_PATH && follow_path(ship, false))
        pass_points(ship, true);
    if (!snship_rider_down(ship))
        ask_objects(ship, LOCAL_ASKS);
    // The spheres must be brought to the sled's current position before the walls are tested
    // against them.
    sncol_update_spheres(ship);
    sncol_collide_walls(ship);
    sncol_check_pups(ship);
    snphysic_ground_stage(ship);
    // Taken after the ground stage and before snship_compute_color, which tints the sled from this
    // field.
    ship->ground_color = snphysic_get_ground_color(ship);
    snship_compute_color(ship, ship->type == SNSHIP_LOCAL ? 0.75f : 0.5f);
    end_of_frame(ship);
    // In this view the sled is hidden outright; in the others it disappears only while its rider
    // is down and asks to be hidden.
    if (sncam_get_view_index() == CAMERA_VIEW_HIDDEN)
        show(ship, false);
    else
        show(ship, !(snship_rider_down(ship) && ship->rider_hide));
    snfback_set_strength_scale(ship->ride_state == RIDER_AIRBORNE ? 0.1f : 1.0f);
    // Runs each frame even with a steady throttle, because it also counts the window down and
    // records the throttle change.
    snship_pop(ship);
}

int snship_remote_step(snow_ship_t *ship)
{
    ship->control_running = 1;
    camera_distance(ship);
    // Saved before the link state overwrites the position.
    ship->prev_position = ship->position;
    // The path is followed from the position of the last applied state, since the new one comes
    // further down. Index, progress and checkpoints therefore lag the link by a frame.
    if (follow_remote_path(ship)) {
        advance(ship);
        snchkpnt_pass_checkpoint(ship->path_index, 0);
    }
    ask_objects(ship, REMOTE_ASKS);
    show(ship, sectorm_sector_is_visible(ship->sector));
    // Without a fresh state the spheres, shadow, shield and colour stay as they were; the path,
    // the objects and the visibility have been handled already.
    if (!snship_apply_link_state(ship))
        return 0;
    sncol_update_spheres(ship);
    headlight_set_from_pathpoint(ship, ship->path_index);
    snshadow_update_remote(ship);
    snshield_update(ship);
    snship_compute_color(ship, 0.5f);
    return 1;
}

void snship_drone_step(snow_ship_t *ship)
{
    ship->control_running = 1;
    // In attract mode the drone in view stands in for the player's sled: it drives the fog and
    // background and asks the objects as the local sled would.
    bool watched = snatt_attract_game_running() && snship_get_view_ship() == ship->entity;
    camera_distance(ship);
    const snow_ship_t *local = snship_get_ship(snship_get_local_ship());
    bool reference = local && local != ship && local->type == SNSHIP_LOCAL;
    // Stays 0 when there is no local sled to measure from.
    ship->reference_distance2 = reference ? math_vector_distance2(&local->position, &ship->position) : 0.0f;
    ship->base_lod = lod_select_by_distance2(&ship->lod_table, ship->camera_distance2);
    snship_set_lod(ship, ship->lod_request);
    // Tied to the level just set: coarser models are drawn rigid, and the flag must be cleared
    // again when the sled returns to level 0.
    if (ship->lod_request >= 1)
        ship->hobj.flags |= HOBJ_FLAG_RIGID;
    else
        ship->hobj.flags &= ~HOBJ_FLAG_RIGID;
    sncntrl_drone_controls(ship);
    shaping(ship);
    snphysic_velocity_stage(ship);
    bool on_path = follow_path(ship, false);
    snai_update_sled_paths(ship);
    // The watched drone triggers the scenery of the points it passes but no checkpoints. Other
    // drones just move their progress mark, which the ranking needs.
    if (on_path && watched)
        pass_points(ship, false);
    else if (on_path)
        advance(ship);
    sncol_update_spheres(ship);
    if (!snship_rider_down(ship))
        ask_objects(ship, watched ? LOCAL_ASKS : DRONE_ASKS);
    // A stuck drone skips the wall collision.
    if (!snai_is_stuck(ship))
        sncol_collide_walls(ship);
    sncol_check_pups(ship);
    bool hidden = watched && sncam_get_view_index() == CAMERA_VIEW_HIDDEN;
    show(ship, sectorm_sector_is_visible(ship->sector) && !hidden);
    snphysic_ground_stage(ship);
    ship->ground_color = snphysic_get_ground_color(ship);
    snship_compute_color(ship, 0.5f);
    end_of_frame(ship);
    // Frames count in the race state alone, so the start and the time after the race add nothing.
    if (racing())
        ship->frames_on_path++;
}

int snship_linked_drone_step(snow_ship_t *ship, int linked)
{
    // The result is the linked argument for the next frame. When the states stop, this call
    // returns 0 and the sled drives itself from the next frame on.
    if (linked)
        return snship_remote_step(ship);
    snship_drone_step(ship);
    // The drone has already moved when a state is looked for, so on the frame the link appears the
    // received state overrides that movement.
    return snship_apply_link_state(ship);
}

// ---- Processes ---------------------------------------------------------------------------------

namespace
{
// The sled's pointer travels in the first process argument, so the sled must outlive the process.
snow_ship_t *ship_of(intptr_t *args) { return reinterpret_cast<snow_ship_t *>(args[0]); }
} // namespace

void snship_main_proc(intptr_t *)
{
    // The loop has no exit: the process gives up the frame in sleep_me and ends when it is killed.
    // The other processes below work the same way.
    for (;;) {
        snship_main_step();
        sleep_me(1);
    }
}

void snship_data_proc(intptr_t *)
{
    for (;;) {
        snship_data_step();
        sleep_me(1);
    }
}

void snship_local_control_proc(intptr_t *args)
{
    for (;;) {
        snship_local_step(ship_of(args));
        sleep_me(1);
    }
}

void snship_remote_control_proc(intptr_t *args)
{
    for (;;) {
        snship_remote_step(ship_of(args));
        sleep_me(1);
    }
}

void snship_drone_control_proc(intptr_t *args)
{
    for (;;) {
        snship_drone_step(ship_of(args));
        sleep_me(1);
    }
}

void snship_linked_drone_control_proc(intptr_t *args)
{
    // Lives across frames in the process itself and starts at 0, so the sled begins as a drone.
    for (int linked = 0;;) {
        linked = snship_linked_drone_step(ship_of(args), linked);
        sleep_me(1);
    }
}

// ---- Queries ---------------------------------------------------------------------------------

snow_ship_t *snship_get_nearest_ship(const snow_ship_t *source, float *d2, bool limit, bool skip_drones)
{
    if (!source) {
        misc_assert_failed("snship_get_nearest_ship(): NULL source", "!source", "snship", 2310);
        return nullptr;
    }
    // The source is passed as the excluded sled too; otherwise it would find itself at distance 0.
    return snship_get_nearest_ship(&source->position, source, d2, limit, skip_drones);
}

snow_ship_t *snship_get_nearest_ship(const Vector *position, const snow_ship_t *excluded, float *d2, bool limit,
                                     bool skip_drones)
{
    if (!position) {
        misc_assert_failed("snship_get_nearest_ship(): NULL position", "!position", "snship", 2345);
        return nullptr;
    }
    snow_ship_t *best = nullptr;
    // A limit without a distance to read it from counts as no limit.
    float best_d2 = limit && d2 ? *d2 : INFINITY;
    for (int32_t e = 0; e < MAX_ENTITIES; e++) {
        snow_ship_t *ship = snship_get_ship(e);
        // A null excluded sled rules out no slot. With skip_drones, only SNSHIP_DRONE is skipped;
        // a linked drone still counts.
        if (ship == excluded || ship->type == SNSHIP_NONE || snship_rider_down(ship) ||
            (skip_drones && ship->type == SNSHIP_DRONE))
            continue;
        float d = math_vector_distance2(position, &ship->position);
        // Strictly nearer, so of two equal distances the lower slot wins, and a sled exactly at
        // the limit is not taken.
        if (d < best_d2) {
            best = ship;
            best_d2 = d;
        }
    }
    // When no sled is found the caller's value is left alone: a limit of 20 with the nearest sled
    // at 25 returns null and keeps 20.
    if (best && d2)
        *d2 = best_d2;
    return best;
}

int snship_clamp_turn(const snow_ship_t *ship)
{
    if (!ship) {
        misc_assert_failed("snship_clamp_turn(): NULL ship", "!ship", "snship", 2380);
        return 0;
    }
    // Applies to players' sleds, here or on another cabinet, and not to drones.
    return (ship->type == SNSHIP_LOCAL || ship->type == SNSHIP_REMOTE) && sngame_get_clamp_turn() != 0;
}

void snship_set_flash(snow_ship_t *ship, int32_t frames)
{
    if (sngame_get_raw_game_state() == GS_RACE_OVER || !flashes(ship))
        return;
    // Total and count start equal, so the fade in snship_compute_color begins at nothing and grows
    // as end_of_frame counts down. Zero frames means no flash.
    ship->flash_total = ship->flash_count = frames;
}

void snship_enable_start_boost() { s_start_boost = true; }

void snship_reset_controls()
{
    // Both values outlive a race, so an unspent boost or a last throttle rise would otherwise feed
    // the first pop of the next one.
    s_start_boost = false;
    s_prev_throttle_change = 0.0f;
}
