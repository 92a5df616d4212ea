// Ski trails over the trail ribbons of the effects library.
#include "sntrail.h"

#include "geolib.h"
#include "misc.h"

namespace
{

// trail_load_textures gets no count, so the entry with the null name marks the end of the list.
// The handle of entry 0 is the one sntrail_create gives to its ribbon.
particle_texture_t s_textures[2] = {{"track_a0.vrk", 0}, {nullptr, 0}};
// Result of the latest load; while it is zero, sntrail_create refuses to set up a trail.
int s_loaded;

// The side vector is not normalised, so k is a distance only when side has length 1.
Vector along(const Vector &p, float k, const Vector &side)
{
    return {p.x + k * side.x, p.y + k * side.y, p.z + k * side.z};
}

} // namespace

float sntrail_wrap(float offset, float step, float wrap)
{
    offset += step;
    // An offset exactly equal to wrap stays as it is. With wrap 1, 0.9 + 0.3 gives 1.2 and leaves
    // 0.2.
    if (offset > wrap)
        offset -= wrap;
    return offset;
}

void sntrail_load()
{
    s_loaded = 0;
    s_loaded = trail_load_textures(s_textures, static_cast<int>(Geolib_GetTextureContext()));
}

void sntrail_unload() {}
void sntrail_init() {}

void sntrail_create(trail_t *trail, float half_width, float alpha_fade, int life, float u_wrap, float v_wrap)
{
    // Returns before the first write, so a refused trail_t keeps whatever it held.
    if (!s_loaded) {
        misc_debug("sntrail_create : ERROR Global init failed. trail_t cannot be created\n");
        return;
    }
    trail->unused = 0;
    trail->half_width = half_width;
    trail->alpha_fade = alpha_fade;
    trail->life = static_cast<float>(life);
    trail->u_offset = trail->v_offset = 0.0f;
    trail->u_wrap = u_wrap;
    trail->v_wrap = v_wrap;
    // With was_enabled at 0 the first update cannot lay a quad from the zeroed previous point.
    trail->enabled = trail->was_enabled = 0;
    trail->point = trail->side = trail->previous_point = trail->previous_side = Vector{};
    trail_create(&trail->ribbon, SNTRAIL_DRAW_ORDER, s_textures[0].handle);
}

void sntrail_update(trail_t *trail, const Vector *point, const Vector *side, float alpha, float du, float dv,
                    int32_t enabled)
{
    trail->point = *point;
    trail->side = *side;
    trail->enabled = enabled;
    // The texture scrolls on frames off the snow too, so the offsets depend on the number of
    // updates and not on the quads laid.
    trail->u_offset = sntrail_wrap(trail->u_offset, du, trail->u_wrap);
    trail->v_offset = sntrail_wrap(trail->v_offset, dv, trail->v_wrap);
    if (trail->enabled && trail->was_enabled) {
        float w = trail->half_width;
        trail_quad_t q{};
        q.life = static_cast<int32_t>(trail->life);
        // The corners run round the outline: previous -w, previous +w, current +w, current -w.
        // Swapping the last two would cross the quad over itself.
        q.corner[0] = along(trail->previous_point, -w, trail->previous_side);
        q.corner[1] = along(trail->previous_point, w, trail->previous_side);
        q.corner[2] = along(trail->point, w, trail->side);
        q.corner[3] = along(trail->point, -w, trail->side);
        q.alpha = alpha;
        q.alpha_fade = trail->alpha_fade;
        q.uv_offset[0] = trail->u_offset;
        q.uv_offset[1] = trail->v_offset;
        trail_add_quad(&trail->ribbon, &q);
    }
    // Saved on every update, contact or not. After a jump the first contact frame only records its
    // point, and the next quad starts there instead of bridging the gap.
    trail->previous_point = trail->point;
    trail->previous_side = trail->side;
    trail->was_enabled = trail->enabled;
}

void sntrail_exit() { trail_stop(); }
