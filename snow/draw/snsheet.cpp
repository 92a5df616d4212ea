// Sled sheets over the sheet effect of the effects library.
#include "snsheet.h"

#include "geolib.h"
#include "misc.h"
#include "sntrail.h"

namespace
{

// Keeps the sheet texture and turns the settings of a sled's sheet into segments for the effects
// library. snsheet_load has to succeed before snsheet_create will set up a sheet; each
// snsheet_update then moves the texture offsets and adds one segment. The null name ends the
// texture list.
particle_texture_t s_textures[2] = {{"sheet1.vrk", 0}, {nullptr, 0}};
int s_loaded;

} // namespace

void snsheet_load()
{
    s_loaded = 0;
    s_loaded = sheet_load_textures(s_textures, static_cast<int>(Geolib_GetTextureContext()));
}

void snsheet_unload() {}
void snsheet_init() {}

void snsheet_create(snsheet_t *sheet, float scale_v, float scale_v_rate, float scale_u, float scale_u_rate,
                    float alpha_fade, int life, float u_wrap, float v_wrap)
{
    // The refusal comes before any write, so the caller's record stays as it was.
    if (!s_loaded) {
        misc_debug("snsheet_create : ERROR Global init failed. Sheets cannot be created\n");
        return;
    }
    sheet->unused = 0;
    sheet->texture_index = 0;
    sheet->scale_v = scale_v;
    sheet->scale_v_rate = scale_v_rate;
    sheet->scale_u = scale_u;
    sheet->scale_u_rate = scale_u_rate;
    sheet->alpha_fade = alpha_fade;
    sheet->life = static_cast<float>(life);
    sheet->u_offset = sheet->v_offset = 0.0f;
    sheet->u_wrap = u_wrap;
    sheet->v_wrap = v_wrap;
    sheet_create(&sheet->effect, SNSHEET_DRAW_ORDER, s_textures[0].handle);
}

void snsheet_update(snsheet_t *sheet, const Vector *parent, const Vector *velocity, const Vector *axis_u,
                    const Vector *axis_v, int32_t word, float alpha, float du, float dv, uint32_t color)
{
    // The handle is looked up again on every call, so a changed texture_index takes effect with
    // the next segment.
    sheet->effect.texture_handle = s_textures[sheet->texture_index].handle;
    // The offsets live in the sheet, so each segment takes up the texture where the one before
    // left it.
    sheet->u_offset = sntrail_wrap(sheet->u_offset, du, sheet->u_wrap);
    sheet->v_offset = sntrail_wrap(sheet->v_offset, dv, sheet->v_wrap);
    sheet_segment_t s{};
    s.life = static_cast<int32_t>(sheet->life);
    s.axis_u = *axis_u;
    s.axis_v = *axis_v;
    // The parent goes in as a pointer while the other vectors are copied into the segment, so
    // those may be temporaries of the caller.
    s.parent = parent;
    s.velocity = *velocity;
    s.scale_u = sheet->scale_u;
    s.scale_u_rate = sheet->scale_u_rate;
    s.scale_v = sheet->scale_v;
    s.scale_v_rate = sheet->scale_v_rate;
    s.unused2 = word;
    s.alpha = alpha;
    s.alpha_fade = sheet->alpha_fade;
    // The top byte is dropped because the alpha travels in a field of its own.
    s.color = color & 0xFFFFFFu;
    s.uv_offset[0] = sheet->u_offset;
    s.uv_offset[1] = sheet->v_offset;
    sheet_add_segment(&sheet->effect, &s);
}

void snsheet_exit() { sheet_stop(); }
