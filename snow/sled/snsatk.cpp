// Super attack rings. Each ring is its own process with its display object and hit flags, so
// several attackers' rings can run at once.
#include "snsatk.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "geolib.h"
#include "glide.h"
#include "mathlib.h"
#include "misc.h"
#include "objlib.h"
#include "pexa/pexa.h"
#include "vemko/vemko.h"
#include "sndraw.h"
#include "snmisc.h"
#include "snplayer.h"
#include "snshield.h"
#include "snship.h"
#include "snsnd.h"

namespace
{

constexpr float SLED_RADIUS = 1.5f;
constexpr int32_t RING_CALL = 68;
constexpr float RING_VOLUME = 255.0f;
constexpr uint32_t RING_FLAGS = 512;
constexpr int32_t HIT_KIND = 2;
constexpr int32_t SHIELD_DRAIN = SNSHIELD_MAX_TIME;
constexpr int32_t SPEECH_BIAS = 10;
// The flash takes 40 frames to run from 0.8 down to 0.
constexpr float FLASH_START = 0.8f, FLASH_STEP = 0.02f;
// The alpha reaches 0 on the 14th step of 13, within the 19 fading frames.
constexpr int32_t ALPHA_START = 180, ALPHA_STEP = 13, FADE_FRAMES = 19;
constexpr int32_t GEOMETRY_FRAMES = 2;
constexpr float SPIN_MIN = 5.0f, SPIN_MAX = 20.0f;
constexpr float DEGREES = 3.14159265f / 180.0f;

// Shared by the ring processes. When it is null or empty, rings still grow and strike but are not
// drawn.
GeolibObjectList *rings;

// Lives on the stack of its ring process, and the display list is given the address of its object,
// so that object must be removed before the process returns.
struct ring_t {
    snow_ship_t *sled;
    bool first;
    float radius = 0.0f;
    float spin = 0.0f; // degrees
    float flash = FLASH_START;
    float volume = 0.0f;
    bool near = false;
    bool spoken = false;
    bool hit[MAX_ENTITIES] = {};
    int32_t alpha = ALPHA_START;
    int32_t geometry = 0;
    int32_t geometry_timer = GEOMETRY_FRAMES;
    bool shown = false;
    ObjlibObject object{};
    GameDrawState draw_state{};
};

int32_t launched_level(const snow_ship_t *sled) { return sled->player ? sled->player->super_launched : 0; }

void show(ring_t &r)
{
    if (!rings || rings->count <= 0)
        return;
    Objlib_InitObject(&r.object);
    // A private copy, so fading this ring leaves the shared default state and the other rings
    // alone.
    r.draw_state = draw_state_default ? *draw_state_default : *r.object.drawState;
    r.draw_state.words[GDS_BLEND_RGB_DST] = GR_BLEND_ONE;
    r.draw_state.words[GDS_CULL_MODE] = GR_CULL_DISABLE;
    // Alpha sits in the top byte above white: 180 gives 0xB4FFFFFF.
    r.draw_state.words[GDS_CONSTANT_COLOR] = static_cast<uint32_t>(r.alpha) << 24 | 0xFFFFFFu;
    r.object.drawState = &r.draw_state;
    Objlib_AddObject(&r.object, "satk_p", SNSATK_DRAW_ID, SNSATK_DRAW_ORDER, rings->objects[0], Draw_ObjectCallback);
    r.object.ownMatrix = r.sled->matrix;
    r.shown = true;
}

void listen(ring_t &r)
{
    int32_t local = snship_get_local_ship();
    if (local < 0 || local >= MAX_ENTITIES)
        return;
    snow_ship_t *ship = snship_get_ship(local);
    if (ship->type != SNSHIP_LOCAL)
        return;
    float d2 = math_vector_distance2(&ship->position, &r.sled->position);
    if (d2 >= SNSATK_HEAR_DISTANCE2)
        return;
    // Taken once at the ring's start: a local sled 50 units away gives 1 - 2500 / 10000 = 0.75,
    // which makes the call volume 191.
    r.volume = 1.0f - d2 / SNSATK_HEAR_DISTANCE2;
    r.near = true;
    if (r.first)
        snsnd_effect_call(RING_CALL, static_cast<int>(r.volume * RING_VOLUME), RING_FLAGS);
}

// Tested anew each frame as the radius grows. The hit flag is set only for shielded sleds, so an
// unshielded one stays strikable until its rider's state or flash count rules it out.
bool strikable(const ring_t &r, const snow_ship_t *other)
{
    if (other == r.sled || other->type == SNSHIP_NONE || !other->player)
        return false;
    float overlap;
    if (!snmisc_spheres_overlap(&r.sled->position, r.radius, &other->position, SLED_RADIUS, &overlap))
        return false;
    int32_t state = other->player->state;
    return state != SNPLAYER_STATE_DOWN && state != SNPLAYER_STATE_THROW && other->flash_count == 0 &&
           !r.hit[other->entity] && (other->type == SNSHIP_LOCAL || other->type == SNSHIP_DRONE);
}

// Unshielded: a wipe-out, again on later frames until the rider is down.
void wipe_out(ring_t &r, snow_ship_t *other)
{
    snow_ship_t *a = r.sled;
    other->player->health = -1.0f;
    // The struck sled takes the mean of both velocities; the attacker's own is unchanged.
    other->velocity = {(other->velocity.x + a->velocity.x) * 0.5f, (other->velocity.y + a->velocity.y) * 0.5f,
                       (other->velocity.z + a->velocity.z) * 0.5f};
    // Points level from the attacker to the struck sled, shifted by the attacker's velocity.
    Vector impact = {other->position.x - a->position.x + a->velocity.x, 0.0f,
                     other->position.z - a->position.z + a->velocity.z};
    snplayer_set_hit(other->player, HIT_KIND, &impact, other->heading);
    // One line per ring, however many sleds it strikes. The speech bias is raised for that line
    // alone.
    if (a->type == SNSHIP_LOCAL && !r.spoken && a->player) {
        r.spoken = true;
        snsnd_set_speech_bias(SPEECH_BIAS);
        snplayer_random_line(a->player, 1);
        snsnd_set_speech_bias(0);
    }
}

void strike(ring_t &r)
{
    for (int32_t e = 0; e < MAX_ENTITIES; e++) {
        snow_ship_t *other = snship_get_ship(e);
        if (!strikable(r, other))
            continue;
        if (other->shield_time == 0) {
            wipe_out(r, other);
            continue;
        }
        snshield_sub_time(other, SHIELD_DRAIN);
        snshield_hit(other, nullptr);
        // Without this flag the next frame would find the drained shield at 0 and wipe the sled
        // out as well.
        r.hit[e] = true;
    }
}

void draw(ring_t &r, bool fading)
{
    // Steps to the next ring shape every second frame and wraps at the end of the list. The modulo
    // needs a non-empty list, which holds because only shown rings are drawn.
    if (--r.geometry_timer <= 0) {
        r.geometry = (r.geometry + 1) % rings->count;
        r.object.geometry = rings->objects[r.geometry];
        r.geometry_timer = GEOMETRY_FRAMES;
    }
    r.draw_state.words[GDS_CONSTANT_COLOR] = static_cast<uint32_t>(r.alpha) << 24 | 0xFFFFFFu;
    // Lowered after the state is written, so the first fading frame still shows the full 180.
    if (fading)
        r.alpha = std::max(r.alpha - ALPHA_STEP, 0);
    // Built from the identity each frame, because the radius is the whole size and not a growth
    // factor.
    Matrix scale = math_identity_matrix;
    scale.m[0] = scale.m[5] = scale.m[10] = r.radius;
    math_matrix_rotate_y(&r.object.ownMatrix, &scale, r.spin * DEGREES);
    r.spin += math_rand_float(SPIN_MIN, SPIN_MAX);
    // One subtraction is enough, as a step is far smaller than a full turn.
    if (r.spin > 360.0f)
        r.spin -= 360.0f;
    // Comes after the rotation has written the matrix, and uses the sled's present position so the
    // ring travels with it.
    math_matrix_set_translation(&r.object.ownMatrix, &r.sled->position);
}

} // namespace

snsatk_size_t snsatk_ring_size(int32_t level)
{
    switch (level) {
    case 1:
        return {50, 1.3f};
    case 2:
        return {55, 1.4f};
    default:
        // Level 3 and any other value, including the 0 of a sled without a rider, get the largest
        // ring.
        return {60, 1.5f};
    }
}

void snsatk_init()
{
    std::free(rings); // a set-up that ended without its exit left the last list
    rings = Geolib_GetListOfObjsWithPrefix("satak_f");
    if (!rings)
        misc_report_failed("snsatk_init() ERROR: Geometry not found in memory", "!proximity_glist", "snsatk", 64);
}

void snsatk_exit()
{
    // Objects go first, since they live in the processes that killall ends, and the geometry list
    // is freed last because those processes read it while drawing.
    Objlib_RemoveObjectsById(SNSATK_DRAW_ID);
    killall(SNSATK_PROCESS_CLASS, 0xFFFF);
    std::free(rings);
    rings = nullptr;
}

void snsatk_start(snow_ship_t *ship)
{
    // The 1 after the sled arrives as args[1] and marks the first ring; the echo is created with 0
    // there.
    iqcreate("satk_p", SNSATK_PROCESS_CLASS, snsatk_ring_proc, reinterpret_cast<intptr_t>(ship), 1, 0, 0);
}

void snsatk_ring_proc(intptr_t *args)
{
    ring_t r;
    r.sled = reinterpret_cast<snow_ship_t *>(args[0]);
    r.first = args[1] != 0;
    // Read once at the start. The echo starts while super_launched is still set, so it gets the
    // same size, and the first ring's clearing of the level later does not shorten it.
    snsatk_size_t size = snsatk_ring_size(launched_level(r.sled));
    show(r);
    listen(r);
    int32_t echo_countdown = SNSATK_ECHO_DELAY;
    for (int32_t frame = 0; frame < size.frames; frame++) {
        // From 3 the countdown reaches 0 on the third pass, so the echo trails the first ring by a
        // few growth steps. An echo never creates another.
        if (r.first && echo_countdown > 0 && --echo_countdown == 0)
            iqcreate("satk_p", SNSATK_PROCESS_CLASS, snsatk_ring_proc, args[0], 0, 1, 0);
        // Grows before striking, so the last frame tests the full reach: 50 x 1.3 = 65 at level 1.
        r.radius += size.step;
        if (r.first)
            strike(r);
        if (r.first && r.flash > 0.0f && r.near) {
            // Lowered before use, so the first brightness is based on 0.78.
            r.flash = std::max(r.flash - FLASH_STEP, 0.0f);
            pexa_set_brightness(r.volume * r.flash, 1.0f);
        }
        // At level 1 the fade covers frames 31 to 49.
        if (r.shown)
            draw(r, frame >= size.frames - FADE_FRAMES);
        sleep_me(1);
    }
    if (r.shown)
        Objlib_RemoveObject(&r.object);
    // Cleared only when the first ring has run its full length; the echo leaves it alone.
    if (r.first && r.sled->player)
        r.sled->player->super_launched = 0;
    if (r.flash != 0.0f)
        pexa_set_brightness(0.0f, 1.0f);
}
