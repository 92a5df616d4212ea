// Riders: the character tables, the model files and libraries, the rider records and their
// processes ("animate", "control", "attack" per rider and one "lod"), swings, hits and wipeouts.
#include "snplayer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>

#include "audits.h"
#include "col.h"
#include "geolib.h"
#include "lod.h"
#include "mathlib.h"
#include "miff.h"
#include "misc.h"
#include "os/osrand.h"
#include "vemko/vemko.h"
#include "sncam.h"
#include "snatomsb.h"
#include "snatt.h"
#include "snfx.h"
#include "sngame.h"
#include "snhud.h"
#include "snphysic.h"
#include "snreset.h"
#include "snsatk.h"
#include "snship.h"
#include "snshipctl.h"
#include "snshippose.h"
#include "snshield.h"
#include "snsnd.h"
#include "timer.h"
#include "glide.h"

namespace
{

// The two floats, missile accuracy and target, swing sound frame, swing length and wind-up.
constexpr snplayer_params_t PARAMS = {{0.0f, 1.0f}, 0.0f, 0, 5, 10, 5};
// This set goes to character 4: the sweep takes 15 steps each way instead of 10, and the first 12
// cannot hit. With PARAMS contact is tested from the sixth step, here from the thirteenth.
constexpr snplayer_params_t PARAMS_4 = {{0.0f, 1.0f}, 0.0f, 0, 17, 15, 12};

// Speech calls of the sample bank: each character's own block.
constexpr int32_t VOLUME = 255, HOLD = 120, PRIORITY = 2;
#define LINE(c) {c, VOLUME, HOLD, PRIORITY}
const SpeechEntry HIT_0[] = {LINE(20), LINE(21), LINE(22), LINE(23), LINE(24), LINE(25), LINE(26)};
const SpeechEntry HIT_1[] = {LINE(420), LINE(421), LINE(422), LINE(423), LINE(424)};
const SpeechEntry HIT_2[] = {LINE(220), LINE(221), LINE(222), LINE(223)};
const SpeechEntry HIT_3[] = {LINE(120), LINE(121), LINE(122), LINE(123), LINE(124)};
const SpeechEntry HIT_4[] = {LINE(520), LINE(521), LINE(522), LINE(523), LINE(524), LINE(525)};
const SpeechEntry HIT_5[] = {LINE(320), LINE(321), LINE(322), LINE(323), LINE(324)};
const SpeechEntry ATTACK_0[] = {LINE(0), LINE(1), LINE(4)};
const SpeechEntry ATTACK_1[] = {LINE(400), LINE(401), LINE(404), LINE(405)};
const SpeechEntry ATTACK_2[] = {LINE(200), LINE(201), LINE(204), LINE(205)};
const SpeechEntry ATTACK_3[] = {LINE(100), LINE(101), LINE(104), LINE(105)};
const SpeechEntry ATTACK_4[] = {LINE(500), LINE(501), LINE(504), LINE(505), LINE(508), LINE(509)};
const SpeechEntry ATTACK_5[] = {LINE(300), LINE(301), LINE(304), LINE(305), LINE(308)};
const SpeechEntry WIPEOUT_0[] = {LINE(43), LINE(47), LINE(51)};
const SpeechEntry WIPEOUT_1[] = {LINE(443), LINE(447), LINE(451)};
const SpeechEntry WIPEOUT_2[] = {LINE(243), LINE(247), LINE(251)};
const SpeechEntry WIPEOUT_3[] = {LINE(143), LINE(147), LINE(151)};
const SpeechEntry WIPEOUT_4[] = {LINE(543), LINE(547), LINE(551)};
const SpeechEntry WIPEOUT_5[] = {LINE(343), LINE(347), LINE(351)};
#undef LINE

struct speech_table_t {
    const SpeechEntry *lines;
    int32_t count;
};
// The macro works on arrays, not pointers: std::size() then gives the true line count, so adding a
// line to a block needs no change here.
#define TABLE(t) {t, static_cast<int32_t>(std::size(t))}
constexpr int SPEAKERS = 6; // characters 6 and 7 have no lines
// The position in the table is the character number, so the order of the entries must match the
// numbering of the characters.
const speech_table_t HIT_LINES[SPEAKERS] = {TABLE(HIT_0), TABLE(HIT_1), TABLE(HIT_2),
                                            TABLE(HIT_3), TABLE(HIT_4), TABLE(HIT_5)};
const speech_table_t ATTACK_LINES[SPEAKERS] = {TABLE(ATTACK_0), TABLE(ATTACK_1), TABLE(ATTACK_2),
                                               TABLE(ATTACK_3), TABLE(ATTACK_4), TABLE(ATTACK_5)};
const speech_table_t WIPEOUT_LINES[SPEAKERS] = {TABLE(WIPEOUT_0), TABLE(WIPEOUT_1), TABLE(WIPEOUT_2),
                                                TABLE(WIPEOUT_3), TABLE(WIPEOUT_4), TABLE(WIPEOUT_5)};
#undef TABLE

constexpr int32_t SPEECH_COOLDOWN = 120;
constexpr float SPEECH_RADIUS2 = 5625.0f; // 75 units
constexpr int32_t SPEECH_BIAS = 5;
constexpr int32_t AUDIT_FIRST_ATTACK = 47;
constexpr int32_t CALL_SWING = 21;
constexpr int32_t CALL_HIT = 19; // or 20
constexpr float SWING_RADIUS = 0.75f;
// The reach is divided over the steps of a swing, so 10 steps move the sphere 0.2 a frame. A
// longer swing reaches as far, but more slowly.
constexpr float SWING_REACH = 2.0f;
// Ranges are kept squared because they are compared with squared distances, which saves the root.
constexpr float SWING_NEAR2 = 64.0f * 64.0f;
constexpr float THROW_NEAR2 = 100.0f * 100.0f;
// This is negative because the result is added to health: with neutral multipliers of 1 a hit
// takes 75.
constexpr float DAMAGE = -75.0f;
constexpr float SHIELD_DAMAGE = 120.0f;
constexpr int32_t RECOVERY_FRAMES = 240;
constexpr int32_t DOWN_FRAMES = 361;
constexpr int32_t SETTLED_FRAMES = 60;
// The tether starts at 0 when the rider goes down, so after 60 frames he may be up to 6 units from
// the sled.
constexpr float TETHER_GROWTH = 0.1f;
constexpr float PROBE_HEIGHT = 10.0f;
constexpr int32_t BURST = 40;
// Ours: the look of the riding blend, the tumble and the reactions.
constexpr float STEER_EASE = 0.2f;     // of the gap to the steering, a frame
constexpr float POP_LEAN_SHARE = 0.25f; // of the sled's pop lean that the rider follows
constexpr float TUMBLE_GRAVITY = 0.012f;
constexpr float TUMBLE_BOUNCE = 0.3f;
constexpr float TUMBLE_FRICTION = 0.8f;
// A squared speed, equal to 0.02 a frame.
constexpr float TUMBLE_SETTLED2 = 0.0004f;
constexpr float JOLT_RATE = 30.0f, JOLT_DECAY = 0.05f;

// The entity number is the index. The processes hold pointers into this array, so the records must
// stay where they are. A record with no sled counts as absent.
player_object s_players[MAX_ENTITIES];
skeleton_row s_skeletons[SNPLAYER_CHARACTERS];
snplayer_model_set_t s_model_sets[SNPLAYER_MODEL_SETS];
anim_lib_t *s_libraries[SNPLAYER_LIBRARIES];
// A negative index means the library has no such bone, and snplayer_get_sled_anim() then reports
// no sled movement.
int32_t s_sledbone[SNPLAYER_LIBRARIES] = {-1, -1, -1, -1, -1, -1, -1};
GeolibObject *s_shadow_geometry;
GameDrawState *s_default_state;
// -1 means there is no result yet, and result() waits while it is negative; 0 plays the winner's
// animation and other results the loser's.
int32_t s_result = -1;
int32_t s_first_attack;
int32_t s_wipeout_button;
int32_t s_speech_cooldown;

// Callers return or skip the item after this call, so they do not depend on the assertion handler
// stopping the program.
void fatal(const char *message, const char *expression, int line)
{
    misc_assert_failed(message, expression, "snplayer", line);
}

bool valid_character(int32_t c) { return c >= 0 && c < SNPLAYER_CHARACTERS; }
bool linked_class(int32_t type) { return type == SNSHIP_REMOTE || type == SNSHIP_LINKED_DRONE; }
bool local_or_drone(int32_t type) { return type == SNSHIP_LOCAL || type == SNSHIP_DRONE; }
int32_t game_state() { return sngame_get_raw_game_state(); }
bool attract() { return snatt_attract_game_running() != 0; }

void copy_name(char *to, const char *from)
{
    std::strncpy(to, from, SNPLAYER_NAME_SIZE - 1);
    // strncpy() adds no terminator when the source fills the buffer, so the last byte is set by
    // hand and long names are cut.
    to[SNPLAYER_NAME_SIZE - 1] = 0;
}

const speech_table_t *speech(const speech_table_t *tables, int32_t character)
{
    // Characters without lines, and numbers out of range, give null. The callers test for it, so a
    // silent character needs no special case.
    return character >= 0 && character < SPEAKERS ? &tables[character] : nullptr;
}

void say(const speech_table_t *tables, int32_t character)
{
    if (const speech_table_t *t = speech(tables, character))
        snsnd_request_speech(t->lines, t->count);
}

void queue_line(int32_t character)
{
    // The third argument lies from 60 up to 74 for a non-negative random number: 32, for example,
    // gives 60 + 2 = 62.
    if (const speech_table_t *t = speech(ATTACK_LINES, character))
        snsnd_queue_speech(t->lines, t->count, 60 + os_rand() % 15);
}

// Vectors stand in the columns of the matrix. Column 3 is the position, at elements 3, 7 and 11.
Vector column(const Matrix &m, int c) { return {m.m[c], m.m[4 + c], m.m[8 + c]}; }

// ---- animation channels

void riding_channels(player_object *p)
{
    anim_control_t *c = &p->control;
    anim_set_chan0_anim(c, SNPLAYER_ANIM_BASE);
    anim_set_chan0_frame(c, 0);
    anim_loop_chan0(c);
    anim_play_chan0(c);
    anim_set_chan1_anim(c, SNPLAYER_ANIM_LEFT);
    anim_set_chan1_frame(c, 0);
    anim_set_chan2_anim(c, SNPLAYER_ANIM_TUCK);
    anim_set_chan2_frame(c, 0);
    anim_set_chan3_anim(c, SNPLAYER_ANIM_LEAN_BACK);
    anim_set_chan3_frame(c, 0);
    c->flags &= ~0xEu; // channels 1-3 hold their frame until an action plays them
}

void reset_weights(player_object *p)
{
    anim_set_chan1_weight(&p->control, 1.0f);
    anim_set_chan2_weight(&p->control, 0.0f);
    anim_set_chan3_weight(&p->control, 0.0f);
}

// An action takes channel 1 at full weight and silences channels 2 and 3. The swing, throw and hit
// states then watch channel 1 to learn when it is over.
void play_action(player_object *p, int32_t anim)
{
    anim_set_chan1_anim(&p->control, anim);
    anim_set_chan1_frame(&p->control, 0);
    anim_play_chan1(&p->control);
    reset_weights(p);
}

// A trick uses channel 2, not 1, because snplayer_get_sled_anim() reads the sled's own movement
// from the clip and frame of that channel.
void play_trick(player_object *p, int32_t anim)
{
    anim_set_chan2_anim(&p->control, anim);
    anim_set_chan2_frame(&p->control, 0);
    anim_play_chan2(&p->control);
    anim_set_chan1_weight(&p->control, 0.0f);
    anim_set_chan2_weight(&p->control, 1.0f);
    anim_set_chan3_weight(&p->control, 0.0f);
}

// Steering leans on channel 1, throttle tucks on channel 2, speed leans on channel 3.
void steer_channels(player_object *p)
{
    snow_ship_t *s = p->sled;
    // The lean closes a fifth of the gap a frame: with full steering from rest it goes 0.2, 0.36,
    // 0.488. A sudden change of steering therefore does not snap the pose.
    p->ride_lean += (s->controls.steering - p->ride_lean) * STEER_EASE;
    float lean = std::clamp(p->ride_lean + s->lean_strength * POP_LEAN_SHARE, -1.0f, 1.0f);
    s->lean = lean; // the skis, body and handlebar follow it
    anim_control_t *c = &p->control;
    // The sign of the lean picks the clip and its size becomes the weight below, which is why it
    // is clamped to -1 to 1.
    anim_set_chan1_anim(c, lean < 0.0f ? SNPLAYER_ANIM_LEFT : SNPLAYER_ANIM_RIGHT);
    anim_set_chan2_anim(c, s->controls.throttle >= 0.5f ? SNPLAYER_ANIM_TUCK : SNPLAYER_ANIM_COAST);
    // A top speed of 0 would divide by zero, so 1 stands in for it.
    float top = s->physics.top_speed > 0.0f ? s->physics.top_speed : 1.0f;
    float pace = std::clamp(s->speed / top, 0.0f, 1.0f);
    anim_set_chan3_anim(c, s->ride_state == SNPHYSIC_AIR ? SNPLAYER_ANIM_LEAN_BACK : SNPLAYER_ANIM_LEAN_FORWARD);
    anim_set_chan1_weight(c, std::fabs(lean));
    // Half throttle gives no weight. Both ends give 0.4: full throttle through the tuck and no
    // throttle through the coasting clip.
    anim_set_chan2_weight(c, std::fabs(s->controls.throttle - 0.5f) * 0.8f);
    anim_set_chan3_weight(c, pace * 0.5f);
}

// ---- flash and colour

void flash(player_object *p)
{
    float h = p->health;
    p->flash = 0.0f;
    p->drawn_normally = 1;
    if (h > 60.0f)
        return;
    // The floor of 20 keeps the blink from getting shorter than 30 frames and keeps the countdown
    // positive when health is at or below zero.
    h = std::max(h, 20.0f);
    if (--p->flash_countdown < 1)
        p->flash_countdown = static_cast<int32_t>(1.5f * h);
    if (p->flash_countdown <= static_cast<int32_t>(0.6667f * h))
        return;
    p->flash = (1.0f - h / 60.0f) * 128.0f;
    // Below 25 the flash changes from a tint to the glow set up in colour(), except during a
    // trick.
    if (h < 25.0f && p->state != SNPLAYER_STATE_TRICK)
        p->drawn_normally = 0;
}

uint32_t channel(uint32_t colour, int shift, float add)
{
    // Clamping before the shift keeps an overflow out of the neighbouring byte: 200 + 64 becomes
    // 255, not 264.
    float v = std::clamp(static_cast<float>((colour >> shift) & 0xFF) + add, 0.0f, 255.0f);
    return static_cast<uint32_t>(v) << shift;
}

void colour(player_object *p)
{
    if (!p->draw_state)
        return;
    uint32_t c = p->sled->draw_color;
    float f = p->state == SNPLAYER_STATE_DOWN ? 0.0f : p->flash;
    // The flash raises red and lowers green and blue by the same amount, so the sled's own draw
    // colour shifts toward red without being replaced.
    uint32_t rgb = channel(c, 16, f) | channel(c, 8, -f) | channel(c, 0, -f);
    bool glow = !p->drawn_normally && p->state != SNPLAYER_STATE_DOWN && game_state() != GS_RACE_OVER;
    GameDrawState &s = *p->draw_state;
    s.words[GDS_CONSTANT_COLOR] = 0xFF000000u | (glow ? 0xFFCCCCu : rgb);
    // The suit's own colours while the rider is well; the flash colour while it flashes.
    s.words[GDS_COLOR_LOCAL] = glow || f > 0.0f ? GR_COMBINE_LOCAL_CONSTANT : GR_COMBINE_LOCAL_ITERATED;
    s.words[GDS_BLEND_RGB_DST] = glow ? GR_BLEND_ONE : GR_BLEND_ONE_MINUS_SRC_ALPHA;
}

void reactions(player_object *p)
{
    for (snplayer_channel_t &r : p->reaction) {
        if (r.amplitude <= 0.0f)
            continue;
        r.phase = std::fmod(r.phase + r.rate, 360.0f);
        // The clamp brings the amplitude to exactly 0, which snplayer_jolt() needs: it restarts a
        // channel only when it compares equal to 0.
        r.amplitude = std::max(r.amplitude - r.decay, 0.0f);
    }
}

// ---- wipeouts

void wipeout_speech(player_object *p)
{
    if (s_speech_cooldown != 0)
        return;
    // The cooldown starts before the distance is checked, so a wipeout too far off to be heard
    // also holds back the next line for 120 ticks.
    s_speech_cooldown = SPEECH_COOLDOWN;
    if (p->sled->camera_distance2 >= SPEECH_RADIUS2 || !speech(WIPEOUT_LINES, p->character))
        return;
    bool local = p->type == SNSHIP_LOCAL;
    if (local)
        snsnd_set_speech_bias(SPEECH_BIAS);
    say(WIPEOUT_LINES, p->character);
    // The bias holds for the local rider's request alone; left in place it would affect later
    // speech from others.
    if (local)
        snsnd_set_speech_bias(0);
}

// The rider leaves the sled: he takes a copy of its matrix as his own placement and from then on
// moves through tumble(). State and counters are set here because both riding() and swinging() can
// bring him down.
void go_down(player_object *p)
{
    snow_ship_t *s = p->sled;
    p->matrix = s->matrix;
    p->hobj.placement = &p->matrix;
    p->state = SNPLAYER_STATE_DOWN;
    p->state_frames = p->settled = 0;
    p->tether = 0.0f;
    // Holds the rider at the finest model while he is in full view off the sled;
    // snplayer_lod_step() does not coarsen a forced rider.
    p->forced_lod = 1;
    // He starts with the sled's velocity, an upward kick of 0.15 and a twentieth of the impact,
    // rolling at 12 to 18 degrees a frame.
    p->tumble_velocity = s->velocity;
    p->tumble_velocity.y += 0.15f;
    math_vector_add_scaled(&p->tumble_velocity, &p->impact, 0.05f);
    p->tumble[0] = 0.0f;
    p->tumble[1] = 12.0f + math_rand_float(0.0f, 6.0f);
    p->attack_flags = 0;
    p->wipeouts++;
    snshadow_reset_player_shadow(p);
    snship_explode(s);
    wipeout_speech(p);
}

// This undoes go_down(): the sled is reset, the pose, health and matrices go back to riding, and
// the placement returns to the sled's body if there is one. Clearing the impact and hit kind keeps
// the last fall out of the next.
void recover(player_object *p)
{
    snow_ship_t *s = p->sled;
    snreset_reset_ship(s, attract() ? 1 : 5, 1);
    // The camera follows the local sled, so it is cut and blended for that one alone. Drones share
    // the recovery time, during which hittable() turns swings away.
    if (s->type == SNSHIP_LOCAL) {
        sncam_snap();
        sncam_end_spin_view();
        sncam_blend_over(45);
        s->recovery_timer = RECOVERY_FRAMES;
    } else if (s->type == SNSHIP_DRONE) {
        s->recovery_timer = RECOVERY_FRAMES;
    }
    snshadow_hide_player_shadow(p);
    riding_channels(p);
    reset_weights(p);
    p->health = SNPLAYER_MAX_HEALTH;
    p->hit_kind = 0;
    p->impact = {0, 0, 0};
    p->lean = p->tumble[0] = p->tumble[1] = 0.0f;
    p->forced_lod = 0;
    p->matrix = math_identity_matrix;
    p->hobj.placement = p->sled_body ? &p->sled_body->object.ownMatrix : &p->matrix;
    p->state = SNPLAYER_STATE_RIDING;
    p->state_frames = 0;
    p->recoveries++;
}

// The rider flies, bounces and rolls on its own matrix, held within a growing tether of its sled.
void tumble(player_object *p)
{
    Vector at = column(p->matrix, 3);
    p->tumble_velocity.y -= TUMBLE_GRAVITY;
    math_vector_add_to(&at, &p->tumble_velocity);
    p->tether += TETHER_GROWTH;
    float dx = at.x - p->sled->position.x, dz = at.z - p->sled->position.z;
    float d = std::sqrt(dx * dx + dz * dz);
    // Just the horizontal offset is scaled back, so height is free. With a tether of 2 and a
    // distance of 4, both parts are halved.
    if (d > p->tether && d > 0.0f) {
        at.x = p->sled->position.x + dx * p->tether / d;
        at.z = p->sled->position.z + dz * p->tether / d;
    }
    Vector ground = at, normal = {0, 1, 0};
    int32_t kind = 0;
    // The probe starts 10 above the rider, so snow that he has sunk into is still found and lifts
    // him back onto its surface.
    bool found = snphysic_probe_ground(&ground, &kind, &normal, at.y + PROBE_HEIGHT) != 0;
    if (found && at.y <= ground.y) {
        at.y = ground.y;
        // Contact turns the fall around at 30 percent: -0.2 becomes 0.06. Sliding and rolling lose
        // a fifth per contact, so the motion dies out.
        p->tumble_velocity.y = -p->tumble_velocity.y * TUMBLE_BOUNCE;
        p->tumble_velocity.x *= TUMBLE_FRICTION;
        p->tumble_velocity.z *= TUMBLE_FRICTION;
        p->tumble[1] *= TUMBLE_FRICTION;
    }
    if (found) {
        snshadow_place_player_shadow(p, &normal, &ground);
        bool still = math_vector_length2(&p->tumble_velocity) < TUMBLE_SETTLED2 && at.y - ground.y < 0.05f;
        // The count adds up still frames even when others come between them. With no ground found
        // it does not grow, and the frame limit in down() ends the fall.
        p->settled += still;
    }
    p->tumble[0] = std::fmod(p->tumble[0] + p->tumble[1], 360.0f);
    Matrix m = p->matrix;
    math_matrix_rotate_x(&p->matrix, &m, p->tumble[1] * static_cast<float>(M_PI) / 180.0f);
    // The position is written after the rotation, so turning the matrix cannot move the rider.
    p->matrix.m[3] = at.x;
    p->matrix.m[7] = at.y;
    p->matrix.m[11] = at.z;
}

// ---- attacks

bool shielded(const snow_ship_t *s) { return s->shield_time > 0; }

void throw_snowball(player_object *p)
{
    snow_ship_t *s = p->sled;
    Vector from = s->position;
    from.y += 1.0f;
    snatomsb_launch(&from, &s->forward, s->speed, s->entity);
    // Throws are counted for every class, since can_throw() holds a linked rider to the number
    // received. Just the local sled and drones draw on a stock of snowballs.
    p->thrown++;
    if (p->type == SNSHIP_LOCAL || p->type == SNSHIP_DRONE) {
        p->snowballs--;
        if (p->type == SNSHIP_LOCAL && p->snowballs == 0)
            snhud_clear_weapon_icon();
    }
}

bool can_throw(const player_object *p)
{
    if (local_or_drone(p->type))
        return p->snowballs > 0;
    return linked_class(p->type) && p->thrown < p->received;
}

// The press: a super attack first, then a snowball, then the swing.
bool attack_press(player_object *p)
{
    snow_ship_t *s = p->sled;
    // The stock moves to super_launched, and while that is not zero no second launch can start.
    if (p->super_attacks > 0 && p->super_launched == 0) {
        p->super_launched = p->super_attacks;
        p->super_attacks = 0;
        p->launch_time = timer_get_time();
        snsatk_start(s);
    }
    if (can_throw(p)) {
        throw_snowball(p);
        float d2 = THROW_NEAR2;
        // After a throw the swing follows only if a sled is within 100 units; otherwise the rider
        // stays in the riding state.
        if (!snship_get_nearest_ship(s, &d2, true))
            return false;
    }
    float d2 = SWING_NEAR2;
    snow_ship_t *target = snship_get_nearest_ship(s, &d2, true);
    int32_t side;
    if (!target) {
        // With nobody in range the side is random and the swing is marked blind, so
        // snplayer_attack_step() plays it through without looking for contact.
        side = math_rand_int(2) ? 1 : 2;
        p->attack_flags |= SNPLAYER_SWING_BLIND;
    } else {
        Vector to;
        math_vector_subtract(&to, &target->position, &s->position);
        // The dot product with the side axis tells where the target is: positive is side 1, the
        // right; negative or straight ahead is side 2, the left.
        side = math_dot(&s->side, &to) <= 0.0f ? 2 : 1;
    }
    play_action(p, side == 2 ? SNPLAYER_ANIM_SWING_LEFT : SNPLAYER_ANIM_SWING_RIGHT);
    snplayer_start_attack(p, target, side);
    p->swings++;
    return true;
}

void wipeout_button(player_object *p)
{
    // Health below zero is what brings the rider down, on his next riding step. The random impact
    // merely gives the fall a direction.
    p->health = -1.0f;
    Vector impact = {math_rand_float(-1.0f, 1.0f), 0.0f, math_rand_float(-1.0f, 1.0f)};
    snplayer_set_hit(p, 1, &impact, 0.0f);
}

void pressed(player_object *p)
{
    // Counted on the first press after snplayer_init(), which clears the mark.
    if (p->type == SNSHIP_LOCAL && !s_first_attack) {
        s_first_attack = 1;
        audits_increment(AUDIT_FIRST_ATTACK);
    }
    if (p->type == SNSHIP_LOCAL && s_wipeout_button) {
        wipeout_button(p);
        return;
    }
    if (attack_press(p))
        p->state = SNPLAYER_STATE_SWING;
}

void linked_throw(player_object *p)
{
    if (can_throw(p)) {
        throw_snowball(p);
        play_action(p, SNPLAYER_ANIM_SWING_RIGHT);
        p->state = SNPLAYER_STATE_THROW;
    }
}

void hit_reaction(player_object *p)
{
    // If both kinds of hit are pending, A is played. Both bits are then cleared, so one reaction
    // answers them together.
    play_action(p, (p->attack_flags & SNPLAYER_HIT_A) ? SNPLAYER_ANIM_HIT_A : SNPLAYER_ANIM_HIT_B);
    p->attack_flags &= ~SNPLAYER_HITS;
    p->hits_taken++;
    p->state = SNPLAYER_STATE_HIT;
}

void end_action(player_object *p)
{
    riding_channels(p);
    reset_weights(p);
    p->state = SNPLAYER_STATE_RIDING;
}

// ---- the states

void riding(player_object *p)
{
    snow_ship_t *s = p->sled;
    if (game_state() == GS_RACE_OVER) {
        p->state = SNPLAYER_STATE_OVER;
        return;
    }
    if (p->health <= 0.0f) {
        go_down(p);
        return;
    }
    if (p->attack_flags & SNPLAYER_HITS) {
        hit_reaction(p);
        return;
    }
    if (p->trick >= 0) {
        // A trick number past the table plays the first trick. The request is then set back to -1,
        // since 0 is itself a valid trick.
        play_trick(p, SNPLAYER_ANIM_TRICK + (p->trick < SNPLAYER_TRICKS ? p->trick : 0));
        p->trick = -1;
        p->state = SNPLAYER_STATE_TRICK;
        return;
    }
    steer_channels(p);
    if (!snplayer_button_pressed(s->controls.buttons, s->controls.prev_buttons))
        return;
    if (local_or_drone(p->type))
        pressed(p);
    else if (linked_class(p->type))
        linked_throw(p);
}

void down(player_object *p)
{
    tumble(p);
    // Lying still for more than 60 frames ends the fall; otherwise it ends at 361 frames, so a
    // rider who keeps sliding or finds no ground still comes back.
    if (p->settled > SETTLED_FRAMES || p->state_frames >= DOWN_FRAMES)
        recover(p);
}

void swinging(player_object *p)
{
    // The test for equality sounds the swing once, as the count passes the frame from the
    // parameters.
    if (p->type == SNSHIP_LOCAL && p->state_frames == p->params.swing_sound_frame)
        snsnd_effect_call(CALL_SWING, 255, 0);
    if (p->attack_flags & SNPLAYER_HITS) {
        // Being hit cancels the rider's own swing, so the sphere cannot go on to strike while he
        // reacts or falls.
        p->attack_flags &= ~(SNPLAYER_SWING_SIDES | SNPLAYER_SWING_BLIND);
        if (p->health > 0.0f)
            hit_reaction(p);
        else
            go_down(p);
        return;
    }
    if (!anim_chan1_playing(&p->control))
        end_action(p);
}

void result(player_object *p)
{
    if (p->type != SNSHIP_LOCAL || p->result_played || s_result < 0)
        return;
    // The mark keeps the animation from starting over on each frame after the race.
    p->result_played = 1;
    play_action(p, s_result == 0 ? SNPLAYER_ANIM_WON : SNPLAYER_ANIM_LOST);
}

void state_step(player_object *p)
{
    int32_t before = p->state;
    switch (p->state) {
    case SNPLAYER_STATE_RIDING:
        riding(p);
        break;
    case SNPLAYER_STATE_TRICK:
        if (!anim_chan2_playing(&p->control))
            end_action(p);
        break;
    case SNPLAYER_STATE_DOWN:
        down(p);
        break;
    case SNPLAYER_STATE_START:
        p->state = SNPLAYER_STATE_RIDING;
        break;
    case SNPLAYER_STATE_OVER:
        result(p);
        break;
    case SNPLAYER_STATE_SWING:
        swinging(p);
        break;
    case SNPLAYER_STATE_THROW:
        if (!anim_chan1_playing(&p->control))
            end_action(p);
        break;
    case SNPLAYER_STATE_HIT:
        if (p->attack_flags & SNPLAYER_HITS)
            hit_reaction(p);
        else if (!anim_chan1_playing(&p->control))
            end_action(p);
        break;
    default:
        break;
    }
    // The count restarts on a change of state and so reads 0 on the first full step in the new
    // one. A second hit during a reaction keeps the state, and the count runs on.
    p->state_frames = p->state == before ? p->state_frames + 1 : 0;
}

// ---- the swing's hit

void burst(const Vector *at)
{
    Vector base = {0, 0, 0};
    snplayer_spawn_burst(at, &base);
}

// Which reaction plays depends on the swing's side and on whether the sleds face the same way.
// Side 1 against an oncoming sled gives A, along with it B; for side 2 it is the other way round.
void mark_target(player_object *p, snow_ship_t *target)
{
    float f = math_dot(&p->sled->forward, &target->forward);
    bool side1 = p->attack_flags & SNPLAYER_SWING_SIDE1;
    bool first = side1 ? f < 0.0f : f >= 0.0f;
    target->player->attack_flags |= first ? SNPLAYER_HIT_A : SNPLAYER_HIT_B;
}

float damage(const snow_ship_t *attacker, const snow_ship_t *target)
{
    // With multipliers of 1 the factor is -1 + 1 + 1 = 1, or 75 points. An attacker other than a
    // local or remote sled does half, 37.5, and against a drone at a difficulty of 0.4 or more 0.4
    // of that, 15.
    float d = -1.0f + attacker->attributes.mult[0] + target->attributes.mult[2];
    if (attacker->type != SNSHIP_LOCAL && attacker->type != SNSHIP_REMOTE) {
        d *= 0.5f;
        if (target->type == SNSHIP_DRONE && ai_difficulty >= 0.4f)
            d *= 0.4f;
    }
    return d * DAMAGE;
}

// The target leaves with the mean of both velocities and an impact pointing away from the
// attacker. The victim is not put down here: his own control step sees the health and does it.
void knock_down(player_object *p, snow_ship_t *target)
{
    snow_ship_t *s = p->sled;
    math_vector_add(&target->velocity, &target->velocity, &s->velocity);
    math_vector_scale(&target->velocity, 0.5f);
    Vector impact;
    math_vector_subtract(&impact, &target->position, &s->position);
    math_vector_add_to(&impact, &s->velocity);
    snplayer_set_hit(target->player, 1, &impact, target->heading);
    if (p->type == SNSHIP_LOCAL && math_rand_int(3) == 0)
        queue_line(p->character);
}

void push(player_object *p, snow_ship_t *target)
{
    snphysic_impulse_t impulse = {};
    impulse.kind = SNPHYSIC_PUSH;
    math_vector_subtract(&impulse.direction, &target->position, &p->sled->position);
    math_vector_normalize(&impulse.direction);
    // At 0.009 a frame the push of 0.3 is spent after about 34 frames.
    impulse.weight = 0.3f;
    impulse.decay = 0.009f;
    snphysic_add_impulse(target, &impulse);
}

// A hit on a shield costs shield time and leaves the rider's health and pose alone. Without one
// the target is marked for a reaction, loses health if it is local or a drone, and is knocked down
// or pushed by what is left.
void strike(player_object *p, snow_ship_t *target, const Vector *at)
{
    snow_ship_t *s = p->sled;
    player_object *victim = target->player;
    burst(at);
    p->hits_given++;
    if (shielded(target)) {
        float d = -1.0f + s->attributes.mult[0] + target->attributes.mult[3];
        snshield_sub_time(target, static_cast<int32_t>(d * SHIELD_DAMAGE));
        snshield_hit(target, &s->position);
    } else {
        mark_target(p, target);
        if (target->type == SNSHIP_LOCAL || target->type == SNSHIP_DRONE) {
            // In the attract game a single hit is enough, whatever the multipliers.
            victim->health = attract() ? -1.0f : victim->health + damage(s, target);
            if (s->type == SNSHIP_LOCAL || target->type == SNSHIP_LOCAL) {
                snsnd_effect_call(CALL_HIT + math_rand_int(2), 255, 0);
                // A rider who has just been knocked out does not say his hit line; the wipeout
                // speech belongs to that.
                if (victim->health > 0.0f)
                    say(HIT_LINES, victim->character);
            }
        }
        if (victim->health <= 0.0f)
            knock_down(p, target);
        else
            push(p, target);
    }
    // Ending the sweep here limits a swing to one strike; otherwise the sphere would touch the
    // target again on the next frame.
    p->attack_flags &= ~SNPLAYER_SWING_SIDES;
}

// The order matters: the pointers are tested before they are followed. A rider who is down or
// newly recovered is spared.
bool hittable(const snow_ship_t *target)
{
    return target && target->type != SNSHIP_NONE && target->player && target->recovery_timer == 0 &&
           target->player->state != SNPLAYER_STATE_DOWN;
}

// ---- the budget

int32_t lod_cost(const player_object *p, int32_t lod)
{
    const hobj_lod_data *data = p->hobj.lod_data[lod];
    return data ? data->num_verts : 0;
}

bool takes_part(const player_object *p)
{
    return p->sled && p->sled->type != SNSHIP_NONE && (p->sled->hobj.flags & HOBJ_FLAG_ENABLED) &&
           !p->sled->rider_hide;
}

// ---- processes

void animate_start(player_object *p)
{
    // The library is set before the process is created, since that process works from this control
    // record.
    p->control.lib = s_libraries[snplayer_characters[p->character].library];
    iqcreate("animate", SNPLAYER_PROCESS_CLASS, anim_animate_proc, reinterpret_cast<intptr_t>(&p->control),
             reinterpret_cast<intptr_t>(&p->hobj), reinterpret_cast<intptr_t>(&p->skeleton), 0);
}

void control_proc(intptr_t *args)
{
    auto *p = reinterpret_cast<player_object *>(args[0]);
    sleep_me(1); // the animation process sets its channels up first
    for (;;) {
        snplayer_control_step(p);
        sleep_me(1);
    }
}

void attack_proc(intptr_t *args)
{
    auto *p = reinterpret_cast<player_object *>(args[0]);
    for (;;) {
        snplayer_attack_step(p);
        sleep_me(1);
    }
}

void lod_proc(intptr_t *)
{
    for (;;) {
        snplayer_lod_step();
        sleep_me(1);
    }
}

bool fill_lods(player_object *p)
{
    const char *const *names = p->type == SNSHIP_LOCAL ? snplayer_characters[p->character].lods
                                                       : snplayer_characters[p->character].other_lods;
    int count = 0;
    // A null name ends the list early, so a character may have fewer levels than a file set
    // allows.
    for (; count < MAX_LODS && count < SNPLAYER_FILE_LODS && names[count]; count++) {
        snplayer_model_set_t *set = snplayer_find_model_set(names[count]);
        if (!set && count == 0) {
            fatal(misc_format_message("snplayer_setup(): For player \"%s\", no level 0 LOD", p->name), "!lod[0]", 640);
            return false;
        }
        // A missing coarser level is reported and leaves a gap, which snplayer_set_lod() steps
        // over. Level 0 has nothing finer to fall back on, so its absence fails the set-up.
        if (!set) {
            fatal(misc_format_message("snplayer_setup(): Couldn't find named LOD for player \"%s\", LOD \"%s\"",
                                      p->name, names[count]),
                  "!set", 648);
            continue;
        }
        p->hobj.lod.entry[count].data = set;
        p->hobj.lod_data[count] = &set->lod_data;
    }
    lod_set_linear_distance(&p->hobj.lod, count, 0.0f, SNPLAYER_LOD_STEP);
    return true;
}

bool setup(player_object *p)
{
    const snplayer_character_t &ch = snplayer_characters[p->character];
    copy_name(p->name, (p->type == SNSHIP_LOCAL ? ch.lods : ch.other_lods)[0]);
    copy_name(p->library_name, snplayer_library_files[ch.library]);
    // The rider works on his own copy of the character's skeleton, so two riders of one character
    // can be posed differently.
    p->skeleton = s_skeletons[p->character];
    if (!hobj_setup_hobj(p->name, &p->hobj, &p->skeleton, 1, 1, SNPLAYER_DRAW_ORDER, SNPLAYER_DRAW_ID)) {
        fatal("snplayer_create(): hobj_setup_hobj() failed", "hobj_setup_hobj", 610);
        return false;
    }
    // Each rider has a draw state of his own, as colour() writes his flash into it; a shared one
    // would make the riders flash together.
    p->draw_state = GameDrawState_New();
    if (p->draw_state && s_default_state)
        *p->draw_state = *s_default_state;
    for (int i = 0; i < p->hobj.num_objects; i++)
        p->hobj.objects[i].object.drawState = p->draw_state;
    anim_map_bones_to_joints(s_libraries[ch.library], &p->skeleton);
    p->matrix = math_identity_matrix;
    p->hobj.placement = &p->matrix;
    p->hobj.scale_unused = p->hobj.scale = 1.0f;
    // -1 matches no level, so the first snplayer_set_lod() is not skipped as unchanged.
    p->current_lod = -1;
    return fill_lods(p);
}

} // namespace

// ---- tables

const SpeechEntry *snplayer_hit_lines(int32_t character, int32_t *count)
{
    // A character without lines gives null and a count of 0, so a caller can loop over the result
    // without a separate test.
    const speech_table_t *t = speech(HIT_LINES, character);
    *count = t ? t->count : 0;
    return t ? t->lines : nullptr;
}

const SpeechEntry *snplayer_attack_lines(int32_t character, int32_t *count)
{
    const speech_table_t *t = speech(ATTACK_LINES, character);
    *count = t ? t->count : 0;
    return t ? t->lines : nullptr;
}

const SpeechEntry *snplayer_wipeout_lines(int32_t character, int32_t *count)
{
    const speech_table_t *t = speech(WIPEOUT_LINES, character);
    *count = t ? t->count : 0;
    return t ? t->lines : nullptr;
}

int32_t snplayer_get_speech_cooldown() { return s_speech_cooldown; }

// ---- start-up and level load

void snplayer_init_skeletons()
{
    for (int32_t c = 0; c < SNPLAYER_CHARACTERS; c++) {
        skeleton_row &s = s_skeletons[c];
        s = skeleton_row{};
        const snplayer_character_t &ch = snplayer_characters[c];
        // This is the shift between table rows and joints. When it is 1, joint 0 is the sled bone
        // and row 0 of the table becomes joint 1.
        int32_t base = ch.sledbone_root; // "sledbone" is joint 0 when it is the root
        s.num_joints = ch.joints;
        s.root_joint = 0;
        if (base)
            s.joints[0].name = SNPLAYER_SLEDBONE;
        for (int32_t j = base; j < ch.joints; j++) {
            const snplayer_joint_place_t &place = snplayer_joint_places[j - base];
            skeleton_joint &joint = s.joints[j];
            joint.name = place.name;
            std::memcpy(joint.offset, place.offset, sizeof joint.offset);
            // Parents are shifted in the same way: with a shift of 1, parent 2 becomes joint 3. A
            // row without a parent hangs from the sled bone, or stays the root when there is none.
            int32_t parent = place.parent < 0 ? (base ? 0 : -1) : place.parent + base;
            if (parent >= 0)
                s.joints[parent].children[s.joints[parent].num_children++] = j;
        }
        anim_offset_joint(s.joints, 0, 0.0f, 0.0f, 0.0f);
    }
}

void snplayer_load()
{
    // Old entries are cleared first, so a load that stops half way leaves no names for
    // snplayer_find_model_set() to match.
    for (snplayer_model_set_t &set : s_model_sets)
        set = snplayer_model_set_t{};
    for (const char *file : snplayer_model_files) {
        if (Miff_LoadFile(file) != 0) {
            fatal(misc_format_message("snplayer_load(): MIFF %s failed to load", file), "miff", 420);
            return;
        }
        Miff_ProcessChunks();
    }
    Geolib_LoadTexturesList(0);
    s_shadow_geometry = Geolib_FindObject(SNSHADOW_PLAYER_GEOMETRY, 0);
    if (!s_shadow_geometry)
        misc_warning("snplayer_load: shadow_geom is NULL\n");
    for (int32_t l = 0; l < SNPLAYER_LIBRARIES; l++) {
        if (s_libraries[l])
            anim_free_anim_lib(s_libraries[l]); // a power-on again replaces the libraries of the one before
        s_libraries[l] = anim_load_anim_lib(snplayer_library_files[l]);
        if (!s_libraries[l])
            fatal(misc_format_message("snplayer_load(): animlib %s failed to load", snplayer_library_files[l]),
                  "!lib", 440);
        s_sledbone[l] = anim_find_bone_index(s_libraries[l], SNPLAYER_SLEDBONE);
    }
    for (int32_t i = 0; i < SNPLAYER_MODEL_SETS; i++) {
        snplayer_model_set_t &set = s_model_sets[i];
        // The files are grouped by character, with SNPLAYER_FILE_LODS in a row for each, so the
        // division gives the character.
        int32_t character = i / SNPLAYER_FILE_LODS;
        set.name = snplayer_model_files[i];
        set.character = character;
        // One scratch object is set up for each file in turn. Its level data is saved into the
        // model set and the object removed before the next use.
        static hobj_t scratch;
        skeleton_row *skeleton = &s_skeletons[character];
        if (!hobj_setup_hobj(set.name, &scratch, skeleton, 1, 1, SNPLAYER_DRAW_ORDER, SNPLAYER_DRAW_ID)) {
            fatal(misc_format_message("snplayer_load(): hobj_setup_hobj() failed for %s", set.name), "hobj_setup_hobj",
                  460);
            // Without a name the set cannot be found, so a model that failed to set up is not
            // handed to a rider.
            set.name = nullptr;
            continue;
        }
        anim_map_bones_to_joints(s_libraries[character], skeleton);
        hobj_setup_lod_data(&scratch, &set.lod_data);
        hobj_remove_hobj(&scratch);
    }
    // Character 7 borrows the skeleton of character 1. The copy comes last, once the loop above
    // has mapped the joints of that row.
    s_skeletons[7] = s_skeletons[1];
}

void snplayer_unload()
{
    for (const char *file : snplayer_model_files)
        Miff_FreeFile(file);
}

snplayer_model_set_t *snplayer_find_model_set(const char *name)
{
    for (snplayer_model_set_t &set : s_model_sets)
        if (set.name && name && strcasecmp(set.name, name) == 0)
            return &set;
    return nullptr;
}

// ---- level start and end

void snplayer_init()
{
    std::memset(static_cast<void *>(s_players), 0, sizeof s_players);
    s_result = -1;
    s_first_attack = 0;
    s_speech_cooldown = 0;
    // The default draw state must exist before the riders are created, because setup() copies it
    // into each one.
    s_default_state = GameDrawState_New();
    if (s_default_state)
        snship_textured_draw_state(s_default_state, GR_COMBINE_LOCAL_ITERATED); // lit by the vertex colours
    for (int32_t e = 0; e < MAX_ENTITIES; e++)
        if (entity_roster[e].type != SNSHIP_NONE)
            snplayer_create(e, entity_roster[e].type, entity_roster[e].character);
    iqcreate("lod", SNPLAYER_PROCESS_CLASS, lod_proc, 0, 0, 0, 0);
    s_wipeout_button = sngame_get_env_int("BUTTON_TRIGGERS_WIPEOUT");
}

void snplayer_remove()
{
    for (int32_t e = 0; e < MAX_ENTITIES; e++) {
        if (entity_roster[e].type == SNSHIP_NONE)
            continue;
        player_object *p = &s_players[e];
        if (!p->sled)
            continue;
        hobj_remove_hobj(&p->hobj);
        p->control.lib = nullptr;
        snshadow_remove_player_shadow();
        killall(SNPLAYER_PROCESS_CLASS, 0xFFFF);
    }
    // The class is killed once more outside the loop, so the "lod" process ends even when no rider
    // had a sled.
    killall(SNPLAYER_PROCESS_CLASS, 0xFFFF);
    s_default_state = nullptr;
}

void snplayer_create(int32_t entity, int32_t type, int32_t character)
{
    if (entity < 0 || entity >= MAX_ENTITIES) {
        fatal("snplayer_create(): Illegal player number", "(player_num < 0) || (player_num >= MAX_ENTITIES)", 560);
        return;
    }
    // Remote rows come from link records: a character outside the tables would index past them.
    if (!valid_character(character)) {
        fatal("snplayer_create(): Bad character", "(character < 0) || (character >= MAX_CHARACTERS)", 566);
        return;
    }
    player_object *p = &s_players[entity];
    *p = player_object{};
    p->entity = entity;
    p->type = type;
    p->character = character;
    p->state = SNPLAYER_STATE_START;
    p->health = SNPLAYER_MAX_HEALTH;
    // 0 is a real trick number, so "no trick" has to be written explicitly after the record is
    // cleared.
    p->trick = -1;
    // On failure the sled pointer is still null, so snplayer_get_player_object() treats the rider
    // as absent and no processes are started.
    if (!setup(p))
        return;
    p->sled = snship_get_ship(entity);
    if (!p->sled) {
        fatal("snplayer_control_proc(): NULL controlling ship", "!player->player_sled", 700);
        return;
    }
    p->params = character == 4 ? PARAMS_4 : PARAMS;
    snshadow_create_player_shadow(p);
    animate_start(p);
    iqcreate("control", SNPLAYER_PROCESS_CLASS, control_proc, reinterpret_cast<intptr_t>(p), 0, 0, 0);
    iqcreate("attack", SNPLAYER_PROCESS_CLASS, attack_proc, reinterpret_cast<intptr_t>(p), 0, 0, 0);
}

// ---- the record

player_object *snplayer_get_player_object(int32_t entity)
{
    if (entity < 0 || entity >= MAX_ENTITIES) {
        fatal("snplayer_get_player_object(): Illegal player number", "(player_num < 0) || (player_num >= MAX_ENTITIES)",
              780);
        return nullptr;
    }
    // A rider without a sled is reported as null, so callers get a record only when its sled is
    // set.
    return s_players[entity].sled ? &s_players[entity] : nullptr;
}

void snplayer_set_lod(player_object *player, int32_t lod)
{
    if (!player) {
        fatal("snplayer_set_lod(): NULL player", "!player", 800);
        return;
    }
    if (lod < 0 || lod >= MAX_LODS) {
        fatal("snplayer_set_lod(): Bad LOD number", "(new_lod < 0) || (new_lod >= MAX_LODS)", 803);
        return;
    }
    // If the wanted level has no data the next finer one is tried, down to 0. Asking for level 2
    // when 2 is a gap gives level 1.
    while (lod > 0 && !player->hobj.lod_data[lod])
        lod--;
    if (lod == player->current_lod || !player->hobj.lod_data[lod])
        return;
    player->current_lod = lod;
    hobj_use_lod_data(&player->hobj, player->hobj.lod_data[lod]);
}

int32_t snplayer_get_sled_anim(int32_t entity, Quaternion *rotation, Vector *scale, Vector *translation)
{
    // The range is tested here first, so a bad number raises this function's own message and not
    // the one in the getter.
    player_object *p = entity >= 0 && entity < MAX_ENTITIES ? snplayer_get_player_object(entity) : nullptr;
    if (!p) {
        fatal("snplayer_get_sled_anim(): Couldn't get player", "!player", 830);
        return 0;
    }
    int32_t bone = s_sledbone[snplayer_characters[p->character].library];
    // The sled moves with the animation during tricks alone. When this returns 0 the output values
    // are left untouched, so the caller must check the result.
    if (bone < 0 || p->state != SNPLAYER_STATE_TRICK || !p->control.lib)
        return 0;
    float rot[4], sc[3], tr[3];
    int32_t result = anim_get_indexed_bone_frame_values(p->control.lib, bone, p->control.chan[2].anim,
                                                        p->control.chan[2].frame, rot, sc, tr);
    *rotation = {rot[0], rot[1], rot[2], rot[3]};
    *scale = {sc[0], sc[1], sc[2]};
    *translation = {tr[0], tr[1], tr[2]};
    return result;
}

void snplayer_set_matrix(player_object *player, const Matrix *matrix)
{
    if (!player) {
        fatal("snplayer_set_matrix(): NULL player", "!player", 860);
        return;
    }
    if (!matrix) {
        fatal("snplayer_set_matrix(): NULL matrix", "!matrix", 864);
        return;
    }
    player->matrix = *matrix;
}

// The lean is the impact's heading against the rider's facing, in degrees.
void snplayer_set_hit(player_object *player, int32_t kind, const Vector *impact, float facing)
{
    // A rider already down keeps the impact he fell with.
    if (player->state == SNPLAYER_STATE_DOWN)
        return;
    player->hit_kind = kind;
    player->impact = *impact;
    // A near-zero impact has no usable direction, so the previous lean is kept.
    if (math_vector_length(impact) > 0.01f)
        player->lean = snphysic_heading(impact, facing) - facing;
}

void snplayer_jolt(player_object *player, float strength)
{
    strength = std::min(strength, 1.0f);
    for (int c : {0, 2}) {
        snplayer_channel_t &r = player->reaction[c];
        // A channel still shaking is left to finish, so repeated jolts do not restart it. At full
        // strength it lasts about 20 frames, with rates of 30 and 90 degrees for channels 0 and 2.
        if (r.amplitude != 0.0f)
            continue;
        r = {0.0f, JOLT_RATE * (c + 1), strength, JOLT_DECAY};
    }
}

void snplayer_spawn_burst(const Vector *point, const Vector *velocity)
{
    // The particles follow the point they are given, so they hang off a fixed origin with the
    // burst's point as offset: the caller's point may not outlive them.
    static Vector origin = {0, 0, 0};
    for (int i = 0; i < BURST; i++) {
        Vector v = {velocity->x + math_rand_float(-0.08f, 0.08f), velocity->y + math_rand_float(0.01f, 0.1f),
                    velocity->z + math_rand_float(-0.08f, 0.08f)};
        snfx_create_particle(&origin, point, &v, 0.0f, 0.0f, -1);
    }
}

void snplayer_tick_speech_cooldown()
{
    if (s_speech_cooldown > 0)
        s_speech_cooldown--;
}

void snplayer_set_missile_accuracy(player_object *player, float accuracy, int32_t target)
{
    if (target < 0 || target > 3) {
        fatal("snplayer_set_missile_accuracy(): Bad targeting info",
              "(target > MISSILE_TARGET_NONE) || (target < MISSILE_TARGET_ALL)", 900);
        return;
    }
    // The stored value is the reverse of the argument: an accuracy of 0.75 is kept as 0.25.
    player->params.missile_accuracy = std::clamp(1.0f - accuracy, 0.0f, 1.0f);
    player->params.missile_target = target;
}

void snplayer_setup_display_hobj(hobj_t *hobj, int32_t character, anim_lib_t **library)
{
    *library = nullptr;
    if (!valid_character(character)) {
        fatal("snplayer_setup_display_hobj(): Bad character", "(character < 0) || (character >= MAX_CHARACTERS)", 920);
        return;
    }
    if (!hobj_setup_hobj(snplayer_characters[character].lods[0], hobj, &s_skeletons[character], 1, 1, SNPLAYER_DRAW_ORDER,
                         SNPLAYER_DRAW_ID))
        return;
    *library = s_libraries[snplayer_characters[character].library];
}

void snplayer_set_finish_result(int32_t result) { s_result = result; }
int32_t snplayer_get_finish_result() { return s_result; }

void snplayer_start_attack(player_object *player, snow_ship_t *target, int32_t side)
{
    // A swing under way is not replaced, so its target and side hold until it ends.
    if (player->attack_flags & SNPLAYER_SWING_SIDES)
        return;
    // The side number, 1 or 2, doubles as the flag bit. The blind mark is kept because
    // attack_press() sets it just before this call.
    player->attack_flags = (player->attack_flags & SNPLAYER_SWING_BLIND) | static_cast<uint32_t>(side);
    player->target = target;
    player->attack_steps = player->params.swing_steps;
    // The sign carries the side: 10 steps give 0.2 a step for side 1 and -0.2 for side 2 along the
    // sled's side axis.
    player->attack_step = (side == 1 ? SWING_REACH : -SWING_REACH) / static_cast<float>(player->params.swing_steps);
    player->swing_step = 0;
}

void snplayer_random_line(player_object *player, int32_t n)
{
    // One call in n queues a line, and for n of 0 or less none does; the test for n comes first so
    // that it guards the random call.
    if (player->type == SNSHIP_LOCAL && n > 0 && math_rand_int(n) == 0)
        queue_line(player->character);
}

int32_t snplayer_button_pressed(uint32_t now, uint32_t before)
{
    constexpr uint32_t BUTTONS[] = {0x10u, 0x80u};
    // The buttons are tested one by one, so pressing the second while the first is held still
    // counts as a press. Holding either one does not repeat.
    for (uint32_t b : BUTTONS)
        if ((now & b) && !(before & b))
            return 1;
    return 0;
}

// ---- the process steps

void snplayer_control_step(player_object *p)
{
    if (!p->channels_set) {
        riding_channels(p);
        p->channels_set = 1;
    }
    // The placement is set again on each step, so a rider takes to the sled's body as soon as it
    // exists. A fallen rider keeps his own matrix.
    if (p->state != SNPLAYER_STATE_DOWN && p->sled_body)
        p->hobj.placement = &p->sled_body->object.ownMatrix;
    flash(p);
    colour(p);
    reactions(p);
    p->desired_lod = lod_select_by_distance2(&p->hobj.lod, p->sled->camera_distance2);
    // The state step comes last, so the flash and colour of this frame still show the state from
    // the frame before.
    state_step(p);
}

// The sphere goes out along the side axis a step a frame and comes back the same way.
void snplayer_attack_step(player_object *p)
{
    if (!(p->attack_flags & SNPLAYER_SWING_SIDES))
        return;
    int32_t length = p->params.swing_steps;
    bool out = p->swing_step < length;
    // With 10 steps the reach counts 1 to 10 going out and then 9 down to 1 coming back. The step
    // that would reach 0 ends the swing below instead.
    int32_t reach = out ? p->swing_step + 1 : 2 * length - p->swing_step - 1;
    p->swing_step++;
    p->attack_steps = 2 * length - p->swing_step;
    bool blind = p->attack_flags & SNPLAYER_SWING_BLIND;
    if (p->attack_flags & SNPLAYER_HITS || p->attack_steps <= 0) {
        p->attack_flags &= ~(SNPLAYER_SWING_SIDES | SNPLAYER_SWING_BLIND);
        p->attack_steps = 0;
        return;
    }
    // During the wind-up the sphere moves without touching anything. With a wind-up of 5 the first
    // test comes at reach 6, which is 1.2 units out.
    if (blind || p->swing_step <= p->params.swing_windup || !hittable(p->target))
        return;
    Vector at = p->sled->position;
    math_vector_add_scaled(&at, &p->sled->side, p->attack_step * static_cast<float>(reach));
    ColSphere sphere = {SWING_RADIUS, &at, {0, 0, 0}, at, {}, 0};
    // The way back tests one sphere fewer, leaving out the last of the target's four.
    int spheres = out ? 4 : 3;
    for (int i = 0; i < spheres; i++) {
        float depth = 0.0f;
        if (col_sphere_sphere(&sphere, &p->target->collision.spheres[i], &depth)) {
            strike(p, p->target, &at);
            return;
        }
    }
}

void snplayer_lod_step()
{
    int32_t local = snship_get_local_ship();
    int32_t view = attract() ? 0 : snship_get_view_ship();
    player_object *sorted[MAX_ENTITIES];
    int n = 0, sum = 0;
    for (player_object &p : s_players) {
        if (!takes_part(&p))
            continue;
        // These riders stay at level 0 whatever the budget. Their cost still counts in the sum, so
        // the others have to make room for them.
        bool held = p.type == SNSHIP_LOCAL || (p.entity == view && view < local) || p.forced_lod;
        if (held)
            p.desired_lod = 0;
        p.lod = p.desired_lod;
        sum += lod_cost(&p, p.lod);
        if (!held)
            sorted[n++] = &p;
    }
    // A bubble sort puts the farthest rider first; with at most MAX_ENTITIES entries its cost is
    // small.
    for (int i = 0; i < n; i++)
        for (int j = 0; j + 1 < n - i; j++)
            if (sorted[j]->sled->camera_distance2 < sorted[j + 1]->sled->camera_distance2)
                std::swap(sorted[j], sorted[j + 1]);
    // Each pass coarsens the riders by one level, farthest first, and stops as soon as the sum
    // fits. A rider going from 900 to 500 vertices takes 400 off. If a pass changes nothing, the
    // loop ends over budget.
    for (bool moved = true; sum > SNPLAYER_LOD_BUDGET && moved;) {
        moved = false;
        for (int i = 0; i < n && sum > SNPLAYER_LOD_BUDGET; i++) {
            player_object *p = sorted[i];
            if (p->lod + 1 >= MAX_LODS || !p->hobj.lod_data[p->lod + 1])
                continue;
            sum += lod_cost(p, p->lod + 1) - lod_cost(p, p->lod);
            p->lod++;
            moved = true;
        }
    }
    // The levels are applied once the budget is settled, so a model is not swapped for the steps
    // in between.
    for (player_object &p : s_players)
        if (takes_part(&p))
            snplayer_set_lod(&p, p.lod);
}
