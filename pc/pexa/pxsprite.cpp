// Sprites and alpha sprites: screen-space quads of a texture (or of a font glyph, or of plain
// colour), drawn after the draw list, farthest first.
#include "pxinternal.h"

#include "glide.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

constexpr int TOTAL = PEXA_MAX_SPRITES + PEXA_MAX_ALPHA_SPRITES;  // plain first, then alpha

// A slot indexes these parallel arrays, and the pointer a caller holds is the address of its entry
// here, so an entry must stay in place while used[slot] is true.
std::array<pexa_sprite_t, TOTAL> sprites;
std::array<bool, TOTAL> used;
std::array<uint32_t, TOTAL> serial;          // creation order, for equal depths
std::array<pexa_texture_t *, TOTAL> texture;  // the image's texture (one use held), or 0
// Handle the texture had when the sprite took its use. A texture entry can be deleted and filled
// again at the same address, so the pointer alone cannot tell whether it is still the same image.
std::array<uint32_t, TOTAL> texture_handle;
// Newest-first lists, indexed by the alpha flag: head[0] plain, head[1] alpha.
pexa_sprite_t *head[2];
uint32_t next_serial;
std::array<int, TOTAL> order;

int slot_of(const pexa_sprite_t *sprite)
{
    if (sprite < sprites.data() || sprite >= sprites.data() + TOTAL)
        return -1;
    int slot = static_cast<int>(sprite - sprites.data());
    return used[slot] ? slot : -1;
}

bool is_alpha(int slot) { return slot >= PEXA_MAX_SPRITES; }

int take_slot(bool alpha)
{
    int first = alpha ? PEXA_MAX_SPRITES : 0, last = alpha ? TOTAL : PEXA_MAX_SPRITES;
    for (int slot = first; slot < last; slot++)
        if (!used[slot])
            return slot;
    return -1;
}

// Puts a cleared sprite in a free slot and links it at the front of its list. Without the
// clearing, an owner, glyph or flag left by the slot's former sprite would change how the new one
// is drawn and deleted.
pexa_sprite_t *start(int slot, float x, float y, float z, int id)
{
    pexa_sprite_t *s = &sprites[slot];
    *s = pexa_sprite_t{};
    s->x = x;
    s->y = y;
    s->z = z;
    s->x_scale = s->y_scale = 1.0f;
    s->color = 0xFFFFFFFF;
    s->id = id;
    used[slot] = true;
    serial[slot] = next_serial++;
    texture[slot] = nullptr;
    texture_handle[slot] = 0;
    bool alpha = is_alpha(slot);
    s->next = head[alpha];
    head[alpha] = s;
    return s;
}

// The image of a glyph sprite follows its glyph.
void image_from_glyph(pexa_sprite_t *s)
{
    // The quad is the glyph's box widened by the outline r on each side. With width 8, height 12,
    // left 1, top 10 and r 1 the image is 10 by 14, anchor_x is 0 and anchor_y is -11, so draw_one
    // puts its top 11 above the sprite's y and its bottom 3 below. At x 16 on a page of 256, s
    // runs from 15/256 to 25/256.
    const pexa_glyph_t &g = *s->glyph;
    const float page = static_cast<float>(s->font->page_size), r = static_cast<float>(s->font->outline);
    s->image.width = g.width + 2 * r;
    s->image.height = g.height + 2 * r;
    s->image.anchor_x = r - g.left;
    s->image.anchor_y = -(g.top + r);
    s->image.s0 = (g.x - r) / page;
    s->image.s1 = (g.x + g.width + r) / page;
    s->image.t0 = (g.y - r) / page;
    s->image.t1 = (g.y + g.height + r) / page;
}

struct Vertex {
    float x, y, q, s, t;
    uint32_t argb;
};

void set_layout()
{
    // Byte offsets into Vertex: x and y at 0, q at 8, s and t at 12, argb at 20. They must change
    // together with the struct.
    grVertexLayout(GR_PARAM_XY, 0, GR_PARAM_ENABLE);
    grVertexLayout(GR_PARAM_Q, 8, GR_PARAM_ENABLE);
    grVertexLayout(GR_PARAM_ST0, 12, GR_PARAM_ENABLE);
    grVertexLayout(GR_PARAM_PARGB, 20, GR_PARAM_ENABLE);
    for (FxU32 param : {GR_PARAM_Z, GR_PARAM_W, GR_PARAM_A, GR_PARAM_RGB, GR_PARAM_ST1, GR_PARAM_Q0, GR_PARAM_Q1})
        grVertexLayout(param, 0, GR_PARAM_DISABLE);
}

// The texture a sprite shows now, or 0 for plain colour; false when its texture is gone.
bool current_texture(int slot, const pexa_texture_t **out)
{
    const pexa_sprite_t &s = sprites[slot];
    *out = nullptr;
    // A glyph holds no texture use of its own: its page is looked up through the font at each
    // draw, once the font is known to be live.
    if (s.glyph) {
        if (!pxfont_live(s.font) || s.glyph->page >= s.font->page_count)
            return false;
        *out = pxtex_get(s.font->pages[s.glyph->page]->handle);
        return *out != nullptr;
    }
    if (!texture[slot])
        return true;
    *out = pxtex_get(texture_handle[slot]);
    return *out != nullptr;
}

void set_state(bool alpha, const pexa_texture_t *t, uint32_t mode)
{
    // With a texture, colour and alpha are the texel times the sprite's colour; without one they
    // are the sprite's colour alone.
    GrCombineFunction_t function = t ? GR_COMBINE_FUNCTION_SCALE_OTHER : GR_COMBINE_FUNCTION_LOCAL;
    GrCombineFactor_t factor = t ? GR_COMBINE_FACTOR_LOCAL : GR_COMBINE_FACTOR_NONE;
    grColorCombine(function, factor, GR_COMBINE_LOCAL_ITERATED, GR_COMBINE_OTHER_TEXTURE, FXFALSE);
    grAlphaCombine(function, factor, GR_COMBINE_LOCAL_ITERATED, GR_COMBINE_OTHER_TEXTURE, FXFALSE);
    if (alpha) {
        grAlphaBlendFunction(GR_BLEND_SRC_ALPHA, GR_BLEND_ONE_MINUS_SRC_ALPHA, GR_BLEND_ZERO, GR_BLEND_ZERO);
        grAlphaTestFunction(GR_CMP_ALWAYS);
    } else {
        // Plain sprites are cut out where their texture is transparent, never blended.
        grAlphaBlendFunction(GR_BLEND_ONE, GR_BLEND_ZERO, GR_BLEND_ONE, GR_BLEND_ZERO);
        grAlphaTestFunction(GR_CMP_GREATER);
        grAlphaTestReferenceValue(0);
    }
    if (!t)
        return;
    pxtex_select(t->handle);
    grTexCombine(t->tmu, GR_COMBINE_FUNCTION_LOCAL, GR_COMBINE_FACTOR_NONE, GR_COMBINE_FUNCTION_LOCAL,
                 GR_COMBINE_FACTOR_NONE, FXFALSE, FXFALSE);
    // Only TMU0 feeds the combine unit, so a texture on TMU1 has to pass through TMU0 unchanged.
    if (t->tmu == GR_TMU1)
        grTexCombine(GR_TMU0, GR_COMBINE_FUNCTION_SCALE_OTHER, GR_COMBINE_FACTOR_ONE, GR_COMBINE_FUNCTION_SCALE_OTHER,
                     GR_COMBINE_FACTOR_ONE, FXFALSE, FXFALSE);
    // This must follow pxtex_select, which sets filter and clamp from the texture's own settings.
    if (mode & PEXA_SPRITE_MODE_POINT) {
        grTexFilterMode(t->tmu, GR_TEXTUREFILTER_POINT_SAMPLED, GR_TEXTUREFILTER_POINT_SAMPLED);
        grTexClampMode(t->tmu, GR_TEXTURECLAMP_CLAMP, GR_TEXTURECLAMP_CLAMP);
    }
}

void draw_one(int slot)
{
    const pexa_sprite_t &s = sprites[slot];
    const pexa_texture_t *t;
    if (!current_texture(slot, &t) || s.image.width <= 0 || s.image.height <= 0)
        return;
    set_state(is_alpha(slot), t, s.mode);
    // Texture coordinates run 0..256 across the longer side.
    float s_span = 256.0f, t_span = 256.0f;
    if (t) {
        // A 128x64 texture gives an s_span of 256 and a t_span of 128, so image coordinates from 0
        // to 1 cover the whole texture whatever its shape.
        float longer = static_cast<float>(std::max(t->width, t->height));
        s_span = 256.0f * t->width / longer;
        t_span = 256.0f * t->height / longer;
    }
    const sprite_image_t &im = s.image;
    // Corners of the image, y up from its top edge, and their texture coordinates.
    const float corner[4][4] = {{0, 0, im.s0, im.t0},
                                {im.width, 0, im.s1, im.t0},
                                {im.width, -im.height, im.s1, im.t1},
                                {0, -im.height, im.s0, im.t1}};
    float c = std::cos(s.rotation), sn = std::sin(s.rotation);
    Vertex v[4];
    for (int i = 0; i < 4; i++) {
        // Anchor first, then scale, then rotation, so the sprite grows and turns around its
        // anchor, which lands on (x, y). The angle is in radians.
        float lx = (corner[i][0] - im.anchor_x) * s.x_scale, ly = (corner[i][1] - im.anchor_y) * s.y_scale;
        v[i] = {s.x + lx * c - ly * sn, s.y + lx * sn + ly * c, 1.0f, corner[i][2] * s_span, corner[i][3] * t_span,
                s.color};
    }
    const void *fan[4] = {&v[0], &v[1], &v[2], &v[3]};
    grDrawVertexArray(GR_TRIANGLE_FAN, 4, const_cast<void **>(fan));
}

// Unlinks the sprite, gives back its texture use and frees the slot. The handle test skips the
// release when the texture was deleted meanwhile, even if its entry now holds another image, whose
// count must not drop.
void free_slot(int slot)
{
    pexa_sprite_t *s = &sprites[slot];
    bool alpha = is_alpha(slot);
    for (pexa_sprite_t **link = &head[alpha]; *link; link = &(*link)->next)
        if (*link == s) {
            *link = s->next;
            break;
        }
    if (texture[slot] && pxtex_get(texture_handle[slot]) == texture[slot])
        pxtex_release(texture[slot]);
    texture[slot] = nullptr;
    used[slot] = false;
}

}  // namespace

// Forgets the sprites without releasing their textures, so it belongs together with pxtex_reset,
// as in pexa_reset.
void pxsprite_reset()
{
    used.fill(false);
    head[0] = head[1] = nullptr;
    next_serial = 0;
}

pexa_sprite_t *pxsprite_create(const sprite_image_t *image, float x, float y, float z, int id, bool alpha)
{
    const char *call = alpha ? "pexa_create_alpha_sprite" : "pexa_create_sprite";
    if (!image) {
        px_report("%s: no image\n", call);
        return nullptr;
    }
    // The slot is only found here and gets marked used in start, so a texture that fails to load
    // leaves nothing to undo.
    int slot = take_slot(alpha);
    if (slot < 0) {
        px_report("%s: all %d sprites in use\n", call, alpha ? PEXA_MAX_ALPHA_SPRITES : PEXA_MAX_SPRITES);
        return nullptr;
    }
    pexa_texture_t *t = nullptr;
    const char *name = image->texture_name;
    if (name && *name) {
        // Either way the sprite ends up with one use: a texture found gets one added, a newly
        // loaded one starts with a count of 1. A null or empty name leaves t null and makes a
        // plain-colour sprite.
        t = pxtex_find(name, id);
        if (t)
            pxtex_add_use(t);
        else if (!(t = pxtex_load(name, id, 0, 0, 1, 1, 1, 1)))
            return nullptr;
    }
    pexa_sprite_t *s = start(slot, x, y, z, id);
    s->image = *image;
    if (name)
        snprintf(s->name, sizeof s->name, "%s", name);
    // Points at the sprite's own copy, so the caller's string need not outlive the call.
    s->image.texture_name = s->name;
    texture[slot] = t;
    texture_handle[slot] = t ? t->handle : 0;
    return s;
}

pexa_sprite_t *pxsprite_create_glyph(pexa_string_t *owner, const pexa_font_t *font, const pexa_glyph_t *glyph,
                                     float x, float y, float z, int id)
{
    int slot = take_slot(true);
    if (slot < 0) {
        px_report("pexa_print_string: all %d alpha sprites in use\n", PEXA_MAX_ALPHA_SPRITES);
        return nullptr;
    }
    pexa_sprite_t *s = start(slot, x, y, z, id);
    s->owner = owner;
    s->font = font;
    s->glyph = glyph;
    snprintf(s->name, sizeof s->name, "%s", font->name ? font->name : "font");
    s->image.texture_name = s->name;
    image_from_glyph(s);
    return s;
}

void pxsprite_change(pexa_sprite_t *sprite)
{
    int slot = slot_of(sprite);
    if (slot < 0) {
        px_report("pexa_change_sprite: not a live sprite\n");
        return;
    }
    if (sprite->glyph) {
        if (!pxfont_live(sprite->font)) {
            // With its glyph cleared the sprite would count as plain colour, so the zero size is
            // what keeps draw_one from drawing it.
            sprite->glyph = nullptr;
            sprite->image.width = sprite->image.height = 0;
            return;
        }
        image_from_glyph(sprite);
    }
}

void pxsprite_set_hidden(pexa_sprite_t *sprite, bool hidden)
{
    if (slot_of(sprite) < 0)
        return;
    if (hidden)
        sprite->flags |= PEXA_SPRITE_HIDDEN;
    else
        sprite->flags &= static_cast<uint8_t>(~PEXA_SPRITE_HIDDEN);
}

void pxsprite_set_mode(pexa_sprite_t *sprite, int apply)
{
    // The mode word is read at every draw; applying only checks the sprite.
    if (apply && slot_of(sprite) < 0)
        px_report("pexa_set_sprite_mode: not a live sprite\n");
}

void pxsprite_delete(pexa_sprite_t *sprite)
{
    int slot = slot_of(sprite);
    if (slot >= 0)
        free_slot(slot);
}

void pxsprite_delete_by_id(int id, int mask)
{
    // A string's glyphs go with their string, never alone.
    for (int slot = 0; slot < TOTAL; slot++)
        if (used[slot] && !sprites[slot].owner && px_id_match(sprites[slot].id, id, mask))
            free_slot(slot);
}

void pxsprite_delete_owned(const pexa_string_t *owner)
{
    for (int slot = 0; slot < TOTAL; slot++)
        if (used[slot] && sprites[slot].owner == owner)
            free_slot(slot);
}

pexa_sprite_t *pxsprite_list(bool alpha) { return head[alpha]; }

// Covers the 640x480 screen with one colour whose alpha sets the strength: 0 changes nothing, 255
// hides the frame. Vertex layout, depth and culling are not set here, so it relies on the state
// that pxsprite_draw_all leaves.
void pxsprite_draw_overlay(uint32_t argb)
{
    grColorCombine(GR_COMBINE_FUNCTION_LOCAL, GR_COMBINE_FACTOR_NONE, GR_COMBINE_LOCAL_ITERATED,
                   GR_COMBINE_OTHER_NONE, FXFALSE);
    grAlphaCombine(GR_COMBINE_FUNCTION_LOCAL, GR_COMBINE_FACTOR_NONE, GR_COMBINE_LOCAL_ITERATED,
                   GR_COMBINE_OTHER_NONE, FXFALSE);
    grAlphaBlendFunction(GR_BLEND_SRC_ALPHA, GR_BLEND_ONE_MINUS_SRC_ALPHA, GR_BLEND_ZERO, GR_BLEND_ZERO);
    grAlphaTestFunction(GR_CMP_ALWAYS);
    Vertex v[4] = {{0, 0, 1, 0, 0, argb}, {640, 0, 1, 0, 0, argb}, {640, 480, 1, 0, 0, argb}, {0, 480, 1, 0, 0, argb}};
    const void *fan[4] = {&v[0], &v[1], &v[2], &v[3]};
    grDrawVertexArray(GR_TRIANGLE_FAN, 4, const_cast<void **>(fan));
}

void pxsprite_draw_all()
{
    int count = 0;
    for (int slot = 0; slot < TOTAL; slot++)
        if (used[slot] && !(sprites[slot].flags & PEXA_SPRITE_HIDDEN))
            order[count++] = slot;
    // A depth that is not a number sorts as 0, so the order stays well defined.
    auto depth = [](int slot) { return std::isnan(sprites[slot].z) ? 0.0f : sprites[slot].z; };
    // Plain and alpha sprites are sorted together. Depths 3, 1, 3 created in that order are drawn
    // first, third, second: at equal depth the newer sprite ends up on top. The serial is needed
    // because std::sort does not keep equal elements in order.
    std::sort(order.begin(), order.begin() + count, [&](int a, int b) {
        if (depth(a) != depth(b))
            return depth(a) > depth(b);
        return serial[a] < serial[b];
    });
    set_layout();
    grDepthBufferMode(GR_DEPTHBUFFER_DISABLE);
    grDepthMask(FXFALSE);
    grCullMode(GR_CULL_DISABLE);
    grFogMode(GR_FOG_DISABLE);
    grChromakeyMode(GR_CHROMAKEY_DISABLE);
    grColorMask(FXTRUE, FXFALSE);
    for (int i = 0; i < count; i++)
        draw_one(order[i]);
}
