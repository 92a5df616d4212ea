// Snow slabs and their spills.
#include "snslab.h"

#include <cmath>
#include <cstdlib>

#include "mathlib.h"
#include "misc.h"
#include "os/osrand.h"
#include "snfx.h"

namespace
{

// Builds a soft patch held along its edges and, when asked, a second flat patch that its snow
// pours into. Creation runs in a fixed order: the patch is built, its edges are pinned at the
// built positions, and then the spill is made from the slab's matrix and hooked to the slab's row
// 0. From then on each hooked particle sheds debris until it reaches the landing distance, where
// it freezes, raises the spill and queues entries in pDebris. A separate process empties that
// queue, so it has to be killed before the queue or the spill's patch is freed.
constexpr float SLAB_DAMPING = 0.4f;
constexpr float SLAB_AMBIENT = 0.4f;
constexpr float SLAB_SPRINGS[12] = {0.6f, 5.0f, 1.0f, 1.0f, 0.6f, 4.0f, 1.0f, 1.0f, 2.4f, 10.8f, 2.0f, 2.0f};
constexpr float SAME_AXIS = 0.001f;
// Deposits: the front lands this many rows out from the slab's foot and raises a bump of this
// radius (spill cells) and height (patch units) round its cell.
constexpr float LAND_ROWS = 6.0f;
constexpr int BUMP_RADIUS = 3;
constexpr float BUMP_HEIGHT = 0.7f;
constexpr float DEBRIS_GROWTH = 1.01f;
constexpr float DEBRIS_FADE = 0.85f;

// Hands the condition back, so a caller reports and bails out in one test. Chained with ||, a
// failed first check stops the later ones, which is what lets a second check dereference the
// pointer that the first one tested.
bool slab_failed(bool failed, const char *expression, int line)
{
    if (failed)
        misc_assert_failed("snava assert \n", expression, "snslab", line);
    return failed;
}

// ---- edge constraints

void pin_all(snava_particle_t *p, const Vector *)
{
    // The proposed position is ignored altogether, and the velocity is cleared so that none builds
    // up behind the pin.
    p->pos = p->rest;
    p->vel = {0.0f, 0.0f, 0.0f};
}

void hold_x(snava_particle_t *p, const Vector *next)
{
    // Takes the whole move first and then puts x back, so the particle slides freely in y and z.
    // Overwriting with the rest value, not correcting towards it, keeps x exact with no drift.
    p->pos = *next;
    p->pos.x = p->rest.x;
    p->vel.x = 0.0f;
}

void hold_y(snava_particle_t *p, const Vector *next)
{
    p->pos = *next;
    p->pos.y = p->rest.y;
    p->vel.y = 0.0f;
}

// Takes the particle's present position as its rest, so it may be called only once that position
// is final. A non-zero dy shifts the rest but not the particle, which jumps to the new height when
// its hook next runs.
void constrain(snava_particle_t *p, void (*hook)(snava_particle_t *, const Vector *), float dy = 0.0f)
{
    p->rest = p->pos;
    p->rest.y += dy;
    p->onMove = hook;
}

// ---- spill frame

Vector column(const Matrix *m, int c)
{
    // The model matrix carries the slab's scale in its columns, so each axis has to be normalised
    // before it is used as a direction.
    Vector v = {m->m[c], m->m[4 + c], m->m[8 + c]};
    math_vector_normalize(&v);
    return v;
}

// v turned by angle about the unit axis k.
Vector turned(const Vector &v, const Vector &k, float angle)
{
    // Rodrigues' rotation: the part of v along k is kept and the rest turns about it. With v =
    // (1,0,0), k = (0,0,1) and a quarter turn, c is 0, s is 1 and kv is 0, which leaves k x v =
    // (0,1,0).
    float c = std::cos(angle), s = std::sin(angle), kv = math_dot(&k, &v);
    Vector kxv, out;
    math_vector_cross(&kxv, &k, &v);
    out.x = v.x * c + kxv.x * s + k.x * kv * (1.0f - c);
    out.y = v.y * c + kxv.y * s + k.y * kv * (1.0f - c);
    out.z = v.z * c + kxv.z * s + k.z * kv * (1.0f - c);
    return out;
}

// The slab's frame turned so that its normal is up, then a half turn about up: the spill lies
// flat at the slab's foot and runs away from it, the way the slab's face looks.
void spill_frame(const snava_patch_t *slab, Vector axes[3])
{
    // For an upright slab with x = (1,0,0), y = (0,1,0) and n = (0,0,1), the axis is (-1,0,0) and
    // the angle a quarter turn. That takes y to (0,0,-1), and the final negation gives (0,0,1),
    // the way the face looked. Negating both x and y keeps the frame right-handed.
    const Vector up = {0.0f, 1.0f, 0.0f};
    Vector x = column(&slab->modelMatrix, 0), y = column(&slab->modelMatrix, 1), n = column(&slab->modelMatrix, 2);
    // A normal already pointing up needs no turn, and its cross product with up would be too short
    // to give a dependable axis.
    if (std::fabs(n.x - up.x) > SAME_AXIS || std::fabs(n.y - up.y) > SAME_AXIS || std::fabs(n.z - up.z) > SAME_AXIS) {
        Vector axis;
        math_vector_cross(&axis, &n, &up);
        if (math_vector_normalize(&axis) == 0.0f)
            axis = x; // facing straight down: turn over about its own x
        // Rounding can push the dot product of two unit vectors just past 1, where acos returns
        // NaN, hence the clamp.
        float angle = std::acos(std::fmax(-1.0f, std::fmin(1.0f, math_dot(&n, &up))));
        x = turned(x, axis, angle);
        y = turned(y, axis, angle);
    }
    axes[0] = {-x.x, -x.y, -x.z};
    axes[1] = {-y.x, -y.y, -y.z};
    axes[2] = up;
}

// The anchor the slab was lit by, back in world space.
Vector world_light(const snava_patch_t *slab)
{
    // The matrix scales the direction as well as turning it, so the length is brought back to 1.
    Vector light;
    math_matrix_transform_direction(&light, &slab->modelMatrix, &slab->lightDir);
    math_vector_normalize(&light);
    return light;
}

// Valid only for row-0 particles, whose pVPointer is set when the spill is initialised.
Spill *spill_of(const snava_particle_t *p) { return static_cast<Spill *>(p->pVPointer); }

void slab_world(const snava_particle_t *p, Vector *world) { math_matrix_transform_point(world, p->pMatrix, &p->pos); }

// The entry's slot is the spill particle's own index, so a later landing over the same cell
// replaces what was waiting there. A weight from 0 to 1 gives a speed of 0.3 to 0.8 and a size of
// 0.4 to 0.8.
void queue_debris(Spill *pSpill, int32_t index, float weight)
{
    SlabDebris *e = &pSpill->pDebris[index];
    *e = {index, 1, 0.3f + 0.5f * weight, SNSLAB_DEBRIS_LIFE, 0.4f + 0.4f * weight, DEBRIS_GROWTH, DEBRIS_FADE};
}

} // namespace

// Leaves width, height, objectPos and objectOffset as they were, so the caller must fill those in
// before creating a slab.
void snslab_default_parm(SlabParm *pSlabParm)
{
    if (slab_failed(!pSlabParm, "!(pSlabParm != ((void *)0))", 120))
        return;
    pSlabParm->matrix = math_identity_matrix;
    pSlabParm->anchor = {0.0f, 100000.0f, 100000.0f};
    pSlabParm->gravity = {0.0f, -1.8f, 0.0f};
    pSlabParm->scale = 1.0f;
    pSlabParm->flags = SNSLAB_DEFAULT_FLAGS;
}

// Zeroed memory means pPatch is null until the slab is initialised. If the allocation fails, the
// caller's pointer becomes null.
void snslab_alloc(Slab **ppSlab)
{
    if (slab_failed(!ppSlab, "!(ppSlab!=((void *)0))", 140))
        return;
    Slab *pSlab = static_cast<Slab *>(std::calloc(1, sizeof(Slab)));
    if (pSlab)
        pSlab->create = snslab_init;
    *ppSlab = pSlab;
}

Slab *snslab_create(const SlabParm *pSlabParm)
{
    Slab *pSlab = nullptr;
    snslab_alloc(&pSlab);
    if (slab_failed(!pSlab, "!(pSlab != ((void *)0))", 160))
        return nullptr;
    pSlab->create(pSlab, pSlabParm);
    if (pSlab->pPatch)
        snava_set_texture(pSlab->pPatch, 0);
    return pSlab;
}

// The edges can be pinned only after the build, because pinning records the built positions as
// rest positions. Without SNAVA_SPILL the work ends there and pSpill is not set.
void snslab_init(Slab *pSlab, const SlabParm *pSlabParm)
{
    if (slab_failed(!pSlab, "!(pSlab != ((void *)0))", 180) ||
        slab_failed(!pSlabParm, "!(pSlabParm != ((void *)0))", 181))
        return;
    snava_new_patch(&pSlab->pPatch);
    snava_patch_t *pPatch = pSlab->pPatch;
    if (slab_failed(!pPatch, "!(pPatch != ((void *)0))", 184))
        return;
    const SlabParm &s = *pSlabParm;
    pPatch->build(pPatch, s.width, s.height, s.flags, SLAB_DAMPING, SLAB_SPRINGS, &s.matrix, &s.gravity, &s.anchor,
                  &s.objectPos, &s.objectOffset, s.scale, SLAB_AMBIENT);
    if (!pPatch->pParticles)
        return;
    snslab_pin_edges(pPatch);
    if (!(s.flags & SNAVA_SPILL))
        return;
    Spill *pSpill = nullptr;
    snslab_alloc_spill(&pSpill);
    if (slab_failed(!pSpill, "!(pSpill != ((void *)0))", 195))
        return;
    // The head is the first member of Spill, so a pointer to one can be cast to the other. The
    // hooks installed at allocation rely on that.
    pPatch->pSpill = &pSpill->head;
    pSpill->head.create(&pSpill->head, pPatch);
}

// Particles are stored row by row, so (r, c) is at r * w + c. The first and last rows keep their y
// and the side columns their x. In a 20 by 5 patch the corners are 0, 19, 80 and 99, and the loops
// stop short of them because they are pinned on every axis.
void snslab_pin_edges(snava_patch_t *pPatch)
{
    const int32_t w = pPatch->width, h = pPatch->height;
    snava_particle_t *p = pPatch->pParticles;
    for (int32_t c = 1; c < w - 1; c++) {
        constrain(&p[c], hold_y);
        // The last row's rest heights are scattered by up to 1 either way, so that edge settles
        // ragged instead of straight.
        constrain(&p[(h - 1) * w + c], hold_y, math_rand_float(-1.0f, 1.0f));
    }
    for (int32_t r = 1; r < h - 1; r++) {
        constrain(&p[r * w], hold_x);
        constrain(&p[r * w + w - 1], hold_x);
    }
    for (int32_t i : {0, w - 1, (h - 1) * w, h * w - 1})
        constrain(&p[i], pin_all);
}

void snslab_alloc_spill(Spill **ppSpill)
{
    if (slab_failed(!ppSpill, "!(ppSpill != ((void *)0))", 240))
        return;
    Spill *pSpill = static_cast<Spill *>(std::calloc(1, sizeof(Spill)));
    if (pSpill) {
        pSpill->head.create = snslab_init_spill;
        pSpill->head.free = snslab_free_spill;
    }
    *ppSpill = pSpill;
}

// The spill shares the slab's origin, scale, damping, springs and gravity, but is square: as many
// rows as the slab is wide. The slab must already be built, since its matrix and its particles are
// both used here.
void snslab_init_spill(snava_spill_t *pHead, snava_patch_t *pSlabPatch)
{
    if (slab_failed(!pHead, "!(pSpill != ((void *)0))", 260) ||
        slab_failed(!pSlabPatch, "!(pSlabPatch != ((void *)0))", 261))
        return;
    Spill *pSpill = reinterpret_cast<Spill *>(pHead);
    pSpill->pSlabPatch = pSlabPatch;
    pSpill->word = 0;
    pSpill->level = LAND_ROWS;
    Vector axes[3];
    spill_frame(pSlabPatch, axes);
    pSpill->frame[0] = axes[0];
    pSpill->fall = axes[1];
    pSpill->frame[1] = axes[2];
    const float scale = pSlabPatch->userParam;
    Vector sx, sy, sz, at;
    math_vector_scale_copy(&sx, &axes[0], scale);
    math_vector_scale_copy(&sy, &axes[1], scale);
    math_vector_scale_copy(&sz, &axes[2], scale);
    Matrix m;
    math_matrix_set_columns(&m, &sx, &sy, &sz);
    math_matrix_get_translation(&at, &pSlabPatch->modelMatrix);
    math_matrix_set_translation(&m, &at);
    snava_new_patch(&pHead->pPatch);
    snava_patch_t *spill = pHead->pPatch;
    if (slab_failed(!spill, "!(pSpill->pPatch != ((void *)0))", 280))
        return;
    const Vector light = world_light(pSlabPatch);
    const int32_t w = pSlabPatch->width;
    spill->build(spill, w, w, SNSLAB_SPILL_FLAGS, pSlabPatch->damping, pSlabPatch->springParams, &m,
                 &pSlabPatch->gravity, &light, &pSlabPatch->userVec1, &pSlabPatch->userVec2, scale, SLAB_AMBIENT);
    snava_set_texture(spill, 0);
    // The first w particles are row 0, corners included, and they alone feed the spill.
    for (int32_t c = 0; c < w; c++) {
        pSlabPatch->pParticles[c].afterMove = snslab_particle_step;
        pSlabPatch->pParticles[c].pVPointer = pSpill;
    }
    pSpill->pDebris = static_cast<SlabDebris *>(std::calloc(static_cast<size_t>(w * w), sizeof(SlabDebris)));
    // Started last, as the process reads the debris array and the spill's patch. It receives the
    // Spill as its first argument.
    pSpill->process = qcreate("snslab_throw_proc", SNAVA_PROCESS_CLASS, snslab_throw_proc,
                              reinterpret_cast<intptr_t>(pSpill), 0, 0, 0);
}

// Measures how far the particle has gone from the slab's foot along the pouring direction, divided
// by the scale to give rows. At scale 3.5 a distance of 21 is 6 rows, which meets the level of 6
// and lands it; anything short of that throws one more debris piece.
void snslab_particle_step(snava_particle_t *pParticle)
{
    if (slab_failed(!pParticle, "!(pParticle!=((void *)0))", 320) ||
        slab_failed(!pParticle->pVPointer, "!(pParticle->pVPointer != ((void *)0))", 321))
        return;
    Spill *pSpill = spill_of(pParticle);
    Vector world, foot, out;
    slab_world(pParticle, &world);
    math_matrix_get_translation(&foot, &pSpill->pSlabPatch->modelMatrix);
    math_vector_subtract(&out, &world, &foot);
    // How far the front still has to go, in spill rows.
    float reach = math_dot(&out, &pSpill->fall) / pSpill->pSlabPatch->userParam;
    if (pSpill->level - reach <= 0.0f) {
        snslab_deposit(pParticle, pSpill);
        return;
    }
    float a = 0.3f + math_rand_float(3.0f, 4.5f);
    math_rand_float(0.1f, 0.43f);
    float b = math_rand_float(2.0f, 3.0f);
    float c = b > 1.0f ? math_rand_float(0.8f, 0.9f) : 1.0f;
    snslab_emit_debris(pParticle, pSpill, SNSLAB_DEBRIS_LIFE, a, b, c);
}

void snslab_deposit(snava_particle_t *pParticle, Spill *pSpill)
{
    pParticle->afterMove = nullptr; // lands once, and stays where it landed
    // Pinning comes before the bounds checks, so a particle that lands outside the spill still
    // stops; it just raises nothing.
    constrain(pParticle, pin_all);
    snava_patch_t *spill = pSpill->head.pPatch;
    if (!spill || !spill->pParticles)
        return;
    Vector world, q;
    slab_world(pParticle, &world);
    math_matrix_transform_point(&q, &spill->inverseMatrix, &world);
    // Spill cells are one patch unit apart, so the offset from the origin, rounded, is the nearest
    // column and row.
    const int32_t col = (int32_t)std::lround(q.x - spill->origin.x), row = (int32_t)std::lround(q.y - spill->origin.y);
    if (col < 0 || row < 0 || col >= spill->width || row >= spill->height)
        return;
    const float r2 = (float)(BUMP_RADIUS * BUMP_RADIUS);
    for (int32_t dr = -BUMP_RADIUS; dr <= BUMP_RADIUS; dr++)
        for (int32_t dc = -BUMP_RADIUS; dc <= BUMP_RADIUS; dc++) {
            int32_t c = col + dc, r = row + dr;
            float d2 = (float)(dc * dc + dr * dr);
            if (c < 0 || r < 0 || c >= spill->width || r >= spill->height || d2 >= r2)
                continue;
            // The bump falls smoothly from 1 at the centre to 0 at the radius. One cell away d2 is
            // 1 and f is (8/9)^2, about 0.79, for a rise of 0.55; at d2 = 8 it is about 0.012.
            // Heights are added, so overlapping landings pile up.
            float f = (1.0f - d2 / r2) * (1.0f - d2 / r2);
            int32_t index = r * spill->width + c;
            spill->pParticles[index].pos.z += BUMP_HEIGHT * f;
            queue_debris(pSpill, index, f);
        }
    spill->dirty = 1;
}

void snslab_emit_debris(const snava_particle_t *pParticle, const Spill *pSpill, int32_t life, float size,
                        float growth, float fade)
{
    if (slab_failed(!pParticle, "!(pPos != ((void *)0))", 400))
        return;
    const Matrix *m = &pSpill->pSlabPatch->modelMatrix;
    // In slab space this points along the normal with a slight lean towards the slab's y.
    const Vector away = {0.0f, 0.1f, 1.0f};
    Vector pos, vel;
    math_matrix_transform_direction(&vel, m, &away);
    math_vector_normalize(&vel);
    math_matrix_transform_point(&pos, m, &pParticle->pos);
    math_rand_float(1.0f, 2.0f);
    snfx_create_slab_debris(&pos, &vel, life, size, growth, fade);
}

// Gives each pending entry a single even chance of being thrown. The whole array is scanned
// because entries sit at their cell's index, not packed at the front.
void snslab_throw_step(Spill *pSpill)
{
    snava_patch_t *spill = pSpill->head.pPatch;
    const int32_t n = pSpill->pSlabPatch->width * pSpill->pSlabPatch->width;
    for (int32_t i = 0; i < n; i++) {
        SlabDebris *e = &pSpill->pDebris[i];
        if (!e->pending)
            continue;
        if ((os_rand() & 1) && spill && e->index >= 0 && e->index < spill->nParticles) {
            // One draw sets both the height above the snow and the size, so larger pieces start
            // higher.
            float r = math_rand_float(1.0f, 2.0f);
            Vector local = spill->pParticles[e->index].pos, pos, vel;
            local.z += r; // a little above the snow it rises from
            const Vector up = {0.0f, 0.0f, 1.0f};
            math_matrix_transform_point(&pos, &spill->modelMatrix, &local);
            math_matrix_transform_direction(&vel, &spill->modelMatrix, &up);
            math_vector_normalize(&vel);
            math_vector_scale(&vel, e->speed);
            snfx_create_slab_debris(&pos, &vel, e->life, spill->userParam * r * e->size, e->growth, e->fade);
        }
        // Cleared whether or not a piece was thrown, so entries that lose the toss or lie outside
        // the spill don't come round again.
        e->pending = 0;
    }
}

// Never returns; it sleeps between runs and ends only when it is killed as the spill is freed.
void snslab_throw_proc(intptr_t *args)
{
    if (slab_failed(args[0] == 0, "!(args[0] != 0)", 460))
        return;
    Spill *pSpill = reinterpret_cast<Spill *>(args[0]);
    for (;;) {
        snslab_throw_step(pSpill);
        sleep_me(2);
    }
}

void snslab_show(Slab *pSlab)
{
    if (slab_failed(!pSlab, "!(Slab != 0)", 480))
        return;
    snava_add_draw(pSlab->pPatch);
}

// The returned copy belongs to the patch, and the next throw frees it, so the caller must neither
// free it nor hold on to it. If the allocation fails, the previous sequence is left in place.
AvaImpulseSeq *snslab_throw(Slab *pSlab, const AvaImpulseSeq *pAnim)
{
    if (slab_failed(!pAnim, "!(pAnim != ((void *)0))", 500) || slab_failed(!pSlab, "!(Slab != 0)", 501))
        return nullptr;
    snava_patch_t *pPatch = pSlab->pPatch;
    snava_start_patch(pPatch);
    AvaImpulseSeq *copy = static_cast<AvaImpulseSeq *>(std::malloc(sizeof(AvaImpulseSeq)));
    if (slab_failed(!copy, "!(pSeq != ((void *)0))", 505))
        return nullptr;
    *copy = *pAnim;
    std::free(pPatch->pSeq); // a second throw would leak the first header
    pPatch->pSeq = copy;
    pPatch->seqWord = 3;
    pPatch->seqCursor = 0;
    return copy;
}

// The patch is stopped and taken off the draw list before it is destroyed, so nothing steps or
// draws it afterwards.
void snslab_free(Slab *pSlab)
{
    if (slab_failed(!pSlab, "!(Slab != 0)", 520))
        return;
    if (snava_patch_t *pPatch = pSlab->pPatch) {
        snava_stop_patch(pPatch);
        snava_remove_draw(pPatch);
        pPatch->destroy(pPatch);
    }
    std::free(pSlab);
}

// The process goes first because it reads both the patch and the debris. Clearing each pointer
// leaves a repeated call nothing to release. The Spill block itself is not freed here.
void snslab_free_spill(snava_spill_t *pHead)
{
    if (slab_failed(!pHead, "!(pSpill != ((void *)0))", 540))
        return;
    Spill *pSpill = reinterpret_cast<Spill *>(pHead);
    if (pSpill->process) {
        kill(pSpill->process, 1);
        pSpill->process = nullptr;
    }
    if (pHead->pPatch) {
        pHead->pPatch->destroy(pHead->pPatch);
        pHead->pPatch = nullptr;
    }
    std::free(pSpill->pDebris);
    pSpill->pDebris = nullptr;
}

// Asserts and returns null for a slab made without SNAVA_SPILL, so call it only where a spill is
// expected.
Spill *snslab_get_spill(Slab *pSlab)
{
    if (slab_failed(!pSlab || !pSlab->pPatch || !pSlab->pPatch->pSpill, "!(pSlab->pPatch->pSpill != 0)", 560))
        return nullptr;
    return reinterpret_cast<Spill *>(pSlab->pPatch->pSpill);
}

void snslab_spill_bounds(const Spill *pSpill, float rect[4])
{
    if (slab_failed(!pSpill, "!(Spill != 0)", 580))
        return;
    snava_get_bounds(pSpill->head.pPatch, rect);
}

// A null spill gives -1; otherwise the result and the plane come from the cell search on the
// spill's own patch.
int32_t snslab_spill_query(Spill *pSpill, const Vector *point, float plane[4])
{
    if (slab_failed(!pSpill, "!(Spill !=0)", 600))
        return -1;
    return snava_findcell(pSpill->head.pPatch, point, plane);
}
