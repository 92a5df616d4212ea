// Track 1's behaviours: the train, twelve kinds of breakable scenery, the plough truck and the
// fireworks.
#include "sncb_l1.h"

#include <cmath>
#include <cstdio>

#include "camera.h"
#include "light.h"
#include "mathlib.h"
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

// ---- Breakables ----------------------------------------------------------------------------------

struct Breakable {
    // Shared by every object of the kind; breakable creates and deletes it through the init and
    // exit messages.
    sncb_shared_t type;
    float factor;  // of the hitting sled's velocity
    float upward;  // of its vertical part, on top of the factor
    // The sound played when the pieces fly.
    int32_t call;
    float scale;   // volume at the object
};

explod3d_setup_t piece_setup(const char *name)
{
    // All twelve kinds share these settings and differ in the piece name alone.
    explod3d_setup_t setup = sncb_piece_setup(100, 140, 0.99975f, 0.2f, 0.15f, name);
    setup.vertex_colors = 1;
    return setup;
}

// The name goes into both error texts and the piece name, while the prefix picks out the
// geometry's pieces. String literals are required, since they are joined by the preprocessor's
// output.
#define LVL1_BREAKABLE(name, prefix, factor, upward, call, scale)                                               \
    {{"lvl1_" name "_global_init ERROR : No pieces in geometry\n",                                              \
      "lvl1_" name "_global_init ERROR : Could not allocate pieces\n",                                          \
      0,                                                                                                        \
      {prefix, SNCB_SOUND_LIMIT, piece_setup("lvl1_" name "_piece"), call, 256, nullptr, nullptr}},             \
     factor, upward, call, scale}

// The order must match the table below, because the callbacks use these values as indices: RAIL is
// 5 and has to find the "whrlpc" entry.
enum { BENCH, SIGN, USDR, USWN, GATE, RAIL, WHDR, DOORS, CHAIRS, DESKS, HORSES, STOPPERS };

// The table is not const, as the shared part changes at run time. Its piece_setup calls run during
// static initialisation, so sncb_piece_setup must not depend on anything set up later.
Breakable breakables[] = {
    LVL1_BREAKABLE("bench", "bnchprt", 1.5f, 1.0f, 115, 200.0f),
    LVL1_BREAKABLE("sign", "sign", 1.5f, 0.5f, 115, 200.0f),
    LVL1_BREAKABLE("usdr", "usdrpc", 1.5f, 1.0f, 116, 200.0f),
    LVL1_BREAKABLE("uswn", "uswinpc", 1.5f, 1.0f, 120, 200.0f),
    LVL1_BREAKABLE("gate", "whgtpc", 1.5f, 1.0f, 122, 200.0f),
    LVL1_BREAKABLE("rail", "whrlpc", 1.5f, 1.0f, 115, 255.0f),
    LVL1_BREAKABLE("whdr", "whwin2pc", 1.5f, 1.0f, 119, 200.0f),
    LVL1_BREAKABLE("doors", "doorpc", 1.5f, 1.0f, 118, 200.0f),
    LVL1_BREAKABLE("chairs", "charpc", 1.25f, 1.0f, 114, 200.0f),
    LVL1_BREAKABLE("desks", "deskpc", 1.25f, 1.0f, 114, 200.0f),
    LVL1_BREAKABLE("horses", "conpc", 1.25f, 1.0f, 122, 200.0f),
    LVL1_BREAKABLE("stoppers", "stoper", 1.25f, 1.0f, 122, 255.0f),
};

void breakable(int32_t message, EASCallbackObject *cbobj, Breakable *b)
{
    if (message == EAS_CB_INIT) {
        sncb_shared_create(&b->type);
    } else if (message == EAS_CB_EXIT) {
        sncb_shared_delete(&b->type);
    } else if (message == EAS_CB_REACTION_EDGE) {
        // Without a hitting sled the velocity stays zero and the pieces get no push from it. A
        // sled at (10, 4, 0) gives a bench (15, 6, 0), but a sign (15, 3, 0), since its upward
        // share is 0.5.
        Vector velocity = {0.0f, 0.0f, 0.0f};
        if (const snow_ship_t *sled = sncb_hitting_sled(cbobj)) {
            math_vector_scale_copy(&velocity, &sled->velocity, b->factor);
            velocity.y *= b->upward;
        }
        // The sound depends on pieces having been thrown, so a hit that throws none stays silent.
        if (sncb_throw_pieces(cbobj, &b->type.pieces, &velocity))
            sncb_play_near(cbobj, b->call, SNCB_SOUND_LIMIT, b->scale, 256);
    }
}

// ---- Shared by the train and the trucks --------------------------------------------------------

bool in_race() { return sngame_get_game_state() == SNGAME_OUT_GAME; }

// The local player's own sled with its rider up: the one that feels the wheel and the camera.
bool feels(const snow_ship_t *sled)
{
    // A null sled is allowed and gives false. A local sled without a player record counts as up.
    return sled && sled->type == SNSHIP_LOCAL && !(sled->player && sled->player->state == SNPLAYER_STATE_DOWN);
}

Vector world_point(const EASCallbackObject *cbobj, const Vector *local)
{
    Vector at;
    math_matrix_transform_point(&at, &cbobj->dobj->ownMatrix, local);
    return at;
}

// The truck's exhaust, also the train's.
void exhaust(Vector *at, float size)
{
    // The three draws are separate statements, which fixes their order as x, y, z for a given
    // random sequence.
    float vx = math_rand_float(-0.0025f, 0.0025f);
    float vy = math_rand_float(0.0f, 0.11f);
    float vz = math_rand_float(-0.025f, 0.025f);
    Vector v = {vx, vy, vz};
    snfx_create_track_emitter(at, &v, nullptr, size, 1.04f, 1.5f, 5, 0, 40, 0.000425f, 1.0f, 0.93f, 0, 0, 0.0f, 1,
                              5.0f);
}

// ---- Train -------------------------------------------------------------------------------------

constexpr float TRAIN_RANGE2 = 30000.0f;
// Counted down in train_moving, and not on frames where the sled is in a higher sector than the
// train.
constexpr int32_t HORN_FRAMES = 60;
constexpr int32_t FLICKER_FRAMES = 10;
// Three lamps of three coordinates fill callback floats 0 to 8, and the exhaust is read from 9.
// Changing this count means moving the exhaust too.
constexpr int32_t TRAIN_LAMPS = 3;
// Indexed by the look drawn this frame, not by the lamp.
constexpr float LAMP_STRENGTH[3] = {0.2f, 0.5f, 1.0f};

// A lamp: its place on the train, where it is now, its three looks (drawn by the lamp object the
// script made beside the train, when there is one) and its light.
struct Lamp {
    Vector locator;
    // Recomputed on each visible frame. The light is created from this field, so it has to be
    // filled before lamp_init.
    Vector world;
    GeolibObject *geometry[3];
    // Null when the script made no lamp object; lamp_show then does nothing.
    ObjlibObject *shown;
    LightingGroup *light;
};

struct Train {
    Vector exhaust; // the flash geometry's point, train space
    Lamp lamp[TRAIN_LAMPS];
    // A burst of flicker: whether one is running, the frames it has left, and the index of its
    // lamp.
    int32_t on, frames, lit;
};

// The template: lamps at the front, left, middle and right; the exhaust on the roof.
const Train TRAIN_TEMPLATE = {{0.0f, 6.0f, 2.0f},
                              {{{-1.5f, 2.5f, 5.0f}, {}, {}, nullptr, nullptr},
                               {{0.0f, 3.0f, 5.0f}, {}, {}, nullptr, nullptr},
                               {{1.5f, 2.5f, 5.0f}, {}, {}, nullptr, nullptr}},
                              0,
                              0,
                              0};

// The horn and ambient state lives outside Train and is reset by train_init, so it serves one
// train at a time.
bool whistled;       // sound 112 has played this level
int32_t horn_count;  // frames to the horn's arming
bool horn_armed;
float train_ambient; // the ambient state words
int32_t train_ambient_active;

// Callback floats 0 to 8 place the lamps, 9 to 11 the exhaust, on the train; 0.0 keeps the template's.
void given_point(const EASObject *o, int first, Vector *point)
{
    // One coordinate other than zero is enough to take all three: (0, 2, 0) replaces the whole
    // point, while (0, 0, 0) means not given.
    if (o->float_data[first] != 0.0f || o->float_data[first + 1] != 0.0f || o->float_data[first + 2] != 0.0f)
        *point = {o->float_data[first], o->float_data[first + 1], o->float_data[first + 2]};
}

// Lamp i's looks are "trlamp<i><r>"; its lamp object is "<train>_lamp<i>".
void lamp_init(Lamp *lamp, int i, const EASObject *o)
{
    // The eight extra characters hold "_lamp", a digit and the terminator after the train's id.
    char name[SNEAS_NAME_SIZE + 8];
    for (int r = 0; r < 3; r++) {
        // Lamp 0 with look 2 gives "trlamp02".
        std::snprintf(name, sizeof name, "trlamp%d%d", i, r);
        lamp->geometry[r] = Geolib_FindObject(name, 0);
    }
    std::snprintf(name, sizeof name, "%s_lamp%d", o->id, i);
    EASCallbackObject *shown = sneas_find_EASObject(name);
    lamp->shown = shown ? shown->dobj : nullptr;
    const Vector white = {255.0f, 255.0f, 255.0f};
    lamp->light = Light_CreateSphericalWithLinearFalloff(&lamp->world, &white, 10.0f, 40.0f);
    if (lamp->light) {
        Light_SetLightingGroupStrength(lamp->light, 1.0f);
        // The light starts dark; flicker switches it on when a burst picks this lamp.
        Light_InactivateLightingGroup(lamp->light);
    }
}

void lamp_show(Lamp *lamp, int r)
{
    // Both the lamp object and the wanted look may be missing, in which case the object keeps its
    // present geometry.
    if (lamp->shown && lamp->geometry[r])
        lamp->shown->geometry = lamp->geometry[r];
}

void lamp_off(Lamp *lamp)
{
    if (lamp->light)
        Light_InactivateLightingGroup(lamp->light);
}

void train_init(Train *t, EASCallbackObject *cbobj)
{
    snmisc_ambsnd_start();
    train_ambient = 0.0f;
    train_ambient_active = 0;
    whistled = false;
    horn_count = HORN_FRAMES;
    horn_armed = false;
    *t = TRAIN_TEMPLATE;
    const EASObject *o = cbobj->object;
    // The order inside the loop matters: the script's point replaces the template's, the world
    // place follows from it, and the light is created at that place. Lamp 2 reads floats 6 to 8.
    for (int i = 0; i < TRAIN_LAMPS; i++) {
        given_point(o, i * 3, &t->lamp[i].locator);
        t->lamp[i].world = world_point(cbobj, &t->lamp[i].locator);
        lamp_init(&t->lamp[i], i, o);
    }
    given_point(o, 9, &t->exhaust);
}

// Bigger far from the camera, so that the puffs stay seen.
float camera_factor(const Vector *at)
{
    // Grows with the squared distance. Up to 20 units the factor is 1; at 800 units, 1 + 640000 x
    // 2 x 1.5635e-6 is about 3, which meets the constant used beyond.
    float d2 = math_vector_distance2(at, camera_get_eye_position());
    if (d2 < 400.0f)
        return 1.0f;
    return d2 <= 640000.0f ? 1.0f + d2 * 2.0f * 1.5635e-6f : 3.0f;
}

void flicker(Train *t, float level)
{
    // An idle train has one chance in fifteen per frame to start a burst. The starting frame
    // counts, so a burst covers ten calls.
    if (!t->on && os_rand() % 15 == 0) {
        t->on = 1;
        t->frames = FLICKER_FRAMES;
        t->lit = os_rand() % TRAIN_LAMPS;
        if (t->lamp[t->lit].light)
            Light_ActivateLightingGroup(t->lamp[t->lit].light);
    }
    if (!t->on)
        return;
    Lamp *lamp = &t->lamp[t->lit];
    // One draw settles the look, the number of sparks (0 to 2) and the light's strength, so the
    // brightest look also throws the most sparks.
    int r = os_rand() % 3;
    lamp_show(lamp, r);
    for (int n = 0; n < r; n++) {
        float vx = math_rand_float(-0.04f, 0.04f);
        float vy = math_rand_float(0.0f, 0.25f);
        float vz = math_rand_float(-0.04f, 0.04f);
        Vector v = {vx, vy, vz};
        sncb_spark(&lamp->world, &v, 0, 0.0f);
    }
    if (lamp->light) {
        // The train moves, so the light is carried along with the lamp on each frame of the burst.
        Light_SetLightingGroupLocation(lamp->light, &lamp->world);
        Light_SetLightingGroupStrength(lamp->light, LAMP_STRENGTH[r]);
    }
    // The horn waits for the brightest look, so it sounds together with a flash. Level 0.5 plays
    // it at volume 50, and clearing the flag keeps it quiet until the count arms it again.
    if (r == 2 && horn_armed && level != 0.0f) {
        snsnd_effect_call(113, static_cast<int>(level * 100.0f), 384);
        horn_armed = false;
    }
    // The burst ends with the light off and look 0 back on the lamp.
    if (--t->frames <= 0) {
        lamp_off(lamp);
        lamp_show(lamp, 0);
        t->on = 0;
    }
}

void train_moving(Train *t, EASCallbackObject *cbobj)
{
    // The flag is cleared in train_init, so the whistle sounds on the first moving frame of a
    // level.
    if (!whistled) {
        snsnd_effect_call(112, 200, 384);
        whistled = true;
    }
    float d2 = 0.0f;
    const snow_ship_t *sled = sncb_local_sled(cbobj, &d2);
    // The level falls linearly with squared distance: 1 at the train, 0.5 at a squared distance of
    // 15000, and 0 from 30000 on or without a sled.
    float level = sled && d2 < TRAIN_RANGE2 ? 1.0f - d2 / TRAIN_RANGE2 : 0.0f;
    // Quake, rumble and horn count come before the visibility test, so they go on while the train
    // is out of sight.
    if (sled && sled->sector <= *cbobj->sector) {
        horn_count--;
        if (level > 0.0f && feels(sled)) {
            sncam_start_quake(0.05f, 0.025f, level, 60, 1);
            snfback_rumble(level);
        }
        if (horn_count < 1) {
            horn_count = HORN_FRAMES;
            horn_armed = true;
        }
    }
    // An unseen train puts its lights out and makes no smoke.
    if (!cbobj->object->visible) {
        for (Lamp &lamp : t->lamp)
            lamp_off(&lamp);
        return;
    }
    // Lamp places are refreshed before flicker, which puts sparks and light there.
    for (Lamp &lamp : t->lamp)
        lamp.world = world_point(cbobj, &lamp.locator);
    Vector puff = world_point(cbobj, &t->exhaust);
    float factor = camera_factor(&puff);
    // Two puffs a frame, between 0.104 and 0.112 in size near the camera and three times that far
    // away.
    for (int n = 0; n < 2; n++)
        exhaust(&puff, 0.08f * math_rand_float(1.3f, 1.4f) * factor);
    flicker(t, level);
}

// ---- Trucks --------------------------------------------------------------------------------------

constexpr float ENGINE_RANGE2 = 6400.0f;
// Counted in calls of LVL1_TRUCK_COLLISION_CB.
constexpr int32_t KNOCK_COOL_DOWN = 120;
// The centres are 5 apart and the spheres have radius 4, so they overlap and leave no gap along
// the truck.
constexpr float CONTACTS[3] = {2.5f, -2.5f, -7.5f}; // along the truck's forward axis

struct Plough {
    int32_t direction; // 1 raising
};

struct Salt {
    Vector position;
};

int32_t truck_cool_down;
// Set by the first reaction message, and keeps the engine silent until then.
bool truck_moving;

// The blade rocks between 270 and 360 degrees about x; the motion builds the matrix from it and
// wraps a full turn to 0, so an angle below 180 is read a turn up (a fresh blade starts at 360).
void plough_frame(Plough *p, EASObject *o)
{
    float *angle = &o->rotation[0];
    if (*angle < 180.0f)
        *angle += 360.0f;
    // One degree per call. The direction flips at either end, so the blade swings without
    // stopping.
    if (p->direction) {
        if (++*angle >= 360.0f)
            p->direction = 0;
    } else if (--*angle <= 270.0f) {
        p->direction = 1;
    }
}

void truck_engine(const EASCallbackObject *cbobj)
{
    float d2 = 0.0f;
    const snow_ship_t *sled = sncb_local_sled(cbobj, &d2);
    // At a squared distance of 1600 the level is 0.75 and the rumble 0.75 x 0.75 x 0.5 = 0.28. The
    // ambient level is passed on even when it is 0, so the engine fades out as the sled leaves.
    float level = sled && d2 < ENGINE_RANGE2 ? 1.0f - d2 / ENGINE_RANGE2 : 0.0f;
    if (level > 0.0f && feels(sled))
        snfback_rumble(level * level * 0.5f);
    snmisc_set_ambient_level(125, 255, level);
}

void truck_on_ground(EASCallbackObject *cbobj)
{
    // The probe gets its own copy of the position, and its height limit is taken from the
    // untouched one.
    Vector at = sncb_position(cbobj), hit, probe = at;
    snphysic_surface_t surface;
    if (!snphysic_probe_ground(&probe, &hit, &surface, at.y + 3.0f))
        return; // no ground: it stays where it is
    Matrix *m = &cbobj->dobj->ownMatrix;
    // The truck's origin sits 2.92 above the surface along its normal: flat ground at height 10
    // puts it at 12.92.
    Vector place = {hit.x + 2.92f * surface.normal.x, hit.y + 2.92f * surface.normal.y,
                    hit.z + 2.92f * surface.normal.z};
    math_matrix_set_translation(m, &place);
    math_matrix_nudge_y_axis(m, &surface.normal, 1.0f);
}

// The first of the truck's spheres the sled's touches, or false.
bool truck_contact(const EASCallbackObject *cbobj, const snow_ship_t *sled, Vector *centre)
{
    // Sleds more than one sector away are dismissed before the sphere tests.
    if (std::abs(sled->sector - *cbobj->sector) > 1)
        return false;
    Vector at = sncb_position(cbobj);
    // Elements 2, 6 and 10 are the truck's forward axis. On success the centre is left at the
    // sphere that touched, and truck_knock pushes the sled from there.
    const float *m = cbobj->dobj->ownMatrix.m;
    for (float k : CONTACTS) {
        *centre = {at.x + k * m[2], at.y + k * m[6], at.z + k * m[10]};
        float overlap;
        if (snmisc_spheres_overlap(&sled->position, 1.5f, centre, 4.0f, &overlap))
            return true;
    }
    return false;
}

void truck_knock(EASCallbackObject *cbobj)
{
    int32_t kind = *cbobj->hit_kind;
    // The hitter is treated as a sled for kinds 1 and 3 only; the cast would not be valid for
    // another kind of object.
    snow_ship_t *sled = kind == 1 || kind == 3 ? static_cast<snow_ship_t *>(*cbobj->hitter) : nullptr;
    Vector c;
    if (!sled || !truck_contact(cbobj, sled, &c))
        return;
    sncb_shove(sled, &c);
    // Each contact refills the cool-down, so a sled scraping along the truck is heard once. The
    // sound returns after 120 calls without contact.
    if (truck_cool_down == 0)
        snsnd_effect_call(71, 200, 256);
    truck_cool_down = KNOCK_COOL_DOWN;
    snfback_rumble(1.0f);
}

// ---- Fireworks -----------------------------------------------------------------------------------

struct Firework {
    // The fields are handed to snfx_create_track_emitter in this same order.
    float size, growth, size_limit;
    int32_t texture, additive, life;
    float gravity, opacity, fade;
};

const Firework RED = {1.5f, 1.0f, 1.5f, 0, 1, 45, -0.04f, 1.0f, 0.98f};
const Firework BLUE = {1.5f, 1.0f, 1.5f, 1, 1, 45, -0.04f, 1.0f, 0.98f};
const Firework WHITE = {1.2f, 1.0f, 1.5f, 2, 1, 45, -0.04f, 0.75f, 0.98f};

void firework(int32_t message, EASCallbackObject *cbobj, const Firework *f)
{
    if (message != EAS_CB_REACTION || !cbobj->object->visible)
        return;
    Vector at = sncb_position(cbobj);
    // One or two rockets a call, fired mainly upwards with a slight sideways spread; the negative
    // gravity pulls them back.
    for (int n = os_rand() % 2 + 1; n > 0; n--) {
        float vx = math_rand_float(-0.225f, 0.225f);
        float vy = math_rand_float(0.8f, 1.75f);
        float vz = math_rand_float(-0.225f, 0.225f);
        Vector v = {vx, vy, vz};
        snfx_create_track_emitter(&at, &v, nullptr, f->size, f->growth, f->size_limit, f->texture, f->additive,
                                  f->life, f->gravity, f->opacity, f->fade, 0, 0, 0.0f, 0, 0.0f);
    }
    const Vector still = {0.0f, 0.0f, 0.0f};
    // A motionless flash of three frames marks the launch point. Its size varies between 1.69 and
    // 5.06.
    snfx_create_track_emitter(&at, &still, nullptr, math_rand_float(0.5f, 1.5f) * 3.375f, 1.0f, 1.5f, 0, 1, 3, 0.0f,
                              0.5f, 0.9f, 0, 0, 0.0f, 1, 20.0f);
}

} // namespace

// The script's entry points have no state of their own; each one ties its kind to an entry of the
// table.
void LVL1_BENCH_CB(int32_t message, EASCallbackObject *object) { breakable(message, object, &breakables[BENCH]); }
void LVL1_SIGN_CB(int32_t message, EASCallbackObject *object) { breakable(message, object, &breakables[SIGN]); }
void LVL1_USDR_CB(int32_t message, EASCallbackObject *object) { breakable(message, object, &breakables[USDR]); }
void LVL1_USWN_CB(int32_t message, EASCallbackObject *object) { breakable(message, object, &breakables[USWN]); }
void LVL1_GATE_CB(int32_t message, EASCallbackObject *object) { breakable(message, object, &breakables[GATE]); }
void LVL1_RAIL_CB(int32_t message, EASCallbackObject *object) { breakable(message, object, &breakables[RAIL]); }
void LVL1_WHDR_CB(int32_t message, EASCallbackObject *object) { breakable(message, object, &breakables[WHDR]); }
void LVL1_DOORS_CB(int32_t message, EASCallbackObject *object) { breakable(message, object, &breakables[DOORS]); }
void LVL1_CHAIRS_CB(int32_t message, EASCallbackObject *object) { breakable(message, object, &breakables[CHAIRS]); }
void LVL1_DESKS_CB(int32_t message, EASCallbackObject *object) { breakable(message, object, &breakables[DESKS]); }
void LVL1_HORSES_CB(int32_t message, EASCallbackObject *object) { breakable(message, object, &breakables[HORSES]); }
void LVL1_STOPPERS_CB(int32_t message, EASCallbackObject *object)
{
    breakable(message, object, &breakables[STOPPERS]);
}

void LVL1_TRAIN_CB(int32_t message, EASCallbackObject *object)
{
    Train *t = sncb_user<Train>(object);
    if (message == EAS_CB_INIT) {
        train_init(t, object);
    } else if (message == EAS_CB_REACTION) {
        train_moving(t, object);
    } else if (message == EAS_CB_EXIT) {
        // The lights are removed first and the pointers cleared afterwards, so later code that
        // tests for a light finds none.
        for (Lamp &lamp : t->lamp)
            if (lamp.light)
                Light_RemoveLightingGroup(lamp.light);
        for (Lamp &lamp : t->lamp)
            lamp.light = nullptr;
    }
    // This runs for any message during the race, so the ambient sound keeps following the train
    // even on calls that do not move it.
    if (in_race()) {
        Vector at = sncb_position(object);
        snmisc_ambient_by_distance(22500.0f, 2.5f, &train_ambient, &train_ambient_active, &at, 111, 1,
                                   *object->sector, 10);
    }
}

void LVL1_TRUCK_PLOW_CB(int32_t message, EASCallbackObject *object)
{
    Plough *p = sncb_user<Plough>(object);
    // Starts as raising; a blade at 360 then reaches the upper limit on its first step and turns
    // downwards.
    if (message == EAS_CB_INIT)
        p->direction = 1;
    else if (message == EAS_CB_REACTION)
        plough_frame(p, object->object);
}

void LVL1_TRUCK_SMOKE_CB(int32_t message, EASCallbackObject *object)
{
    // Puffs come in bursts: one visible frame in sixty on average, with 2 to 11 puffs at once.
    if (message != EAS_CB_REACTION || !object->object->visible || os_rand() % 60 != 0)
        return;
    Vector at = sncb_position(object);
    for (int n = os_rand() % 10 + 2; n > 0; n--)
        exhaust(&at, 0.25f);
}

void LVL1_TRUCK_SALT_CB(int32_t message, EASCallbackObject *object)
{
    Salt *s = sncb_user<Salt>(object);
    // Stored on every message, before the test for visibility, so the place is current even when
    // no salt falls.
    s->position = sncb_position(object);
    if (message != EAS_CB_REACTION || !object->object->visible)
        return;
    for (int n = os_rand() % 2 + 1; n > 0; n--) {
        float vx = math_rand_float(-0.009f, 0.009f);
        // Both limits are negative, so the grains always start downwards.
        float vy = math_rand_float(-0.01f, -0.05f);
        float vz = math_rand_float(-0.09f, 0.09f);
        Vector v = {vx, vy, vz};
        snfx_create_track_emitter(&s->position, &v, nullptr, 0.4f, 1.035f, 1.5f, 7, 0, 20, -0.01f, 0.85f, 0.95f, 1,
                                  0, 0.0f, 0, 0.0f);
    }
}

void LVL1_TRUCK_COLLISION_CB(int32_t message, EASCallbackObject *object)
{
    // Counted before the knock below, so a contact on the call that brings it to 0 is heard again.
    if (truck_cool_down > 0)
        truck_cool_down--; // a cool-down that reached 0 stays there
    if (message == EAS_CB_INIT) {
        truck_moving = false;
        snmisc_ambsnd_start();
    } else if (message == EAS_CB_EXIT) {
        snmisc_ambsnd_stop();
    } else if (message == EAS_CB_REACTION) {
        truck_moving = true;
    }
    if (truck_moving && in_race())
        truck_engine(object);
    // The truck is set on the ground first, because the contact spheres lie along the matrix that
    // step has just turned.
    if (message == EAS_CB_REACTION && object->object->visible) {
        truck_on_ground(object);
        truck_knock(object);
    }
}

// The three colours share one routine and differ in the constants passed to it.
void LVL1_FIREWORK_RED_CB(int32_t message, EASCallbackObject *object) { firework(message, object, &RED); }
void LVL1_FIREWORK_WHITE_CB(int32_t message, EASCallbackObject *object) { firework(message, object, &WHITE); }
void LVL1_FIREWORK_BLUE_CB(int32_t message, EASCallbackObject *object) { firework(message, object, &BLUE); }
