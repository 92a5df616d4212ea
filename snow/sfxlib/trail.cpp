// Trail ribbons: one process and one draw-list entry per trail, a ring of quads each.
#include "trail.h"

#include "camera.h"
#include "drstate.h"
#include "glide.h"
#include "mathlib.h"
#include "triangle.h"

namespace
{

// The newest trail's state: every trail draws with it.
GameDrawState *s_state;

// Follows the corner order the creator stores in the quad: t grows from corner 0 to 1, s from
// corner 1 to 2.
constexpr float CORNER_ST[4][2] = {{0, 0}, {0, 255}, {255, 255}, {255, 0}};
constexpr int32_t TRAIL_DEPTH_BIAS = -1500;

void update(trail_ribbon_t *trail)
{
    // Slots are tested one by one because free ones can lie anywhere. The live count must drop
    // once for each quad that ends, since trail_draw relies on it.
    for (trail_quad_t &q : trail->quads) {
        if (q.life <= 0)
            continue;
        if (sfx_ring_age(q))
            trail->live -= 1;
    }
}

void draw_quad(const trail_quad_t &q, const Matrix *camera)
{
    // Quads hold no colour, so white is used and only the alpha varies: an alpha of 0.5 gives 0.5
    // * 255 * 0.6 = 76.5.
    GameDrawState_SetConstantColor(sfx_alpha_color(q.alpha * 255.0f * TRAIL_OPACITY, 0xFFFFFF));
    TriVertexTall p[4];
    sfx_project_quad(q.corner, CORNER_ST, q.uv_offset, camera, p);
    // The two triangles share the diagonal from corner 0 to corner 2.
    Triangle_DrawClippedTall(&p[2], &p[1], &p[0]);
    Triangle_DrawClippedTall(&p[0], &p[3], &p[2]);
}

} // namespace

static const sfx_ring_kind_t TRAIL_KIND = {"trail", TRAIL_PROCESS_CLASS, TRAIL_DRAW_ID, trail_proc, trail_draw};

int trail_load_textures(particle_texture_t *table, int texture_id)
{
    return sfx_load_textures(table, texture_id, 0, "trail_load_textures");
}

void trail_create(trail_ribbon_t *trail, int draw_order, uint32_t texture_handle)
{
    sfx_ring_clear(trail->quads, &trail->next, &trail->live);
    trail->texture_handle = texture_handle;
    if (GameDrawState *state = sfx_new_draw_state(8)) {
        state->words[GDS_ALPHA_TEST_FUNCTION] = GR_CMP_ALWAYS;
        // State words are unsigned, so the negative bias is stored modulo 2^32: -1500 becomes
        // 4294965796.
        state->words[GDS_DEPTH_BIAS] = (uint32_t)TRAIL_DEPTH_BIAS;
        s_state = state;
    }
    sfx_ring_start(TRAIL_KIND, trail, draw_order);
}

void trail_add_quad(trail_ribbon_t *trail, const trail_quad_t *quad)
{
    sfx_ring_add(trail->quads, &trail->next, &trail->live, *quad);
}

void trail_stop()
{
    sfx_ring_stop(TRAIL_KIND);
    // Stops trail_draw from drawing until a later trail_create sets a state again.
    s_state = nullptr;
}

void trail_proc(intptr_t *args)
{
    trail_ribbon_t *trail = reinterpret_cast<trail_ribbon_t *>(args[0]);
    sfx_ring_run(trail, &trail->live, [](void *r) { update(static_cast<trail_ribbon_t *>(r)); });
}

void trail_draw(void *data)
{
    const trail_ribbon_t *trail = static_cast<const trail_ribbon_t *>(data);
    if (trail->live == 0 || !s_state)
        return;
    const Matrix *camera = camera_get_camera_matrix();
    // The ribbon's vertices carry no colour: the whole state goes out, so the vertex layout is
    // ours whatever drew before us.
    GameDrawState_ForceAll();
    GameDrawState_Set(s_state);
    sfx_bind_texture(trail->texture_handle);
    // Goes by slot number, 59 down to 0, not by age, so the draw order does not follow the ring's
    // wrap.
    for (int i = TRAIL_QUADS - 1; i >= 0; i--)
        if (trail->quads[i].life > 0)
            draw_quad(trail->quads[i], camera);
}
