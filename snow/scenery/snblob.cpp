// Blobs: soft-field emitters that swell and travel under a flat patch.
#include "snblob.h"

#include <cstdlib>

#include "mathlib.h"
#include "misc.h"
#include "sectorm.h"

namespace
{

// These two go straight to the patch's build call in snblob_init.
constexpr float BLOB_DAMPING = 0.4f;
constexpr float BLOB_AMBIENT = 0.1f;
constexpr float NO_SPRINGS[12] = {};
// The strength an emitter gets when it re-enters at the patch's starting edge in u.
constexpr float RESTART_STRENGTH = 2.0f;

// Returns the condition it was given, so a caller can report and bail out in one if statement. The
// line numbers are literals passed by the callers and do not follow the code when it moves.
bool blob_failed(bool failed, const char *expression, int line)
{
    if (failed)
        misc_assert_failed("snava assert \n", expression, "snblob", line);
    return failed;
}

// A negative sector counts as shown, so a patch with one such near sector is never culled.
bool sector_shown(int32_t sector) { return sector < 0 || sectorm_sector_is_visible(sector); }

// Blob patches are culled by their two near sectors.
bool blob_hidden(const snava_patch_t *pPatch)
{
    return (pPatch->flags & SNAVA_SECTOR_CULL) && !sector_shown(pPatch->nearSector[0]) &&
           !sector_shown(pPatch->nearSector[1]);
}

// A delay counts down one step and holds up the emitters behind it.
bool waiting(BlobEmitter *e)
{
    // The callers stop their loop at the first waiting emitter, so delays add up along the array.
    // With one motion flag set and delays 2 and 3, the first emitter moves on step 3, and the
    // second counts down on steps 3 to 5 and moves on step 6.
    if (e->delay <= 0)
        return false;
    e->delay--;
    return true;
}

void move_one(BlobEmitter *e, const snava_patch_t *pPatch)
{
    const float u0 = pPatch->origin.x, v0 = pPatch->origin.y;
    e->pos.x += e->vel.x;
    // An emitter leaves only when its whole radius is past the edge. With origin 0, width 20 and
    // radius 4 it goes at u = 24; with a new radius of 3.5 it re-enters at -3.5, just out of
    // sight.
    if (e->pos.x >= u0 + (float)pPatch->width + e->radius || e->pos.x <= u0 - e->radius) {
        e->strength = RESTART_STRENGTH;
        e->radius = math_rand_float(3.0f, 4.0f);
        e->pos.x = e->start.x - e->radius;
    }
    e->pos.y += e->vel.y;
    // Leaving in v puts the emitter back at its start point, with strength and radius unchanged.
    if (e->pos.y >= v0 + (float)pPatch->height + e->radius || e->pos.y <= v0 - e->radius) {
        e->pos.x = e->start.x;
        e->pos.y = e->start.y;
    }
}

void swell_one(BlobEmitter *e)
{
    e->strength += e->vel.z;
    // Zero always lies inside the range, because least and greatest are widened from 0 in
    // snblob_make_emitters. The radius moves against the strength, so a lump narrows as it rises.
    if (e->strength < e->least || e->strength > e->greatest)
        e->strength = 0.0f;
    e->radius -= e->vel.z;
}

} // namespace

void snblob_alloc(Blob **ppBlob)
{
    if (blob_failed(!ppBlob, "!(ppBlob != ((void *)0))", 100))
        return;
    // Zeroed memory matters: later code relies on null pointers, zero counts and a strength range
    // that starts at 0. If allocation fails, the caller's pointer is set to null.
    Blob *pBlob = static_cast<Blob *>(std::calloc(1, sizeof(Blob)));
    if (pBlob) {
        pBlob->create = snblob_init;
        pBlob->free = snblob_free;
    }
    *ppBlob = pBlob;
}

Blob *snblob_create(const BlobParm *pParm)
{
    Blob *pBlob = nullptr;
    snblob_alloc(&pBlob);
    if (blob_failed(!pBlob, "!(pBlob != ((void *)0))", 120))
        return nullptr;
    // Only a failed allocation makes the result null. If init stops early, the caller still gets a
    // blob, which snblob_start checks for a patch.
    pBlob->create(pBlob, pParm);
    return pBlob;
}

void snblob_init(Blob *pBlob, const BlobParm *pParm)
{
    if (blob_failed(!pBlob, "!(pBlob != ((void *)0))", 140) || blob_failed(!pParm, "!(pParm != ((void *)0))", 141))
        return;
    pBlob->flags = pParm->flags;
    snava_new_patch(&pBlob->pPatch);
    snava_patch_t *pPatch = pBlob->pPatch;
    if (blob_failed(!pPatch, "!(pBlob->pPatch != ((void *)0))", 145))
        return;
    const Vector up = {0.0f, 1.0f, 0.0f}, far = {10000.0f, 20000.0f, 10000.0f};
    pPatch->build(pPatch, pParm->width, pParm->height, SNBLOB_PATCH_FLAGS, BLOB_DAMPING, NO_SPRINGS, &pParm->matrix,
                  &up, &far, &far, &far, 1.0f, BLOB_AMBIENT);
    // A build without particles ends the setup here, leaving no emitters and nothing to pin.
    if (!pPatch->pParticles)
        return;
    snava_set_texture(pPatch, (pBlob->flags & SNBLOB_SOFT) ? 1 : 2);
    const Vector drift = {-1.5f, 0.0f, 0.0f};
    snava_add_uv_velocity(pPatch, &drift);
    snblob_make_emitters(pBlob, pParm);
    pBlob->running = 0;
    // Pins the last row in v. With width 10 and height 5 these are particles 40 to 49. The rest
    // position is copied after the build, which has placed the particles by then.
    for (int32_t c = 0; c < pPatch->width; c++) {
        snava_particle_t *p = &pPatch->pParticles[(pPatch->height - 1) * pPatch->width + c];
        p->rest = p->pos;
        p->onMove = snblob_hold_particle;
    }
}

void snblob_free(Blob *pBlob)
{
    // Freeing a null pointer is harmless, so this also works on a blob whose init stopped early.
    // The blob itself goes last, since its fields are read until then.
    std::free(pBlob->pEmitters);
    std::free(pBlob->pSecond);
    if (pBlob->pPatch)
        pBlob->pPatch->destroy(pBlob->pPatch);
    std::free(pBlob);
}

// Ignores the proposed position, so snblob_apply cannot lift a pinned particle.
void snblob_hold_particle(snava_particle_t *pParticle, const Vector *)
{
    pParticle->pos = pParticle->rest;
    pParticle->vel = {0.0f, 0.0f, 0.0f};
}

void snblob_make_emitters(Blob *pBlob, const BlobParm *pParm)
{
    if (blob_failed(!pBlob, "!(pBlob != ((void *)0))", 200) || blob_failed(!pParm, "!(pParm != ((void *)0))", 201))
        return;
    const int32_t n = pParm->count > 0 ? pParm->count : 0;
    // At least one element is requested, because calloc may return null for zero elements and that
    // would look like a failure.
    BlobEmitter *pEm = static_cast<BlobEmitter *>(std::calloc(n ? n : 1, sizeof(BlobEmitter)));
    if (blob_failed(!pEm, "!(pEm != ((void *)0))", 205))
        return;
    pBlob->pEmitters = pEm;
    pBlob->nEmitters = n;
    const Vector origin = pBlob->pPatch->origin;
    for (int32_t i = 0; i < n; i++) {
        BlobEmitter *e = &pEm[i];
        pBlob->least = std::min(pBlob->least, pParm->strengths[i]);
        pBlob->greatest = std::max(pBlob->greatest, pParm->strengths[i]);
        e->influence = snblob_soft_influence;
        e->finish = snblob_mark_particle;
        e->apply = snblob_apply;
        e->strength = pParm->strengths[i];
        e->radius = pParm->radii[i];
        math_vector_add(&e->pos, &origin, &pParm->positions[i]);
        // The start takes its u from the patch origin, not from the given position, so an emitter
        // placed mid-patch re-enters from the edge.
        e->start = {origin.x, e->pos.y, e->pos.z};
        e->vel = pParm->velocities[i];
    }
    // A second pass is needed because the range is known only after every strength has been seen.
    for (int32_t i = 0; i < n; i++) {
        pEm[i].least = pBlob->least;
        pEm[i].greatest = pBlob->greatest;
        pEm[i].delay = pParm->delays[i];
        pEm[i].active = 1;
    }
}

void snblob_start(Blob *pBlob)
{
    if (blob_failed(!pBlob, "!(blob != 0)", 260) || blob_failed(!pBlob->pPatch, "!(pBlob->pPatch != 0)", 261))
        return;
    pBlob->running = 1;
    // A blob that already has its process keeps it, so a repeated start does not step it twice a
    // frame.
    if (!pBlob->process)
        pBlob->process = qcreate("Blob", SNAVA_PROCESS_CLASS, snblob_proc, reinterpret_cast<intptr_t>(pBlob), 0, 0, 0);
    snava_add_draw(pBlob->pPatch);
}

int snblob_kill(Blob *pBlob)
{
    if (blob_failed(!pBlob, "!(blob != 0)", 280))
        return 0;
    // Draw entry and process go before the memory, as the draw list refers to the patch and the
    // process holds the blob's address.
    if (pBlob->pPatch)
        snava_remove_draw(pBlob->pPatch);
    if (pBlob->process) {
        kill(pBlob->process, 1);
        pBlob->process = nullptr;
    }
    pBlob->free(pBlob);
    return 0;
}

void snblob_bounds(const Blob *pBlob, float rect[4])
{
    // On failure the caller's rectangle is left untouched.
    if (blob_failed(!pBlob, "!(Blob !=0)", 300) ||
        blob_failed(!pBlob->pPatch, "!(pBlob->pPatch != ((void *)0))", 301))
        return;
    snava_get_bounds(pBlob->pPatch, rect);
}

void snblob_area_query(Blob *pBlob, const Vector *point, float plane[4])
{
    if (blob_failed(!pBlob, "!(Blob !=0)", 320) ||
        blob_failed(!pBlob->pPatch, "!(pBlob->pPatch != ((void *)0))", 321))
        return;
    snava_findcell(pBlob->pPatch, point, plane);
}

void snblob_step(Blob *pBlob)
{
    snava_patch_t *pPatch = pBlob->pPatch;
    // A hidden patch skips the whole step, so its emitters and their delays stand still until it
    // is seen again.
    if (blob_hidden(pPatch))
        return;
    // The shape is reset first because the emitters add to the height; without it the lumps would
    // pile up frame after frame.
    snava_reset_shape(pPatch);
    for (int32_t i = 0; i < pPatch->nParticles; i++) {
        snava_particle_t *p = &pPatch->pParticles[i];
        BlobEmitter *last = nullptr;
        for (int32_t k = 0; k < pBlob->nEmitters; k++) {
            BlobEmitter *e = &pBlob->pEmitters[k];
            last = e;
            if (!e->active)
                continue;
            float f = e->influence(e, p);
            if (f != 0.0f)
                e->apply(e, p, f * e->strength);
        }
        // The last emitter in the array finishes the particle once, even if that emitter is
        // inactive.
        if (last)
            last->finish(last, p);
    }
    snblob_move_emitters(pBlob);
}

void snblob_proc(intptr_t *args)
{
    if (blob_failed(args[0] == 0, "!(args[0] != 0)", 360))
        return;
    Blob *pBlob = reinterpret_cast<Blob *>(args[0]);
    // The loop has no exit of its own; snblob_kill ends the process.
    for (;;) {
        snblob_step(pBlob);
        sleep_me(1);
    }
}

float snblob_soft_influence(const BlobEmitter *pEmit, const snava_particle_t *pParticle)
{
    if (blob_failed(!pEmit, "!(pEmit != ((void *)0))", 380))
        return 0.0f;
    float du = pParticle->pos.x - pEmit->pos.x, dv = pParticle->pos.y - pEmit->pos.y;
    float d2 = du * du + dv * dv, r2 = pEmit->radius * pEmit->radius;
    if (d2 > r2)
        return 0.0f;
    // Working with squared distances avoids a square root. The weight is 1 at the centre, about
    // 0.5 at half the radius (q = 0.25: 1 - 0.6111 + 0.1181 - 0.0069) and practically 0 at the
    // rim, so lumps have no visible edge.
    float q = d2 / r2;
    return 1.0f - 2.444444f * q + 1.888889f * q * q - 0.444444f * q * q * q;
}

void snblob_apply(BlobEmitter *pEmit, snava_particle_t *pParticle, float value)
{
    if (blob_failed(!pEmit, "!(pEmit != ((void *)0))", 400) ||
        blob_failed(!pParticle, "!(pParticle != ((void *)0))", 401))
        return;
    // Only w changes, while the influence looks at u and v, so overlapping emitters add up
    // whatever their order.
    Vector raised = pParticle->pos;
    raised.z += value;
    if (pParticle->onMove)
        pParticle->onMove(pParticle, &raised);
    else
        pParticle->pos = raised;
}

void snblob_mark_particle(BlobEmitter *, snava_particle_t *pParticle) { pParticle->color = SNBLOB_MARK_COLOR; }

void snblob_move_emitters(Blob *pBlob)
{
    const snava_patch_t *pPatch = pBlob->pPatch;
    // Moving and swelling are separate passes, each chosen by its own flag, and each stops at the
    // first emitter still waiting.
    if (pBlob->flags & SNBLOB_MOVE)
        for (int32_t k = 0; k < pBlob->nEmitters; k++) {
            BlobEmitter *e = &pBlob->pEmitters[k];
            if (waiting(e))
                break;
            move_one(e, pPatch);
        }
    if (pBlob->flags & SNBLOB_STRENGTH)
        for (int32_t k = 0; k < pBlob->nEmitters; k++) {
            BlobEmitter *e = &pBlob->pEmitters[k];
            if (waiting(e))
                break;
            swell_one(e);
        }
}
