// Blobs: a flat soft-body patch pushed up every frame by a few moving soft-field emitters, so
// that a lump of snow swells and travels across it.
#pragma once
#include <cstdint>

#include "snava.h"

#define SNBLOB_PATCH_FLAGS 0x3C180u
#define SNBLOB_MOVE 0x04
#define SNBLOB_STRENGTH 0x08
#define SNBLOB_WRAP 0x20
#define SNBLOB_SOFT 0x40
#define SNBLOB_MARK_COLOR 0xAA00u

struct BlobParm {
    uint32_t flags;
    Matrix matrix;
    int32_t width, height;
    int32_t count; // emitters
    Vector *positions;
    Vector *velocities;
    float *strengths;
    float *radii;
    int32_t *delays;
};

struct BlobEmitter;
struct BlobEmitter {
    float (*influence)(const BlobEmitter *pEmit, const snava_particle_t *pParticle);
    void (*finish)(BlobEmitter *pEmit, snava_particle_t *pParticle);
    void (*apply)(BlobEmitter *pEmit, snava_particle_t *pParticle, float value);
    float least, greatest;
    float strength;
    float radius;
    Vector pos;   // u, v, w in patch space
    Vector start;
    Vector vel;   // du, dv, change of strength a frame
    int32_t delay;
    int32_t active;
};

struct Blob;
struct Blob {
    void (*create)(Blob *pBlob, const BlobParm *pParm);
    void (*free)(Blob *pBlob);
    float least, greatest;
    uint32_t flags;
    int32_t running;
    snava_patch_t *pPatch;
    int32_t nEmitters;
    int32_t nSecond; // always 0
    BlobEmitter *pEmitters;
    BlobEmitter *pSecond;
    process_ptr process;
};

Blob *snblob_create(const BlobParm *pParm);
void snblob_alloc(Blob **ppBlob);
void snblob_init(Blob *pBlob, const BlobParm *pParm);
void snblob_free(Blob *pBlob);
void snblob_hold_particle(snava_particle_t *pParticle, const Vector *newPos);
void snblob_make_emitters(Blob *pBlob, const BlobParm *pParm);
void snblob_start(Blob *pBlob);
int snblob_kill(Blob *pBlob);
void snblob_bounds(const Blob *pBlob, float rect[4]); // min x, min z, max x, max z
void snblob_area_query(Blob *pBlob, const Vector *point, float plane[4]);
void snblob_proc(intptr_t *args); // "Blob"
void snblob_step(Blob *pBlob);    // one frame of it
float snblob_soft_influence(const BlobEmitter *pEmit, const snava_particle_t *pParticle);
void snblob_apply(BlobEmitter *pEmit, snava_particle_t *pParticle, float value);
void snblob_mark_particle(BlobEmitter *pEmit, snava_particle_t *pParticle);
void snblob_move_emitters(Blob *pBlob);
