// Soft-body patches: a sheet of width x height particles one unit apart in the patch's own
// plane, joined by damped springs, covered by four triangles per cell fanned around the cell's
// centre, placed in the world by a model matrix, stepped once a frame by a process of its own,
// and drawn lit and textured from the draw list. Avalanches, slabs, spills and blobs are built
// on it; the cell under a sled becomes floor polygons of the collision grid.
#pragma once
#include <cstdint>

#include "drstate.h"
#include "gamelib_types.h"
#include "pexa/pexa.h"
#include "vemko/vemko.h"
#include "triangle.h"

// Flag bits of a patch.
#define SNAVA_GRAVITY 0x1
#define SNAVA_DAMPING 0x2
#define SNAVA_STRUCTURAL 0x8
#define SNAVA_SHEAR 0x10
#define SNAVA_BEND 0x20
#define SNAVA_CELLS 0x100
#define SNAVA_SKIRT 0x200
#define SNAVA_SPILL 0x1000
#define SNAVA_LIFT 0x2000
#define SNAVA_SECTOR_CULL 0x4000
#define SNAVA_PARTICLE_COLOR 0x8000
#define SNAVA_HIGHLIGHT 0x10000
#define SNAVA_GRID_UV 0x20000
#define SNAVA_SCROLL 0x40000
#define SNAVA_ADDITIVE 0x80000

#define SNAVA_MAX_PARTICLE_TRIS 16
#define SNAVA_PROCESS_CLASS 2023
#define SNAVA_DRAW_ORDER 503
#define SNAVA_TEXTURE_SLOTS 3
#define SNAVA_DT 0.01667f
#define SNAVA_BASE_COLOR 0xAAAAAAu
#define SNAVA_LIFT_MIN 3.75f
#define SNAVA_LIFT_MAX 5.43f
#define SNAVA_FAKE_POLYS_PER_PATCH 4096 // floor-polygon values: patch serial x this + triangle

struct snava_patch_t;
struct snava_tri_t;

struct snava_particle_t {
    Vector grid; // column, row, 0
    Vector pos;  // patch space
    Vector vel;
    Vector force; // accumulator
    float invMass;
    Vector normal;
    const Matrix *pMatrix; // the patch's model matrix
    uint32_t color;        // 0xRRGGBB, drawn with SNAVA_PARTICLE_COLOR
    float s, t;            // 0..255
    int32_t nTris;
    float weight; // 1 / nTris: each triangle's share of the vertex normal
    float lift;   // row 0 with SNAVA_LIFT
    snava_tri_t *pTris[SNAVA_MAX_PARTICLE_TRIS];
    int32_t index;
    // Called with the proposed new position instead of moving the particle.
    void (*onMove)(snava_particle_t *particle, const Vector *newPos);
    void (*afterMove)(snava_particle_t *particle);
    void *pVPointer; // the user's
    Vector rest;     // the user's: where a constraint hook holds the particle
    TriVertex screen; // drawing: the projected vertex with the lit colour of the last full pass
};

struct snava_spring_t {
    snava_particle_t *p1, *p2;
    float rest;
    float ks;
    float kd;
    int32_t type; // 0 structural, 1 shear, 2 bend
    float extra;
};

// In the cell layout v[2] is the index of the triangle's cell.
struct snava_tri_t {
    int32_t v[3];
    Vector normal; // patch space
    int32_t number;
};

struct snava_cell_t {
    Vector grid; // column + 0.5, row + 0.5, 0
    Vector pos;  // patch space: the mean of the four corners
    TriVertex screen;
    float s, t;
    int32_t nTris;
    snava_tri_t *pTris[4];
};

struct AvaImpulseEntry {
    int32_t index;
    Vector force;
};

struct AvaImpulseSeq {
    int32_t word; // not read
    int32_t perStep;
    int32_t count;
    const AvaImpulseEntry *entries; // not owned
};

// A slab's spill begins with this head: its two operations, then its own patch.
struct snava_spill_t {
    void (*create)(snava_spill_t *spill, snava_patch_t *slabPatch);
    void (*free)(snava_spill_t *spill); // frees what the spill owns, not the record
    snava_patch_t *pPatch;
};

typedef void (*snava_build_t)(snava_patch_t *pPatch, int32_t width, int32_t height, uint32_t flags, float damping,
                              const float springParams[12], const Matrix *matrix, const Vector *gravity,
                              const Vector *lightDir, const Vector *userVec1, const Vector *userVec2,
                              float userParam, float ambient);

struct snava_patch_t {
    snava_build_t build;
    void (*destroy)(snava_patch_t *pPatch);
    int32_t width, height;
    uint32_t color;
    int32_t nParticles;
    int32_t nSprings;
    uint32_t flags;
    float damping;
    Vector origin; // patch-space place of particle (0, 0)
    Vector gravity;
    Vector userVec1, userVec2;
    snava_particle_t *pParticles;
    float springParams[12]; // {kd, ks, rest, extra} for structural, shear, bend
    snava_spring_t *pSprings;
    float userParam;
    Matrix modelMatrix; // patch space to world
    Matrix modelCopy;
    Matrix inverseMatrix;
    float ambient;
    Vector lightDir; // patch space, unit
    float lightLength;
    snava_cell_t *pCells;
    int32_t nTris;
    snava_tri_t *pTris;
    GameDrawState *pDrawState;
    uint32_t textureContext;
    int32_t nearSector[2]; // low and high corner of the bounds; -1 without a path
    pexa_texture_t *pTexture;
    process_ptr process;
    Vector uvVelocity;
    AvaImpulseSeq *pSeq; // owned
    int32_t seqWord;
    int32_t seqCursor;
    int32_t active;
    int32_t dirty;
    snava_spill_t *pSpill; // owned
    PexaHandle drawHandle; // this patch's own draw-list entry
    uint32_t serial;       // numbers its floor polygons apart from other patches'
    int32_t warnedUntextured;
};

// ---- snava.cpp: patches

void snava_new_patch(snava_patch_t **ppPatch);
void snava_build_patch(snava_patch_t *pPatch, int32_t width, int32_t height, uint32_t flags, float damping,
                       const float springParams[12], const Matrix *matrix, const Vector *gravity,
                       const Vector *lightDir, const Vector *userVec1, const Vector *userVec2, float userParam,
                       float ambient);
void snava_free_patch(snava_patch_t *pPatch);
void snava_start_patch(snava_patch_t *pPatch);
void snava_stop_patch(snava_patch_t *pPatch);
void snava_runpatch(intptr_t *args);
// One frame of the run process: a sequence step every second call, integration, force step.
// `toggle` is the process's own word, 1 at its start.
void snava_step_patch(snava_patch_t *pPatch, int *toggle);
void snava_reset_shape(snava_patch_t *pPatch);
void snava_add_force(snava_patch_t *pPatch, int32_t idx, const Vector *force);
void snava_add_uv_velocity(snava_patch_t *pPatch, const Vector *pUVvelo);
void snava_get_bounds(const snava_patch_t *pPatch, float box[4]); // min x, min z, max x, max z
// The cell under a world point, its four triangles added to the floor grid; -1 outside.
int32_t snava_findcell(snava_patch_t *pPatch, const Vector *point_xyz, float plane[4]);

void snava_vec_sub(const Vector *p1, const Vector *p2, Vector *pOutVec);
void snava_vec_cross(const Vector *p1, const Vector *p2, Vector *pOutVec);
float snava_vec_dot(const Vector *u, const Vector *v);
float snava_vec_length(const Vector *v);
float snava_distance_xy(const Vector *p1, const Vector *p2);
void snava_transform_point(const Vector *p, const Matrix *m, Vector *pOutVec);
void snava_rotate_vector(const Vector *v, const Matrix *m, Vector *pOutVec);
void snava_matrix_multiply(Matrix *out, const Matrix *a, const Matrix *b);

// The assertion reporter with the module's message; gives whether the check failed.
bool snava_failed(bool failed, const char *expression, int line);

// ---- snava_draw.cpp: drawing and the avalanche textures

void snava_load_textures();
void snava_free_textures();
void snava_load();   // level load: tracks 3, 6 and 18
void snava_unload(); // level unload: the same tracks
void snava_set_texture(snava_patch_t *pPatch, int idx);
void snava_add_draw(snava_patch_t *pPatch);
void snava_remove_draw(snava_patch_t *pPatch);
void snava_draw_patch(void *data); // the draw-list callback
// Vertex shading: the highlight h (0 for none) of averaged normal N, diffuse d, patch-space light
// L and view V; then colour c lit by d and the ambient term with h added first.
float snava_highlight(const Vector *N, float d, const Vector *L, const Vector *V);
uint32_t snava_shade(uint32_t c, float d, float ambient, float h);
