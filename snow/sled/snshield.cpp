// The sled shield. The shells' geometries are shared by every sled, so each one's texture scroll
// is done once a frame by the first sled that draws it.
#include "snshield.h"

#include <algorithm>
#include <cmath>

#include "geolib.h"
#include "glide.h"
#include "mathlib.h"
#include "misc.h"
#include "os/osrand.h"
#include "vemko/vemko.h"
#include "sndraw.h"
#include "snfx.h"
#include "sngame.h"
#include "snship.h"
#include "snsnd.h"

namespace
{

// This table and the ones beside it are indexed by SNSHIELD_SHELL1, SNSHIELD_SHELL2 and
// SNSHIELD_FLASH, so their rows must keep the order of that enum.
constexpr const char *GEOMETRY_NAMES[SNSHIELD_OBJECTS] = {"shield_1", "shield_2", "subshield_1"};
constexpr const char *OBJECT_NAMES[SNSHIELD_OBJECTS] = {"shield", "shield2", "shield"};
constexpr int DRAW_ORDERS[SNSHIELD_OBJECTS] = {SNSHIELD_SHELL_ORDER, SNSHIELD_SHELL_ORDER, SNSHIELD_FLASH_ORDER};
// Texels a frame, u and v.
constexpr float SCROLL[SNSHIELD_OBJECTS][2] = {{-7.0f, -17.0f}, {2.0f, 8.0f}, {-7.0f, -17.0f}};
constexpr float TEXTURE_REPEAT = 256.0f;
// From this many frames up the alpha holds at 255, so a shield at the 720 cap stays steady until
// its time drops below 600 and the flicker sets in.
constexpr float FULL_TIME = 600.0f;
constexpr int32_t SOUND_VOLUME = 255, SOUND_PAN = 384;
constexpr float SPARK_SPEED = 0.1f;

// Null until snshield_init finds the geometry. scroll() moves the vertices in place, so one step
// shows on each sled that draws the shape.
GeolibObject *geometry[SNSHIELD_OBJECTS];
// One flag per geometry, raised by scroll() and cleared by snshield_new_frame().
int32_t scrolled[SNSHIELD_OBJECTS];

// Tells the sleds whose shield time is counted here. Adding, subtracting and the countdown in
// snshield_update() all pass over the other types.
bool timed_class(const snow_ship_t *ship)
{
    return ship->type == SNSHIP_LOCAL || ship->type == SNSHIP_DRONE || ship->type == SNSHIP_DRONE_B;
}

// Each step carries an extra repeat against the sign of the first vertex's coordinate, which
// keeps the coordinates within one repeat of 0.
void scroll(int which)
{
    GeolibObject *g = geometry[which];
    // The vertex count is tested before verts[0] is read below, and a missing geometry leaves its
    // flag down.
    if (scrolled[which] || !g || g->numVerts <= 0)
        return;
    scrolled[which] = 1;
    // For shell 1 with s = 10 the step is -7 - 256 = -263, giving -253; the next frame adds 249
    // for -4, then 249 again for 245. Apart from whole repeats, each step is -7.
    float du = SCROLL[which][0] + (g->verts[0].s >= 0.0f ? -TEXTURE_REPEAT : TEXTURE_REPEAT);
    float dv = SCROLL[which][1] + (g->verts[0].t >= 0.0f ? -TEXTURE_REPEAT : TEXTURE_REPEAT);
    // Every vertex takes the step chosen from the first one; a sign test per vertex would tear the
    // texture across faces whose coordinates straddle 0.
    for (int i = 0; i < g->numVerts; i++) {
        g->verts[i].s += du;
        g->verts[i].t += dv;
    }
}

// Translucent: texture times the constant colour, alpha from both, over what lies behind.
void make_translucent(GameDrawState *state)
{
    // Edits the words in place, so the caller must pass a sled's own copy and not the default
    // state.
    uint32_t *w = state->words;
    w[GDS_BLEND_RGB_SRC] = GR_BLEND_SRC_ALPHA;
    w[GDS_BLEND_RGB_DST] = GR_BLEND_ONE_MINUS_SRC_ALPHA;
    w[GDS_ALPHA_FUNCTION] = GR_COMBINE_FUNCTION_SCALE_OTHER;
    w[GDS_ALPHA_FACTOR] = GR_COMBINE_FACTOR_LOCAL_ALPHA;
    w[GDS_ALPHA_LOCAL] = GR_COMBINE_LOCAL_CONSTANT;
    w[GDS_ALPHA_OTHER] = GR_COMBINE_OTHER_TEXTURE;
    w[GDS_ALPHA_TEST_FUNCTION] = GR_CMP_ALWAYS;
    w[GDS_COLOR_FUNCTION] = GR_COMBINE_FUNCTION_SCALE_OTHER;
    w[GDS_COLOR_FACTOR] = GR_COMBINE_FACTOR_LOCAL;
    w[GDS_COLOR_LOCAL] = GR_COMBINE_LOCAL_CONSTANT;
    w[GDS_COLOR_OTHER] = GR_COMBINE_OTHER_TEXTURE;
    // Without culling the far inside of a shell shows through the near side, and without depth
    // writes the shell does not block what is drawn behind it later.
    w[GDS_CULL_MODE] = GR_CULL_DISABLE;
    w[GDS_DEPTH_MASK] = FXFALSE;
}

// The colour lives in the object and in the draw state's constant colour, which make_translucent()
// multiplies into the texture. Both are written together so that they cannot drift apart.
void set_colour(snshield_t &s, int which, uint32_t colour)
{
    s.object[which].color = colour;
    s.draw_state[which].words[GDS_CONSTANT_COLOR] = colour;
}

void show_at(ObjlibObject *object, const Matrix &m)
{
    object->ownMatrix = m;
    Objlib_ShowObject(object);
}

// f = (c / 15)^2: alpha 255 f in the top and low bytes, yellow-white between, growing to three
// times its size as it fades.
void fade_flash(snow_ship_t *ship)
{
    snshield_t &s = ship->shield;
    float f = std::min(static_cast<float>(s.impact) / SNSHIELD_IMPACT_FRAMES, 1.0f);
    f *= f;
    uint32_t alpha = static_cast<uint32_t>(255.0f * f);
    // At impact 15, f is 1 and the colour 0xFFFFFFFF at normal size. At impact 1, f is 1/225,
    // alpha truncates to 1, the colour is 0x01FFFF01 and the size about 2.99.
    set_colour(s, SNSHIELD_FLASH, alpha << 24 | 0xFFFF00u | alpha);
    Matrix m = ship->matrix;
    float grow = 1.0f + 2.0f * (1.0f - f);
    // Scales a copy of the sled's matrix, and just the 3 by 3 part, so the flash grows in place
    // and the sled itself is not resized.
    for (int row = 0; row < 3; row++)
        for (int col = 0; col < 3; col++)
            m.m[row * 4 + col] *= grow;
    show_at(&s.object[SNSHIELD_FLASH], m);
}

void hide_shells(snshield_t &s)
{
    Objlib_HideObject(&s.object[SNSHIELD_SHELL1]);
    Objlib_HideObject(&s.object[SNSHIELD_SHELL2]);
}

} // namespace

void snshield_init()
{
    // Cleared first, so a failed lookup leaves null and not a pointer from an earlier level.
    for (int i = 0; i < SNSHIELD_OBJECTS; i++)
        geometry[i] = nullptr;
    scrolled[0] = scrolled[1] = scrolled[2] = 0;
    // Without the first shell the other two are not looked up, and snshield_create() turns every
    // sled away on this one pointer.
    if (!(geometry[SNSHIELD_SHELL1] = Geolib_FindObject(GEOMETRY_NAMES[SNSHIELD_SHELL1], 0))) {
        misc_error("snshield_init ERROR: Could not find geometry for shield\n");
        return;
    }
    if (!(geometry[SNSHIELD_SHELL2] = Geolib_FindObject(GEOMETRY_NAMES[SNSHIELD_SHELL2], 0)))
        misc_error("snshield_init ERROR: Could not find geometry for shield2\n");
    if (!(geometry[SNSHIELD_FLASH] = Geolib_FindObject(GEOMETRY_NAMES[SNSHIELD_FLASH], 0)))
        misc_error("snshield_init ERROR: Could not find geometry for shield\n");
}

void snshield_create(snow_ship_t *ship)
{
    snshield_t &s = ship->shield;
    // Set before the geometry check, so that snshield_update() finds no flash pending even when
    // the rest is not built.
    s.impact = 0;
    if (!geometry[SNSHIELD_SHELL1]) {
        misc_error("snhield_create ERROR: no geometry loaded up\n");
        return;
    }
    for (int i = 0; i < SNSHIELD_OBJECTS; i++) {
        ObjlibObject *object = &s.object[i];
        Objlib_InitObject(object);
        // Each object gets its own copy of the draw state because colour and alpha differ from
        // sled to sled. The object then points into the sled record, which must stay where it is.
        s.draw_state[i] = *object->drawState;
        make_translucent(&s.draw_state[i]);
        object->drawState = &s.draw_state[i];
        object->ownMatrix = ship->matrix;
        Objlib_AddObject(object, OBJECT_NAMES[i], SNSHIELD_DRAW_ID, DRAW_ORDERS[i], geometry[i], Draw_ObjectCallback);
        // Starts hidden; snshield_update() shows it once there is shield time or an impact.
        Objlib_HideObject(object);
    }
}

// Must run ahead of the frame's first snshield_update(), or the flags stay up and the textures
// stand still.
void snshield_new_frame() { scrolled[0] = scrolled[1] = scrolled[2] = 0; }

void snshield_update(snow_ship_t *ship)
{
    snshield_t &s = ship->shield;
    // Clearing the time ahead of the test below hides the shells in this same update and skips the
    // countdown, so the end of a race does not sound the empty call.
    if (sngame_get_raw_game_state() == GS_RACE_OVER)
        ship->shield_time = 0;
    if (ship->shield_time == 0) {
        hide_shells(s);
    } else {
        scroll(SNSHIELD_SHELL1);
        scroll(SNSHIELD_SHELL2);
        // Fetched once for both shells, since each call draws a new random number and two calls
        // would make them flicker apart. The shells are still shown in the update that counts the
        // time down to 0, and hidden in the next.
        uint32_t colour = snshield_colour(ship->shield_time);
        set_colour(s, SNSHIELD_SHELL1, colour);
        set_colour(s, SNSHIELD_SHELL2, colour);
        show_at(&s.object[SNSHIELD_SHELL1], ship->matrix);
        show_at(&s.object[SNSHIELD_SHELL2], ship->matrix);
        // A linked sled's time comes from its cabinet.
        if (timed_class(ship) && --ship->shield_time == 0 && ship->type == SNSHIP_LOCAL)
            snsnd_effect_call_prio(SNSHIELD_EMPTY_CALL, SOUND_VOLUME, SOUND_PAN, 0);
    }
    // The flash runs on its own counter, so a hit shows on a sled without shield time too.
    if (s.impact <= 0) {
        Objlib_HideObject(&s.object[SNSHIELD_FLASH]);
        return;
    }
    scroll(SNSHIELD_FLASH);
    fade_flash(ship);
    // Lowered after drawing, so a hit shows for 15 updates, with impact 15 down to 1, and the
    // sixteenth hides the flash.
    s.impact--;
}

void snshield_add_time(snow_ship_t *ship, int32_t frames)
{
    // Two pickups of 600 on an empty shield give 720, not 1200. A null sled is ignored.
    if (ship && timed_class(ship))
        ship->shield_time = std::min(ship->shield_time + frames, SNSHIELD_MAX_TIME);
}

void snshield_sub_time(snow_ship_t *ship, int32_t frames)
{
    // Taking 160 from 100 leaves 0. The empty call belongs to the countdown in snshield_update(),
    // so a shield emptied here ends silently.
    if (ship && timed_class(ship))
        ship->shield_time = std::max(ship->shield_time - frames, 0);
}

void snshield_hit(snow_ship_t *ship, const Vector *source)
{
    if (!ship)
        return;
    // A second hit during a flash restarts it at full strength. The shield time is left to
    // snshield_sub_time().
    ship->shield.impact = SNSHIELD_IMPACT_FRAMES;
    if (!source)
        return;
    Vector d = {source->x - ship->position.x, source->y - ship->position.y, source->z - ship->position.z};
    math_vector_normalize(&d);
    for (int i = 0; i < SNSHIELD_SPARKS; i++) {
        // With the source straight along x, the x speed falls between 0.02 and 0.18, so each spark
        // heads toward it. The y spread is positive, which lifts the sparks.
        Vector v = {d.x * SPARK_SPEED + math_rand_float(-0.08f, 0.08f),
                    d.y * SPARK_SPEED + math_rand_float(0.01f, 0.08f),
                    d.z * SPARK_SPEED + math_rand_float(-0.08f, 0.08f)};
        snfx_create_particle(&ship->position, nullptr, &v, 0.0f, 0.0f, -1);
    }
}

void snshield_exit()
{
    // All sleds' shield objects share this id, so one call removes the lot.
    Objlib_RemoveObjectsById(SNSHIELD_DRAW_ID);
    killall(SNSHIELD_PROCESS_CLASS, 0xFFFF);
}

// f = min(time / 600, 1)^2; a = rand % 96 + 255 f; 255 from 256 up, 128 below 64.
uint32_t snshield_colour(int32_t time)
{
    float f = std::min(static_cast<float>(time) / FULL_TIME, 1.0f);
    f *= f;
    // At time 400, f is 0.444 and 255 f about 113, so a runs from 113 to 208.
    int32_t a = static_cast<int32_t>(static_cast<float>(os_rand() % 96) + 255.0f * f);
    // At time 200, a runs from 28 to 123. Values under 64 jump up to 128, so a weak shield flashes
    // brighter at random and does not fade out.
    uint32_t alpha = a >= 256 ? 255u : a < 64 ? 128u : static_cast<uint32_t>(a);
    return alpha << 24 | 0xFFFFFFu;
}
