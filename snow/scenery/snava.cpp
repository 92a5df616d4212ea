// Soft-body patches: build, the run process, forces, bounds and the cell lookup that puts the
// cell under a sled on the floor grid.
#include "snava.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "geolib.h"
#include "gridlib.h"
#include "mathlib.h"
#include "misc.h"
#include "pathlib.h"
#include "snavadrv.h"

namespace
{

// Simulates a sheet of particles tied by springs, with each cell cut into four triangles that meet
// at its centre. A patch is made by snava_new_patch, filled by snava_build_patch, then stepped
// once a frame by a process between snava_start_patch and snava_stop_patch. A step feeds in
// sequence impulses, moves the particles with the forces gathered so far and computes fresh spring
// forces for the next step. Simulation runs in the patch's own space; the model matrix leads to
// the world, and its inverse lets snava_findcell turn a world point into a cell and pass that
// cell's triangles to the avalanche driver.
constexpr const char *SNAVA_SOURCE = "snow/snava";
// Replaces a zero length in the division of force_step. Two particles at one spot have a zero
// difference vector, so their spring force comes out as zero instead of NaN.
constexpr float MIN_SPRING_LENGTH = 0.00001f;

// Raised before use, so the first patch built gets 1. The serial keeps the fake triangle ids of
// different patches apart, as long as a patch has no more triangles than
// SNAVA_FAKE_POLYS_PER_PATCH.
uint32_t s_serial;

// The zero fill is relied on: spring and triangle counts, velocities, forces, the process and the
// sequence are not set elsewhere during the build. A count of zero or less gives null.
template <typename T> T *alloc_zeroed(int32_t count)
{
    return count > 0 ? static_cast<T *>(std::calloc(static_cast<size_t>(count), sizeof(T))) : nullptr;
}

// ---- build

bool bad_build(const snava_patch_t *pPatch, int32_t width, int32_t height, uint32_t flags)
{
    if (snava_failed(pPatch == nullptr, "!(pPatch != ((void *)0))", 301) ||
        snava_failed(width <= 0, "!(width > 0)", 303) || snava_failed(height <= 0, "!(height > 0)", 304))
        return true;
    // Bend springs reach two particles on; the texture pass writes the cells' centres.
    if (snava_failed((flags & SNAVA_BEND) && (width < 3 || height < 3), "!(width >= 3 && height >= 3)", 306))
        return true;
    // The third vertex of a triangle is stored as a cell index, so a sheet with cells must carry
    // SNAVA_CELLS. A single row or column has no cells and passes without it.
    return snava_failed(!(flags & SNAVA_CELLS) && width > 1 && height > 1, "!(flags & 0x100)", 307);
}

void init_particles(snava_patch_t *pPatch)
{
    for (int32_t r = 0; r < pPatch->height; r++)
        for (int32_t c = 0; c < pPatch->width; c++) {
            snava_particle_t *p = &pPatch->pParticles[r * pPatch->width + c];
            // Columns run from minus half the width: with width 20, column 0 starts at x = -10 and
            // column 19 at x = 9. The grid position keeps the undeformed place for
            // snava_reset_shape and the texture coordinates.
            p->pos = {pPatch->origin.x + (float)c, (float)r + pPatch->origin.y, 0.0f};
            p->grid = {(float)c, (float)r, 0.0f};
            p->invMass = 1.0f;
            p->normal = {0.0f, 0.0f, 1.0f};
            p->index = r * pPatch->width + c;
            p->pMatrix = &pPatch->modelMatrix;
            // Particles outside row 0 keep a lift of zero, so the raise at the end of a sequence
            // moves this one edge.
            if (r == 0 && (pPatch->flags & SNAVA_LIFT))
                p->lift = math_rand_float(SNAVA_LIFT_MIN, SNAVA_LIFT_MAX);
        }
}

// An upper bound, not the number laid; nSprings holds that. A 20 by 5 sheet with all three kinds
// reserves 175 + 152 + 221 = 548 and lays 175 + 152 + 175 = 502.
int32_t reserved_springs(int32_t w, int32_t h, uint32_t flags)
{
    int32_t n = 0;
    if (flags & SNAVA_STRUCTURAL)
        n += 2 * w * h - w - h;
    if (flags & SNAVA_SHEAR)
        n += 2 * (w - 1) * (h - 1);
    if (flags & SNAVA_BEND)
        n += 2 * w * h + w + h - 4;
    return n;
}

// Appends without a bounds check, so a new loop that lays springs needs its count added to
// reserved_springs first. The type picks a group of four parameters: type 2 reads entries 8 to 11.
void add_spring(snava_patch_t *pPatch, int32_t a, int32_t b, int32_t type)
{
    snava_spring_t *s = &pPatch->pSprings[pPatch->nSprings++];
    const float *g = &pPatch->springParams[type * 4];
    s->p1 = &pPatch->pParticles[a];
    s->p2 = &pPatch->pParticles[b];
    s->kd = g[0];
    s->ks = g[1];
    // The rest length comes from the caller's table, not from the particles' spacing. Neighbours
    // start 1 apart, diagonals about 1.414 and bend pairs 2; other values put the sheet under
    // strain from the start.
    s->rest = g[2];
    s->extra = g[3];
    s->type = type;
}

void build_springs(snava_patch_t *pPatch)
{
    const int32_t w = pPatch->width, h = pPatch->height;
    const uint32_t flags = pPatch->flags;
    int32_t reserved = reserved_springs(w, h, flags);
    if (reserved <= 0)
        return;
    pPatch->pSprings = alloc_zeroed<snava_spring_t>(reserved);
    // nSprings is still 0 here, so force_step simply has no springs to visit.
    if (snava_failed(!pPatch->pSprings, "!(pPatch->pSprings!=((void *)0))", 392))
        return;
    if (flags & SNAVA_STRUCTURAL) {
        for (int32_t r = 0; r < h; r++)
            for (int32_t c = 0; c <= w - 2; c++)
                add_spring(pPatch, r * w + c, r * w + c + 1, 0);
        for (int32_t r = 0; r <= h - 2; r++)
            for (int32_t c = 0; c < w; c++)
                add_spring(pPatch, r * w + c, (r + 1) * w + c, 0);
    }
    if (flags & SNAVA_SHEAR)
        for (int32_t r = 0; r <= h - 2; r++)
            for (int32_t c = 0; c <= w - 2; c++) {
                // Both diagonals of the cell: with width 20, cell 0 ties 0 to 21 and 20 to 1.
                add_spring(pPatch, r * w + c, (r + 1) * w + c + 1, 1);
                add_spring(pPatch, (r + 1) * w + c, r * w + c + 1, 1);
            }
    if (flags & SNAVA_BEND) {
        // The last spring of every row and column is laid twice: it acts twice as stiff.
        for (int32_t r = 0; r < h; r++) {
            for (int32_t c = 0; c <= w - 3; c++)
                add_spring(pPatch, r * w + c, r * w + c + 2, 2);
            add_spring(pPatch, r * w + w - 3, r * w + w - 1, 2);
        }
        for (int32_t c = 0; c < w; c++) {
            for (int32_t r = 0; r <= h - 3; r++)
                add_spring(pPatch, r * w + c, (r + 2) * w + c, 2);
            add_spring(pPatch, (h - 3) * w + c, (h - 1) * w + c, 2);
        }
    }
}

// Links the triangle to its corner particles. With SNAVA_CELLS the third index names a cell, so it
// must not be looked up among the particles. The particles keep pointers to the triangle, hence
// the triangle array may not be moved later.
void enter_triangle(snava_patch_t *pPatch, snava_tri_t *tri, int32_t a, int32_t b, int32_t c)
{
    tri->v[0] = a;
    tri->v[1] = b;
    tri->v[2] = c;
    int32_t particles = (pPatch->flags & SNAVA_CELLS) ? 2 : 3;
    for (int k = 0; k < particles; k++) {
        snava_particle_t *p = &pPatch->pParticles[tri->v[k]];
        if (p->nTris < SNAVA_MAX_PARTICLE_TRIS)
            p->pTris[p->nTris++] = tri;
        // Weight is the share of one triangle among those recorded, redone at each entry. A corner
        // of the sheet touches two triangles and ends at 0.5.
        p->weight = 1.0f / (float)p->nTris;
    }
}

void build_triangles(snava_patch_t *pPatch)
{
    const int32_t w = pPatch->width, h = pPatch->height;
    const int32_t cells = (w - 1) * (h - 1);
    pPatch->nTris = 4 * cells;
    // Also guards the divisions by w - 1 below: a sheet one particle wide has no cells and leaves
    // here.
    if (cells <= 0)
        return;
    pPatch->pTris = alloc_zeroed<snava_tri_t>(pPatch->nTris);
    pPatch->pCells = alloc_zeroed<snava_cell_t>(cells);
    if (snava_failed(!pPatch->pTris || !pPatch->pCells, "!(pPatch->pTris != ((void *)0))", 455)) {
        // With the count back at 0, build_texture_coords skips its loop. Whichever array was
        // allocated stays on the patch for snava_free_patch.
        pPatch->nTris = 0;
        return;
    }
    for (int32_t i = 0; i < pPatch->nTris; i++)
        pPatch->pTris[i].number = i;
    for (int32_t k = 0; k < cells; k++) {
        // A row has one more particle than cells, so one is added per full row passed. With width
        // 20, cell 19 opens the second row and gives 19 + 1 = 20, that row's first particle.
        int32_t p = k + k / (w - 1);
        snava_cell_t *cell = &pPatch->pCells[k];
        cell->grid = {(float)(k % (w - 1)) + 0.5f, (float)(k / (w - 1)) + 0.5f, 0.0f};
        cell->pos = cell->grid;
        snava_tri_t *t = &pPatch->pTris[4 * k];
        // The four edges are entered in order round the cell, each joined to the centre k. For
        // cell 0 at width 20 they are 0-1, 1-21, 21-20 and 20-0. build_texture_coords relies on
        // this order through the triangle's number.
        enter_triangle(pPatch, &t[0], p, p + 1, k);
        enter_triangle(pPatch, &t[1], p + 1, p + w + 1, k);
        enter_triangle(pPatch, &t[2], p + w + 1, p + w, k);
        enter_triangle(pPatch, &t[3], p + w, p, k);
        cell->nTris = 4;
        for (int i = 0; i < 4; i++)
            cell->pTris[i] = &t[i];
    }
}

// The model matrix and its inverse must change together: snava_findcell maps the point in with the
// inverse, but world_triangle maps the corners out with the model matrix.
void set_matrices(snava_patch_t *pPatch, const Matrix *matrix)
{
    pPatch->modelMatrix = math_identity_matrix;
    pPatch->modelCopy = math_identity_matrix;
    pPatch->inverseMatrix = math_identity_matrix;
    math_matrix_multiply(&pPatch->modelMatrix, &pPatch->modelMatrix, matrix);
    pPatch->modelCopy = pPatch->modelMatrix;
    math_matrix_invert(&pPatch->inverseMatrix, &pPatch->modelCopy);
}

// Transpose of the model's 3x3 part times the world direction.
void light_into_patch(snava_patch_t *pPatch, const Vector *lightDir)
{
    Matrix t;
    math_matrix_transpose(&t, &pPatch->modelMatrix);
    math_matrix_transform_direction(&pPatch->lightDir, &t, lightDir);
    // The transpose stands for the inverse of a rotation. A uniform scale, such as 0.5, only
    // changes the length of the result, and normalizing takes that out.
    math_vector_normalize(&pPatch->lightDir);
    pPatch->lightLength = snava_vec_length(&pPatch->lightDir);
}

void make_draw_state(snava_patch_t *pPatch)
{
    pPatch->pDrawState = GameDrawState_New();
    if (!pPatch->pDrawState)
        return;
    uint32_t *w = pPatch->pDrawState->words;
    // Texture colour times vertex colour.
    w[GDS_COLOR_FUNCTION] = 3; // GR_COMBINE_FUNCTION_SCALE_OTHER
    w[GDS_COLOR_FACTOR] = 1;   // GR_COMBINE_FACTOR_LOCAL
    w[GDS_COLOR_LOCAL] = 0;    // GR_COMBINE_LOCAL_ITERATED
    w[GDS_COLOR_OTHER] = 1;    // GR_COMBINE_OTHER_TEXTURE
    w[GDS_COLOR_INVERT] = 0;
    w[GDS_VERTEX_FORMAT] = 2; // the iterated colour needs the packed vertex colour
    // Additive patches add to what is already drawn. The source factors stay as GameDrawState_New
    // set them.
    if (pPatch->flags & SNAVA_ADDITIVE) {
        w[GDS_BLEND_RGB_DST] = 4; // GR_BLEND_ONE
        w[GDS_BLEND_ALPHA_DST] = 4;
    }
}

// A sector a little above or below the path still counts: the corners' mean height is used.
void find_near_sectors(snava_patch_t *pPatch)
{
    float box[4];
    snava_get_bounds(pPatch, box);
    float y = 0.0f;
    const float x0 = pPatch->origin.x, y0 = pPatch->origin.y;
    const float xs[2] = {x0, x0 + (float)pPatch->width}, ys[2] = {y0, y0 + (float)pPatch->height};
    for (float px : xs)
        for (float py : ys) {
            Vector corner = {px, py, pPatch->origin.z}, world;
            math_matrix_transform_point(&world, &pPatch->modelMatrix, &corner);
            y += world.y * 0.25f;
        }
    // The bounds hold x and z alone, so the two opposite corners of the box share the mean height.
    Vector low = {box[0], y, box[1]}, high = {box[2], y, box[3]};
    pPatch->nearSector[0] = Pathlib_GetNearestSector(&low);
    pPatch->nearSector[1] = Pathlib_GetNearestSector(&high);
}

void set_uv(float *s, float *t, float sv, float tv)
{
    *s = sv;
    *t = tv;
}

void build_texture_coords(snava_patch_t *pPatch)
{
    static const float CORNERS[4][2][2] = {{{0, 0}, {255, 0}},
                                           {{255, 0}, {255, 255}},
                                           {{255, 255}, {0, 255}},
                                           {{0, 255}, {0, 0}}};
    const float w = (float)pPatch->width, h = (float)pPatch->height;
    for (int32_t i = 0; i < pPatch->nTris; i++) {
        if (snava_failed(!(pPatch->nTris > 0), "!(pPatch->nTris > 0)", 571))
            return;
        const snava_tri_t *tri = &pPatch->pTris[i];
        int32_t tri_idx = tri->number;
        if (snava_failed(tri_idx < 0, "!(tri_idx >= 0)", 574) ||
            snava_failed(tri_idx >= pPatch->nTris, "!(tri_idx < pPatch->nTris)", 575))
            return;
        snava_particle_t *a = &pPatch->pParticles[tri->v[0]], *b = &pPatch->pParticles[tri->v[1]];
        snava_cell_t *cell = &pPatch->pCells[tri->v[2]];
        if (pPatch->flags & SNAVA_GRID_UV) {
            // Stretches one texture over the whole sheet. The division is by the particle count,
            // so with width 20 the last column gets 19 * 255 / 20 = 242.25, not 255.
            for (snava_particle_t *p : {a, b})
                set_uv(&p->s, &p->t, p->grid.x * 255.0f / w, p->grid.y * 255.0f / h);
            set_uv(&cell->s, &cell->t, cell->grid.x * 255.0f / w, cell->grid.y * 255.0f / h);
        } else {
            // The remainder tells which edge of the cell this is: triangle 5 gives 1, the edge
            // from (255, 0) to (255, 255). The centre takes the middle of the texture.
            const float(*c)[2] = CORNERS[tri_idx % 4];
            set_uv(&a->s, &a->t, c[0][0], c[0][1]);
            set_uv(&b->s, &b->t, c[1][0], c[1][1]);
            set_uv(&cell->s, &cell->t, 128.0f, 128.0f);
        }
    }
}

// ---- run

void apply_sequence_step(snava_patch_t *pPatch)
{
    AvaImpulseSeq *seq = pPatch->pSeq;
    pPatch->dirty = 1;
    for (int32_t i = 0; i < seq->perStep && pPatch->seqCursor < seq->count; i++) {
        // Impulses are added on top of the spring forces left by the previous force_step, and the
        // integration that follows uses both.
        const AvaImpulseEntry *e = &seq->entries[pPatch->seqCursor++];
        snava_add_force(pPatch, e->index, &e->force);
    }
    // With 70 entries at 3 a step, the 23rd step brings the cursor to 69 and ends the sequence.
    // The impulses added in that step are wiped below before integrate can use them.
    if (pPatch->seqCursor < seq->count - 1)
        return;
    // The last entry is never applied: the sequence ends one short of it.
    pPatch->seqCursor = 0;
    for (int32_t i = 0; i < pPatch->nParticles; i++) {
        snava_particle_t *p = &pPatch->pParticles[i];
        p->force = {0.0f, 0.0f, 0.0f};
        if (pPatch->flags & SNAVA_LIFT)
            p->pos.z += p->lift;
    }
    // The step in progress still integrates once with the velocities left over; from the next
    // frame snava_step_patch returns at once and the shape stays frozen. The cursor is back at 0,
    // ready to play from the first entry.
    pPatch->active = 0;
}

void integrate(snava_patch_t *pPatch)
{
    for (int32_t i = 0; i < pPatch->nParticles; i++) {
        snava_particle_t *p = &pPatch->pParticles[i];
        // Velocity is updated before position, and the position uses the new velocity
        // (semi-implicit Euler). Swapping the two would make stiff springs gain energy and the
        // sheet less stable.
        math_vector_add_scaled(&p->vel, &p->force, SNAVA_DT * p->invMass);
        Vector next = p->pos;
        math_vector_add_scaled(&next, &p->vel, SNAVA_DT);
        // A hook replaces the move: it receives the proposed position and must write pos itself,
        // or the particle stays where it is. This is how edges can be pinned.
        if (p->onMove)
            p->onMove(p, &next);
        else
            p->pos = next;
        if (p->afterMove)
            p->afterMove(p);
    }
}

void force_step(snava_patch_t *pPatch)
{
    for (int32_t i = 0; i < pPatch->nParticles; i++) {
        snava_particle_t *p = &pPatch->pParticles[i];
        // Starts from zero, so a force from snava_add_force acts for a single integration and has
        // to be added again to persist.
        p->force = {0.0f, 0.0f, 0.0f};
        // Gravity acts along the patch's own axes: the build copies it without the rotation that
        // it gives the light.
        if (pPatch->flags & SNAVA_GRAVITY)
            math_vector_add_to(&p->force, &pPatch->gravity);
        if (pPatch->flags & SNAVA_DAMPING)
            math_vector_add_scaled(&p->force, &p->vel, -pPatch->damping);
    }
    for (int32_t i = 0; i < pPatch->nSprings; i++) {
        snava_spring_t *s = &pPatch->pSprings[i];
        Vector d, dv;
        snava_vec_sub(&s->p1->pos, &s->p2->pos, &d);
        float len = snava_vec_length(&d);
        float stretch = (len - s->rest) * s->ks;
        snava_vec_sub(&s->p1->vel, &s->p2->vel, &dv);
        float inv = 1.0f / (len == 0.0f ? MIN_SPRING_LENGTH : len);
        float damp = snava_vec_dot(&dv, &d) * s->kd * inv;
        Vector f;
        // Scaling the difference by the inverse length makes it a unit direction. At length 2,
        // rest 1 and stiffness 5, with both ends still, stretch is 5 and the factor -2.5, so the
        // first particle is pulled with force 5 towards the second. The second gets the opposite,
        // which keeps the total momentum unchanged.
        math_vector_scale_copy(&f, &d, -(stretch + damp) * inv);
        math_vector_add_to(&s->p1->force, &f);
        math_vector_subtract_from(&s->p2->force, &f);
    }
}

// ---- cell lookup

void cell_corners(const snava_patch_t *pPatch, int32_t k, const snava_particle_t *corner[4])
{
    // Same index rule as in build_triangles, with the corners in the same order round the cell.
    int32_t w = pPatch->width, p = k + k / (w - 1);
    corner[0] = &pPatch->pParticles[p];
    corner[1] = &pPatch->pParticles[p + 1];
    corner[2] = &pPatch->pParticles[p + w + 1];
    corner[3] = &pPatch->pParticles[p + w];
}

// The triangle in world space and its unit plane, from the particles as they are now.
void world_triangle(const snava_patch_t *pPatch, const snava_tri_t *tri, Vector v[3], float plane[4])
{
    // Reads the stored centre, so the caller must refresh it from the corners first, as
    // snava_findcell does.
    const Vector *centre = &pPatch->pCells[tri->v[2]].pos;
    const Vector *local[3] = {&pPatch->pParticles[tri->v[0]].pos, &pPatch->pParticles[tri->v[1]].pos, centre};
    for (int i = 0; i < 3; i++)
        math_matrix_transform_point(&v[i], &pPatch->modelMatrix, local[i]);
    Vector e1, e2, n;
    snava_vec_sub(&v[1], &v[0], &e1);
    snava_vec_sub(&v[2], &v[0], &e2);
    snava_vec_cross(&e1, &e2, &n);
    math_vector_normalize(&n);
    plane[0] = n.x;
    plane[1] = n.y;
    plane[2] = n.z;
    // Chosen so that normal · point + plane[3] is zero for points on the triangle.
    plane[3] = -snava_vec_dot(&n, &v[2]);
}

} // namespace

// Hands the condition back, so one call both reports a broken rule and steers the caller's early
// return. In a chain joined by || the first failure ends the tests, which keeps later ones from
// reading through a null patch.
bool snava_failed(bool failed, const char *expression, int line)
{
    if (failed)
        misc_assert_failed("snava assert \n", expression, SNAVA_SOURCE, line);
    return failed;
}

// On failure the caller's pointer is left as it was, so set it to null beforehand if you test it
// afterwards.
void snava_new_patch(snava_patch_t **ppPatch)
{
    if (snava_failed(!ppPatch, "!(ppPatch != ((void *)0))", 180))
        return;
    snava_patch_t *pPatch = alloc_zeroed<snava_patch_t>(1);
    if (snava_failed(!pPatch, "!(pPatch != ((void *)0))", 183))
        return;
    pPatch->build = snava_build_patch;
    pPatch->destroy = snava_free_patch;
    *ppPatch = pPatch;
}

// Expects a patch fresh from snava_new_patch: springs are appended from the current count and
// earlier arrays are not released. It returns nothing, so a refused build shows only in the patch,
// whose particle pointer is still null.
void snava_build_patch(snava_patch_t *pPatch, int32_t width, int32_t height, uint32_t flags, float damping,
                       const float springParams[12], const Matrix *matrix, const Vector *gravity,
                       const Vector *lightDir, const Vector *userVec1, const Vector *userVec2, float userParam,
                       float ambient)
{
    if (bad_build(pPatch, width, height, flags) ||
        snava_failed(!springParams || !matrix || !gravity || !lightDir || !userVec1 || !userVec2,
                     "!(matrix != ((void *)0))", 310))
        return;
    pPatch->origin = {-(float)width * 0.5f, 0.0f, 0.0f};
    pPatch->userParam = userParam;
    pPatch->ambient = ambient;
    pPatch->width = width;
    pPatch->height = height;
    pPatch->flags = flags;
    pPatch->damping = damping;
    std::memcpy(pPatch->springParams, springParams, sizeof pPatch->springParams);
    pPatch->nParticles = width * height;
    pPatch->pParticles = alloc_zeroed<snava_particle_t>(pPatch->nParticles);
    if (snava_failed(!pPatch->pParticles, "!(pPatch->pParticles != ((void *)0))", 330))
        return;
    // The order matters. Springs and triangles point into the particles, the light and the sector
    // search need the model matrix, and the texture coordinates need the finished triangles and
    // cells.
    init_particles(pPatch);
    build_springs(pPatch);
    build_triangles(pPatch);
    set_matrices(pPatch, matrix);
    pPatch->gravity = *gravity;
    pPatch->userVec1 = *userVec1;
    pPatch->userVec2 = *userVec2;
    light_into_patch(pPatch, lightDir);
    pPatch->textureContext = Geolib_GetTextureContext();
    pPatch->active = 1;
    pPatch->dirty = 1;
    pPatch->color = (flags & SNAVA_HIGHLIGHT) ? 0u : SNAVA_BASE_COLOR;
    pPatch->serial = ++s_serial;
    make_draw_state(pPatch);
    if (flags & SNAVA_SECTOR_CULL)
        find_near_sectors(pPatch);
    build_texture_coords(pPatch);
}

// Stop the process first: snava_runpatch keeps the bare pointer and would step freed memory. The
// sequence header is released here too, so it must come from malloc and belong to this patch
// alone.
void snava_free_patch(snava_patch_t *pPatch)
{
    if (snava_failed(!pPatch, "!(pPatch != ((void *)0))", 620))
        return;
    std::free(pPatch->pParticles);
    std::free(pPatch->pSprings);
    std::free(pPatch->pTris);
    std::free(pPatch->pCells);
    std::free(pPatch->pSeq); // the header only: its entries are the driver's tables
    if (pPatch->pSpill) {
        // The spill releases its own contents before the block that holds it goes.
        pPatch->pSpill->free(pPatch->pSpill);
        std::free(pPatch->pSpill);
    }
    if (pPatch->pDrawState)
        GameDrawState_Delete(pPatch->pDrawState);
    std::free(pPatch);
}

// A patch that already has a process is left alone; a second one would step it twice a frame.
void snava_start_patch(snava_patch_t *pPatch)
{
    if (snava_failed(!pPatch, "!(pPatch != ((void *)0))", 660) || pPatch->process)
        return;
    pPatch->process = qcreate("snava_runpatch", SNAVA_PROCESS_CLASS, snava_runpatch,
                              reinterpret_cast<intptr_t>(pPatch), 0, 0, 0);
}

void snava_stop_patch(snava_patch_t *pPatch)
{
    if (snava_failed(!pPatch, "!(pPatch != ((void *)0))", 675) || !pPatch->process)
        return;
    kill(pPatch->process, 1);
    // Cleared so that the patch can be started again.
    pPatch->process = nullptr;
}

void snava_step_patch(snava_patch_t *pPatch, int *toggle)
{
    if (!pPatch->active)
        return;
    // The sequence advances on every second call, while the motion runs on each one.
    // snava_runpatch starts the toggle at 1, so the first impulses fall on its first frame, the
    // next on the third.
    if (*toggle == 0) {
        *toggle = 1;
    } else {
        if (pPatch->pSeq)
            apply_sequence_step(pPatch);
        *toggle = 0;
    }
    // Must come before force_step, which clears all forces: the other way round, sequence impulses
    // and forces added between frames would be lost.
    integrate(pPatch);
    force_step(pPatch);
}

void snava_runpatch(intptr_t *args)
{
    if (snava_failed(args[0] == 0, "!(args[0] != 0)", 700))
        return;
    snava_patch_t *pPatch = reinterpret_cast<snava_patch_t *>(args[0]);
    int toggle = 1;
    for (;;) {
        snava_step_patch(pPatch, &toggle);
        sleep_me(1);
    }
}

// Velocities and forces are kept, so an active patch moves on from the flat shape with the speed
// it had.
void snava_reset_shape(snava_patch_t *pPatch)
{
    if (snava_failed(!pPatch, "!(pPatch != ((void *)0))", 740))
        return;
    for (int32_t i = 0; i < pPatch->nParticles; i++) {
        snava_particle_t *p = &pPatch->pParticles[i];
        p->pos = {p->grid.x + pPatch->origin.x, p->grid.y + pPatch->origin.y, 0.0f};
        p->normal = {0.0f, 0.0f, 1.0f};
    }
    pPatch->dirty = 1;
}

void snava_add_force(snava_patch_t *pPatch, int32_t idx, const Vector *force)
{
    if (snava_failed(!pPatch, "!(pPatch !=0)", 760) ||
        snava_failed(idx >= pPatch->nParticles, "!(idx < pPatch->nParticles)", 761) ||
        snava_failed(idx < 0, "!(idx >= 0)", 762) || snava_failed(!force, "!(force != ((void *)0))", 763))
        return;
    math_vector_add_to(&pPatch->pParticles[idx].force, force);
}

void snava_add_uv_velocity(snava_patch_t *pPatch, const Vector *pUVvelo)
{
    if (snava_failed(!pPatch, "!(pPatch != ((void *)0))", 780) ||
        snava_failed(!pUVvelo, "!(pUVvelo != ((void *)0))", 781))
        return;
    math_vector_add_to(&pPatch->uvVelocity, pUVvelo);
    // Nothing here takes the flag off again: velocities that cancel out to zero leave it set.
    if (!math_vector_is_zero(&pPatch->uvVelocity))
        pPatch->flags |= SNAVA_SCROLL;
}

// Gives least x, least z, greatest x and greatest z in the world, from the flat rectangle and not
// the deformed particles. The rectangle is a full width wide, so at width 20 it reaches local x =
// 10 although the last particle rests at 9.
void snava_get_bounds(const snava_patch_t *pPatch, float box[4])
{
    if (snava_failed(!pPatch, "!(pPatch != ((void *)0))", 800) ||
        snava_failed(!box, "!(box != ((void *)0))", 801))
        return;
    const float x0 = pPatch->origin.x, y0 = pPatch->origin.y, z0 = pPatch->origin.z;
    const Vector corners[4] = {{x0, y0, z0},
                               {x0 + (float)pPatch->width, y0, z0},
                               {x0, y0 + (float)pPatch->height, z0},
                               {x0 + (float)pPatch->width, y0 + (float)pPatch->height, z0}};
    for (int i = 0; i < 4; i++) {
        Vector w;
        math_matrix_transform_point(&w, &pPatch->modelMatrix, &corners[i]);
        if (i == 0 || w.x < box[0])
            box[0] = w.x;
        if (i == 0 || w.z < box[1])
            box[1] = w.z;
        if (i == 0 || w.x > box[2])
            box[2] = w.x;
        if (i == 0 || w.z > box[3])
            box[3] = w.z;
    }
}

// Returns the cell's index, or -1 if the point is off the sheet. On success the four triangles
// have been handed to the driver, and plane holds the one computed last, the fourth.
int32_t snava_findcell(snava_patch_t *pPatch, const Vector *point_xyz, float plane[4])
{
    if (snava_failed(!pPatch, "!(pPatch != ((void *)0))", 840) ||
        snava_failed(!point_xyz, "!(point_xyz != ((void *)0))", 841) ||
        snava_failed(!plane, "!(plane != ((void *)0))", 842))
        return -1;
    const float *m = pPatch->inverseMatrix.m;
    const Vector *q = point_xyz;
    // The inverse matrix and the origin turn the world point into grid units. The patch's z is not
    // computed, so a point well above or below the sheet still finds a cell.
    float px = m[0] * q->x + m[1] * q->y + m[2] * q->z + m[3] - pPatch->origin.x;
    float py = m[4] * q->x + m[5] * q->y + m[6] * q->z + m[7] - pPatch->origin.y;
    // Truncation toward zero: (-1, 0) still lands in column or row 0.
    float ct = std::trunc(px), rt = std::trunc(py);
    // Written as negated comparisons so that NaN is refused too. Width 20 has cell columns 0 to
    // 18, so x = 19.0 is already outside. A sheet one particle wide or high is refused here,
    // before its missing cells are touched.
    if (!(ct >= 0.0f) || !(rt >= 0.0f) || ct > (float)(pPatch->width - 2) || rt > (float)(pPatch->height - 2))
        return -1;
    // With width 20, column 3 of row 2 gives 3 + 2 * 19 = 41, which cell_corners turns into
    // particle 41 + 2 = 43.
    int32_t k = (int32_t)ct + (int32_t)rt * (pPatch->width - 1);
    snava_cell_t *cell = &pPatch->pCells[k];
    // The draw keeps the centre and normals only for patches it drew: take them from now.
    const snava_particle_t *corner[4];
    cell_corners(pPatch, k, corner);
    cell->pos = {0.0f, 0.0f, 0.0f};
    for (const snava_particle_t *c : corner)
        math_vector_add_scaled(&cell->pos, &c->pos, 0.25f);
    for (int i = 0; i < 4; i++) {
        const snava_tri_t *tri = cell->pTris[i];
        if (!tri) {
            misc_debug("snava_findcell; ERROR idx:%d\n", k);
            return -1;
        }
        Vector v[3];
        world_triangle(pPatch, tri, v, plane);
        snavadrv_add_fake_triangle(plane, &v[0].x, &v[1].x, &v[2].x,
                                   pPatch->serial * SNAVA_FAKE_POLYS_PER_PATCH + (uint32_t)tri->number);
    }
    return k;
}

// The output comes last here but first in the math library call, so mind the order when swapping
// one for the other. On a null argument the output is left unwritten.
void snava_vec_sub(const Vector *p1, const Vector *p2, Vector *pOutVec)
{
    if (snava_failed(!p1, "!(p1!=((void *)0))", 880) || snava_failed(!p2, "!(p2!=((void *)0))", 881) ||
        snava_failed(!pOutVec, "!(pOutVec!=((void *)0))", 882))
        return;
    math_vector_subtract(pOutVec, p1, p2);
}

void snava_vec_cross(const Vector *p1, const Vector *p2, Vector *pOutVec)
{
    if (snava_failed(!p1, "!(p1!=((void *)0))", 890) || snava_failed(!p2, "!(p2!=((void *)0))", 891) ||
        snava_failed(!pOutVec, "!(pOutVec!=((void *)0))", 892))
        return;
    math_vector_cross(pOutVec, p1, p2);
}

float snava_vec_dot(const Vector *u, const Vector *v)
{
    if (snava_failed(!u, "!(u!=((void *)0))", 900) || snava_failed(!v, "!(v!=((void *)0))", 901))
        return 0.0f;
    return math_dot(u, v);
}

float snava_vec_length(const Vector *v)
{
    if (snava_failed(!v, "!(v!=((void *)0))", 910))
        return 0.0f;
    float l2 = math_vector_length2(v);
    // Exact 1 and 0 skip the square root, which would return the same values.
    if (l2 == 1.0f)
        return 1.0f;
    if (l2 == 0.0f)
        return 0.0f;
    return std::sqrt(l2);
}

// Ignores z: the distance is measured in the x-y plane.
float snava_distance_xy(const Vector *p1, const Vector *p2)
{
    if (snava_failed(!p1, "!(p1!=((void *)0))", 920) || snava_failed(!p2, "!(p2!=((void *)0))", 921))
        return 0.0f;
    float dx = p1->x - p2->x, dy = p1->y - p2->y;
    return std::sqrt(dx * dx + dy * dy);
}

void snava_transform_point(const Vector *p, const Matrix *m, Vector *pOutVec)
{
    if (snava_failed(!p, "!(p1!=((void *)0))", 930) || snava_failed(!m, "!(p2!=((void *)0))", 931) ||
        snava_failed(!pOutVec, "!(pOutVec!=((void *)0))", 932))
        return;
    math_matrix_transform_point(pOutVec, m, p);
}

// Turns a direction, so the matrix's translation is left out, unlike in snava_transform_point.
void snava_rotate_vector(const Vector *v, const Matrix *m, Vector *pOutVec)
{
    if (snava_failed(!v, "!(p1!=((void *)0))", 940) || snava_failed(!m, "!(p2!=((void *)0))", 941) ||
        snava_failed(!pOutVec, "!(pOutVec!=((void *)0))", 942))
        return;
    math_matrix_transform_direction(pOutVec, m, v);
}

void snava_matrix_multiply(Matrix *out, const Matrix *a, const Matrix *b)
{
    if (snava_failed(!out, "!(pOutVec!=((void *)0))", 950) || snava_failed(!a, "!(p1!=((void *)0))", 951) ||
        snava_failed(!b, "!(p2!=((void *)0))", 952))
        return;
    math_matrix_multiply(out, a, b);
}
