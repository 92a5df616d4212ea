// Snow slabs: a soft-body patch held at its edges that, thrown by an impulse sequence, sheds
// debris and pours into a second patch, the spill, lying across the track where the snow comes to
// rest. The driver registers the spill's surface on the floor grid.
#pragma once
#include <cstdint>

#include "snava.h"

#define SNSLAB_DEFAULT_FLAGS 0x203BAu
#define SNSLAB_SPILL_FLAGS 0x24180u
#define SNSLAB_DEBRIS_LIFE 30 // frames: at fade 0.8-0.9 a piece is nearly gone by then

struct SlabParm {
    Matrix matrix; // orientation times scale, translation in the last column
    Vector anchor;
    Vector gravity;
    Vector objectPos;
    Vector objectOffset;
    int32_t width, height;
    float scale;
    int32_t unused[2];
    uint32_t flags; // the patch's; SNAVA_SPILL also gives the slab a spill
};

struct Slab;
struct Slab {
    void (*create)(Slab *pSlab, const SlabParm *pSlabParm);
    int32_t word;
    snava_patch_t *pPatch;
};

// A debris piece waiting to be thrown from a raised spill particle.
struct SlabDebris {
    int32_t index;
    int32_t pending;
    float speed;
    int32_t life;
    float size;
    float growth, fade;
};

struct Spill {
    snava_spill_t head; // create, free, its own patch
    Vector fall;        // the way the snow pours: the spill's y axis, unit
    Vector frame[2];    // the spill's x and z axes, unit
    float level;        // rows out from the slab's foot at which the front lands
    int32_t word;
    snava_patch_t *pSlabPatch;
    SlabDebris *pDebris; // width x width
    process_ptr process;
};

void snslab_default_parm(SlabParm *pSlabParm);
Slab *snslab_create(const SlabParm *pSlabParm);
void snslab_alloc(Slab **ppSlab);
void snslab_init(Slab *pSlab, const SlabParm *pSlabParm);
void snslab_pin_edges(snava_patch_t *pPatch);
void snslab_alloc_spill(Spill **ppSpill);
void snslab_init_spill(snava_spill_t *pSpill, snava_patch_t *pSlabPatch);
void snslab_particle_step(snava_particle_t *pParticle);
// The row-0 particle has landed: raise the spill round its cell and queue debris there.
void snslab_deposit(snava_particle_t *pParticle, Spill *pSpill);
void snslab_emit_debris(const snava_particle_t *pParticle, const Spill *pSpill, int32_t life, float size,
                        float growth, float fade);
void snslab_throw_proc(intptr_t *args); // "snslab_throw_proc"
void snslab_throw_step(Spill *pSpill);  // one run of it
void snslab_show(Slab *pSlab);
AvaImpulseSeq *snslab_throw(Slab *pSlab, const AvaImpulseSeq *pAnim);
void snslab_free(Slab *pSlab);
void snslab_free_spill(snava_spill_t *pSpill);
Spill *snslab_get_spill(Slab *pSlab);
void snslab_spill_bounds(const Spill *pSpill, float rect[4]); // min x, min z, max x, max z
int32_t snslab_spill_query(Spill *pSpill, const Vector *point, float plane[4]);
