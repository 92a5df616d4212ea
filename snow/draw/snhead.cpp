// Headlights and tail lights.
#include "headlight.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "camera.h"
#include "geolib.h"
#include "glide.h"
#include "mathlib.h"
#include "miff.h"
#include "misc.h"
#include "sectorm.h"
#include "sneaspp.h"
#include "sncntrl.h"
#include "sndraw.h"
#include "sngame.h"
#include "snship.h"
#include "tracklib.h"

#define SOURCE "SNHead"

namespace
{

// Loading and freeing both use this name, so the two have to agree.
const char *const TAIL_FILE = "taillite";
// Loaded by headlight_load and looked up again by name at each draw, both times in the current
// geometry texture context.
const char *const WASH_TEXTURE = "litbm_t0.vrk";
constexpr uint32_t SURFACE_KIND_MASK = 0xFF;
// Below this alpha the tail light is hidden instead of drawn faintly.
constexpr float MIN_ALPHA = 0.08f;
// Below this intensity a sled's wash is skipped, before any track polygon is looked at.
constexpr float MIN_WASH = 0.1f;

// Shared by all sleds. It exists between headlight_start and headlight_stop; while it is null,
// nothing is washed.
GameDrawState *s_wash_state;

// Matrices hold their rows one after another and act on column vectors, so the position is in
// elements 3, 7 and 11.
Vector translation(const Matrix &m) { return {m.m[3], m.m[7], m.m[11]}; }
Vector column(const Matrix &m, int c) { return {m.m[c], m.m[4 + c], m.m[8 + c]}; }

// Tells whether a surface takes the light. Just the low byte counts, and a kind that is not listed
// is lit.
bool washes(uint32_t surface)
{
    switch (surface & SURFACE_KIND_MASK) {
    case 2: case 4: case 8: case 9: case 11: case 12: case 13: case 14:
        return false;
    default:
        return true;
    }
}

// What one sled's wash needs for all its vertices, filled once per draw. The camera is borrowed,
// not copied.
struct WashFrame {
    Matrix light;
    const Matrix *camera;
    float intensity;
    float flicker; // k
};

// Puts a track vertex through two matrices: the light's gives texture coordinates and height, the
// camera's the screen position. The code gets one bit for each texture edge the vertex lies
// beyond.
void wash_vertex(const WashFrame &f, const TrackVert *p, TriVertex *out, int *code)
{
    const float *l = f.light.m;
    float u = l[0] * p->x + l[1] * p->y + l[2] * p->z + l[3];
    float h = l[4] * p->x + l[5] * p->y + l[6] * p->z + l[7];
    float v = l[8] * p->x + l[9] * p->y + l[10] * p->z + l[11];
    *code = (u < 0.5f ? 1 : 0) | (u > 255.5f ? 2 : 0) | (v < 0.5f ? 4 : 0) | (v > 255.5f ? 8 : 0);
    // Light weakens with distance above or below the sled's plane, and flicker acts as extra
    // height: 100 units away without flicker leaves 255 - 100 = 155, and a flicker of 0.25 takes
    // off another 63.75.
    float fade = std::clamp(std::fabs(h) + f.flicker * 255.0f, 0.0f, 255.0f);
    auto alpha = static_cast<uint32_t>((255.0f - fade) * f.intensity);
    const float *c = f.camera->m;
    float w = c[12] * p->x + c[13] * p->y + c[14] * p->z + c[15];
    // Keeps the division below finite for a vertex level with the camera, without changing the
    // sign of w.
    if (std::fabs(w) < DRAW_MIN_W)
        w = w < 0.0f ? -DRAW_MIN_W : DRAW_MIN_W;
    float q = 1.0f / w;
    out->x = (c[0] * p->x + c[1] * p->y + c[2] * p->z + c[3]) * q;
    out->y = (c[4] * p->x + c[5] * p->y + c[6] * p->z + c[7]) * q;
    out->q = q;
    // Texture coordinates are handed over already multiplied by 1/w, as Glide needs for
    // perspective-correct texturing.
    out->s = u * q;
    out->t = v * q;
    out->argb = alpha << 24 | 0xFFFFFFu;
}

void wash_poly(const WashFrame &f, TrackPoly *poly, uint32_t frame)
{
    // A polygon can be listed in several grid cells; the frame stamp lets it through once per
    // light, so overlapping cells do not brighten it twice.
    if (poly->frame == frame || !washes(poly->surface))
        return;
    poly->frame = frame;
    TriVertex v[3];
    int code[3];
    for (int i = 0; i < 3; i++)
        wash_vertex(f, Tracklib_GetPolyVert(poly, i), &v[i], &code[i]);
    // Drops the triangle just when all three vertices lie beyond the same edge. Codes 1, 5 and 1
    // share bit 1 and are dropped; 1, 2 and 0 share none, as the triangle may cross the light.
    if (!(code[0] & code[1] & code[2]))
        Triangle_DrawClipped(&v[0], &v[1], &v[2]);
}

// Index of the cell under p, clamped into the grid.
int cell_index(float p, float origin, float size, int cells)
{
    float c = std::floor((p - origin) / size);
    // Compares before converting to int, so a point far off the grid never reaches the cast.
    return c < 0 ? 0 : c >= static_cast<float>(cells) ? cells - 1 : static_cast<int>(c);
}

// Finds the grid cells under a box around the light and washes the polygons they list.
void wash_footprint(const WashFrame &f, const Matrix &sled, float range)
{
    const TrackHeader *h = Tracklib_GetHeader();
    TrackPoly *polys = Tracklib_GetPolys();
    // Written as a negated comparison so that a NaN cell size is refused along with zero and
    // negative ones.
    if (!h || !polys || !(h->cellSizeX > 0) || !(h->cellSizeZ > 0) || h->cellsX < 1 || h->cellsZ < 1)
        return;
    Vector p = translation(sled), side = column(sled, 0), fwd = column(sled, 2);
    // Sideways and forward distances of the light's reach, the same extent headlight_light_matrix
    // maps onto the texture. At range 50, a sled at (0, 10) facing +z covers x from -25 to 25 and
    // z from -2.5 to 60.
    const float ks[4][2] = {{0, range}, {0, -0.25f * range}, {0.5f * range, 0}, {-0.5f * range, 0}};
    float x0 = p.x, x1 = p.x, z0 = p.z, z1 = p.z;
    for (int i = 0; i < 4; i++) {
        float x = p.x + side.x * ks[i][0] + fwd.x * ks[i][1];
        float z = p.z + side.z * ks[i][0] + fwd.z * ks[i][1];
        if (i == 0)
            x0 = x1 = x, z0 = z1 = z;
        x0 = std::min(x0, x), x1 = std::max(x1, x), z0 = std::min(z0, z), z1 = std::max(z1, z);
    }
    int cx0 = cell_index(x0, h->gridOriginX, h->cellSizeX, h->cellsX);
    int cx1 = cell_index(x1, h->gridOriginX, h->cellSizeX, h->cellsX);
    int cz0 = cell_index(z0, h->gridOriginZ, h->cellSizeZ, h->cellsZ);
    int cz1 = cell_index(z1, h->gridOriginZ, h->cellSizeZ, h->cellsZ);
    uint32_t frame = Draw_GetFrameCounter();
    for (int cz = cz0; cz <= cz1; cz++)
        for (int cx = cx0; cx <= cx1; cx++) {
            // Asks at the middle of the cell, so rounding cannot tip the lookup into a neighbour.
            const int32_t *list = Tracklib_GetCellPolys(h->gridOriginX + (cx + 0.5f) * h->cellSizeX, p.y,
                                                        h->gridOriginZ + (cz + 0.5f) * h->cellSizeZ);
            for (; list; list++) {
                // The last entry of a list is stored as -1 - index, which marks the end even for
                // polygon 0: -1 is polygon 0 and -8 is polygon 7.
                int32_t e = *list;
                wash_poly(f, &polys[e < 0 ? -1 - e : e], frame);
                if (e < 0)
                    break;
            }
        }
}

float camera_distance(const snow_ship_t *ship) { return std::sqrt(ship->camera_distance2); }

} // namespace

// Full up to 10 units from the camera, then a straight line down to nothing at 100; at 55 it is
// 0.5.
float headlight_tail_fade(float distance)
{
    if (distance < 10.0f)
        return 1.0f;
    if (distance < 100.0f)
        return (distance - 10.0f) * (-1.0f / 90.0f) + 1.0f;
    return 0.0f;
}

// The wash keeps its intensity up to 30 units and loses the rest evenly over the next 120: at 90
// half is left, at 150 none.
float headlight_wash_intensity(float intensity, float distance)
{
    float d = distance - 30.0f;
    if (d <= 0.0f)
        return intensity;
    return d / 120.0f <= 1.0f ? intensity * (1.0f - d / 120.0f) : 0.0f;
}

// Flicker grows with the distance moved since the previous position. A sled at rest has none, and
// half a unit or more gives the full 0.25.
float headlight_flicker_limit(const snow_ship_t *ship)
{
    Vector d = {ship->position.x - ship->prev_position.x, ship->position.y - ship->prev_position.y,
                ship->position.z - ship->prev_position.z};
    return std::clamp(std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) * 0.5f, 0.0f, 0.25f);
}

// Builds the matrix from world space to the wash texture by inverting the sled's matrix and
// stretching the result. Returns 0 and leaves the output alone when the sled's matrix has no
// inverse.
int headlight_light_matrix(const Matrix *sled, float range, Matrix *out)
{
    Matrix inv;
    if (!math_matrix_invert(&inv, sled))
        return 0;
    // Across: -R/2..R/2 to 0.5..255.5; along: -R/4..R to 0.5..255.5; height unscaled.
    const float scale[3] = {255.0f / range, 1.0f, 255.0f / (1.25f * range)};
    // The forward offset moves the rear end to 0.5. At range 80 the scale is 2.55 and the offset
    // 51.5, so -20 lands on 0.5 and 80 on 255.5.
    const float offset[3] = {128.0f, 0.0f, 0.5f + 0.25f * range * scale[2]};
    *out = inv;
    // Scales the whole row, translation included, before adding the offset, which is already in
    // texture units.
    for (int r = 0; r < 3; r++) {
        for (int c = 0; c < 4; c++)
            out->m[r * 4 + c] *= scale[r];
        out->m[r * 4 + 3] += offset[r];
    }
    return 1;
}

void headlight_init() {}

void headlight_load()
{
    // Zero means success; the chunks are processed just in that case, while the texture is loaded
    // either way.
    if (Miff_LoadFile(TAIL_FILE) != 0) {
        misc_assert_failed("snai_load(): Couldn't load tail light", "Miff_LoadFile(\"taillite\") != 0", SOURCE, 60);
    } else {
        Miff_ProcessChunks();
    }
    if (!pexa_load_texture(WASH_TEXTURE, static_cast<int>(Geolib_GetTextureContext()), 0, 0, 1, 1, 1, 1))
        misc_assert_failed("headlight_load(): Couldn't load texture litbm_t0.vrk", "!texture", SOURCE, 66);
}

void headlight_unload() { Miff_FreeFile(TAIL_FILE); }

void headlight_start()
{
    s_wash_state = GameDrawState_New();
    if (!s_wash_state)
        return;
    *s_wash_state = draw_state_scenery ? *draw_state_scenery : g_sDefaultDrawState;
    uint32_t *w = s_wash_state->words;
    // The resulting alpha is the texture's times the vertex's, which carries height, flicker and
    // intensity.
    w[GDS_ALPHA_FUNCTION] = GR_COMBINE_FUNCTION_SCALE_OTHER;
    w[GDS_ALPHA_FACTOR] = GR_COMBINE_FACTOR_LOCAL;
    w[GDS_ALPHA_LOCAL] = GR_COMBINE_LOCAL_ITERATED;
    w[GDS_ALPHA_OTHER] = GR_COMBINE_OTHER_TEXTURE;
    w[GDS_ALPHA_TEST_FUNCTION] = GR_CMP_GREATER;
    w[GDS_ALPHA_TEST_REFERENCE] = 5;
    // The wash redraws the track's own triangles at the same depth, so it needs a bias to win the
    // depth comparison against them.
    w[GDS_DEPTH_BIAS] = static_cast<uint32_t>(-30);
}

void headlight_stop()
{
    if (s_wash_state)
        GameDrawState_Delete(s_wash_state);
    // Cleared so that a draw after the stop returns early.
    s_wash_state = nullptr;
}

// Resets the sled's headlight, adds its wash to the draw list and, when a geometry name is given,
// its tail light. The draw entry and the tail keep pointers into the ship, so it must stay in
// place until headlight_remove.
void headlight_create(snow_ship_t *ship, const char *tail_geometry, uint32_t tail_color)
{
    headlight_t *hl = &ship->headlight;
    std::memset(hl, 0, sizeof *hl);
    hl->matrix = math_identity_matrix;
    hl->ship = ship;
    // Has to be set before the path point is applied at the end, which does nothing for a light
    // that is off.
    hl->on = 1;
    hl->range = HEADLIGHT_RANGE;
    hl->draw_object = pexa_add_draw_object("headtrak", HEADLIGHT_ID, 0, HEADLIGHT_WASH_ORDER, ship, headlight_draw_track);
    if (sngame_get_env_flag("GAME_FORCE_HEADLIGHT_ON") == 1)
        hl->intensity = 1.0f;
    if (tail_geometry && tail_geometry[0]) {
        Objlib_InitObject(&hl->tail);
        // Each sled has its own copy, because its constant colour carries that sled's fade.
        hl->tail_state = draw_state_default ? *draw_state_default : g_sDefaultDrawState;
        uint32_t *w = hl->tail_state.words;
        // Adds the tail light to what is behind it, weighted by its alpha, so it can only brighten
        // the picture.
        w[GDS_BLEND_RGB_SRC] = GR_BLEND_SRC_ALPHA;
        w[GDS_BLEND_RGB_DST] = GR_BLEND_ONE;
        w[GDS_BLEND_ALPHA_SRC] = GR_BLEND_ONE;
        w[GDS_BLEND_ALPHA_DST] = GR_BLEND_ZERO;
        w[GDS_ALPHA_FUNCTION] = GR_COMBINE_FUNCTION_SCALE_OTHER;
        w[GDS_ALPHA_FACTOR] = GR_COMBINE_FACTOR_LOCAL_ALPHA;
        w[GDS_ALPHA_LOCAL] = GR_COMBINE_LOCAL_CONSTANT;
        w[GDS_ALPHA_OTHER] = GR_COMBINE_OTHER_TEXTURE;
        w[GDS_ALPHA_INVERT] = FXFALSE;
        w[GDS_CONSTANT_COLOR] = tail_color;
        // The glow writes no depth, so it does not hide what is drawn behind it later.
        w[GDS_DEPTH_MASK] = FXFALSE;
        if (!Objlib_AddGeomObject(&hl->tail, tail_geometry, HEADLIGHT_ID, HEADLIGHT_TAIL_ORDER, "headtail",
                                  Draw_ObjectCallback)) {
            misc_assert_failed(misc_format_message("headlight_create(): Couldn't find geometry %s", "headtail"),
                               "!geometry", SOURCE, 150);
        } else {
            hl->tail.drawState = &hl->tail_state;
            hl->tail.ownMatrix = math_identity_matrix;
            // Set only once the geometry is in place; updating and removing the tail both depend
            // on it.
            hl->has_tail = 1;
        }
    }
    headlight_set_from_pathpoint(ship, 1);
}

// An index of -1 means no path point and, like a light that is off, changes nothing.
void headlight_set_from_pathpoint(snow_ship_t *ship, int32_t index)
{
    headlight_t *hl = &ship->headlight;
    if (!hl->on || index == -1)
        return;
    headlight_apply_pathpoint(hl, sneas_find_EASPathpoint(index, HEADLIGHT_PATHPOINT_KIND));
}

void headlight_apply_pathpoint(headlight_t *hl, const EASPathpoint *p)
{
    if (!p)
        return;
    hl->intensity = std::clamp(p->floats[0], 0.0f, 1.0f);
    // Zero or a negative value keeps the current range; a larger one is cut to the maximum.
    if (p->floats[1] > 0.0f)
        hl->range = std::min(p->floats[1], HEADLIGHT_MAX_RANGE);
}

void headlight_update(snow_ship_t *ship, const ObjlibObject *body_object)
{
    headlight_t *hl = &ship->headlight;
    // Copied before the check for a tail, since the wash needs it on every sled.
    hl->matrix = *body_object->matrix;
    if (!hl->has_tail)
        return;
    float flicker = 1.0f - math_rand_float(0.0f, headlight_flicker_limit(ship));
    float a = headlight_tail_fade(camera_distance(ship)) * hl->intensity * flicker;
    if (a < MIN_ALPHA) {
        Objlib_HideObject(&hl->tail);
        return;
    }
    uint32_t &color = hl->tail_state.words[GDS_CONSTANT_COLOR];
    // Replaces just the top byte and keeps the colour: an alpha of 0.5 is written as 127, or 0x7F.
    color = (color & 0xFFFFFFu) | static_cast<uint32_t>(a * 255.0f) << 24;
    hl->tail.ownMatrix = *body_object->matrix;
    Objlib_ShowObject(&hl->tail);
}

void headlight_draw_track(void *data)
{
    auto *ship = static_cast<snow_ship_t *>(data);
    const headlight_t *hl = &ship->headlight;
    WashFrame f{};
    f.intensity = headlight_wash_intensity(hl->intensity, camera_distance(ship));
    f.flicker = math_rand_float(0.0f, headlight_flicker_limit(ship));
    // A sled's wash is left out when it is off, its rider is down, it is too faint, or its sector
    // is unset or not visible.
    if (!hl->on || snship_get_rider_state(ship) == SNCNTRL_RIDER_DOWN || f.intensity < MIN_WASH || ship->sector < 0 ||
        !sectorm_sector_is_visible(ship->sector) || !s_wash_state)
        return;
    // A new number for each sled's light, so that polygons stamped by one light can still be
    // washed by the next.
    Draw_IncFrameCounter();
    GameDrawState_Set(s_wash_state);
    if (!headlight_light_matrix(&hl->matrix, hl->range, &f.light))
        return;
    pexa_texture_t *texture = pexa_find_texture(WASH_TEXTURE, static_cast<int>(Geolib_GetTextureContext()));
    if (!texture) {
        misc_assert_failed("headlight_draw_track(): Couldn't find wash texture", "!texture", SOURCE, 260);
        return;
    }
    GameDrawState_SetTexture(texture);
    GameDrawState_SetConstantColor(0xFFFFFFFFu);
    f.camera = camera_get_camera_matrix();
    wash_footprint(f, hl->matrix, hl->range);
}

void headlight_remove(snow_ship_t *ship)
{
    headlight_t *hl = &ship->headlight;
    hl->on = 0;
    // Only this sled's own entries by handle: a sweep alone would leave the other sleds' handles
    // dangling and their tail objects counted live.
    if (hl->draw_object)
        pexa_delete_draw_object(hl->draw_object);
    hl->draw_object = nullptr;
    if (hl->has_tail)
        Objlib_RemoveObject(&hl->tail);
    hl->has_tail = 0;
    pexa_delete_draw_objects_by_id(HEADLIGHT_ID, -1);
}
