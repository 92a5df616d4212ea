// Patch drawing and the avalanche textures. A patch is relit only when its shape changed
// (`dirty`); other frames project it and draw it with the colours it had.
#include <algorithm>
#include <cmath>
#include <vector>

#include "camera.h"
#include "geolib.h"
#include "mathlib.h"
#include "misc.h"
#include "sectorm.h"
#include "sngame.h"
#include "snava.h"

namespace
{

// Turns a patch's particles and cells into lit, clipped triangles whenever the draw list calls
// snava_draw_patch(), and keeps the table of textures that patches borrow. Each draw goes from
// cell centres through normals and colours to projection, and ends in a triangle batch that reads
// the screen vertices stored in the particles and cells. Projection leaves the colours in those
// vertices alone, which lets a frame skip the lighting. Textures have to be loaded before
// snava_set_texture() copies a slot into a patch, and that comes before snava_add_draw(), which
// registers the patch under its texture context.
struct AvaTexture {
    uint32_t context;
    pexa_texture_t *texture;
};

// The position in this list is the slot index snava_set_texture() takes, and BLOB_SLOT has to stay
// in step with it.
constexpr const char *TEXTURE_NAMES[SNAVA_TEXTURE_SLOTS] = {"gsnow_t2.vrk", "glob_t6.vrk", "icee_t2.vrk"};
constexpr int32_t BLOB_TRACK = 3; // the blobs' track takes only the blob texture
// Track 3 has to be listed although it is BLOB_TRACK, because snava_load() makes this test before
// snava_load_textures() narrows the choice.
constexpr int32_t AVALANCHE_TRACKS[] = {3, 6, 18};
constexpr int BLOB_SLOT = 1;

AvaTexture s_textures[SNAVA_TEXTURE_SLOTS];
std::vector<TriVertex> s_skirt; // grows to the largest skirt drawn; the batch points into it

bool avalanche_track()
{
    int32_t track = sngame_get_track_index();
    for (int32_t t : AVALANCHE_TRACKS)
        if (t == track)
            return true;
    return false;
}

// A patch without a path sector is never culled.
bool sector_visible(int32_t sector) { return sector < 0 || sectorm_sector_is_visible(sector); }

// Both corner sectors must be out of sight. A corner of -1 counts as visible, so a patch with
// sectors {12, -1} is drawn even when sector 12 is hidden.
bool culled(const snava_patch_t *p)
{
    return (p->flags & SNAVA_SECTOR_CULL) && !sector_visible(p->nearSector[0]) && !sector_visible(p->nearSector[1]);
}

uint32_t argb(uint32_t rgb) { return 0xFF000000u | rgb; }

// The patch's state with its texture bound, or without the texture term when it has none.
void set_state(snava_patch_t *p)
{
    if (p->pTexture) {
        GameDrawState_Set(p->pDrawState);
        GameDrawState_SetTexture(p->pTexture);
        return;
    }
    if (!p->warnedUntextured) {
        misc_warning("snava_draw_patch(): no texture, drawn untextured\n");
        p->warnedUntextured = 1;
    }
    // Changing a copy keeps the patch's own state intact for when it is given a texture.
    GameDrawState plain = *p->pDrawState;
    plain.words[GDS_COLOR_FUNCTION] = 1; // GR_COMBINE_FUNCTION_LOCAL: the vertex colour alone
    GameDrawState_Set(&plain);
}

// Corners of cell k in order around the cell. A row has w - 1 cells but w particles, so the
// particle index gains one for each full row passed: with w = 4, cell 3 opens the second row and
// has corners 4, 5, 9 and 8. Needs a width of at least 2.
void corners_of(const snava_patch_t *p, int32_t k, const snava_particle_t *corner[4])
{
    int32_t w = p->width, i = k + k / (w - 1);
    corner[0] = &p->pParticles[i];
    corner[1] = &p->pParticles[i + 1];
    corner[2] = &p->pParticles[i + w + 1];
    corner[3] = &p->pParticles[i + w];
}

void update_cell_centres(snava_patch_t *p)
{
    int32_t cells = p->nTris / 4;
    for (int32_t k = 0; k < cells; k++) {
        const snava_particle_t *corner[4];
        corners_of(p, k, corner);
        Vector *c = &p->pCells[k].pos;
        *c = {0.0f, 0.0f, 0.0f};
        for (const snava_particle_t *q : corner)
            math_vector_add_scaled(c, &q->pos, 0.25f);
    }
}

// Uses the cell centres as triangle vertices, so update_cell_centres() has to run first.
void update_normals(snava_patch_t *p)
{
    for (int32_t i = 0; i < p->nTris; i++) {
        snava_tri_t *tri = &p->pTris[i];
        const Vector *P = &p->pParticles[tri->v[0]].pos, *Q = &p->pParticles[tri->v[1]].pos;
        // The third vertex is a cell, not a particle: v[2] indexes pCells.
        const Vector *R = &p->pCells[tri->v[2]].pos;
        Vector e1, e2;
        math_vector_subtract(&e1, Q, P);
        math_vector_subtract(&e2, R, P);
        math_vector_cross(&tri->normal, &e1, &e2);
        math_vector_normalize(&tri->normal);
    }
    for (int32_t i = 0; i < p->nParticles; i++) {
        snava_particle_t *q = &p->pParticles[i];
        // Without triangles there is nothing to average, so the particle keeps the normal it has.
        if (q->nTris == 0)
            continue;
        q->normal = {0.0f, 0.0f, 0.0f};
        for (int32_t k = 0; k < q->nTris; k++)
            math_vector_add_to(&q->normal, &q->pTris[k]->normal);
        // The weight turns the sum into a mean that is not normalized again, so the normal gets
        // shorter where the faces around it diverge, and the shading there is dimmer.
        math_vector_scale(&q->normal, q->weight);
    }
}

// The camera's view vector turned into patch space, as the light was at build.
Vector view_in_patch(const snava_patch_t *p)
{
    Matrix t;
    Vector v;
    // The transpose stands in for the inverse rotation, which holds while the matrix axes are
    // perpendicular and equally scaled. Normalizing afterwards takes out the scale.
    math_matrix_transpose(&t, &p->modelMatrix);
    math_matrix_transform_direction(&v, &t, camera_get_view_vector());
    math_vector_normalize(&v);
    return v;
}

void shade_particles(snava_patch_t *p)
{
    Vector V = view_in_patch(p);
    for (int32_t i = 0; i < p->nParticles; i++) {
        snava_particle_t *q = &p->pParticles[i];
        // Faces turned away from the light get 0, which leaves them the ambient part and keeps a
        // negative value out of the integer conversions in snava_shade().
        float d = std::fmax(0.0f, math_dot(&q->normal, &p->lightDir));
        uint32_t c = (p->flags & SNAVA_PARTICLE_COLOR) ? q->color : p->color;
        float h = (p->flags & SNAVA_HIGHLIGHT) ? snava_highlight(&q->normal, d, &p->lightDir, &V) : 0.0f;
        q->screen.argb = argb(snava_shade(c, d, p->ambient, h));
    }
    // A cell's centre takes the mean of its corners' colours.
    int32_t cells = p->nTris / 4;
    for (int32_t k = 0; k < cells; k++) {
        const snava_particle_t *corner[4];
        corners_of(p, k, corner);
        uint32_t mean = 0;
        // Red, green and blue are averaged separately so that no sum carries into the next
        // channel. The division truncates: 10, 10, 10 and 13 give 10. Alpha is left out and put
        // back by argb().
        for (int shift = 0; shift < 24; shift += 8) {
            uint32_t sum = 0;
            for (const snava_particle_t *q : corner)
                sum += (q->screen.argb >> shift) & 0xFF;
            mean |= (sum / 4) << shift;
        }
        p->pCells[k].screen.argb = argb(mean);
    }
}

// Coordinates stay in 0..255 both ways, whatever the sign of the drift.
float wrap_uv(float v)
{
    if (v > 255.0f)
        return v - 255.0f;
    if (v < 0.0f)
        return v + 255.0f;
    return v;
}

void scroll(snava_patch_t *p)
{
    // Here dt is the drift along t, not a time step. Cells move by the same amounts as particles,
    // otherwise the texture would shear inside each cell.
    const float ds = p->uvVelocity.x, dt = p->uvVelocity.y;
    for (int32_t i = 0; i < p->nParticles; i++) {
        p->pParticles[i].s = wrap_uv(p->pParticles[i].s + ds);
        p->pParticles[i].t = wrap_uv(p->pParticles[i].t + dt);
    }
    for (int32_t k = 0; k < p->nTris / 4; k++) {
        p->pCells[k].s = wrap_uv(p->pCells[k].s + ds);
        p->pCells[k].t = wrap_uv(p->pCells[k].t + dt);
    }
}

void project(const Matrix *view, const Vector *pos, float s, float t, TriVertex *out)
{
    math_project_point(pos->x, pos->y, pos->z, view, &out->x, &out->y, &out->q);
    // Texture coordinates are stored multiplied by q, the form that perspective-correct
    // interpolation needs.
    out->s = s * out->q;
    out->t = t * out->q;
}

void project_all(snava_patch_t *p, const Matrix *view)
{
    for (int32_t i = 0; i < p->nParticles; i++) {
        snava_particle_t *q = &p->pParticles[i];
        project(view, &q->pos, q->s, q->t, &q->screen);
    }
    for (int32_t k = 0; k < p->nTris / 4; k++) {
        snava_cell_t *c = &p->pCells[k];
        project(view, &c->pos, c->s, c->t, &c->screen);
    }
}

void draw_triangles(const snava_patch_t *p)
{
    for (int32_t i = 0; i < p->nTris; i++) {
        const snava_tri_t *tri = &p->pTris[i];
        Triangle_DrawClipped(&p->pParticles[tri->v[0]].screen, &p->pParticles[tri->v[1]].screen,
                             &p->pCells[tri->v[2]].screen);
    }
}

// One wall of the skirt: the edge particles from `first` by `step`, `count` of them, joined to
// their flat rest points, all in the wall's one colour.
void draw_skirt_side(const snava_patch_t *p, const Matrix *view, int32_t first, int32_t step, int32_t count,
                     const Vector *normal, size_t *used)
{
    float d = std::fmax(0.0f, math_dot(normal, &p->lightDir));
    uint32_t color = argb(snava_shade(p->color, d, p->ambient, 0.0f));
    // The wall takes 2 * count vertices from the scratch buffer, the upper edge first and then the
    // lower. They are copies, so the wall colour does not overwrite the lit colours in the
    // particles.
    TriVertex *top = &s_skirt[*used], *bottom = top + count;
    for (int32_t k = 0; k < count; k++) {
        const snava_particle_t *q = &p->pParticles[first + k * step];
        Vector rest = {q->grid.x + p->origin.x, q->grid.y + p->origin.y, 0.0f};
        top[k] = q->screen;
        top[k].argb = color;
        project(view, &rest, q->s, q->t, &bottom[k]);
        bottom[k].argb = color;
    }
    // Each pair of neighbouring columns makes a quad, split along the diagonal from top[k] to
    // bottom[k + 1], with both halves wound the same way.
    for (int32_t k = 0; k + 1 < count; k++) {
        Triangle_DrawClipped(&top[k], &top[k + 1], &bottom[k + 1]);
        Triangle_DrawClipped(&bottom[k + 1], &bottom[k], &top[k]);
    }
    *used += 2 * (size_t)count;
}

void draw_skirt(const snava_patch_t *p, const Matrix *view)
{
    static const Vector BACK = {0.0f, 1.0f, 0.0f}, RIGHT = {-1.0f, 0.0f, 0.0f}, LEFT = {1.0f, 0.0f, 0.0f};
    const int32_t w = p->width, h = p->height;
    // One wall of w and two of h particles, each with an upper and a lower vertex: 5 x 8 needs 2 *
    // (5 + 16) = 42. All growth happens here, before the first triangle, because a later resize
    // could move vertices the batch already points to.
    size_t need = 2 * (size_t)(w + 2 * h);
    if (s_skirt.size() < need)
        s_skirt.resize(need);
    size_t used = 0;
    // Row 0 gets no wall. In a 5 x 8 patch the walls run over particles 35 to 39, then 4, 9, ...
    // 39, then 0, 5, ... 35.
    draw_skirt_side(p, view, (h - 1) * w, 1, w, &BACK, &used);
    draw_skirt_side(p, view, w - 1, w, h, &RIGHT, &used);
    draw_skirt_side(p, view, 0, w, h, &LEFT, &used);
}

} // namespace

// Mirrors the light about the normal (2dN - L) and raises its cosine with the view to the fourth
// power. d has to be the dot product of N and L for the mirroring to hold. A cosine of 0.9 gives
// about 0.66, while 0.1 gives 0.0001, which is cut to 0.
float snava_highlight(const Vector *N, float d, const Vector *L, const Vector *V)
{
    Vector H;
    math_vector_scale_copy(&H, N, 2.0f * d);
    math_vector_subtract_from(&H, L);
    math_vector_normalize(&H);
    float e = math_dot(&H, V);
    if (e <= 0.0f)
        return 0.0f;
    float h = e >= 1.0f ? 1.0f : e * e * e * e;
    return h <= 0.001f ? 0.0f : h;
}

// Works on each colour channel by itself and returns no alpha. For a channel of 170 with d = 0.5,
// ambient = 0.25 and h = 0.5, k is 127, x is capped at 255, and the result is 127 + 63.75,
// truncated to 190.
uint32_t snava_shade(uint32_t c, float d, float ambient, float h)
{
    uint32_t out = 0;
    uint32_t k = h > 0.0f ? (uint32_t)(int32_t)(255.0f * h) % 256u : 0u;
    for (int shift = 0; shift < 24; shift += 8) {
        uint32_t x = std::min<uint32_t>(255u, ((c >> shift) & 0xFF) + k);
        // The diffuse part keeps only its low byte, so it counts on d lying in 0..1. The sum with
        // the ambient part can pass 255 and is capped on the next line.
        float lit = (float)((uint32_t)(int32_t)((float)x * d) % 256u) + (float)x * ambient;
        out |= std::min<uint32_t>(255u, (uint32_t)(int32_t)lit) << shift;
    }
    return out;
}

void snava_load_textures()
{
    bool blobs_only = sngame_get_track_index() == BLOB_TRACK;
    for (int slot = 0; slot < SNAVA_TEXTURE_SLOTS; slot++) {
        if (blobs_only && slot != BLOB_SLOT)
            continue;
        uint32_t context = Geolib_GetTextureContext();
        pexa_texture_t *texture = pexa_load_texture(TEXTURE_NAMES[slot], (int)context, 0, 0, 0, 0, 1, 1);
        if (!texture) {
            misc_debug("snava_load_textures(): ERROR could not create texture\n");
            // A failed slot is emptied and the loop goes on. Patches given that slot are drawn by
            // set_state() without a texture.
            s_textures[slot] = {0, nullptr};
            continue;
        }
        s_textures[slot] = {context, texture};
    }
}

// Emptying the slots makes a second call harmless. Pointers already copied into patches are not
// cleared here.
void snava_free_textures()
{
    for (AvaTexture &slot : s_textures) {
        if (slot.texture)
            pexa_delete_textures((int)slot.context);
        slot = {0, nullptr};
    }
}

void snava_load()
{
    if (avalanche_track())
        snava_load_textures();
}

void snava_unload()
{
    // Repeats the test made at load, so the track index must still be that of the loaded level, or
    // the textures stay.
    if (avalanche_track())
        snava_free_textures();
}

void snava_set_texture(snava_patch_t *pPatch, int idx)
{
    if (snava_failed(!pPatch, "!(pPatch != ((void *)0))", 2440) || snava_failed(idx >= 3, "!(idx < 3)", 2441) ||
        snava_failed(idx < 0, "!(idx >= 0)", 2442))
        return;
    pPatch->pTexture = s_textures[idx].texture;
    pPatch->textureContext = s_textures[idx].context;
}

// Each patch keeps its own entry: patches sharing a texture slot share the context too.
void snava_add_draw(snava_patch_t *pPatch)
{
    if (snava_failed(!pPatch, "!(pPatch != ((void *)0))", 2460))
        return;
    // The handle test prevents a second entry when this is called again. The entry holds the bare
    // patch pointer, so it has to be removed before the patch is freed.
    if (!pPatch->drawHandle)
        pPatch->drawHandle = pexa_add_draw_object("avalanche", (uint16_t)pPatch->textureContext, 0, SNAVA_DRAW_ORDER,
                                                  pPatch, snava_draw_patch);
    snava_patch_t *spill = (pPatch->flags & SNAVA_SPILL) && pPatch->pSpill ? pPatch->pSpill->pPatch : nullptr;
    if (spill && !spill->drawHandle)
        spill->drawHandle = pexa_add_draw_object("avalancheSpill", (uint16_t)spill->textureContext, 0,
                                                 SNAVA_DRAW_ORDER, spill, snava_draw_patch);
}

void snava_remove_draw(snava_patch_t *pPatch)
{
    if (snava_failed(!pPatch, "!(pPatch != ((void *)0))", 2480))
        return;
    // The spill is reached through the patch, so call this while pSpill and its patch still exist.
    snava_patch_t *spill = (pPatch->flags & SNAVA_SPILL) && pPatch->pSpill ? pPatch->pSpill->pPatch : nullptr;
    for (snava_patch_t *p : {pPatch, spill})
        if (p && p->drawHandle) {
            pexa_delete_draw_object(p->drawHandle);
            // Clearing the handle lets snava_add_draw() register the patch again and makes a
            // repeated removal do nothing.
            p->drawHandle = nullptr;
        }
}

void snava_draw_patch(void *data)
{
    snava_patch_t *p = static_cast<snava_patch_t *>(data);
    // Returning here leaves dirty set, so a patch that changed while culled is relit when it is
    // next drawn.
    if (snava_failed(!p, "!(pPatch != ((void *)0))", 2500) || !p->pDrawState || p->nTris == 0 || culled(p))
        return;
    Matrix view;
    // Camera times model takes patch-space points straight to the view, so positions never need a
    // world-space copy.
    math_matrix_multiply(&view, camera_get_camera_matrix(), &p->modelMatrix);
    set_state(p);
    update_cell_centres(p);
    if (p->dirty) {
        update_normals(p);
        shade_particles(p);
        if (p->flags & SNAVA_SCROLL)
            scroll(p);
    }
    project_all(p, &view);
    Triangle_StartBatch();
    if (p->flags & SNAVA_SKIRT)
        draw_skirt(p, &view);
    draw_triangles(p);
    Triangle_EndBatch();
    p->dirty = 0;
}
