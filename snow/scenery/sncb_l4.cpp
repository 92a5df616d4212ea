// Track 4's behaviours: the meltdown that flashes the screen and shakes the camera, the sparks
// drawn toward it, the reactor's green fog with lightning, two blobs, breakable windows and
// fence, the submarine and the helicopter, sparks with a light, and smoke.
#include "sncb_l4.h"

#include <algorithm>
#include <cmath>

#include "light.h"
#include "mathlib.h"
#include "os/osrand.h"
#include "pexa/pexa.h"
#include "sectorm.h"
#include "snavadrv.h"
#include "sncam.h"
#include "sncbmisc.h"
#include "sneasco.h"
#include "snfback.h"
#include "snfx.h"
#include "sngame.h"
#include "snmisc.h"
#include "snphysic.h"
#include "snplayer.h"
#include "snship.h"
#include "snsnd.h"

namespace
{

// Turns script object messages into effects, most of which depend on how near the local sled is. A
// callback fetches its record with sncb_user, fills it on INIT, advances it by one frame per
// REACTION and lets go of what it holds on EXIT, so INIT has to come first. Objects also affect
// one another through file-level variables: the reactor raises reactor_on and the meltdown drops
// it, while the meltdown's floor probe serves its sparks. Those variables outlive the objects, so
// lvl4_level_exit puts back the screen brightness and the reactor flag.
bool in_race() { return sngame_get_game_state() == SNGAME_OUT_GAME; }

// The local player's sled feels the wheel unless its rider is down or it is being reset.
void rumble(const snow_ship_t *sled, float amount)
{
    // A sled with no player attached counts as having its rider up.
    if (sled->type == SNSHIP_LOCAL && !(sled->player && sled->player->state == SNPLAYER_STATE_DOWN) &&
        sled->recovery_timer == 0)
        snfback_rumble(amount);
}

// The track surface below `at`, probed from 3 above; false when there is none.
bool ground_below(const Vector &at, Vector *hit)
{
    // The probe needs a writable point and somewhere to put the surface, so both are locals here;
    // callers get only the hit point.
    Vector probe = at;
    snphysic_surface_t surface;
    return snphysic_probe_ground(&probe, hit, &surface, at.y + 3.0f) != 0;
}

// ---- Meltdown ------------------------------------------------------------------------------------

constexpr int32_t MELT_FIRST = 31, MELT_END = 200; // the flashing frames
// Squared, as are the other RANGE2 limits, to compare with squared distances without a root: 625
// is 25 units.
constexpr float MELT_RANGE2 = 625.0f;

struct Meltdown {
    int32_t count; // reacting frames
    LightingGroup *light;
};

// One flag for the whole track: once the meltdown clears it, hum and fog stay off until a reactor
// gets INIT again.
int32_t reactor_on;   // set by the reactor, cleared by the meltdown
// Probed once, at the meltdown's INIT, and shared by its spark objects; before that the flag is 0,
// meaning no floor.
float floor_height;   // below the meltdown, for its sparks
int32_t floor_flag;
bool screen_flashed;  // the meltdown left the brightness up

const sncb_spark_kind_t MELT_SPARKS = {0.8f, 0.96f, 1.0f, SNFX_TEX_SPARK1, 90, -0.0185f, 0.96f, {}};

// Meltdown brightness goes through here so that screen_flashed stays true to the screen; melt_stop
// and lvl4_level_exit rely on it to restore only when something is left to restore.
void set_brightness(float level)
{
    pexa_set_brightness(level, 1.0f);
    screen_flashed = level != 0.0f;
}

// The light is null if none could be created or after EXIT has removed it.
void light_off(const Meltdown *m)
{
    if (m->light)
        Light_InactivateLightingGroup(m->light);
}

// The light is made once and left inactive, so that later frames need only switch and move it.
void melt_init(Meltdown *m, const EASCallbackObject *cbobj)
{
    Vector at = sncb_position(cbobj), hit;
    const Vector yellow = {255.0f, 255.0f, 0.0f};
    m->count = 0;
    m->light = Light_CreateSphericalWithLinearFalloff(&at, &yellow, 20.0f, 50.0f);
    if (m->light) {
        Light_SetLightingGroupStrength(m->light, 1.0f);
        Light_InactivateLightingGroup(m->light);
    }
    floor_flag = ground_below(at, &hit) ? 1 : 0;
    floor_height = floor_flag ? hit.y : 0.0f;
}

void melt_frame(Meltdown *m, const EASCallbackObject *cbobj)
{
    // The count starts at 0 and only INIT resets it, so a reaction that was stopped resumes where
    // it left off, and one past 200 does nothing more.
    int32_t n = m->count++;
    if (n == 10)
        snsnd_effect_call(142, 255, 384);
    else if (n == 30)
        snsnd_effect_call(141, 255, 256);
    // Runs on a single frame, just after the last flashing one, 199.
    if (n == MELT_END) {
        set_brightness(0.0f);
        light_off(m);
    }
    if (n < MELT_FIRST || n >= MELT_END)
        return;
    // Repeated on each flashing frame, whether or not a sled is near.
    reactor_on = 0;
    float d2 = 0.0f, level = 0.0f;
    const snow_ship_t *sled = sncb_local_sled(cbobj, &d2);
    if (sled && d2 < MELT_RANGE2) {
        // 0.0016 is 1/625, so the level runs from 1 at the meltdown to 0 at 25 units; at 12.5
        // units d2 is 156.25 and the level 0.75.
        level = 1.0f - 0.0016f * d2;
        sncam_start_quake(0.25f, 0.4f, level, 60, 1);
        snfback_rumble(level);
    }
    // Also called with 0 when no sled is in range, which darkens the flash again as the sled moves
    // away.
    set_brightness(level);
    if (m->light) {
        Vector at = sncb_position(cbobj);
        Light_ActivateLightingGroup(m->light);
        Light_SetLightingGroupLocation(m->light, &at);
    }
}

// A reaction that stops before its end leaves the screen as it was.
void melt_stop(const Meltdown *m)
{
    if (screen_flashed)
        set_brightness(0.0f);
    light_off(m);
}

struct MeltSparks {
    int32_t count;
    Vector position;
    Vector axis; // the matrix's third column
};

void melt_sparks_frame(MeltSparks *s, const EASCallbackObject *cbobj)
{
    s->count++;
    // The target is the parent object's current position, while the spark's own start point stays
    // as taken at INIT.
    const EASObject *parent = cbobj->object->parent;
    if (!parent || os_rand() % 3 == 2)
        return;
    Vector target = sncb_position(&parent->cb);
    if (math_vector_distance2(&s->position, &target) >= 2500.0f)
        return;
    // Normalized below, so distance doesn't change the speed: 0.6 toward the parent, plus a little
    // sideways scatter and a lift that is never downward.
    Vector toward = {target.x - s->position.x, target.y - s->position.y, target.z - s->position.z};
    math_vector_normalize(&toward);
    float dx = math_rand_float(-0.06f, 0.06f);
    float dy = math_rand_float(0.0f, 0.3f);
    float dz = math_rand_float(-0.06f, 0.06f);
    Vector v = {0.6f * toward.x + dx, 0.6f * toward.y + dy, 0.6f * toward.z + dz};
    sncb_spark_as(&MELT_SPARKS, &s->position, &v, floor_flag, floor_height);
}

// ---- Reactor -------------------------------------------------------------------------------------

constexpr float REACTOR_RANGE2 = 360000.0f;
// In plain units, unlike the squared limits, because the fade needs the distance itself.
constexpr float FOG_RANGE = 900.0f;
constexpr int32_t LIGHTNING_FRAMES = 4;

// INIT fills this by position, so a field added or moved here must be matched in
// LVL4_REACTOR_FOG_CB.
struct Reactor {
    int32_t state;
    Vector position;
    float phase, speed; // degrees, degrees a frame
    int32_t active;     // the fog is the reactor's
    int32_t lightning;  // frames left
};

void reactor_hum(const EASCallbackObject *cbobj)
{
    float d2 = 0.0f;
    const snow_ship_t *sled = sncb_local_sled(cbobj, &d2);
    if (!sled || d2 >= REACTOR_RANGE2 || !reactor_on)
        return;
    // Linear in the squared distance: at d2 = 180000 the level is 0.5, giving a rumble of 0.125
    // and an ambient level of 0.75.
    float level = 1.0f - d2 / REACTOR_RANGE2;
    rumble(sled, level * level * 0.5f);
    snmisc_set_ambient_level(138, 255, level * 1.5f);
}

void reactor_flare(Vector *at)
{
    const Vector still = {0.0f, 0.0f, 0.0f};
    snfx_create_track_emitter(at, &still, nullptr, math_rand_float(3.0f, 20.0f), 1.0f, 1.5f, SNFX_TEX_LIGHT3, 1, 3,
                              0.0f, 0.7f, 0.8f, 0, 0, 0.0f, 1, 20.0f);
}

// The closer the sled, the stronger a pulse that quickens; held at 0 beyond 900 units.
void reactor_fog(Reactor *r, const EASCallbackObject *cbobj)
{
    float d2 = 0.0f;
    if (!sncb_local_sled(cbobj, &d2))
        return;
    // The fog is cleared once, on the first frame after the flag drops, and then left alone so
    // that fog set by others survives.
    if (!reactor_on) {
        if (r->active)
            sncb_fog(0.0f, 0.0f, 0.0f, 0.0f);
        r->active = 0;
        return;
    }
    r->active = 1;
    // Without the hold at 0, squaring would bring the fog back far away: at 1800 units k would be
    // -1 and c 1. At 450 units k is 0.5 and c 0.25.
    float k = std::max(0.0f, 1.0f - std::sqrt(d2) / FOG_RANGE), c = k * k;
    // Maps the sine from -1..1 to 0..1, so the fog starts at half strength at phase 0, peaks at 90
    // degrees and vanishes at 270.
    float pulse = (std::sin(math_degrees_to_radians(r->phase)) + 1.0f) * 0.5f;
    r->phase += r->speed;
    if (r->phase >= 360.0f)
        r->phase -= 360.0f;
    r->speed += 0.01f;
    sncb_fog(25.0f, 200.0f, 50.0f, c * pulse * 0.017f);
    // A new strike waits for the last to finish, then has one chance in 30 each frame.
    if (r->lightning == 0 && os_rand() % 30 == 0) {
        snsnd_effect_call(os_rand() % 2 ? 113 : 139, static_cast<int>(255.0f * pulse * c), 256);
        r->lightning = LIGHTNING_FRAMES;
    }
    // The strike's own frame is the first of the four, and white replaces the green just set.
    if (r->lightning > 0) {
        sncb_fog(255.0f, 255.0f, 255.0f, pulse * c * 0.05f);
        r->lightning--;
    }
}

// ---- Blobs ---------------------------------------------------------------------------------------

constexpr float BLOB_RANGE2 = 40000.0f;

float blob_level[2]; // the ambient words of each blob callback
int32_t blob_active[2];

void blob(int32_t id, int32_t message, EASCallbackObject *cbobj)
{
    if (message == EAS_CB_INIT) {
        snmisc_ambsnd_start();
        blob_level[id] = 0.0f;
        blob_active[id] = 0;
        snavadrv_create_blob(id, cbobj);
    } else if (message == EAS_CB_REACTION_EDGE) {
        snavadrv_start_blob(id);
    } else if (message == EAS_CB_EXIT) {
        snmisc_ambsnd_stop();
        snavadrv_kill_blob(id);
    }
    if (!in_race())
        return;
    // From here on any message counts, INIT included. At 100 units d2 is 10000, so the level is
    // 0.75 and the rumble about 0.281. On leaving the range, blob_level lets a single 0 through;
    // after that a distant blob makes no ambient calls that could silence the other one.
    float d2 = 0.0f;
    const snow_ship_t *sled = sncb_local_sled(cbobj, &d2);
    if (sled && d2 < BLOB_RANGE2) {
        float level = 1.0f - d2 / BLOB_RANGE2;
        rumble(sled, level * level * 0.5f);
        snmisc_set_ambient_level(137, 255, level);
        blob_level[id] = level;
        blob_active[id] = 1;
    } else if (blob_level[id] != 0.0f) {
        snmisc_set_ambient_level(137, 255, 0.0f);
        blob_level[id] = 0.0f;
        blob_active[id] = 0;
    }
}

// ---- Breakables ----------------------------------------------------------------------------------

const explod3d_setup_t WINDOW_LEFT_SETUP = sncb_object_setup("lvl4_winl_piece");
const explod3d_setup_t WINDOW_RIGHT_SETUP = sncb_object_setup("lvl4_winr_piece");
const explod3d_setup_t FENCE_SETUP = sncb_object_setup("lvl4_fence_piece");

// ---- Submarine and helicopter --------------------------------------------------------------------

void sub_frame(int32_t *count, const EASCallbackObject *cbobj)
{
    // Counts from 1, so the first reacting frame plays its sound at once.
    int32_t n = ++*count;
    if (n == 1)
        snsnd_effect_call(135, 255, 256);
    // A call that falls on an unseen frame is skipped, not delayed. As only multiples of 120 get
    // here, the change at 230 is first heard at 240.
    if (n % 120 == 0 && cbobj->object->visible) {
        if (n >= 230)
            snsnd_effect_call(136, 200, 256);
        else
            snsnd_effect_call(135, 255, 256);
    }
    if (n == 45)
        snsnd_effect_call(143, 255, 512);
}

sncb_ambient_t copter_sound = {22500.0f, 2.5f, 134, 1, 10, 0.0f, 0};

void copter_dust(const EASCallbackObject *cbobj)
{
    float d2 = 0.0f;
    Vector at = sncb_position(cbobj), hit;
    // The ground is probed last, only when a sled is within 75 units.
    if (!sncb_local_sled(cbobj, &d2) || d2 >= 5625.0f || !ground_below(at, &hit))
        return;
    // The scatter keeps the height found under the helicopter; the puff starts between that
    // surface and 1 unit below it.
    hit.x += math_rand_float(-5.0f, 5.0f);
    hit.z += math_rand_float(-5.0f, 5.0f);
    hit.y += -1.0f + math_rand_float(0.0f, 1.0f);
    float vx = math_rand_float(-0.7f, 0.7f);
    float vy = math_rand_float(0.0f, 0.1f);
    float vz = math_rand_float(-0.7f, 0.7f);
    Vector v = {vx, vy, vz};
    snfx_create_track_emitter(&hit, &v, nullptr, 1.5f, 1.25f, 6.0f, SNFX_TEX_SNOW3, 1, 20, 0.0f, 0.5f, 0.93f, 0, 0,
                              0.0f, 1, math_rand_float(-10.0f, 10.0f));
}

const sncb_spark_kind_t PINK_SPARKS = {1.0f, 0.97f, 1.0f, 1, 100, -0.03f, 0.98f, {255.0f, 200.0f, 255.0f}};

} // namespace

// May run before the meltdown's own EXIT; with the flag then cleared, melt_stop doesn't set the
// brightness a second time.
void lvl4_level_exit()
{
    if (screen_flashed)
        set_brightness(0.0f);
    reactor_on = 0;
}

void LVL4_MELTMAIN_CB(int32_t message, EASCallbackObject *object)
{
    Meltdown *m = sncb_user<Meltdown>(object);
    if (message == EAS_CB_INIT) {
        melt_init(m, object);
    } else if (message == EAS_CB_REACTION) {
        melt_frame(m, object);
    } else if (message == EAS_CB_NORMAL_EDGE) {
        melt_stop(m);
    } else if (message == EAS_CB_EXIT) {
        // Restores the screen and switches the light off before the light is removed; the pointer
        // is then cleared so that nothing reaches the removed group.
        melt_stop(m);
        if (m->light)
            Light_RemoveLightingGroup(m->light);
        m->light = nullptr;
    }
}

void LVL4_MELTMAIN_SPARKS_CB(int32_t message, EASCallbackObject *object)
{
    MeltSparks *s = sncb_user<MeltSparks>(object);
    if (message == EAS_CB_INIT) {
        // With four floats to a row, elements 2, 6 and 10 run down the third column.
        const float *m = object->dobj->ownMatrix.m;
        *s = {0, sncb_position(object), {m[2], m[6], m[10]}};
    } else if (message == EAS_CB_REACTION) {
        melt_sparks_frame(s, object);
    }
}

void LVL4_REACTOR_FOG_CB(int32_t message, EASCallbackObject *object)
{
    Reactor *r = sncb_user<Reactor>(object);
    if (message == EAS_CB_INIT) {
        snmisc_ambsnd_start();
        *r = {0, sncb_position(object), 0.0f, 0.5f, 0, 0};
        // Raised before reactor_hum, which runs on every message, so the hum can already start on
        // INIT.
        reactor_on = 1;
    }
    reactor_hum(object);
    if (message == EAS_CB_REACTION) {
        if (object->object->visible)
            reactor_flare(&r->position);
        reactor_fog(r, object);
    } else if (message == EAS_CB_EXIT) {
        snmisc_ambsnd_stop();
    }
}

void LVL4_BLOB0_CB(int32_t message, EASCallbackObject *object) { blob(0, message, object); }
void LVL4_BLOB1_CB(int32_t message, EASCallbackObject *object) { blob(1, message, object); }

// The pieces are found by the name's beginning, as in winlpc1 and winlpc2; 120 is the sound call.
// The right window and the fence work the same way with their own names.
void LVL4_WINLEFT_CB(int32_t message, EASCallbackObject *object)
{
    sncb_object_breakable(message, object, "winlpc", &WINDOW_LEFT_SETUP, 120, 256);
}

void LVL4_WINRIGHT_CB(int32_t message, EASCallbackObject *object)
{
    sncb_object_breakable(message, object, "winrpc", &WINDOW_RIGHT_SETUP, 120, 256);
}

void LVL4_FENCE_CB(int32_t message, EASCallbackObject *object)
{
    sncb_object_breakable(message, object, "arpc", &FENCE_SETUP, 115, 256);
}

void LVL4_SUB_CB(int32_t message, EASCallbackObject *object)
{
    int32_t *count = sncb_user<int32_t>(object);
    if (message == EAS_CB_INIT)
        *count = 0;
    else if (message == EAS_CB_REACTION)
        sub_frame(count, object);
}

void LVL4_COPTER1_CB(int32_t message, EASCallbackObject *object)
{
    if (message == EAS_CB_INIT)
        *sncb_user<int32_t>(object) = 0;
    sncb_ambient(message, object, &copter_sound);
    if (message == EAS_CB_REACTION && object->object->visible)
        copter_dust(object);
}

void LVL4_SPARKS_CB(int32_t message, EASCallbackObject *object) { sncb_spark_light(message, object, &PINK_SPARKS); }

void LVL4_SMOKE_CB(int32_t message, EASCallbackObject *object) { SMOKE_CB(message, object); }
