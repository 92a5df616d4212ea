// What the effect modules share: the {name, handle} texture tables of particles, sheets and
// trails, the packing of an effect's alpha over its colour, binding a texture by handle, and the
// ring of fading pieces (segments, quads) that sheets and trails keep.
#pragma once
#include <cstddef>
#include <cstdint>

struct Matrix;
struct TriVertexTall;
struct Vector;

// A texture-table entry: a ".vrk" name and the handle its load gave. A table ends with a null name.
struct particle_texture_t {
    const char *name;
    uint32_t handle;
};

// Alpha (0..255) in the top byte over the low 24 bits of rgb. Clamped first: a wrapped byte
// (an opacity of 1.5 gives 382) would draw the brightest effect dimmest.
uint32_t sfx_alpha_color(float alpha, uint32_t rgb);

// Loads every entry in order with pexa_load_texture(name, id, 0, 0, clamp, clamp, 1, 1). On the
// first failure prints "<who>(): ERROR could not create texture <name>" and gives 0; that entry
// and those after it get handle 0, so no handle of an earlier load (freed since) survives.
int sfx_load_textures(particle_texture_t *table, int texture_id, int clamp, const char *who);

struct GameDrawState;
// A new draw state for a textured effect: blend source alpha over one minus source alpha,
// texture times the constant colour (colour factor `color_factor`), depth less-or-equal without
// writes. The modules set their own words on top; null when the pool is full.
GameDrawState *sfx_new_draw_state(uint32_t color_factor);

// Binds a loaded texture by its handle; a handle without a texture binds nothing.
void sfx_bind_texture(uint32_t handle);

// A ring effect's kind (sheets, trails): one process of its class and one draw-list entry per
// record, all ended together.
struct sfx_ring_kind_t {
    const char *name;
    int process_class;
    int draw_id;
    void (*proc)(intptr_t *args);
    void (*draw)(void *data);
};

// Starts a record's process and draw-list entry.
void sfx_ring_start(const sfx_ring_kind_t &kind, void *record, int draw_order);
// Ends every record of the kind.
void sfx_ring_stop(const sfx_ring_kind_t &kind);
// A record's process body: `update` once a pass while the record has live pieces; never returns.
[[noreturn]] void sfx_ring_run(void *record, const int32_t *live, void (*update)(void *record));

// Empties the ring: every slot free, the next piece into slot 0.
template <typename Piece, size_t N>
void sfx_ring_clear(Piece (&ring)[N], int32_t *next, int32_t *live)
{
    for (Piece &piece : ring)
        piece = Piece{};
    *next = 0;
    *live = 0;
}

// A piece goes into the ring's slot `next`, counted live unless it replaces a live one.
template <typename Piece, size_t N>
void sfx_ring_add(Piece (&ring)[N], int32_t *next, int32_t *live, const Piece &piece)
{
    if (ring[*next].life <= 0)
        *live += 1;
    ring[*next] = piece;
    *next = (*next + 1) % (int32_t)N;
}

// One pass of a live piece: it fades and loses a pass of life; true when that ended it (no
// passes left or faded out), its slot freed.
template <typename Piece>
bool sfx_ring_age(Piece &piece)
{
    piece.alpha -= piece.alpha_fade;
    piece.life -= 1;
    if (piece.life >= 1 && piece.alpha >= 0.0f)
        return false;
    piece.life = 0;
    return true;
}

// The four world corners projected through the camera, each with its texture corner `st` (0 or
// 255 per axis) shifted by `uv_offset`, the coordinates multiplied by q as the rasterizer takes them.
void sfx_project_quad(const Vector corner[4], const float st[4][2], const float uv_offset[2], const Matrix *camera,
                      TriVertexTall p[4]);
