// Sled and rider shadows.
#include "snshadow.h"

#include <algorithm>
#include <cmath>

#include "glide.h"
#include "mathlib.h"
#include "misc.h"
#include "vemko/vemko.h"
#include "sndraw.h"
#include "snphysic.h"
#include "snplayer.h"
#include "snship.h"

#define SOURCE "snshadow"

namespace
{

constexpr float FOLLOW = 15.0f; // the old value's weight against the new one's
constexpr uint32_t ALPHA_SHIFT = 24;

// Half transparent over what lies below, the shadow texture's alpha times the constant alpha,
// drawn level with the ground and never hiding it.
void set_draw_state(GameDrawState *state)
{
    uint32_t *w = state->words;
    w[GDS_BLEND_RGB_SRC] = GR_BLEND_SRC_ALPHA;
    w[GDS_BLEND_RGB_DST] = GR_BLEND_ONE_MINUS_SRC_ALPHA;
    w[GDS_BLEND_ALPHA_SRC] = GR_BLEND_ONE;
    w[GDS_BLEND_ALPHA_DST] = GR_BLEND_ZERO;
    w[GDS_ALPHA_FUNCTION] = GR_COMBINE_FUNCTION_SCALE_OTHER;
    w[GDS_ALPHA_FACTOR] = GR_COMBINE_FACTOR_LOCAL_ALPHA;
    w[GDS_ALPHA_LOCAL] = GR_COMBINE_LOCAL_CONSTANT;
    w[GDS_ALPHA_OTHER] = GR_COMBINE_OTHER_TEXTURE;
    w[GDS_ALPHA_INVERT] = FXFALSE;
    w[GDS_ALPHA_TEST_FUNCTION] = GR_CMP_GEQUAL;
    w[GDS_ALPHA_TEST_REFERENCE] = (w[GDS_ALPHA_TEST_REFERENCE] & ~0xFFu) | 10u;
    w[GDS_CHROMAKEY_MODE] = GR_CHROMAKEY_DISABLE;
    w[GDS_CONSTANT_COLOR] = 0x7FFFFFFFu;
    w[GDS_DEPTH_BIAS] = static_cast<uint32_t>(-1500);
    w[GDS_DEPTH_FUNCTION] = GR_CMP_LEQUAL;
    w[GDS_DEPTH_MASK] = FXFALSE;
}

// A display object of the geometry under a draw state of its own; false when the geometry is
// missing (reported with the caller's message).
bool add_shadow(ObjlibObject *object, GameDrawState **state, const char *geometry, const char *message, int line)
{
    Objlib_InitObject(object);
    *state = GameDrawState_New();
    if (*state) {
        set_draw_state(*state);
        object->drawState = *state;
    }
    if (Objlib_AddGeomObject(object, "shadow", SNSHADOW_ID, SNSHADOW_DRAW_ORDER, geometry, Draw_ObjectCallback))
        return true;
    misc_debug("Cannot find geometry %s\n", geometry ? geometry : "");
    misc_assert_failed(message, "!geometry", SOURCE, line);
    return false;
}

Vector weighted(const Vector &now, const Vector &before)
{
    Vector v = now;
    math_vector_add_scaled(&v, &before, FOLLOW);
    math_vector_normalize(&v);
    return v;
}

Vector cross(const Vector &a, const Vector &b)
{
    Vector v;
    math_vector_cross(&v, &a, &b);
    return v;
}

void set_columns(Matrix *m, const Vector &c0, const Vector &c1, const Vector &c2, const Vector &at)
{
    *m = {{c0.x, c1.x, c2.x, at.x, c0.y, c1.y, c2.y, at.y, c0.z, c1.z, c2.z, at.z, 0, 0, 0, 1}};
}

void set_alpha(ObjlibObject *object, uint32_t alpha)
{
    object->color = (object->color & 0xFFFFFFu) | alpha << ALPHA_SHIFT;
}

// Steps 1 to 4: the heading smoothed, the ground's up followed by a sixteenth a frame (unless
// the sled is in the air), the basis rebuilt square on it, at the ground below the sled.
void place_on_ground(snow_ship_t *ship)
{
    snshadow_t &s = ship->shadow;
    Vector f = weighted(ship->forward, ship->prev_forward);
    Vector n = ship->ground.normal;
    if (ship->ride_state != SNPHYSIC_AIR)
        n = weighted(n, s.prev_normal);
    Vector side = cross(n, f);
    math_vector_normalize(&side);
    f = cross(side, n);
    math_vector_normalize(&f);
    set_columns(&s.matrix, side, n, f, {ship->position.x, ship->ground.ground_point.y, ship->position.z});
    s.prev_normal = n;
}

// A track object's spin turns the shadow about its own up; its two tilts shorten it.
void spin_and_tilt(snow_ship_t *ship)
{
    Matrix &m = ship->shadow.matrix;
    float spin = ship->driven[0].angle, tilt1 = ship->driven[1].angle, tilt2 = ship->driven[2].angle;
    if (spin != 0.0f) {
        Matrix turn;
        math_matrix_rotate_y(&turn, &math_identity_matrix, math_degrees_to_radians(spin));
        math_matrix_multiply(&m, &m, &turn);
    }
    if (tilt1 != 0.0f) {
        float c = std::cos(math_degrees_to_radians(tilt1));
        for (int i = 8; i < 11; i++)
            m.m[i] *= c;
    }
    if (tilt2 != 0.0f) {
        float c = std::cos(math_degrees_to_radians(tilt2));
        for (int i = 0; i < 3; i++)
            m.m[i] *= c;
    }
}

void show_sled_shadow(snshadow_t &s)
{
    s.object.ownMatrix = s.matrix;
    set_alpha(&s.object, SNSHADOW_ALPHA);
}

void remove_all()
{
    killall(SNSHADOW_PROCESS_CLASS, 0xFFFF);
    Objlib_RemoveObjectsById(SNSHADOW_ID);
}

} // namespace

void snshadow_create(const char *geometry, snow_ship_t *ship)
{
    snshadow_t &s = ship->shadow;
    add_shadow(&s.object, &s.draw_state, geometry, "snshadow_create(): Couldn't find geometry", 80);
    s.matrix = math_identity_matrix;
    s.prev_normal = {0.0f, 0.0f, 0.0f};
}

void snshadow_create_player_shadow(player_object *player)
{
    snshadow_player_t &s = player->shadow;
    if (add_shadow(&s.object, &s.draw_state, SNSHADOW_PLAYER_GEOMETRY,
                   "snshadow_create_player_shadow(): Couldn't find geometry", 110))
        Objlib_HideObject(&s.object);
    s.matrix = math_identity_matrix;
    s.fade = 0;
}

void snshadow_remove() { remove_all(); }
void snshadow_remove_player_shadow() { remove_all(); }

void snshadow_update(snow_ship_t *ship)
{
    place_on_ground(ship);
    spin_and_tilt(ship);
    show_sled_shadow(ship->shadow);
}

void snshadow_update_remote(snow_ship_t *ship)
{
    place_on_ground(ship);
    show_sled_shadow(ship->shadow);
}

void snshadow_offset(snow_ship_t *ship, float dx, float dy, float dz)
{
    Matrix &m = ship->shadow.object.ownMatrix;
    m.m[3] += dx;
    m.m[7] += dy;
    m.m[11] += dz;
}

void snshadow_reset_player_shadow(player_object *player)
{
    snshadow_player_t &s = player->shadow;
    s.matrix = math_identity_matrix;
    s.fade = 0;
    Objlib_ShowObject(&s.object);
}

void snshadow_hide_player_shadow(player_object *player) { Objlib_HideObject(&player->shadow.object); }

// The up turns fifteen sixteenths of the way to the ground's normal; across is taken square to
// world x, and the shadow fades in by 6 a placement up to half.
void snshadow_place_player_shadow(player_object *player, const Vector *normal, const Vector *point)
{
    snshadow_player_t &s = player->shadow;
    Vector up = {s.matrix.m[1], s.matrix.m[5], s.matrix.m[9]};
    math_vector_add_scaled(&up, normal, FOLLOW);
    math_vector_normalize(&up);
    Vector x = cross(up, {1.0f, 0.0f, 0.0f});
    Vector z = cross(x, up);
    math_vector_normalize(&z);
    set_columns(&s.matrix, x, up, z, *point);
    s.object.ownMatrix = s.matrix;
    s.fade = std::min(s.fade + SNSHADOW_FADE_STEP, SNSHADOW_ALPHA);
    s.object.color = 0xFFFFFFu | static_cast<uint32_t>(s.fade) << ALPHA_SHIFT;
    // The object draw takes its alpha from the draw state's constant colour.
    if (s.draw_state)
        s.draw_state->words[GDS_CONSTANT_COLOR] = s.object.color;
}
