// Track 8's behaviours: gates and doors that sound, breakable crowbar and windows, creatures
// with their ambient sounds, the golem's fog, sparks with a light and flashing objects.
#include "sncb_l8.h"

#include <cmath>

#include "drstate.h"
#include "glide.h"
#include "mathlib.h"
#include "os/osrand.h"
#include "sncbmisc.h"
#include "sneasco.h"
#include "snfx.h"
#include "snmisc.h"
#include "snship.h"
#include "snsnd.h"

namespace
{

// ---- Breakables ----------------------------------------------------------------------------------

const explod3d_setup_t CROWBAR_SETUP = sncb_object_setup("lvl8_cbar_piece");
const explod3d_setup_t WINDOW_SETUP = sncb_object_setup("lvl8_window_piece");

// Sounds only on the edge message, so the plain reaction messages of a long reaction don't start
// the sound again.
void sound_on_hit(int32_t message, int32_t call)
{
    if (message == EAS_CB_REACTION_EDGE)
        snsnd_effect_call(call, 255, 256);
}

// ---- Ambient sounds ------------------------------------------------------------------------------

sncb_ambient_t bat = {5625.0f, 3.0f, 176, 0, 10, 0.0f, 0};
// Shared, not per object: every object that runs LVL8_SPIDER_CB hands this same record to
// sncb_ambient.
sncb_ambient_t spider = {10000.0f, 0.75f, 178, 0, 10, 0.0f, 0};
sncb_ambient_t core = {122500.0f, 2.0f, 179, 0, 10, 0.0f, 0};
sncb_ambient_t golem_sound = {62500.0f, 1.0f, 177, 0, 10, 0.0f, 0};

void core_flare(Vector *at, int32_t index)
{
    const Vector still = {0.0f, 0.0f, 0.0f};
    float size = math_rand_float(2.0f, 8.0f);
    float spin = math_rand_float(10.0f, 20.0f);
    snfx_create_track_emitter(at, &still, nullptr, size, 1.05f, 50.0f, index, 1, 5, 0.0f, 0.8f, 0.75f, 0, 0, 0.0f, 1,
                              spin);
}

// ---- Golem ---------------------------------------------------------------------------------------

constexpr float GOLEM_SPEED = 2.5f; // degrees a frame
constexpr int32_t LIGHTNING_FRAMES = 4;

// Kept in the object's user storage and filled at EAS_CB_INIT, so each golem has its own phase and
// lightning count.
struct Golem {
    int32_t state;
    Vector position;
    float phase, speed;
    // Set while the sled is in range, so that leaving clears the fog once and not on every later
    // frame.
    int32_t active;
    int32_t lightning; // frames left
};

// The sled is the local one at the time of the frame: at the objects' creation there is none yet.
void golem_frame(Golem *g, const EASCallbackObject *cbobj)
{
    float d2;
    if (!sncb_local_sled(cbobj, &d2))
        return;
    // Closeness falls in a straight line from 1 at the golem to 0 at 500 units. d2 is squared:
    // 62500 means 250 units and gives 0.5.
    float c = 1.0f - 0.002f * std::sqrt(d2);
    if (c <= 0.0f) {
        if (g->active)
            sncb_fog(0.0f, 0.0f, 0.0f, 0.0f);
        g->active = 0;
        g->lightning = 0;
        return;
    }
    g->active = 1;
    // Maps the sine to 0..1, so the fog amount can't go negative. Phase 0 gives 0.5, 90 gives 1
    // and 270 gives 0; at 2.5 degrees a frame a cycle takes 144 frames.
    float pulse = (std::sin(math_degrees_to_radians(g->phase)) + 1.0f) * 0.5f;
    sncb_fog(100.0f, 100.0f, 255.0f, c * c * pulse * 0.01f);
    g->phase += g->speed;
    if (g->phase >= 360.0f)
        g->phase -= 360.0f;
    // Rolled only while no lightning runs, at about one frame in 30. The count is used from this
    // same frame on, so 4 gives four white frames if the sled stays in range.
    if (g->lightning == 0 && os_rand() % 30 == 0)
        g->lightning = LIGHTNING_FRAMES;
    if (g->lightning > 0) {
        sncb_fog(255.0f, 255.0f, 255.0f, pulse * c * c * 0.05f);
        g->lightning--;
    }
}

// ---- Flashes -------------------------------------------------------------------------------------

// The object's own draw state, and a copy of it that paints the flash colour.
struct Flash {
    int32_t frames, burst, chance;
    uint32_t colour;
    const GameDrawState *own;
    GameDrawState flash;
};

// Zero in the object's data means "not set". This also keeps zero out of the modulo operations in
// flash_frame.
int32_t given(const EASObject *o, int i, int32_t fallback) { return o->int_data[i] != 0 ? o->int_data[i] : fallback; }

void flash_init(Flash *f, EASCallbackObject *cbobj)
{
    const EASObject *o = cbobj->object;
    f->frames = 0;
    f->chance = given(o, 0, 25);
    f->burst = given(o, 1, 4);
    f->colour = 0xFFFFFFFFu;
    // Three zeros mean no colour was given and leave white, so black can't be asked for. Otherwise
    // the bytes are packed under a full top byte: 255, 128, 0 becomes 0xFFFF8000.
    if (o->int_data[2] != 0 || o->int_data[3] != 0 || o->int_data[4] != 0)
        f->colour = 0xFF000000u | (o->int_data[2] & 0xFF) << 16 | (o->int_data[3] & 0xFF) << 8 | (o->int_data[4] & 0xFF);
    f->own = cbobj->dobj->drawState ? cbobj->dobj->drawState : &g_sDefaultDrawState;
    // Copied whole before the colour words are changed, so the flash keeps the rest of the
    // object's own state.
    f->flash = *f->own;
    uint32_t *w = f->flash.words;
    // With the local colour as the function and the constant as local, the combine unit outputs
    // the constant colour alone, without texture or shading.
    w[GDS_COLOR_FUNCTION] = GR_COMBINE_FUNCTION_LOCAL;
    w[GDS_COLOR_FACTOR] = GR_COMBINE_FACTOR_NONE;
    w[GDS_COLOR_LOCAL] = GR_COMBINE_LOCAL_CONSTANT;
    w[GDS_COLOR_OTHER] = GR_COMBINE_OTHER_CONSTANT;
    w[GDS_COLOR_INVERT] = 0;
    w[GDS_CONSTANT_COLOR] = f->colour;
}

void flash_frame(Flash *f, EASCallbackObject *cbobj)
{
    // Restored first on each call, so the object returns to its own look on the frame after the
    // last flash.
    cbobj->dobj->drawState = f->own;
    if (f->frames > 0) {
        cbobj->dobj->drawState = &f->flash;
        f->frames--;
    } else if (os_rand() % f->chance == 0) {
        // Gives 1 to burst frames, 1 to 4 by default. The flash first shows on the next call, as
        // this one has already chosen the own state.
        f->frames = os_rand() % f->burst + 1;
    }
}

} // namespace

void LVL8_GATE_CB(int32_t message, EASCallbackObject *) { sound_on_hit(message, 173); }
void LVL8_DRAW_CB(int32_t message, EASCallbackObject *) { sound_on_hit(message, 174); }
void LVL8_DOOR_CB(int32_t message, EASCallbackObject *) { sound_on_hit(message, 175); }

void LVL8_CBAR_CB(int32_t message, EASCallbackObject *object)
{
    sncb_object_breakable(message, object, "cbar", &CROWBAR_SETUP, 118, 384);
}

void LVL8_WINDOWA_CB(int32_t message, EASCallbackObject *object)
{
    sncb_object_breakable(message, object, "mw_A_pc", &WINDOW_SETUP, 120, 256);
}

void LVL8_WINDOWB_CB(int32_t message, EASCallbackObject *object)
{
    sncb_object_breakable(message, object, "mw_B_pc", &WINDOW_SETUP, 120, 256);
}

void LVL8_WINDOWC_CB(int32_t message, EASCallbackObject *object)
{
    sncb_object_breakable(message, object, "mw_C_pc", &WINDOW_SETUP, 120, 256);
}

void LVL8_BAT_CB(int32_t message, EASCallbackObject *object) { sncb_ambient(message, object, &bat); }
void LVL8_SPIDER_CB(int32_t message, EASCallbackObject *object) { sncb_ambient(message, object, &spider); }

void LVL8_LIGHTCORE_CB(int32_t message, EASCallbackObject *object)
{
    // Flares depend on visibility and not on the message; the ambient sound below gets each
    // message even when the object is hidden.
    if (object->object->visible) {
        Vector at = sncb_position(object);
        if (os_rand() % 3 == 0)
            core_flare(&at, 4);
        core_flare(&at, 2);
    }
    sncb_ambient(message, object, &core);
}

void LVL8_GOLEM_CB(int32_t message, EASCallbackObject *object)
{
    // Fog runs on EAS_CB_NORMAL only, while the sound handler gets each message, INIT and EXIT
    // included.
    Golem *g = sncb_user<Golem>(object);
    if (message == EAS_CB_INIT)
        *g = {0, sncb_position(object), 0.0f, GOLEM_SPEED, 0, 0};
    else if (message == EAS_CB_NORMAL)
        golem_frame(g, object);
    sncb_ambient(message, object, &golem_sound);
}

void LVL8_SPARK_CB(int32_t message, EASCallbackObject *object)
{
    sncb_spark_light(message, object, &sncb_yellow_sparks);
}

void LVL8_FLASH_CB(int32_t message, EASCallbackObject *object)
{
    // The draw state points into this storage during a flash, so it must stay in place as long as
    // the object is drawn.
    Flash *f = sncb_user<Flash>(object);
    if (message == EAS_CB_INIT)
        flash_init(f, object);
    else if (message == EAS_CB_NORMAL && object->object->visible)
        flash_frame(f, object);
}

void LVL8_WHISPER_CB(int32_t message, EASCallbackObject *)
{
    if (message == EAS_CB_INIT)
        snmisc_ambsnd_start();
    else if (message == EAS_CB_EXIT)
        snmisc_ambsnd_stop();
}
