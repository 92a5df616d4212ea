// Track 7's behaviours: the basket that drops snow, the mine cart, breakable crates, drums, a
// shack, planks and a mine prop, the oil spray, the water sound, the pump that knocks sleds
// aside, and the six avalanches.
#include "sncb_l7.h"

#include <cstdlib>

#include "mathlib.h"
#include "os/osrand.h"
#include "snavadrv.h"
#include "sncbmisc.h"
#include "sneasco.h"
#include "snfback.h"
#include "snfx.h"
#include "snmisc.h"
#include "snship.h"
#include "snsnd.h"

namespace
{

// ---- Basket --------------------------------------------------------------------------------------

struct Basket {
    int32_t last; // the reacting frame of the last pass
    // Fixed at init, 23.5 below the basket's position, so the snow leaves from one place however
    // the basket swings.
    Vector drop;
};

void snow_drop(Basket *b)
{
    // One drop in three takes the first texture, the rest take 47.
    int32_t kind = os_rand() % 3 == 0 ? SNFX_TEX_SNOW1 : 47;
    math_rand_float(-2.0f, 2.0f); // two draws the drop does not use: the stream stays as tuned
    math_rand_float(-2.0f, 2.0f);
    float vx = math_rand_float(-0.6f, 0.6f);
    float vy = 0.5f + math_rand_float(0.0f, 0.7f);
    float vz = math_rand_float(-0.6f, 0.6f);
    Vector v = {vx, vy, vz};
    snfx_create_track_emitter(&b->drop, &v, nullptr, math_rand_float(2.0f, 3.0f), 1.15f, 7.0f, kind, 0, 45, -0.045f,
                              0.75f, 0.97f, 0, 0, 0.0f, 1, 1.0f);
}

// The swing tips the snow out between frames 34 and 40; the sound once, as frame 34 comes.
void basket_frame(Basket *b, const EASCallbackObject *cbobj)
{
    int32_t frame = *cbobj->react_frame;
    if (cbobj->object->visible) {
        // Both bounds are exclusive, so frames 35 to 39 drop snow, two drops for each pass spent
        // on them.
        if (frame > 34 && frame < 40) {
            snow_drop(b);
            snow_drop(b);
        }
        if (frame == 34 && b->last != 34)
            snsnd_effect_call(156, 200, 256);
    }
    // Recorded even when the basket is hidden, so one that comes into view while frame 34 is held
    // does not sound late.
    b->last = frame;
}

// ---- Cart and pump: ambient sounds by distance ------------------------------------------------------

sncb_ambient_t cart_sound = {5625.0f, 1.5f, 150, 0, 5, 0.0f, 0};
sncb_ambient_t pump_sound = {5625.0f, 1.5f, 147, 0, 5, 0.0f, 0};

void cart_sparks(const EASCallbackObject *cbobj)
{
    // Sparks come on about one visible pass in 13. Visibility is tested first, so a hidden cart
    // takes nothing from the random stream.
    if (!cbobj->object->visible || os_rand() % 13 != 0)
        return;
    Vector origin = sncb_position(cbobj);
    // The count is drawn once, before the loop, and gives one to six sparks.
    for (int n = os_rand() % 6 + 1; n > 0; n--) {
        float ox = math_rand_float(-0.5f, 0.5f);
        float oz = math_rand_float(-0.5f, 0.5f);
        Vector at = {origin.x + ox, origin.y, origin.z + oz};
        float vx = math_rand_float(-0.07f, 0.08f);
        float vy = math_rand_float(0.0f, -0.03f);
        float vz = math_rand_float(-0.07f, 0.08f);
        Vector v = {vx, vy, vz};
        snfx_create_track_emitter(&at, &v, nullptr, 0.2f, 1.0f, 1.0f, SNFX_TEX_SPARK1, 1, 30, -0.015f, 1.0f, 0.97f, 0,
                                  0, 0.0f, 1, 1.0f);
    }
}

constexpr int32_t PUMP_COOL_DOWN = 60;

struct Pump {
    int32_t state;
    // Runs down only on passes that reach pump_frame, which means reactions while the pump is
    // visible.
    int32_t cool_down; // frames
    // A copy of the position taken at init; it does not follow the other object if that moves.
    Vector point;
    int32_t found;
};

void pump_init(Pump *p, const EASCallbackObject *cbobj)
{
    *p = {};
    // The pump's own string names the object that marks the contact point. The search is made only
    // here; if it finds nothing, found stays 0 and the pump never shoves a sled.
    if (const EASCallbackObject *point = sneas_find_EASObject(cbobj->object->string)) {
        p->point = point->object->position;
        p->found = 1;
    }
}

// A player or drone sled within a sector of the pump that touches its point is thrown aside; the
// sound and the wheel are for the sled whose impacts drive the rumble.
void pump_frame(Pump *p, const EASCallbackObject *cbobj)
{
    // Done before the early return, so the time also passes when nothing touches the pump.
    if (p->cool_down > 0)
        p->cool_down--;
    int32_t kind = *cbobj->hit_kind;
    // The hitter is cast only for the two sled kinds; for others the pointer stays null and the
    // test below returns.
    snow_ship_t *sled = kind == 1 || kind == 3 ? static_cast<snow_ship_t *>(*cbobj->hitter) : nullptr;
    float overlap;
    // The order matters: the null test must come before the sector is read. With two radii of 1.5,
    // the sled has to come within about 3 units of the point.
    if (!p->found || !sled || std::abs(sled->sector - *cbobj->sector) > 1 ||
        !snmisc_spheres_overlap(&sled->position, 1.5f, &p->point, 1.5f, &overlap))
        return;
    // Comes before the local test, so drones are shoved too, without sound or rumble.
    sncb_shove(sled, &p->point);
    if (sled->type != SNSHIP_LOCAL)
        return;
    if (p->cool_down == 0)
        snsnd_effect_call(71, 200, 256);
    // Renewed on each local contact, so a sled that stays against the pump sounds once. The sound
    // can return 60 passes after the last contact, while the rumble comes with every one.
    p->cool_down = PUMP_COOL_DOWN;
    snfback_rumble(1.0f);
}

// ---- Breakables ----------------------------------------------------------------------------------

// The snow a first hit by the local player throws up around the sled.
struct Burst {
    uint32_t colour;
    float opacity;
};

// What sets one kind of breakable apart from another. These records are constant and shared by all
// objects of the kind; what changes per object is in Broken.
struct Breakable {
    const char *prefix;
    explod3d_setup_t setup;
    int32_t call;
    const Burst *burst; // null: none
};

explod3d_setup_t plank_setup()
{
    // Starts from the common object setup and replaces four values, so any other change to the
    // common setup reaches the planks as well.
    explod3d_setup_t setup = sncb_object_setup("lvl7_wood2_piece");
    setup.velocity_spread = 0.5f;
    setup.spin_spread = 0.01f;
    setup.gravity = 0.0825f;
    setup.drag = 0.975f;
    return setup;
}

const Burst WOOD = {0xFF887802u, 0.6f};
const Burst OIL = {0xFF101010u, 1.0f};
const Burst PLANK = {0xFF887802u, 0.7f};

const Breakable CRATE = {"cratepc", sncb_object_setup("lvl7_crate_piece"), 31, &WOOD};
const Breakable DRUM = {"drumpc", sncb_object_setup("lvl7_drum_piece"), 118, &OIL};
const Breakable SHACK = {"shackpc", sncb_object_setup("lvl7_shack_piece"), 120, nullptr};
const Breakable WOOD2 = {"plnkpc", plank_setup(), 31, &PLANK};
const Breakable MINE = {"minepc", sncb_object_setup("lvl7_mine_piece"), 31, &WOOD};

// The object's own pieces first, as the per-object form lays them.
struct Broken {
    // Must stay the first member: sncb_object_breakable works on the same object, and its pieces
    // sit at the start of the user memory.
    sncb_pieces_t pieces;
    int32_t burst_done;
};

void snow_burst(const Burst *burst)
{
    // Takes the local ship, not the hitter, so the caller has to check first that the local player
    // made the hit.
    snow_ship_t *sled = snship_get_ship(snship_get_local_ship());
    for (int n = 0; n < 10; n++) {
        float vx = math_rand_float(-0.1f, 0.1f);
        float vy = math_rand_float(-0.1f, 0.1f);
        float vz = math_rand_float(-0.1f, 0.1f);
        Vector v = {vx, vy, vz};
        // Set again before every emitter, as the tag is meant for the next one only.
        snfx_set_next_emitter_tag(burst->colour);
        snfx_create_track_emitter(&sled->position, &v, nullptr, 0.3f, 1.06f, 5.0f, 5, 0, 25, 0.0f, burst->opacity,
                                  0.96f, 1, 0, 0.0f, 1, 2.5f);
    }
}

void breakable(int32_t message, EASCallbackObject *cbobj, const Breakable *b)
{
    // The shared handler sees every message first; the burst is added on top and does not alter
    // how the pieces break.
    sncb_object_breakable(message, cbobj, b->prefix, &b->setup, b->call, 256);
    Broken *broken = sncb_user<Broken>(cbobj);
    if (message == EAS_CB_INIT) {
        broken->burst_done = 0;
    } else if (message == EAS_CB_REACTION_EDGE && b->burst && !broken->burst_done) {
        if (*cbobj->hit_kind == 1)
            snow_burst(b->burst);
        // Set whoever made the hit. If a drone strikes first, the flag goes up without a burst,
        // and a later hit by the player throws none either.
        broken->burst_done = 1;
    }
}

// ---- Oil and water -------------------------------------------------------------------------------

void oil_spray(const EASCallbackObject *cbobj)
{
    Vector at = sncb_position(cbobj);
    // Four emitters on every pass, all from the object's position, with the small random
    // velocities spreading them.
    for (int n = 0; n < 4; n++) {
        float vx = math_rand_float(-0.045f, 0.045f);
        float vy = math_rand_float(-0.045f, 0.045f);
        float vz = math_rand_float(-0.045f, 0.045f);
        Vector v = {vx, vy, vz};
        snfx_set_next_emitter_tag(0xFF101010u);
        snfx_create_track_emitter(&at, &v, nullptr, 0.5f, 1.125f, 5.0f, 5, 0, 15, -0.003f, 0.85f, 0.93f, 0, 0, 0.0f, 1,
                                  1.0f);
    }
}

// The phases are passed through in this order. The begin object moves idle to swelling to full,
// the end object full to fading to silent, and only the begin object's init returns to idle.
enum { WATER_IDLE, WATER_SWELLING, WATER_FULL, WATER_FADING, WATER_SILENT };

int32_t water_phase; // shared by the water's begin and end
// Kept between 0 and 1; each side clamps it on the pass that changes the phase.
float water_level;

void water_sound() { snmisc_set_ambient_level(151, 255, water_level); }

void water_begin_frame()
{
    // No return here: the pass that leaves idle also makes the first step up.
    if (water_phase == WATER_IDLE)
        water_phase = WATER_SWELLING;
    if (water_phase == WATER_SWELLING) {
        // At 0.005 a pass the swell takes about 200 passes. Fading and silent match neither
        // branch, so this object cannot raise the sound again once the fade has begun.
        water_level += 0.005f;
        if (water_level > 1.0f) {
            water_level = 1.0f;
            water_phase = WATER_FULL;
        }
        water_sound();
    } else if (water_phase == WATER_FULL) {
        water_sound();
    }
}

void water_end_frame()
{
    // The fade can start only from full. While the sound is still swelling, a pass here changes
    // nothing and the begin object carries on.
    if (water_phase == WATER_FULL)
        water_phase = WATER_FADING;
    if (water_phase != WATER_FADING)
        return;
    // Slower than the swell: about 334 passes from full to silent.
    water_level -= 0.003f;
    if (water_level < 0.0f) {
        water_level = 0.0f;
        water_phase = WATER_SILENT;
    }
    water_sound();
}

// Event 0 builds the slab at rest and shows it, a hit throws it, the exit frees it.
void avalanche(int32_t avaID, int32_t message, EASCallbackObject *object)
{
    switch (message) {
    case 0: {
        // The object and its parent may each be null; the avalanche is then created with a null
        // parent callback object.
        EASObject *parent = object->object ? object->object->parent : nullptr;
        // Has to come before the start, which refers to the avalanche by its number alone.
        snavadrv_create_avalanche(avaID, parent ? &parent->cb : nullptr, object);
        snavadrv_start_avalanche(avaID);
        break;
    }
    // The slab has been waiting since message 0; both sounds are started before it is let go.
    case 2:
        snsnd_effect_call(153, 200, 256);
        snsnd_effect_call(154, 200, 384);
        snavadrv_trigger_avalanche(avaID);
        break;
    case 5:
        snavadrv_stop_avalanche(avaID);
        break;
    default:
        break;
    }
}

} // namespace

// The number is all that tells the six apart, so each callback needs its own.
void LVL7_AVALANCHE1_CB(int32_t message, EASCallbackObject *object) { avalanche(1, message, object); }
void LVL7_AVALANCHE2_CB(int32_t message, EASCallbackObject *object) { avalanche(2, message, object); }
void LVL7_AVALANCHE3_CB(int32_t message, EASCallbackObject *object) { avalanche(3, message, object); }
void LVL7_AVALANCHE4_CB(int32_t message, EASCallbackObject *object) { avalanche(4, message, object); }
void LVL7_AVALANCHE5_CB(int32_t message, EASCallbackObject *object) { avalanche(5, message, object); }
void LVL7_AVALANCHE6_CB(int32_t message, EASCallbackObject *object) { avalanche(6, message, object); }

void LVL7_BASKET_CB(int32_t message, EASCallbackObject *object)
{
    Basket *b = sncb_user<Basket>(object);
    if (message == EAS_CB_INIT) {
        // Read once, so the drop point belongs to where the basket stood at init.
        Vector at = sncb_position(object);
        *b = {0, {at.x, at.y - 23.5f, at.z}};
    } else if (message == EAS_CB_REACTION) {
        basket_frame(b, object);
    }
}

void LVL7_CART_CB(int32_t message, EASCallbackObject *object)
{
    if (message == EAS_CB_INIT)
        *sncb_user<int32_t>(object) = 0;
    else if (message == EAS_CB_REACTION)
        cart_sparks(object);
    // Runs for every message, after the init above has cleared the first word of the user memory.
    sncb_ambient(message, object, &cart_sound);
}

void LVL7_CRATE_CB(int32_t message, EASCallbackObject *object) { breakable(message, object, &CRATE); }
void LVL7_DRUM_CB(int32_t message, EASCallbackObject *object) { breakable(message, object, &DRUM); }
void LVL7_SHACK_CB(int32_t message, EASCallbackObject *object) { breakable(message, object, &SHACK); }
void LVL7_WOOD2_CB(int32_t message, EASCallbackObject *object) { breakable(message, object, &WOOD2); }
void LVL7_MINE_CB(int32_t message, EASCallbackObject *object) { breakable(message, object, &MINE); }

void LVL7_OIL_SPRAY_CB(int32_t message, EASCallbackObject *object)
{
    // Sprays at rest as well as in reaction, but only while visible.
    if ((message == EAS_CB_NORMAL || message == EAS_CB_REACTION) && object->object->visible)
        oil_spray(object);
}

void LVL7_WATERSNDBEGIN_CB(int32_t message, EASCallbackObject *)
{
    if (message == EAS_CB_INIT) {
        snmisc_ambsnd_start();
        // Phase and level outlive the objects, so they are reset here for the next run; the end
        // object's init leaves them alone.
        water_phase = WATER_IDLE;
        water_level = 0.0f;
    } else if (message == EAS_CB_REACTION) {
        water_begin_frame();
    } else if (message == EAS_CB_EXIT) {
        snmisc_ambsnd_stop();
    }
}

void LVL7_WATERSNDEND_CB(int32_t message, EASCallbackObject *)
{
    // Each of the two water objects pairs its own start with a stop at exit, so neither call can
    // be dropped alone.
    if (message == EAS_CB_INIT)
        snmisc_ambsnd_start();
    else if (message == EAS_CB_REACTION)
        water_end_frame();
    else if (message == EAS_CB_EXIT)
        snmisc_ambsnd_stop();
}

void LVL7_PUMP_CB(int32_t message, EASCallbackObject *object)
{
    Pump *p = sncb_user<Pump>(object);
    if (message == EAS_CB_INIT)
        pump_init(p, object);
    else if (message == EAS_CB_REACTION && object->object->visible)
        pump_frame(p, object);
    // Outside the visibility test, so a hidden pump still gets its ambient handling though it
    // shoves nobody.
    sncb_ambient(message, object, &pump_sound);
}
