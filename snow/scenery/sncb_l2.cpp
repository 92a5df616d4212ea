// Track 2's behaviours.
#include "sncb_l2.h"

#include <cmath>
#include <cstdlib>

#include "mathlib.h"
#include "misc.h"
#include "os/osrand.h"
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

// Turns script events on track 2's objects into pushes on sleds, particles, sounds, rumble and
// camera shake. The LVL2 callbacks at the end pick the work by message and hit kind and hand it to
// the helpers above them. Trees, bells, icicles, gondolas and funicular cars keep a small state of
// their own, fetched with sncb_user and set at EAS_CB_INIT, so that message has to come before the
// reactions. Sculptures, ice and icicle chunks use data shared by their whole kind, and
// lvl2_level_exit clears what is left of the icicles.
constexpr float BELL_RANGE2 = 422500.0f; // 650 units
constexpr int32_t BELL_TOLL = 100;       // swinging frames between tolls
constexpr int32_t SOUND_GAP = 10;        // calls between the rustles of a tree or an icicle
constexpr int32_t COOL_DOWN = 80;        // frames

// One record serves every sculpture: LVL2_SCULPTURE_CB passes it on with each message, so nothing
// that belongs to a single sculpture may be kept in it. The ice record below works the same way.
sncb_shared_t sculptures = {"lvl2_sculpture_global_init ERROR : No pieces in geometry\n",
                            "lvl2_sculpture_global_init ERROR : Could not allocate sculpture pieces\n",
                            0,
                            {"swan-exp", SNCB_SOUND_LIMIT,
                             sncb_piece_setup(100, 140, 0.99975f, 0.2f, 0.15f, "lvl2_sculpture_piece"), 75, 256,
                             nullptr, nullptr}};
sncb_shared_t ice = {"lvl2_ice_global_init ERROR : No pieces in geometry\n",
                     "lvl5_ice_global_init ERROR : Could not allocate ice pieces\n",
                     0,
                     {"ice_piece", SNCB_SOUND_LIMIT, sncb_piece_setup(80, 100, 0.99955f, 0.2f, 0.05f, "lvl2_ice_piece"),
                      75, 256, nullptr, nullptr}};

// Icicle chunks, shared by every icicle.
int32_t icicles;
GeolibObjectList *chunks;
// The centre and base velocity are only placeholders. icicle_hit writes both just before each
// explod3d_create, and the other values stay as set here.
explod3d_setup_t chunk_setup = {90,      120,         0.25f,   0.9997f, {0, 0, 0}, 1.0f,    {0, 0, 0},
                                0.135f,  0.15f,       0.0f,    sncb_ground, 0,     0.125f,  0.01375f,
                                nullptr, 0.999f,      nullptr, 0,       1,         ""};

struct Countdown {
    int32_t sound; // calls left before the next sound
};

struct Bell {
    int32_t count;
    float phase, step; // degrees, degrees a frame
    sncb_overlay_t overlay;
};

struct CoolDown {
    // Reaction calls left until a knock may sound again; 0 means ready.
    int32_t frames;
};

float coin() { return os_rand() % 2 ? 1.0f : -1.0f; }

// The level direction from the object to the sled: the push of a knock.
void push_away(snow_ship_t *sled, const Vector *from, float amount)
{
    snphysic_impulse_t impulse = {0, 0, {sled->position.x - from->x, 0.0f, sled->position.z - from->z}, amount, 0.009f};
    // The raw offset is as long as the distance between the two, so without this a far sled would
    // be pushed harder than a near one. Afterwards the strength comes from the amount alone.
    math_vector_normalize(&impulse.direction);
    snphysic_add_impulse(sled, &impulse);
}

// Sound on the first call and then on every eleventh.
bool sound_due(Countdown *c)
{
    // The counter moves only when a sound is asked for, so it measures contacts and not time: the
    // gap does not run down while nobody touches the object.
    if (c->sound > 0) {
        c->sound--;
        return false;
    }
    c->sound = SOUND_GAP;
    return true;
}

// A point 15% of the way from the sled to the object, so debris starts close to the sled. With the
// sled at x = 0 and a tree at x = 10 it starts at x = 1.5.
Vector between(const Vector *sled, const Vector *object)
{
    return {sled->x + 0.15f * (object->x - sled->x), sled->y + 0.15f * (object->y - sled->y),
            sled->z + 0.15f * (object->z - sled->z)};
}

void tree_shake(Countdown *c, snow_ship_t *sled, int32_t kind, const Vector *tree)
{
    push_away(sled, tree, 0.065f);
    if (os_rand() % 2 == 0) {
        Vector at = between(&sled->position, tree);
        // Signs are drawn into locals before the sizes. Written as coin() * math_rand_float(), the
        // order of the two calls would be left to the compiler.
        float s1 = coin(), s2 = coin();
        float x = s1 * math_rand_float(0.05f, 0.15f);
        float y = math_rand_float(0.1f, 0.25f);
        float z = s2 * math_rand_float(0.05f, 0.15f);
        Vector v = {x + sled->velocity.x, y + sled->velocity.y, z + sled->velocity.z};
        snfx_create_tree_debris(&at, &v);
    }
    // Kinds 3 and 4 get the push and the debris but stop here; sound, rumble and quake are for
    // kind 1 only.
    if (kind != 1)
        return;
    if (sound_due(c)) {
        int volume = 50 + os_rand() % 20;
        snsnd_effect_call_prio(74, volume, 64 + os_rand() % 128, 256);
    }
    snfback_rumble(0.5f);
    sncam_start_quake(0.15f, 0.15f, 0.5f, 10, 2);
}

void tree_snowball(Vector *ball)
{
    float s1 = coin(), s2 = coin(), s3 = coin();
    float x = s1 * math_rand_float(0.1f, 0.2f);
    float y = s2 * math_rand_float(0.1f, 0.2f);
    float z = s3 * math_rand_float(0.1f, 0.2f);
    Vector v = {x, y, z};
    snfx_create_tree_debris(ball, &v);
}

void bell_frame(Bell *b, EASCallbackObject *cbobj)
{
    float d2;
    snow_ship_t *sled = sncb_local_sled(cbobj, &d2);
    // Outside these limits the bell stands still: neither count nor phase advances, so it later
    // resumes from where it stopped.
    if (!sled || d2 >= BELL_RANGE2 || sled->sector > *cbobj->sector)
        return;
    b->count++;
    b->phase += b->step;
    if (b->phase > 360.0f)
        b->phase -= 360.0f;
    Matrix swing, out;
    const Matrix *base = sncb_overlay_begin(&b->overlay, &cbobj->dobj->ownMatrix);
    // The angle is worked out afresh from the phase, between +50 and -50 degrees, so no error
    // builds up in the matrix. At 1.8 degrees a frame, 100 frames are half a cycle, which puts a
    // toll at the end of a swing: phase 180 gives -50 degrees.
    math_matrix_rotate_z(&swing, &math_identity_matrix, math_degrees_to_radians(50.0f * std::cos(math_degrees_to_radians(b->phase))));
    math_matrix_multiply(&out, base, &swing);
    sncb_overlay_end(&b->overlay, &cbobj->dobj->ownMatrix, &out);
    if (b->count != BELL_TOLL || sled->type != SNSHIP_LOCAL)
        return;
    // The range check above keeps this above 0. At 325 units d2 is 105625, the level is 0.75 and
    // the volume 191.
    float level = 1.0f - d2 / BELL_RANGE2;
    if (sngame_get_raw_game_state() != GS_RACE_OVER)
        snsnd_effect_call(69, static_cast<int>(level * 255.0f), 256);
    // Applied after the sound call, so it weakens the rumble and the shakes but not the volume.
    if (sled->ride_state == 1)
        level *= 0.25f;
    snfback_rumble(level);
    sncam_start_shake(0, 90.0f, 180.0f, level * 0.5f, 0.02f, 2);
    sncam_start_shake(1, 90.0f, 180.0f, level * 0.2f, 0.008f, 2);
    b->count = 0;
}

// The first icicle fetches the chunk list and later ones only raise the count, so each EAS_CB_INIT
// needs its matching EAS_CB_EXIT.
void icicle_create()
{
    if (icicles == 0) {
        chunks = Geolib_GetListOfObjsWithPrefix("lvl2_ice_chunk");
        if (!chunks)
            misc_error("lvl2_icicle_cb ERROR: Cannot find icicle geometry in database\n");
    }
    icicles++;
}

void icicle_delete()
{
    if (icicles <= 0)
        return; // never created
    if (--icicles == 0) {
        // The last icicle releases the list. Clearing the pointer makes icicle_hit skip its chunks
        // and lets the next icicle_create fetch the list again.
        std::free(chunks);
        chunks = nullptr;
    }
}

void icicle_hit(Countdown *c, const snow_ship_t *sled, int32_t kind, const Vector *icicle)
{
    Vector at = between(&sled->position, icicle);
    float x = math_rand_float(-0.25f, 0.25f) + 1.5f * sled->velocity.x;
    float z = math_rand_float(-0.25f, 0.25f) + 1.5f * sled->velocity.z;
    float r = math_rand_float(0.0f, 0.04f), dy = sled->position.y - sled->prev_position.y;
    // A falling sled drives the chunk down faster than itself, otherwise the chunk hops up a
    // little. With dy = -0.1 and r = 0.02 the vertical speed is -0.17; with dy = 0 it is 0.02.
    Vector v = {x, dy < 0.0f ? dy - 3.5f * r : r, z};
    if (chunks && chunks->count >= 1) {
        chunk_setup.center = at;
        chunk_setup.base_velocity = v;
        explod3d_create(&chunk_setup, chunks->objects[os_rand() % chunks->count], nullptr);
    }
    if (kind != 1)
        return;
    if (sound_due(c)) {
        int volume = 45 + os_rand() % 20;
        snsnd_effect_call_prio(75, volume, 64 + os_rand() % 128, 256);
    }
    snfback_rumble(0.2f);
    sncam_start_quake(0.05f, 0.05f, 0.5f, 10, 2);
}

// Gondola (1) or funicular car (0): does the sled touch it?
bool touches(const EASCallbackObject *cbobj, const snow_ship_t *sled, bool gondola)
{
    if (std::abs(sled->sector - *cbobj->sector) > 1)
        return false;
    Vector at = sncb_position(cbobj);
    float overlap;
    if (gondola) {
        // The gondola's sphere hangs 30 units below the object's position, so it is the cabin area
        // that is hit and not the origin.
        Vector below = {at.x, at.y - 30.0f, at.z};
        return snmisc_spheres_overlap(&sled->position, 2.5f, &below, 28.0f, &overlap) != 0;
    }
    const float *m = cbobj->dobj->ownMatrix.m;
    Vector axis = {m[2], m[6], m[10]};
    // Five spheres of radius 5 in a row stand in for the long car. Spaced 5 apart along the
    // matrix's third column, they reach 15 units either way from the middle when that axis has
    // unit length.
    for (float k : {0.0f, 5.0f, -5.0f, 10.0f, -10.0f}) {
        Vector c = {at.x + k * axis.x, at.y + 5.0f + k * axis.y, at.z + k * axis.z};
        if (snmisc_spheres_overlap(&sled->position, 2.5f, &c, 5.0f, &overlap))
            return true;
    }
    return false;
}

void knock(CoolDown *c, int32_t message, EASCallbackObject *cbobj, bool gondola)
{
    // Every message but EAS_CB_REACTION clears the cool-down, so the next touch sounds at once.
    if (message != EAS_CB_REACTION) {
        c->frames = 0;
        return;
    }
    // Counted before the contact test, so that the cool-down also runs while no sled is near.
    if (c->frames > 0)
        c->frames--;
    snow_ship_t *sled = sncb_hitting_sled(cbobj);
    if (!sled || !touches(cbobj, sled, gondola))
        return;
    Vector at = sncb_position(cbobj);
    push_away(sled, &at, 0.2f);
    Vector burst = {0.02f * (at.x - sled->position.x), 0.02f * (at.y - sled->position.y),
                    0.02f * (at.z - sled->position.z)};
    snplayer_spawn_burst(&sled->position, &burst);
    if (!gondola)
        snphysic_set_ship_driven(sled, 8.0f, 1.0f, 1);
    if (sled->type != SNSHIP_LOCAL)
        return;
    if (c->frames == 0) {
        sncam_start_shake(0, 90.0f, 10.0f, 0.5f, 0.02f, 2);
        sncam_start_shake(1, 90.0f, 10.0f, 0.2f, 0.01f, 2);
        snsnd_effect_call(gondola ? 71 : 73, 200, 256);
    }
    // Restarted by every touch of the local sled, not only by one that sounded. A sled that keeps
    // rubbing stays silent; after its last touch, the 80th call is the first that can sound again.
    c->frames = COOL_DOWN;
    snfback_rumble(1.0f);
    if (gondola)
        sncam_start_quake(0.25f, 0.25f, 0.5f, 20, 2);
}

} // namespace


void lvl2_level_exit()
{
    if (icicles != 0 || chunks)
        misc_warning("lvl2_level_exit WARNING : icicle chunks still loaded\n");
    // The list is released even if icicles are still counted. With the count at 0, a late
    // icicle_delete returns early instead of going negative or freeing twice.
    std::free(chunks);
    chunks = nullptr;
    icicles = 0;
}

void LVL2_TREES_CB(int32_t message, EASCallbackObject *object)
{
    Countdown *c = sncb_user<Countdown>(object);
    if (message == EAS_CB_INIT)
        c->sound = 0;
    if ((message != EAS_CB_REACTION_EDGE && message != EAS_CB_REACTION) || !*object->hitter)
        return;
    // The kind decides what hitter points to: a position for 5, a sled for 1, 3 and 4. It must be
    // checked before the cast, and other kinds are ignored.
    int32_t kind = *object->hit_kind;
    Vector tree = sncb_position(object);
    if (kind == 5)
        tree_snowball(static_cast<Vector *>(*object->hitter));
    else if (kind == 1 || kind == 3 || kind == 4)
        tree_shake(c, static_cast<snow_ship_t *>(*object->hitter), kind, &tree);
}

void LVL2_SCULPTURE_CB(int32_t message, EASCallbackObject *object)
{
    sncb_shared_breakable(message, object, &sculptures, 75, 1);
}

void LVL2_ICE_CB(int32_t message, EASCallbackObject *object) { sncb_shared_breakable(message, object, &ice, 75, 1); }

void LVL2_BELL_CB(int32_t message, EASCallbackObject *object)
{
    Bell *b = sncb_user<Bell>(object);
    if (message == EAS_CB_INIT) {
        *b = {0, 0.0f, 1.8f, {}};
        sncb_overlay_init(&b->overlay, &object->dobj->ownMatrix);
    } else if (message == EAS_CB_REACTION) {
        bell_frame(b, object);
    }
}

void LVL2_ICICLE_CB(int32_t message, EASCallbackObject *object)
{
    Countdown *c = sncb_user<Countdown>(object);
    int32_t kind = *object->hit_kind;
    if (message == EAS_CB_INIT) {
        c->sound = 0;
        icicle_create();
    } else if (message == EAS_CB_EXIT) {
        // Runs whatever the hit kind, since the count has to fall even if nothing ever struck this
        // icicle. Kind 5 has no effect on icicles.
        icicle_delete();
    } else if ((message == EAS_CB_REACTION_EDGE || message == EAS_CB_REACTION) && *object->hitter &&
               (kind == 1 || kind == 3 || kind == 4)) {
        Vector at = sncb_position(object);
        icicle_hit(c, static_cast<const snow_ship_t *>(*object->hitter), kind, &at);
    }
}

void LVL2_GONDOLA_CB(int32_t message, EASCallbackObject *object)
{
    knock(sncb_user<CoolDown>(object), message, object, true);
}

void LVL2_FURNICULAR_CB(int32_t message, EASCallbackObject *object)
{
    knock(sncb_user<CoolDown>(object), message, object, false);
}

void LVL2_WATERFALL_CB(int32_t, EASCallbackObject *object)
{
    if (!object->object->visible)
        return;
    float dx = math_rand_float(-1.0f, 1.0f);
    float dz = math_rand_float(-1.0f, 1.0f);
    Vector at = sncb_position(object);
    // Offset and velocity share dx and dz, so each particle drifts outwards from the middle: dx =
    // 1 starts 5 units out and moves 0.045 further the same way.
    Vector position = {at.x + 5.0f * dx, at.y, at.z + 5.0f * dz}, velocity = {0.045f * dx, 0.0f, 0.045f * dz};
    snfx_create_waterfall_particle(&position, &velocity, 2.0f, 1.05f, 44);
}
