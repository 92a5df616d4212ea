// Sheet effects: one process and one draw-list entry per effect, a ring of segments each.
#include "sheet.h"

#include "camera.h"
#include "drstate.h"
#include "glide.h"
#include "mathlib.h"
#include "triangle.h"

namespace
{

// The newest effect's state: every sheet draws with it.
GameDrawState *s_state;

// Same corner order as draw_segment builds: s runs from 0 on the +u side to 255 on the -u side, t
// from 0 at +v to 255 at -v.
constexpr float CORNER_ST[4][2] = {{0, 255}, {0, 0}, {255, 0}, {255, 255}};

void update(sheet_t *sheet)
{
    for (sheet_segment_t &s : sheet->segments) {
        if (s.life <= 0)
            continue;
        s.scale_u += s.scale_u_rate;
        s.scale_v += s.scale_v_rate;
        // The move uses the velocity from before this pass's drag.
        math_vector_add_to(&s.position, &s.velocity);
        s.velocity.x *= SHEET_DRAG;
        s.velocity.z *= SHEET_DRAG;
        // Drag comes before the fall, so the fall speed levels off: from rest y goes to -0.005,
        // then -0.0099, and approaches -0.25, where the 2 percent lost equals SHEET_FALL.
        s.velocity.y = s.velocity.y * SHEET_DRAG - SHEET_FALL;
        if (sfx_ring_age(s))
            sheet->live -= 1;
    }
}

void draw_segment(const sheet_segment_t &s, const Matrix *camera)
{
    // The constant colour holds each segment's own fade, so it must be set before that segment's
    // triangles.
    GameDrawState_SetConstantColor(sfx_alpha_color(s.alpha * 255.0f, s.color));
    Vector c, u, v;
    // The parent point is read at draw time, so old segments move with it too. It must stay valid
    // while the segment lives.
    math_vector_add(&c, s.parent, &s.position);
    math_vector_scale_copy(&u, &s.axis_u, s.scale_u);
    math_vector_scale_copy(&v, &s.axis_v, s.scale_v);
    const Vector corner[4] = {{c.x - v.x + u.x, c.y - v.y + u.y, c.z - v.z + u.z},
                              {c.x + v.x + u.x, c.y + v.y + u.y, c.z + v.z + u.z},
                              {c.x + v.x - u.x, c.y + v.y - u.y, c.z + v.z - u.z},
                              {c.x - v.x - u.x, c.y - v.y - u.y, c.z - v.z - u.z}};
    TriVertexTall p[4];
    sfx_project_quad(corner, CORNER_ST, s.uv_offset, camera, p);
    // The two triangles share the diagonal from corner 1 to corner 3.
    Triangle_DrawClippedTall(&p[3], &p[1], &p[0]);
    Triangle_DrawClippedTall(&p[2], &p[1], &p[3]);
}

} // namespace

static const sfx_ring_kind_t SHEET_KIND = {"sheet", SHEET_PROCESS_CLASS, SHEET_DRAW_ID, sheet_proc, sheet_draw};

int sheet_load_textures(particle_texture_t *table, int texture_id)
{
    return sfx_load_textures(table, texture_id, 0, "sheet_load_textures");
}

void sheet_create(sheet_t *sheet, int draw_order, uint32_t texture_handle)
{
    sfx_ring_clear(sheet->segments, &sheet->next, &sheet->live);
    sheet->texture_handle = texture_handle;
    // When no state is returned, s_state keeps the previous effect's state and sheets go on
    // drawing with that.
    if (GameDrawState *state = sfx_new_draw_state(1)) {
        state->words[GDS_ALPHA_TEST_FUNCTION] = GR_CMP_ALWAYS;
        state->words[GDS_CULL_MODE] = 0;
        s_state = state;
    }
    sfx_ring_start(SHEET_KIND, sheet, draw_order);
}

void sheet_add_segment(sheet_t *sheet, const sheet_segment_t *segment)
{
    sfx_ring_add(sheet->segments, &sheet->next, &sheet->live, *segment);
}

void sheet_stop()
{
    sfx_ring_stop(SHEET_KIND);
    // With no state, sheet_draw returns early until a later sheet_create sets a new one.
    s_state = nullptr;
}

void sheet_proc(intptr_t *args)
{
    sheet_t *sheet = reinterpret_cast<sheet_t *>(args[0]);
    sfx_ring_run(sheet, &sheet->live, [](void *r) { update(static_cast<sheet_t *>(r)); });
}

void sheet_draw(void *data)
{
    const sheet_t *sheet = static_cast<const sheet_t *>(data);
    if (sheet->live == 0 || !s_state)
        return;
    const Matrix *camera = camera_get_camera_matrix();
    GameDrawState_Set(s_state);
    sfx_bind_texture(sheet->texture_handle);
    for (const sheet_segment_t &s : sheet->segments)
        if (s.life > 0)
            draw_segment(s, camera);
}
