// Snow spray: rings of edges in the sled record, fed every frame and drawn as strips of quads.
#include "spew.h"

#include "camera.h"
#include "drstate.h"
#include "geolib.h"
#include "mathlib.h"
#include "misc.h"
#include "os/osrand.h"
#include "pexa/pexa.h"
#include "sfxcommon.h"
#include "sndraw.h"
#include "triangle.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

// Keeps each spray as a ring of points, every point an edge between two vertices, with head as the
// newest. The update calls lay, move and fade points, and the draw callbacks walk back from head
// and join neighbouring edges into textured quads; a pair whose levels are both 0 leaves a gap.
// Spew_Init must run before a spray is created, because creation stores a pointer to one of the
// shared draw states, and the textures must be loaded before updates, because a point keeps the
// handle it is laid with. The draw list holds a pointer to the spray, so its record must stay in
// place until Spew_Exit.
constexpr const char *SOURCE = "SNSpew";
// The smallest accepted repeat distance; it keeps segment_length, which the trail update divides
// by, away from 0.
constexpr float ROUGHEPSILON = 0.001f;
constexpr float JUMP_DISTANCE_SQUARED = 225.0f; // 15 units in a frame starts a new strip

// The order is tied to the enum below and to the random picks: three side variants in a row, then
// four trail variants.
const char *const s_textureNames[SPEW_NUM_TEXTURES] = {
    "sss_a0.vrk", "sss_a1.vrk", "sss_a2.vrk",                // side spray
    "sts_a0.vrk", "sts_a1.vrk", "sts_a2.vrk", "sts_a3.vrk", // trail spray
    "std_a0.vrk",                                            // trail, other ground
    "sks_a0.vrk",                                            // ski spray
    "skd_a0.vrk",                                            // ski, other ground
};
enum { TEX_SIDE = 0, TEX_TRAIL = 3, TEX_TRAIL_OTHER = 7, TEX_SKI = 8, TEX_SKI_OTHER = 9 };

// A handle of 0 means no texture, and drawing leaves out the quad of a point that has it.
uint32_t s_textures[SPEW_NUM_TEXTURES];
// Shared by all sprays of a kind, so changing a word here changes each spray that points to the
// state.
GameDrawState *s_sideState, *s_trailState0, *s_trailState1;

// Six floats under vertex layout 3: the clipper reads the first five as a TriVertexTall.
struct SpewScreenVertex {
    float x, y, q, s, t, alpha;
};

// Returns true after the report, so that the caller still leaves if the report comes back.
bool null_spew(const spew_t *spew, const char *message)
{
    if (spew)
        return false;
    misc_assert_failed(message, "!spew", SOURCE, 47);
    return true;
}

// Writes consecutive words, so the values must follow the order of the word indices from first on.
void set_words(GameDrawState *state, int first, std::initializer_list<uint32_t> words)
{
    for (uint32_t w : words)
        state->words[first++] = w;
}

GameDrawState *new_side_state()
{
    GameDrawState *state = GameDrawState_New();
    if (!state)
        return nullptr;
    set_words(state, GDS_BLEND_RGB_SRC, {1, 5, 4, 0});
    set_words(state, GDS_ALPHA_FUNCTION, {3, 3, 0, 1, 0});
    state->words[GDS_ALPHA_TEST_FUNCTION] = 7;
    set_words(state, GDS_COLOR_FUNCTION, {3, 1, 1, 1, 0});
    state->words[GDS_CULL_MODE] = 0;
    state->words[GDS_DEPTH_FUNCTION] = 3;
    state->words[GDS_DEPTH_MASK] = 0;
    // Ties the state to the six floats of SpewScreenVertex; the two must change together.
    state->words[GDS_VERTEX_FORMAT] = 3;
    return state;
}

// A null source gives null, so a failed first state passes down the chain of copies without being
// read.
GameDrawState *copy_state(const GameDrawState *from)
{
    GameDrawState *state = from ? GameDrawState_New() : nullptr;
    if (state)
        *state = *from;
    return state;
}

// Takes the pointer by reference and clears it, so a second call finds nothing to delete.
void delete_state(GameDrawState *&state)
{
    if (state)
        GameDrawState_Delete(state);
    state = nullptr;
}

// Wraps at the spray's own number of points, which can be smaller than the array.
int next_index(const spew_t *spew, int i) { return (i + 1) % spew->num_points; }

void set_alphas(spew_point_t *p, float alpha)
{
    p->edge_a.alpha = alpha;
    p->edge_b.alpha = alpha;
}

// The texture of a newly laid trail point and the strength factor of its ground.
uint32_t trail_texture(int kind, int surface, float *factor)
{
    const bool snow = surface == 0, other = surface == 3 || surface == 4;
    *factor = snow ? 0.9f : other ? 0.8f : 1.0f;
    if (!snow && !other)
        return 0;
    if (kind)
        return s_textures[snow ? TEX_SKI : TEX_SKI_OTHER];
    return s_textures[snow ? TEX_TRAIL + os_rand() % 4 : TEX_TRAIL_OTHER];
}

// Neighbouring quads share an edge, so the frame stamp saves projecting it twice. A vertex moved
// after its first projection in a frame shows its new place in the next frame.
void project(spew_vertex_t *v, const Matrix *camera, int stamp)
{
    if (v->stamp == stamp)
        return;
    math_project_point(v->position.x, v->position.y, v->position.z, camera, &v->sx, &v->sy, &v->oow);
    v->stamp = stamp;
}

// s and t are multiplied by 1/w as q is, which interpolation in correct perspective needs.
SpewScreenVertex screen(const spew_vertex_t &v, float s, float t)
{
    return {v.sx, v.sy, v.oow, s * v.oow, t * v.oow, v.alpha};
}

void add_draw_object(spew_t *spew, int order, pexa_draw_func_t draw)
{
    pexa_add_draw_object("spew", SPEW_DRAW_ID, 0, order, spew, draw);
}

// Zeroing the whole record also empties every level and texture, so a new spray draws nothing
// until points are laid.
void clear(spew_t *spew, int num_points, GameDrawState *state)
{
    std::memset(spew, 0, sizeof *spew);
    spew->num_points = num_points;
    spew->color = 0xFFFFFFFF;
    spew->draw_state = state;
}

} // namespace

void Spew_Init()
{
    s_sideState = new_side_state();
    s_trailState0 = copy_state(s_sideState);
    if (s_trailState0)
        s_trailState0->words[GDS_DEPTH_BIAS] = static_cast<uint32_t>(-1500);
    // Copied after the bias is set, so both trail states carry it and the side state does not.
    s_trailState1 = copy_state(s_trailState0);
}

// Sprays made earlier still point to the deleted states, so they have to be created again after
// the next Spew_Init before they are drawn.
void Spew_Exit()
{
    delete_state(s_trailState1);
    delete_state(s_trailState0);
    delete_state(s_sideState);
    pexa_delete_draw_objects_by_id(SPEW_DRAW_ID, -1);
}

// Returns 0 after a failed load, the same value that marks a point as undrawn.
uint32_t Spew_LoadATexture(const char *name)
{
    const pexa_texture_t *texture = pexa_load_texture(name, static_cast<int>(Geolib_GetTextureContext()), 0, 0, 0, 0, 1, 1);
    if (!texture) {
        misc_assert_failed(misc_format_message("Spew_LoadATexture(): Couldn't load texture %s", name), "", SOURCE,
                           158);
        return 0;
    }
    return texture->handle;
}

void Spew_LoadTextures()
{
    for (int i = 0; i < SPEW_NUM_TEXTURES; i++)
        s_textures[i] = Spew_LoadATexture(s_textureNames[i]);
}

// Forgets the handles without freeing a texture; points already laid keep their own copies.
void Spew_UnloadTextures()
{
    for (uint32_t &t : s_textures)
        t = 0;
}

// restart stays 0 here, unlike in a trail, so the first update already moves head on to point 1.
void Spew_SideSpewCreate(spew_t *spew)
{
    if (null_spew(spew, "Spew_SideSpewCreate(): NULL spew"))
        return;
    clear(spew, SPEW_SIDE_POINTS, s_sideState);
    add_draw_object(spew, SPEW_SIDE_DRAW_ORDER, Spew_SideSpewDraw);
}

void Spew_TrailSpewCreate(spew_t *spew, int num_points, float distance_repeat, int kind)
{
    if (null_spew(spew, "Spew_TrailSpewCreate(): NULL spew"))
        return;
    if (distance_repeat < ROUGHEPSILON) {
        misc_assert_failed("Spew_TrailSpewCreate(): Bad distanceRepeat", "distanceRepeat < ROUGHEPSILON", SOURCE,
                           190);
        return;
    }
    // Two points are the least that form a segment, and the tail fade divides by num_points - 1;
    // the upper bound is the size of the array.
    if (num_points < 2 || num_points > SPEW_MAX_POINTS) {
        misc_assert_failed("Spew_TrailSpewCreate(): Bad numPoints", "numPoints < 2 || numPoints > MAX_POINTS", SOURCE,
                           195);
        return;
    }
    clear(spew, num_points, kind ? s_trailState1 : s_trailState0);
    // Makes the first update place the point without counting its distance.
    spew->restart = 1;
    spew->kind = kind;
    // The trail is drawn with four texture repeats to a segment, so four repeat distances make one
    // repeat as long as the caller asked.
    spew->segment_length = distance_repeat * 4.0f;
    add_draw_object(spew, kind ? SPEW_TRAIL1_DRAW_ORDER : SPEW_TRAIL0_DRAW_ORDER, Spew_TrailSpewDraw);
}

// Lays one point per call whatever the distance, then ages the whole ring: every level fades, and
// the older edges grow longer, drift sideways and sink at the outer end.
void Spew_SideSpewUpdate(spew_t *spew, int no_texture, uint32_t color, const Vector *point_a, const Vector *point_b,
                         float slide, float strength, float side)
{
    if (null_spew(spew, "Spew_SideSpewUpdate(): NULL spew"))
        return;
    if (!spew->restart)
        spew->head = next_index(spew, spew->head);
    const float lateral = std::clamp(slide, -1.0f, 1.0f) * side;
    float s = lateral;
    // A negative value is halved and squared, so -1 becomes 0.25, then 22 degrees, whose sine to
    // the seventh power is about 0.001. A lateral of 1 gives 90 degrees and the full 1, so the
    // spray rises on one side and almost vanishes on the other.
    if (s < 0.0f)
        s = (s * 0.5f) * (s * 0.5f);
    const int angle = static_cast<int>(s * 90.0f) % 360;
    const float k = std::pow(math_sin_deg(angle), 7.0f);
    // Strengths above 0.01 start from a floor of 0.1, so 0.5 becomes 0.55; smaller ones give no
    // spray at all.
    const float f = strength > 0.01f ? strength * 0.9f + 0.1f : 0.0f;
    const float spread = std::clamp(f * k, 0.0f, 1.0f);

    spew->color = color;
    // The texture scrolls by 1/120 a call even without spray and by 0.175 at full spread.
    spew->offset += spread * -0.1666667f + -0.008333334f;
    if (spew->offset < -10.0f)
        spew->offset += 10.0f;
    // Spray below a spread of 0.2 is cut to 0. From there the level runs from 0.6 to 1, so spray
    // sets in visibly and not from nothing.
    const float level = !spew->restart && spread >= 0.2f ? spread * 0.5f + 0.5f : 0.0f;

    spew_point_t *n = &spew->points[spew->head];
    n->color = color;
    n->texture = no_texture ? 0 : s_textures[TEX_SIDE + os_rand() % 3];
    n->level = level;
    n->spread = spread * 0.6666667f;
    n->edge_a.position = *point_a;
    const float u = k * 0.5f + 0.5f;
    // The outer end stands straight over or under point_b, between half its height above point_a
    // (k = 0) and its full height (k = 1).
    n->edge_b.position = {point_b->x, point_a->y + (point_b->y - point_a->y) * u, point_b->z};
    set_alphas(n, level * 255.0f);

    spew->restart = 0;
    // The point after head is the oldest; with level 0 the strip ends transparent there. This
    // precedes the loop, which turns levels into alphas.
    spew->points[next_index(spew, spew->head)].level = 0.0f;

    // The drift is level, along the edge from a to b, and twice the lateral value in scale.
    Vector drift = {point_b->x - point_a->x, 0.0f, point_b->z - point_a->z};
    math_vector_scale(&drift, lateral * 2.0f);
    for (int i = 0; i < spew->num_points; i++) {
        spew_point_t *p = &spew->points[i];
        // The newest point fades too, so a level of 1 leaves its first update as 0.95.
        p->level *= 0.95f;
        set_alphas(p, p->level * 255.0f);
        // The newest edge stays where the caller put it; moving starts with the next update.
        if (i == spew->head)
            continue;
        Vector d;
        math_vector_subtract(&d, &p->edge_b.position, &p->edge_a.position);
        const float length = math_vector_length(&d);
        // An edge of no length has no direction to grow in, and dividing by its length would fail.
        if (length != 0.0f)
            math_vector_scale(&d, (length + p->spread) / length);
        math_vector_add(&p->edge_b.position, &p->edge_a.position, &d);
        math_vector_add_to(&p->edge_a.position, &drift);
        math_vector_add_to(&p->edge_b.position, &drift);
        // Just the outer end sinks, so the spray tips over as it ages.
        p->edge_b.position.y -= 0.06666667f;
    }
}

// Lays points by distance travelled, not by call. Whole segments add points between the last one
// and the sled, the newest point is then pulled to the sled, the oldest creeps forward, and all
// alphas are worked out again.
void Spew_TrailSpewUpdate(spew_t *spew, int surface, uint32_t color, const Vector *point_a, const Vector *point_b,
                          float distance, int on)
{
    if (null_spew(spew, "Spew_TrailSpewUpdate(): NULL spew"))
        return;
    spew_point_t *points = spew->points;
    // The head of a new spray is still at the origin, so a first call 15 or more away from it also
    // passes through the reset.
    if (math_vector_distance2(&points[spew->head].edge_a.position, point_a) >= JUMP_DISTANCE_SQUARED)
        spew->reset = 1;
    if (spew->reset) {
        spew->reset = 0;
        // Both ends of the break get level 0, so the quad that would span the jump is skipped.
        points[spew->head].level = 0.0f;
        spew->head = next_index(spew, spew->head);
        spew_point_t *n = &points[spew->head];
        n->level = 0.0f;
        n->edge_a.position = *point_a;
        n->edge_b.position = *point_b;
        points[next_index(spew, spew->head)].level = 0.0f;
    }
    spew->color = color;
    if (spew->restart) {
        spew->restart = 0;
        spew_point_t *n = &points[spew->head];
        n->level = 0.0f;
        n->edge_a.position = *point_a;
        n->edge_b.position = *point_b;
    } else {
        spew->offset += distance;
    }

    while (spew->offset >= spew->segment_length) {
        // Dividing by what is left spaces the points evenly: with 12 travelled and segments of 4,
        // t is 1/3, then 1/2, then 1, each from the point just laid. The random part shifts this
        // by up to a tenth.
        const float t = spew->segment_length / spew->offset + math_rand_float(-0.1f, 0.1f);
        spew->offset -= spew->segment_length;
        const spew_point_t *p = &points[spew->head];
        spew->head = next_index(spew, spew->head);
        spew_point_t *n = &points[spew->head];
        n->color = color;
        float factor;
        n->texture = trail_texture(spew->kind, surface, &factor);
        // Off the ground points are still laid, but with level 0, so the strip gets a gap and its
        // spacing goes on.
        n->level = on ? factor * 0.85f : 0.0f;
        math_vector_lerp(&n->edge_a.position, &p->edge_a.position, point_a, t);
        math_vector_lerp(&n->edge_b.position, &p->edge_b.position, point_b, t);
        // Keeps the place where the point was laid, because the tail step below overwrites the
        // edges of the oldest point.
        n->start_a = n->edge_a;
        n->start_b = n->edge_b;
    }

    // Pulls the newest point to the sled between two layings, so the strip reaches it. With no
    // contact or no movement the point stays.
    if (on && distance > 0.01f) {
        spew_point_t *n = &points[spew->head];
        n->color = color;
        n->edge_a.position = *point_a;
        n->edge_b.position = *point_b;
        n->start_a = n->edge_a;
        n->start_b = n->edge_b;
    }

    // The tail creeps toward the next point as the sled goes on.
    spew_point_t *o = &points[next_index(spew, spew->head)];
    const spew_point_t *q = &points[next_index(spew, next_index(spew, spew->head))];
    // The share of the current segment already travelled: 1 of 4 gives 0.25. Starting from the
    // laid places keeps the steps from adding up. When the next point is laid, this one becomes
    // the new head and the share falls back, so the tail does not jump.
    const float x = spew->offset / spew->segment_length - std::floor(spew->offset / spew->segment_length);
    math_vector_lerp(&o->edge_a.position, &o->start_a.position, &q->start_a.position, x);
    math_vector_lerp(&o->edge_b.position, &o->start_b.position, &q->start_b.position, x);

    for (int i = 0; i < spew->num_points; i++) {
        // Runs from the oldest point at i = 0 to head at the end.
        spew_point_t *p = &points[(spew->head + 1 + i) % spew->num_points];
        const float along = static_cast<float>(i) / static_cast<float>(spew->num_points - 1);
        float alpha = 0.0f;
        if (p->level != 0.0f)
            alpha = along < 0.25f ? p->level * along * 4.0f * 255.0f : p->level * 255.0f;
        set_alphas(p, alpha);
    }
}

// Draws the ring from head backwards as num_points - 1 possible quads. Offsets are in texels and
// scales in whole texture lengths, with half a texel added to both ends.
void Spew_CommonDraw(spew_t *spew, float s_offset, float s_scale, float t_offset, float t_scale)
{
    if (null_spew(spew, "Spew_CommonDraw(): NULL spew"))
        return;
    GameDrawState_Set(spew->draw_state);
    // The constant colour is made opaque, since the fading comes from the alpha of each vertex.
    uint32_t color = spew->color | 0xFF000000;
    GameDrawState_SetConstantColor(color);
    // No drawn quad has texture 0, so the first one binds its texture in any case.
    uint32_t bound = 0;
    const Matrix *camera = camera_get_camera_matrix();
    const int stamp = static_cast<int>(Draw_GetFrameCounter());

    const float s0 = 0.5f + s_offset, s1 = 255.0f * s_scale + 0.5f + s_offset;
    const float t0 = 0.5f + t_offset, t1 = 255.0f * t_scale + 0.5f + t_offset;
    const int n = spew->num_points;
    for (int i = 0; i < n - 1; i++) {
        // The remainder of a negative number is negative in C++, so n is added and the remainder
        // taken again: head 0, i 1 and n 8 give -1, then 7.
        spew_point_t *k = &spew->points[((spew->head - i) % n + n) % n];
        spew_point_t *l = &spew->points[((spew->head - i - 1) % n + n) % n];
        // One end with a level is enough to draw, which lets the strip fade out toward the other.
        // Texture and colour come from the newer point k.
        if ((k->level == 0.0f && l->level == 0.0f) || k->texture == 0)
            continue;
        if (k->texture != bound) {
            sfx_bind_texture(k->texture);
            bound = k->texture;
        }
        if ((k->color | 0xFF000000) != color) {
            color = k->color | 0xFF000000;
            GameDrawState_SetConstantColor(color);
        }
        for (spew_vertex_t *v : {&k->edge_a, &k->edge_b, &l->edge_a, &l->edge_b})
            project(v, camera, stamp);
        const SpewScreenVertex v1 = screen(k->edge_a, s0, t0), v2 = screen(k->edge_b, s0, t1);
        const SpewScreenVertex v3 = screen(l->edge_b, s1, t1), v4 = screen(l->edge_a, s1, t0);
        const auto *a = reinterpret_cast<const TriVertexTall *>(&v1), *b = reinterpret_cast<const TriVertexTall *>(&v2);
        const auto *c = reinterpret_cast<const TriVertexTall *>(&v3), *d = reinterpret_cast<const TriVertexTall *>(&v4);
        // The two triangles share the diagonal from a to c, so they cover the quad without
        // overlapping.
        Triangle_DrawClippedTallNoBatch(a, b, c);
        Triangle_DrawClippedTallNoBatch(c, d, a);
    }
}

void Spew_SideSpewDraw(void *data)
{
    spew_t *spew = static_cast<spew_t *>(data);
    if (null_spew(spew, "Spew_SideSpewDraw(): NULL spew"))
        return;
    // offset counts texture lengths, so the texture slides along the strip while the quads stay in
    // place.
    Spew_CommonDraw(spew, spew->offset * 255.0f, 1.0f, 0.0f, 1.0f);
}

void Spew_TrailSpewDraw(void *data)
{
    spew_t *spew = static_cast<spew_t *>(data);
    if (null_spew(spew, "Spew_TrailSpewDraw(): NULL spew"))
        return;
    // Four repeats along each segment, to match the factor in Spew_TrailSpewCreate.
    Spew_CommonDraw(spew, 0.0f, 4.0f, 0.0f, 1.0f);
}

// The draw objects stay on the list until Spew_Exit.
void Spew_SideSpewDelete(spew_t *) {}
void Spew_TrailSpewDelete(spew_t *) {}
