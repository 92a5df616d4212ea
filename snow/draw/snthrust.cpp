// Thrusters: one process per sled with flame geometry; the flames are display objects drawn by
// the plain object draw, their particles go through the game's emitter.
#include "snthrust.h"

#include "mathlib.h"
#include "misc.h"
#include "os/osrand.h"
#include "vemko/vemko.h"
#include "sectorm.h"
#include "sncntrl.h"
#include "sndraw.h"
#include "snfx.h"
#include "snplayer.h"
#include "snship.h"

#include <algorithm>
#include <cstdlib>

namespace
{
// Runs the flames behind the sleds. snthrust_init binds flame geometry to the model definitions,
// and snthrust_create starts a process per sled that sets up its flames in s_flames and then calls
// thruster_frame once a frame. That call reads the sled's boost_level, ramps the flames through
// the level, writes the next level back when the ramp ends, then places, colours and shows the
// flames and runs the level's emitter. So boost_level is shared: snthrust_set_boost writes it, the
// process reads and advances it. Kill the processes before snthrust_exit, which removes the
// display objects they update.
constexpr const char *SOURCE = "snthrust";

// Each pair is a start and an end value. ramp begins on the first and stops one step short of the
// second.
constexpr thruster_level_t level(int32_t frames, float l0, float l1, float w0, float w1, float a0, float a1,
                                 thruster_emitter_t emitter = nullptr)
{
    return {frames, l0, l1, w0, w1, a0, a1, emitter};
}
// One frame with equal ends: a single ramp lands exactly on these values, and the flame then holds
// them until another level is taken.
constexpr thruster_level_t idle(float length, float width, float alpha, thruster_emitter_t emitter = nullptr)
{
    return {1, length, length, width, width, alpha, alpha, emitter};
}

// Entries are indexed by boost level, so their order must agree with NEXT_LEVEL. It is a macro
// because a braced list can initialise the levels array, while a function cannot return an array.
#define FLAME_LEVELS                                                                                                   \
    {level(12, 0.0f, 2.0f, 0.0f, 0.5f, 0.0f, 255.0f, thruster_emit_smoke_1),                                          \
     level(7, 2.0f, 0.6f, 0.5f, 0.4f, 255.0f, 200.0f, thruster_emit_smoke_2),                                         \
     level(80, 0.4f, 0.0f, 0.2f, 0.0f, 200.0f, 100.0f, thruster_emit_smoke_3),                                        \
     level(10, 0.0f, 1.5f, 0.0f, 0.5f, 0.0f, 255.0f, thruster_emit_smoke_1),                                          \
     level(50, 0.5f, 0.0f, 0.25f, 0.0f, 255.0f, 100.0f, thruster_emit_smoke_3),                                       \
     idle(0.15f, 0.07f, 175.0f, thruster_emit_sparks)}
// The models that use this list differ in idle width alone, 0.07 or 0.06. Levels given no emitter
// hold null, which thruster_frame tests before calling.
#define BLUE_LEVELS(idle_width)                                                                                        \
    {level(12, 0.0f, 1.5f, 0.0f, 0.15f, 0.0f, 255.0f, thruster_emit_smoke_4),                                         \
     level(7, 1.5f, 0.9f, 0.15f, 0.1f, 255.0f, 255.0f, thruster_emit_smoke_4),                                        \
     level(80, 0.75f, 0.0f, 0.1f, 0.0f, 255.0f, 100.0f), level(10, 0.0f, 1.5f, 0.0f, 0.15f, 0.0f, 255.0f),           \
     level(50, 1.5f, 0.0f, 0.15f, 0.0f, 255.0f, 100.0f, thruster_emit_smoke_4), idle(0.12f, idle_width, 125.0f)}
// Fills the rows whose num_flames is 0; snthrust_proc returns for those models before it reads a
// level.
#define UNUSED_LEVELS                                                                                                  \
    {level(12, 0.0f, 1.5f, 0.0f, 0.17f, 0.0f, 255.0f), level(7, 1.5f, 0.75f, 0.17f, 0.1f, 255.0f, 255.0f),          \
     level(80, 0.75f, 0.0f, 0.1f, 0.0f, 255.0f, 100.0f), level(10, 0.0f, 1.5f, 0.0f, 0.17f, 0.0f, 255.0f),           \
     level(50, 1.5f, 0.0f, 0.17f, 0.0f, 255.0f, 100.0f), idle(0.1f, 0.07f, 100.0f)}

// Spin range, length jitter, width jitter; additive.
#define JITTERS 360.0f, 0.175f, 0.01f

// The level a finished change moves on to: a boost ignites (0) then burns (1); its end dies (2)
// into idle (5); a burst (3) dies (4) into idle.
constexpr int32_t NEXT_LEVEL[SNTHRUST_LEVELS] = {1, 1, 5, 4, 5, 5};

// Where the flames sit on each model, turned about x first, then about the second axis.
struct flame_place_t {
    // In the sled's own space; place_flame adds thruster_height to y before applying the sled's
    // matrix.
    Vector position;
    // Degrees, like second_turn; start_flame converts both to radians.
    float turn_x;
    char second_axis; // 'y', 'z' or 0
    float second_turn;
};
constexpr flame_place_t at(float x, float y, float z, float turn_x = 0.0f, char axis = 0, float turn = 0.0f)
{
    return {{x, y, z}, turn_x, axis, turn};
}
// Rows run in the order of thruster_defs, and a row needs at least num_flames entries: a place
// left out is all zeros and would put its flame at the sled's origin.
constexpr flame_place_t PLACES[SNTHRUST_MODELS][SNTHRUST_MAX_FLAMES] = {
    {at(0.37f, 0.15f, -1.65f, 35.0f, 'z', -10.0f), at(-0.37f, 0.15f, -1.65f, 35.0f, 'z', 10.0f)},
    {at(0.28f, 0.25f, -1.4f), at(-0.28f, 0.25f, -1.4f)},
    {at(0.17f, -0.025f, -1.5f), at(-0.17f, -0.025f, -1.5f), at(0.09f, 0.07f, -1.4f), at(-0.09f, 0.07f, -1.4f)},
    {at(0.0f, 0.04f, -1.45f), at(0.0f, 0.04f, -1.35f)},
    {at(0.37f, 0.15f, -1.25f, 35.0f, 'y', -60.0f), at(-0.37f, 0.15f, -1.25f, 35.0f, 'y', 10.0f),
     at(0.37f, 0.15f, -1.05f, 35.0f, 'y', -60.0f), at(-0.37f, 0.15f, -1.05f, 35.0f, 'y', 10.0f),
     at(0.37f, 0.15f, -0.85f, 35.0f, 'y', -60.0f), at(-0.37f, 0.15f, -0.85f, 35.0f, 'y', 10.0f)},
    {at(0.0925f, 0.168f, -1.48f), at(-0.0925f, 0.168f, -1.48f), at(0.0f, 0.28f, -1.43f)},
    {},
    {},
};

// The flames live here, not on the process's stack: their display objects stay on the draw list
// after a kill until the level exit removes them, and attached smoke keeps reading emit_point.
thruster_flame_t s_flames[MAX_ENTITIES][SNTHRUST_MAX_FLAMES];

// One random k between k_lo and k_hi is drawn per particle and scales both size and opacity, so
// where opacity_k is above 0 a larger puff is also denser.
struct smoke_t {
    float k_lo, k_hi;
    float size, growth, size_limit;
    int32_t texture, life;
    float opacity_k, opacity_fixed; // opacity = opacity_k x k + opacity_fixed
    float fade, spin_range;
};
// Row 0 serves thruster_emit_smoke_1, row 1 serves thruster_emit_smoke_2 and so on. Row 1 has
// opacity_k 0, so there k changes the size but not the opacity.
constexpr smoke_t SMOKE[7] = {
    {0.75f, 1.5f, 0.16f, 1.15f, 1.5f, 45, 8, 1.0f, 0.0f, 0.65f, 5.0f},
    {0.8f, 1.25f, 0.16f, 1.15f, 1.5f, 45, 8, 0.0f, 1.0f, 0.65f, 5.0f},
    {0.5f, 0.75f, 0.16f, 1.15f, 1.5f, 45, 8, 0.6f, 0.0f, 0.65f, 5.0f},
    {0.75f, 1.5f, 0.18f, 1.2f, 1.5f, 1, 8, 1.0f, 0.0f, 0.65f, 5.0f},
    {0.75f, 1.5f, 0.2f, 1.15f, 1.5f, 4, 8, 1.0f, 0.0f, 0.65f, 5.0f},
    {0.75f, 1.5f, 0.1f, 1.15f, 2.0f, 0, 12, 1.0f, 0.0f, 0.85f, 20.0f},
    {0.75f, 1.5f, 0.3f, 1.12f, 1.5f, 0, 8, 1.0f, 0.0f, 0.65f, 20.0f},
};

void smoke(thruster_flame_t *flame, const snow_ship_t *ship, const smoke_t &s)
{
    // Row 2 with k 0.5 and a flame scale of 1.5 gives a size of 0.16 x 0.5 x 1.5 = 0.12 and an
    // opacity of 0.6 x 0.5 = 0.3.
    const float k = math_rand_float(s.k_lo, s.k_hi);
    // A hundredth of the sled's velocity is taken off x and z, so the smoke sets out against the
    // direction of travel; y gets a small random rise only.
    Vector v = {math_rand_float(-0.015f, 0.015f) - ship->velocity.x * 0.01f, math_rand_float(0.0f, 0.01f),
                math_rand_float(-0.015f, 0.015f) - ship->velocity.z * 0.01f};
    snfx_create_track_emitter(&flame->emit_point, &v, nullptr, s.size * k * flame->scale, s.growth, s.size_limit,
                              s.texture, 1, s.life, 0.0f, s.opacity_k * k + s.opacity_fixed, s.fade, 1, 0, 0.0f, 1,
                              s.spin_range);
}

// A small grey puff or spark that drifts up from the flame.
void drift(thruster_flame_t *flame, float size, float growth, int32_t life, float gravity, float opacity)
{
    // Unlike smoke, this ignores the sled's velocity and flame->scale, so a long boost does not
    // enlarge these particles.
    Vector v = {math_rand_float(-0.01f, 0.01f), math_rand_float(0.0f, 0.015f), math_rand_float(-0.01f, 0.01f)};
    snfx_create_track_emitter(&flame->emit_point, &v, nullptr, size, growth, 1.5f, 5, 0, life, gravity, opacity,
                              0.93f, 1, 0, 0.0f, 1, 5.0f);
}

// Has to run before the first thruster_frame. The reset leaves countdown at 0, which keeps ramp
// from following the null level until a level has been taken.
void start_flame(thruster_flame_t *flame, const thruster_def_t *def, const flame_place_t &place)
{
    *flame = thruster_flame_t{};
    flame->local_position = place.position;
    flame->local_matrix = math_identity_matrix;
    math_matrix_rotate_x(&flame->local_matrix, &flame->local_matrix, math_degrees_to_radians(place.turn_x));
    if (place.second_axis == 'z')
        math_matrix_rotate_z(&flame->local_matrix, &flame->local_matrix, math_degrees_to_radians(place.second_turn));
    else if (place.second_axis == 'y')
        math_matrix_rotate_y(&flame->local_matrix, &flame->local_matrix, math_degrees_to_radians(place.second_turn));
    Objlib_InitObject(&flame->object);
    // Each flame needs a state of its own, since colour_flame writes a separate random alpha into
    // it every frame. The object holds a pointer to it, so the flame must not move in memory.
    flame->draw_state = g_sDefaultDrawState;
    flame->object.drawState = &flame->draw_state;
    if (def->additive)
        flame->draw_state.words[GDS_BLEND_RGB_DST] = 4; // one: added to what is there
    // The flames of a model all use the first object of its list. The shared id is what
    // snthrust_exit later removes them by.
    Objlib_AddObject(&flame->object, "thruster", SNTHRUST_DRAW_ID, SNTHRUST_DRAW_ORDER, def->geom_list->objects[0],
                     Draw_ObjectCallback);
    flame->object.ownMatrix = math_identity_matrix;
    flame->def = def;
    flame->level = nullptr;
    flame->scale = 1.0f;
}

void ramp(thruster_flame_t *flame)
{
    // Model 0, level 0: countdown 12 gives f = 0 and length 0; countdown 1 gives f = 11/12 and
    // length 1.83. The end value 2.0 is not reached, and level 1 picks up from there with its own
    // start value.
    const thruster_level_t &l = *flame->level;
    const float f = 1.0f - static_cast<float>(flame->countdown) / static_cast<float>(l.frames);
    flame->length = l.length_from + (l.length_to - l.length_from) * f;
    flame->width = l.width_from + (l.width_to - l.width_from) * f;
    flame->alpha = l.alpha_from + (l.alpha_to - l.alpha_from) * f;
    // Lowered after the values are worked out, so the first frame of a level shows its start
    // values.
    flame->countdown -= 1;
}

void place_flame(thruster_flame_t *flame, const snow_ship_t *ship)
{
    const thruster_def_t &def = *flame->def;
    // The jitter goes into locals, not back into the flame, so it flickers around the ramped
    // values instead of adding up from frame to frame. An idle length of 0.15 with jitter 0.175
    // could go negative, hence the clamp at 0.
    const float turn = math_rand_float(0.0f, def.spin_range);
    const float length = std::max(flame->length + math_rand_float(-def.length_jitter, def.length_jitter), 0.0f);
    const float width = std::max(flame->width - math_rand_float(0.0f, def.width_jitter), 0.0f);
    Matrix m, f;
    // Spin and scale are applied before the flame's tilt, so the flame turns about its own long
    // axis, z, with the width on x and y. The tilt and position follow, then the sled's matrix.
    math_matrix_rotate_z(&m, &math_identity_matrix, math_degrees_to_radians(ship->thruster_angle + turn));
    math_matrix_pre_scale(&m, &m, width, width, length);
    math_matrix_multiply(&f, &flame->local_matrix, &m);
    Vector at = flame->local_position;
    at.y += ship->thruster_height;
    math_matrix_set_translation(&f, &at);
    // The display object's placement takes precedence when it is set; otherwise the ship's own
    // matrix is used.
    const Matrix *sled = ship->hobj.placement ? ship->hobj.placement : &ship->matrix;
    math_matrix_multiply(&flame->object.ownMatrix, sled, &f);
    // Elements 3, 7 and 11 are the translation, now in world space. Emitters run after this, so
    // particles start from this frame's position.
    const float *o = flame->object.ownMatrix.m;
    flame->emit_point = {o[3], o[7], o[11]};
}

void colour_flame(thruster_flame_t *flame)
{
    // A fresh cut of up to 75 each frame makes the flame flicker: 255 shows as 180 to 255, the
    // idle 175 as 100 to 175. The clamp keeps alpha within its byte, the top one; the colour stays
    // white.
    const float a = std::clamp(flame->alpha - math_rand_float(0.0f, 75.0f), 0.0f, 255.0f);
    flame->draw_state.words[GDS_CONSTANT_COLOR] = static_cast<uint32_t>(a) << 24 | 0xFFFFFFu;
}

float particle_scale(float speed_value)
{
    return speed_value < 400.0f ? 1.0f : speed_value > 10000.0f ? 2.0f : 1.0f + speed_value / 9600.0f;
}

int32_t boost_level(const snow_ship_t *ship)
{
    // boost_level is a plain field that can be written without snthrust_set_boost, so it is
    // checked again before it indexes levels and NEXT_LEVEL.
    return ship->boost_level < 0 || ship->boost_level >= SNTHRUST_LEVELS ? SNTHRUST_IDLE : ship->boost_level;
}

void thruster_frame(snow_ship_t *ship, thruster_flame_t *flames, const thruster_def_t *def, int32_t *seen)
{
    const int32_t L = boost_level(ship);
    const int32_t n = def->num_flames;
    // Levels are loaded for the local sled only, and just when the level differs from the last one
    // seen, so setting the running level again does not restart it. A drone's countdown stays 0
    // and its flames keep zero width.
    if (ship->type == SNSHIP_LOCAL && L != *seen)
        for (int i = 0; i < n; i++) {
            flames[i].level = &def->levels[L];
            flames[i].countdown = def->levels[L].frames;
        }
    *seen = L;
    for (int i = 0; i < n; i++)
        if (flames[i].countdown != 0)
            ramp(&flames[i]);
    // The flames are loaded together and count down together, so the first speaks for all. Level 1
    // leads to itself and is not reloaded, so the burn holds its last length. A drone gets here
    // every frame: 3 becomes 4, then 5 a frame later.
    if (flames[0].countdown == 0)
        ship->boost_level = NEXT_LEVEL[L];
    // Tested after the ramp, so levels run on while nothing is drawn and a flame comes back at the
    // right stage. No particles are thrown meanwhile.
    if (!sectorm_sector_is_visible(ship->sector) || snship_get_rider_state(ship) == SNPLAYER_STATE_DOWN) {
        for (int i = 0; i < n; i++)
            Objlib_HideObject(&flames[i].object);
        return;
    }
    // Chosen by L, not by boost_level, which may already hold the next level; the last frame of a
    // level still throws that level's particles.
    const thruster_emitter_t emitter = def->levels[L].emitter;
    for (int i = 0; i < n; i++) {
        thruster_flame_t *flame = &flames[i];
        Objlib_ShowObject(&flame->object);
        place_flame(flame, ship);
        colour_flame(flame);
        // Must be set before the emitter runs, as smoke multiplies its size by it.
        flame->scale = particle_scale(ship->boost_time);
        if (emitter)
            emitter(flame, ship);
    }
}

} // namespace

// Indexed by ship->model. Not const, because snthrust_init fills in geom_list and geom_count; the
// name is the prefix it searches for.
thruster_def_t thruster_defs[SNTHRUST_MODELS] = {
    {"boost_flame", 2, JITTERS, FLAME_LEVELS, nullptr, 0, 1},
    {"boost_blue", 2, JITTERS, BLUE_LEVELS(0.07f), nullptr, 0, 1},
    {"boost_red",
     4,
     JITTERS,
     {level(12, 0.0f, 1.3f, 0.0f, 0.13f, 0.0f, 255.0f, thruster_emit_smoke_5),
      level(7, 1.3f, 0.75f, 0.13f, 0.1f, 255.0f, 255.0f, thruster_emit_smoke_5),
      level(80, 0.75f, 0.0f, 0.1f, 0.0f, 255.0f, 100.0f),
      level(10, 0.0f, 1.3f, 0.0f, 0.13f, 0.0f, 255.0f, thruster_emit_smoke_5),
      level(50, 1.3f, 0.0f, 0.13f, 0.0f, 255.0f, 100.0f), idle(0.1f, 0.07f, 100.0f)},
     nullptr,
     0,
     1},
    {"boost_red",
     2,
     JITTERS,
     {level(12, 0.0f, 1.3f, 0.07f, 0.2f, 0.0f, 255.0f, thruster_emit_smoke_7),
      level(7, 1.3f, 0.75f, 0.18f, 0.16f, 255.0f, 255.0f, thruster_emit_smoke_7),
      level(80, 0.75f, 0.0f, 0.16f, 0.07f, 255.0f, 100.0f),
      level(10, 0.0f, 1.3f, 0.07f, 0.18f, 0.0f, 255.0f, thruster_emit_smoke_6),
      level(50, 1.3f, 0.0f, 0.18f, 0.07f, 255.0f, 100.0f), idle(0.1f, 0.1f, 100.0f)},
     nullptr,
     0,
     1},
    {"boost_flame", 6, JITTERS, FLAME_LEVELS, nullptr, 0, 1},
    {"boost_red", 3, JITTERS, BLUE_LEVELS(0.06f), nullptr, 0, 1},
    {"boost_red", 0, JITTERS, UNUSED_LEVELS, nullptr, 0, 1},
    {"boost_red", 0, JITTERS, UNUSED_LEVELS, nullptr, 0, 1},
};

void snthrust_init()
{
    for (thruster_def_t &thruster : thruster_defs) {
        std::free(thruster.geom_list); // a set-up that ended without its exit left the last lists
        // Models that share a prefix still get a list each, so each list is freed on its own.
        thruster.geom_list = Geolib_GetListOfObjsWithPrefix(thruster.name);
        if (!thruster.geom_list) {
            misc_assert_failed("snthrust_init: thruster objects not found", "!thruster->geom", SOURCE, 301);
            // A missing piece costs that model its flames only: the null list makes
            // snthrust_create skip the process.
            continue;
        }
        thruster.geom_count = thruster.geom_list->count;
    }
}

void snthrust_exit()
{
    // The objects go first, since they were added with geometry taken from the lists freed below.
    Objlib_RemoveObjectsById(SNTHRUST_DRAW_ID);
    for (thruster_def_t &thruster : thruster_defs) {
        std::free(thruster.geom_list);
        // Cleared so that the next snthrust_init or a second exit frees null, which does nothing.
        thruster.geom_list = nullptr;
        thruster.geom_count = 0;
    }
}

void snthrust_create(snow_ship_t *ship)
{
    // Set even when no process follows, so boost_level is valid for models without flames.
    ship->boost_level = SNTHRUST_IDLE;
    // The process gets the ship's address, so the ship must outlive it.
    if (ship->model >= 0 && ship->model < SNTHRUST_MODELS && thruster_defs[ship->model].geom_list)
        iqcreate("thruster", SNTHRUST_CLASS, snthrust_proc, reinterpret_cast<intptr_t>(ship), 0, 0, 0);
}

void snthrust_set_boost(snow_ship_t *ship, int32_t level)
{
    // Only stores the level; the process notices the change on its next frame.
    ship->boost_level = level < 0 || level > SNTHRUST_IDLE ? SNTHRUST_IDLE : level;
}

void snthrust_proc(intptr_t *args)
{
    auto *ship = reinterpret_cast<snow_ship_t *>(args[0]);
    if (ship->model < 0 || ship->model >= SNTHRUST_MODELS) {
        misc_assert_failed("snthrust_proc: ship class invalid\n", nullptr, SOURCE, 356);
        return;
    }
    const thruster_def_t *def = &thruster_defs[ship->model];
    // thruster_frame reads flames[0] and start_flame reads objects[0], so a model lacking either
    // must end here.
    if (def->num_flames == 0 || !def->geom_list)
        return;
    thruster_flame_t *flames = s_flames[ship->entity];
    for (int i = 0; i < def->num_flames; i++)
        start_flame(&flames[i], def, PLACES[ship->model][i]);
    // No level is -1, so the first frame counts as a change and loads the level for the local
    // sled.
    int32_t seen = -1;
    for (;;) {
        thruster_frame(ship, flames, def, &seen);
        sleep_me(1);
    }
}

// Does not check entity, which must be below MAX_ENTITIES. Entries past the model's num_flames are
// not set up by the process.
thruster_flame_t *snthrust_get_flames(int32_t entity) { return s_flames[entity]; }

void thruster_emit_smoke_1(thruster_flame_t *flame, snow_ship_t *ship) { smoke(flame, ship, SMOKE[0]); }
void thruster_emit_smoke_2(thruster_flame_t *flame, snow_ship_t *ship) { smoke(flame, ship, SMOKE[1]); }
void thruster_emit_smoke_3(thruster_flame_t *flame, snow_ship_t *ship)
{
    // Two particles a call: a puff of fixed size, then smoke scaled by k and the flame.
    drift(flame, 0.08f, 1.03f, 30, 0.0005f, 0.85f);
    smoke(flame, ship, SMOKE[2]);
}
void thruster_emit_smoke_4(thruster_flame_t *flame, snow_ship_t *ship) { smoke(flame, ship, SMOKE[3]); }
void thruster_emit_smoke_5(thruster_flame_t *flame, snow_ship_t *ship) { smoke(flame, ship, SMOKE[4]); }
void thruster_emit_smoke_6(thruster_flame_t *flame, snow_ship_t *ship) { smoke(flame, ship, SMOKE[5]); }
void thruster_emit_smoke_7(thruster_flame_t *flame, snow_ship_t *ship) { smoke(flame, ship, SMOKE[6]); }

void thruster_emit_sparks(thruster_flame_t *flame, snow_ship_t *)
{
    // Rolled per call, so each flame of an idle sled has its own 1 in 125 chance per frame.
    if (os_rand() % 125 != 0)
        return;
    // Between 2 and 7 sparks: the remainder is 0 to 5, plus 2.
    for (int n = os_rand() % 6 + 2; n > 0; n--)
        drift(flame, 0.085f, 1.02f, 35, 0.000425f, 0.9f);
}
