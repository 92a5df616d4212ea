/*
 * Packs effect colours, loads and binds textures by handle, and fills the draw state the effects
 * start from. The handles the loader writes into a table are what the binder later looks up, so a
 * table is loaded before anything is drawn with it. A ring record gets a process and a draw entry
 * that both hold its address, so the record must outlive them.
 */
#include "sfxcommon.h"

#include "drstate.h"
#include "glide.h"
#include "mathlib.h"
#include "misc.h"
#include "pexa/pexa.h"
#include "triangle.h"
#include "vemko/vemko.h"

#include <cmath>

uint32_t sfx_alpha_color(float alpha, uint32_t rgb)
{
    uint32_t a = 0;
    // The cast drops the fraction, so 127.9 packs as 127 (0x7F). A negative or NaN alpha fails
    // both tests and stays 0, which keeps the cast within what it can convert.
    if (alpha >= 255.0f)
        a = 255;
    else if (alpha > 0.0f)
        a = (uint32_t)alpha;
    return a << 24 | (rgb & 0xFFFFFF);
}

int sfx_load_textures(particle_texture_t *table, int texture_id, int clamp, const char *who)
{
    for (particle_texture_t *entry = table; entry->name; entry++) {
        const pexa_texture_t *texture = pexa_load_texture(entry->name, texture_id, 0, 0, clamp, clamp, 1, 1);
        if (!texture) {
            misc_debug("%s(): ERROR could not create texture %s\n", who, entry->name);
            // Carries on with the outer loop's own pointer, so it starts at the entry that failed;
            // entries loaded before it keep their handles.
            for (; entry->name; entry++)
                entry->handle = 0;
            return 0;
        }
        entry->handle = texture->handle;
    }
    return 1;
}

GameDrawState *sfx_new_draw_state(uint32_t color_factor)
{
    GameDrawState *state = GameDrawState_New();
    if (!state)
        return nullptr;
    uint32_t *w = state->words;
    w[GDS_BLEND_RGB_SRC] = GR_BLEND_SRC_ALPHA;
    w[GDS_BLEND_RGB_DST] = GR_BLEND_ONE_MINUS_SRC_ALPHA;
    w[GDS_BLEND_ALPHA_SRC] = GR_BLEND_ONE;
    w[GDS_BLEND_ALPHA_DST] = GR_BLEND_ZERO;
    w[GDS_ALPHA_FUNCTION] = w[GDS_ALPHA_FACTOR] = 3;
    w[GDS_ALPHA_LOCAL] = w[GDS_ALPHA_OTHER] = 1;
    w[GDS_ALPHA_INVERT] = 0;
    w[GDS_COLOR_FUNCTION] = 3;
    w[GDS_COLOR_FACTOR] = color_factor;
    w[GDS_COLOR_LOCAL] = w[GDS_COLOR_OTHER] = 1;
    w[GDS_COLOR_INVERT] = 0;
    w[GDS_DEPTH_FUNCTION] = GR_CMP_LEQUAL;
    w[GDS_DEPTH_MASK] = 0;
    w[GDS_TEX_RGB_FUNCTION] = 1;
    w[GDS_TEX_RGB_FACTOR] = 0;
    w[GDS_TEX_ALPHA_FUNCTION] = 1;
    w[GDS_TEX_ALPHA_FACTOR] = w[GDS_TEX_RGB_INVERT] = w[GDS_TEX_ALPHA_INVERT] = 0;
    return state;
}

void sfx_bind_texture(uint32_t handle)
{
    if (const pexa_texture_t *texture = pexa_get_texture(handle))
        GameDrawState_SetTexture(texture);
}

void sfx_project_quad(const Vector corner[4], const float st[4][2], const float uv_offset[2], const Matrix *camera,
                      TriVertexTall p[4])
{
    for (int i = 0; i < 4; i++) {
        math_project_point(corner[i].x, corner[i].y, corner[i].z, camera, &p[i].x, &p[i].y, &p[i].q);
        // Needs the q just projected: a corner at 255 with q = 0.5 and no offset gives 127.5.
        p[i].s = (st[i][0] + uv_offset[0]) * p[i].q;
        p[i].t = (st[i][1] + uv_offset[1]) * p[i].q;
    }
}

void sfx_ring_start(const sfx_ring_kind_t &kind, void *record, int draw_order)
{
    iqcreate(kind.name, kind.process_class, kind.proc, (intptr_t)record, 0, 0, 0);
    pexa_add_draw_object(kind.name, kind.draw_id, 0, draw_order, record, kind.draw);
}

void sfx_ring_stop(const sfx_ring_kind_t &kind)
{
    killall(kind.process_class, 0xFFFF);
    pexa_delete_draw_objects_by_id(kind.draw_id, -1);
}

void sfx_ring_run(void *record, const int32_t *live, void (*update)(void *record))
{
    for (;;) {
        // Read again every pass, so an idle record keeps its process and resumes updating once a
        // piece is added.
        if (*live != 0)
            update(record);
        sleep_me(1);
    }
}
