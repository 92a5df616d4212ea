// Track 5's behaviours.
#include "sncb_l5.h"

#include "mathlib.h"
#include "os/osrand.h"
#include "pexa/pexa.h"
#include "sncam.h"
#include "sncbmisc.h"
#include "sneasco.h"
#include "snfback.h"
#include "snfx.h"
#include "snship.h"
#include "snsnd.h"

namespace
{

// Squared, so distances are compared without a square root; guardian_frame's 0.000016 is 1/62500,
// and the two must change together.
constexpr float STAMP_RANGE2 = 62500.0f; // 250 units
// god_awake scales the dust by 0.0066667, which is 1/150, so a new length needs a new factor
// there.
constexpr int32_t DUST_FRAMES = 150;

// One record serves every crate: its address goes along with each message, so what is kept in it
// is not per object.
sncb_shared_t crates = {"lvl5_crate_global_init ERROR : No pieces in geometry\n",
                        "lvl5_crate_global_init ERROR : Could not allocate crate pieces\n",
                        0,
                        {"crate_piece", SNCB_SOUND_LIMIT,
                         sncb_piece_setup(100, 140, 0.99975f, 0.225f, 0.15f, "lvl5_crate_piece"), 31, 256, nullptr,
                         nullptr}};
sncb_shared_t huts = {"lvl5_hut_global_init ERROR : No pieces in geometry\n",
                      "lvl5_hut_global_init ERROR : Could not allocate hut pieces\n",
                      0,
                      {"hut_piece", SNCB_SOUND_LIMIT, sncb_piece_setup(80, 100, 0.99955f, 0.2f, 0.05f, "lvl5_hut_tag"),
                       31, 256, nullptr, nullptr}};

struct Guardian {
    int32_t first, second; // stamp frames
    int32_t last;          // react frame seen last pass
};

struct TempleGod {
    int32_t state; // 0 waiting, 1 rising, 2 awake
    int32_t trigger;
    // React frame of the previous pass, which lets the trigger fire on the step from 26 to 27 and
    // not again while 27 is held.
    int32_t last;
    float strength;
    // Counts passes up while rising, then is set to 30 and counts down once awake.
    int32_t shake;
    int32_t dust;
};

struct Eyes {
    int32_t spare;
    int32_t count;
    uint32_t dirt_texture;
    int32_t spare2;
};

bool screen_flashed; // an eyes flash left the brightness up

// The local player's rider feels the wheel unless he is down.
void rumble(const snow_ship_t *ship, float strength)
{
    // A null ship is accepted, so callers need not test for one; a ship without a player record
    // counts as not down.
    if (ship && ship->type == SNSHIP_LOCAL && !(ship->player && ship->player->state == 2))
        snfback_rumble(strength);
}

void guardian_frame(Guardian *g, const EASCallbackObject *cbobj)
{
    int32_t f = *cbobj->react_frame;
    // A stamp needs its frame now and the frame before it on the last pass. Going from 19 to 20
    // stamps once, staying on 20 does not repeat it, and a jump from 19 to 21 skips it.
    bool first = f == g->first && g->last == g->first - 1, second = f == g->second && g->last == g->second - 1;
    float d2;
    snow_ship_t *ship = sncb_local_sled(cbobj, &d2);
    if ((first || second) && ship && ship->sector <= *cbobj->sector && d2 < STAMP_RANGE2) {
        // k falls in a straight line with the squared distance. At 125 units d2 is 15625, so k is
        // 0.75, strength 0.5625 and the sound's second argument 150.
        float k = 1.0f - d2 * 0.000016f, strength = k * k;
        if (ship->mode == 1)
            strength *= 0.3f;
        sncam_start_quake(0.2f, 0.5f, strength, 20, 2);
        rumble(ship, strength);
        // Uses k, not strength, so the cut for mode 1 weakens the quake and the wheel but not the
        // sound.
        snsnd_effect_call(first ? 30 : 27, static_cast<int>(k * 200.0f), first ? 256 : 384);
    }
    g->last = f;
}

void dust(snow_ship_t *ship, int32_t chance, float size)
{
    // A chance of 1 lets every call through, 2 about half; 0 would divide by zero.
    if (!ship || os_rand() % chance != 0)
        return;
    float ox = math_rand_float(-8.0f, 8.0f);
    float oz = math_rand_float(-8.0f, 8.0f);
    // Ten times the velocity puts the dirt ahead of a moving sled.
    Vector offset = {ox + 10.0f * ship->velocity.x, 10.0f, oz + 10.0f * ship->velocity.z};
    float vx = math_rand_float(-0.05f, 0.05f);
    float vz = math_rand_float(-0.05f, 0.05f);
    Vector velocity = {vx, 0.0f, vz};
    snfx_create_dirt(&ship->position, &velocity, &offset, size, 35);
}

void god_rising(TempleGod *t, snow_ship_t *ship, int32_t frame)
{
    t->strength += 0.005f;
    t->shake++;
    dust(ship, 1, 0.125f);
    // The trigger pass falls through to the quake below, which then already uses the full strength
    // and the 30.
    if (frame == t->trigger && t->last == t->trigger - 1) {
        snsnd_effect_call(49, 225, 256);
        t->strength = 1.0f;
        t->shake = 30;
        t->state = 2;
    }
    sncam_start_quake(0.2f, 0.5f, t->strength * 0.5f, t->shake, 1);
    rumble(ship, t->strength);
}

void god_awake(TempleGod *t, snow_ship_t *ship)
{
    // Both counters run from the same pass: 30 passes of full quake, with the fainter dust
    // overlapping them and lasting 150.
    if (t->shake > 0) {
        t->shake--;
        sncam_start_quake(0.2f, 0.5f, 1.0f, 30, 1);
        rumble(ship, t->strength);
        dust(ship, 1, math_rand_float(0.2f, 0.4f));
    }
    if (t->dust > 0) {
        t->dust--;
        // The size shrinks from about 0.224 at 149 to nothing at 0.
        dust(ship, 2, static_cast<float>(t->dust) * 0.0066667f * 0.225f);
    }
}

void god_frame(TempleGod *t, const EASCallbackObject *cbobj)
{
    int32_t frame = *cbobj->react_frame;
    snow_ship_t *ship = sncb_local_sled(cbobj, nullptr);
    if (t->state == 0) {
        snsnd_effect_call(48, 200, 256);
        t->state = 1;
    } else if (t->state == 1) {
        god_rising(t, ship, frame);
    } else {
        god_awake(t, ship);
    }
    // Saved in all three states, because god_rising compares against the pass before.
    t->last = frame;
}

void set_brightness(float level)
{
    pexa_set_brightness(level, 1.0f);
    screen_flashed = level != 0.0f;
}

void eyes_frame(Eyes *e)
{
    constexpr float steps[] = {0.2f, 0.7f, 1.0f, 0.6f, 0.2f, 0.0f}; // at 9, 11, .. 19
    // Counts passes, not react frames, and is cleared only by the init message, so the flash plays
    // once.
    int32_t n = ++e->count;
    if (n < 9 || n > 19 || n % 2 == 0)
        return;
    // Odd counts pick a step and even ones hold it: 13 gives index 2, full level, and 19 gives
    // index 5, back to 0.
    set_brightness(steps[(n - 9) / 2]);
    if (n == 11)
        snsnd_effect_call(59, 200, 128);
}

// Rest or delete in the middle of a flash: the screen goes back.
void eyes_stop(const Eyes *e)
{
    // From 19 on the flash has already ended itself. The count is kept, so a later reaction goes
    // on from the next step.
    if (e->count >= 9 && e->count < 19 && screen_flashed)
        set_brightness(0.0f);
}

} // namespace


void lvl5_level_exit()
{
    if (screen_flashed)
        set_brightness(0.0f);
}

void LVL5_GUARDIAN_CB(int32_t message, EASCallbackObject *object)
{
    Guardian *g = sncb_user<Guardian>(object);
    if (message == EAS_CB_INIT)
        *g = {20, 25, 0};
    else if (message == EAS_CB_REACTION)
        guardian_frame(g, object);
}

void LVL5_CRATE_CB(int32_t message, EASCallbackObject *object) { sncb_shared_breakable(message, object, &crates, 31, 0); }
void LVL5_HUT_CB(int32_t message, EASCallbackObject *object) { sncb_shared_breakable(message, object, &huts, 31, 0); }

void LVL5_TEMPLEGOD_CB(int32_t message, EASCallbackObject *object)
{
    TempleGod *t = sncb_user<TempleGod>(object);
    if (message == EAS_CB_INIT)
        *t = {0, 27, 27, 0.0f, 0, DUST_FRAMES};
    else if (message == EAS_CB_REACTION)
        god_frame(t, object);
}

void LVL5_TEMPLEGODEYES_CB(int32_t message, EASCallbackObject *object)
{
    Eyes *e = sncb_user<Eyes>(object);
    if (message == EAS_CB_INIT)
        *e = {0, 0, snfx_find_particle_texture("tdirt1.vrk", 6), 0};
    else if (message == EAS_CB_REACTION)
        eyes_frame(e);
    else if (message == EAS_CB_NORMAL_EDGE || message == EAS_CB_EXIT)
        eyes_stop(e);
}
