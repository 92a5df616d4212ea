// The avalanche and blob driver: seven avalanche and three blob slots, their special areas on
// the floor grid, the track-19 blob callbacks, and the floor polygons that patches add.
#include "snavadrv.h"

#include <array>
#include <cstdlib>

#include "gridlib.h"
#include "mathlib.h"
#include "misc.h"
#include "sncbmisc.h"
#include "sneasco.h"

namespace
{

constexpr float PI = 3.14159265f;
constexpr int32_t SLAB_WIDTH = 20, SLAB_HEIGHT = 5;
// These bits are added to whatever snslab_default_parm put in the flags, and only when the
// avalanche has a parent.
constexpr uint32_t PARENT_FLAGS = 0x5000;
constexpr float OTHER_SCALE = 6.0f;
constexpr float LONE_SCALE = 2.0f;
constexpr Vector LONE_AT = {-15.0f, 12.0f, -40.0f};
constexpr float BLOB_SCALE = 6.0f;
constexpr int32_t BLOB_WIDTH = 12, BLOB_HEIGHT = 16;
constexpr uint32_t BLOB_FLAGS = 0x40, BLOB_MOVING = 0x3C;

constexpr AvaImpulseEntry COMMON[60] = {
    {5, {0, 0, 2900}}, {6, {0, 0, 2900}}, {4, {0, 0, 2400}}, {12, {0, 0, 2500}}, {13, {0, 0, 2800}},
    {11, {0, 0, 2500}}, {14, {0, 0, 3200}}, {15, {0, 0, 2700}}, {17, {0, 0, 2800}}, {8, {0, 0, 2000}},
    {7, {0, 0, 2500}}, {6, {0, 0, 2200}}, {9, {0, 0, 2900}}, {10, {0, 0, 2700}}, {11, {0, 0, 2700}},
    {13, {0, 0, 2700}}, {12, {0, 0, 2700}}, {8, {0, 0, 2100}}, {9, {0, 0, 2200}}, {37, {0, 0, 2100}},
    {36, {0, 0, 2100}}, {6, {0, 0, 2700}}, {7, {0, 0, 2700}}, {8, {0, 0, 2700}}, {9, {0, 0, 2700}},
    {16, {0, 0, 2800}}, {17, {0, 0, 2800}}, {4, {0, 0, 2500}}, {5, {0, 0, 2000}}, {6, {0, 0, 2000}},
    {7, {0, 0, 1600}}, {8, {0, 0, 1700}}, {9, {0, 0, 1800}}, {10, {0, 0, 1300}}, {8, {0, 0, 1200}},
    {16, {0, 0, 1500}}, {6, {0, 0, 2900}}, {4, {0, 0, 3900}}, {12, {0, 0, 2500}}, {13, {0, 0, 3800}},
    {12, {0, 0, 3500}}, {14, {0, 0, 2200}}, {15, {0, 0, 3700}}, {16, {0, 0, 2800}}, {18, {0, 0, 2800}},
    {17, {0, 0, 2500}}, {11, {0, 0, 2900}}, {12, {0, 0, 2500}}, {6, {0, 0, 2400}}, {7, {0, 0, 2400}},
    {13, {0, 0, 2500}}, {14, {0, 0, 2500}}, {16, {0, 0, 1500}}, {17, {0, 0, 1500}}, {9, {0, 0, 2700}},
    {10, {0, 0, 2700}}, {6, {0, 0, 3800}}, {5, {0, 0, 3200}}, {7, {0, 0, 3500}}, {8, {0, 0, 3200}},
};
constexpr AvaImpulseEntry TAIL_B[10] = {
    {9, {0, 0, 3200}}, {10, {0, 0, 2500}}, {11, {0, 0, 2700}}, {12, {0, 0, 2700}}, {3, {0, 0, 2500}},
    {4, {0, 0, 2700}}, {2, {0, 0, 1700}}, {4, {0, 0, 2500}}, {5, {0, 0, 2700}}, {6, {0, 0, 1700}},
};

// Copies the 60 common entries and, when tail is set, the ten of TAIL_B behind them; what is left
// stays zeroed. N must be at least 60, or 70 with the tail, otherwise the constant evaluation
// fails to compile. ENTRIES_A thus ends in 10 zero entries (70 - 60) and ENTRIES_B in 13 (83 -
// 70).
template <size_t N> constexpr std::array<AvaImpulseEntry, N> sequence(bool tail)
{
    std::array<AvaImpulseEntry, N> s{};
    for (size_t i = 0; i < 60; i++)
        s[i] = COMMON[i];
    for (size_t i = 0; tail && i < 10; i++)
        s[60 + i] = TAIL_B[i];
    return s;
}
constexpr std::array<AvaImpulseEntry, 70> ENTRIES_A = sequence<70>(false);
constexpr std::array<AvaImpulseEntry, 83> ENTRIES_B = sequence<83>(true);
// The third number repeats the length of the array behind the pointer, so change both together
// when resizing.
const AvaImpulseSeq SEQ_A = {0, 3, 70, ENTRIES_A.data()};
const AvaImpulseSeq SEQ_B = {0, 2, 83, ENTRIES_B.data()};

struct Placement {
    Vector at; // where the snow ends up
    float scale;
};
// Indexed by avalanche number. Row 0 supplies only its scale: set-up keeps the default anchor for
// slot 0 and does not read that row's position.
constexpr Placement PLACES[SNAVADRV_AVALANCHES] = {
    {{0, 0, 0}, OTHER_SCALE},           {{-1226, -658, -2624}, 5.0f}, {{-861, -692, -2829}, 4.5f},
    {{-560, -726, -2926}, 3.5f},        {{-374, -721, -2910}, 3.5f},  {{-195, -711, -2901}, 4.5f},
    {{-20, -724, -3088}, 4.0f},
};

// A null entry means a free slot. Creation refuses to overwrite a filled one, and stopping or
// killing puts the null back.
std::array<Slab *, SNAVADRV_AVALANCHES> s_slabs;
std::array<Blob *, SNAVADRV_BLOBS> s_blobs;

// Hands the condition back after reporting it, so a caller can report and bail out within one if.
bool drv_failed(bool failed, const char *expression, int line)
{
    if (failed)
        misc_assert_failed("snava assert \n", expression, "snavadrv", line);
    return failed;
}

bool bad_ava(int32_t avaID, int line)
{
    return drv_failed(avaID >= SNAVADRV_AVALANCHES, "!(avaID < 7)", line) ||
           drv_failed(avaID < 0, "!(avaID >= 0)", line + 1);
}

bool bad_blob(int32_t blobID, int line)
{
    return drv_failed(blobID >= SNAVADRV_BLOBS, "!(blobID < 3)", line) ||
           drv_failed(blobID < 0, "!(blobID >= 0)", line + 1);
}

// A half turn about the object's own up axis, times its rotation.
bool turned_rotation(const Matrix *upsidedir, Matrix *m)
{
    // On a null argument the result is false and m is left unwritten, so callers must not use it
    // then.
    if (drv_failed(!upsidedir, "!(upsidedir != ((void *)0))", 300) || drv_failed(!m, "!(m != ((void *)0))", 301))
        return false;
    Matrix rot = *upsidedir, half;
    // Strips the translation and resets the last column, leaving a pure rotation. Otherwise the
    // object's position would be carried through the multiplication; callers put the position in
    // afterwards.
    rot.m[3] = rot.m[7] = rot.m[11] = 0.0f;
    rot.m[12] = rot.m[13] = rot.m[14] = 0.0f;
    rot.m[15] = 1.0f;
    Vector x, up, z;
    math_matrix_get_axes(&rot, &x, &up, &z);
    math_matrix_rotate_about_axis(&half, &up, &x, PI);
    math_matrix_multiply(m, &half, &rot);
    return true;
}

// Touches elements 0 to 11 only. Elements 12 to 15 keep their values, so a translation held in 12
// to 14 is not scaled.
void scale_rows(Matrix *m, float scale)
{
    for (int i = 0; i < 12; i++)
        m->m[i] *= scale;
}

// The slot number itself travels in the callback's data pointer, not the address of a slab or
// blob, so no pointer kept by the grid goes stale when a slot is emptied. slot_of undoes the cast.
void register_area(const float rect[4], GridAreaCallback callback, int32_t slot)
{
    const GridRect r = {rect[0], rect[1], rect[2], rect[3]};
    Gridlib_AddSpecialArea(GRIDLIB_FLOOR, &r, callback, reinterpret_cast<void *>(static_cast<intptr_t>(slot)));
}

int32_t slot_of(void *pData) { return static_cast<int32_t>(reinterpret_cast<intptr_t>(pData)); }

// Gives null both for a number outside the array and for an empty slot, without an assertion, so
// area callbacks need one test only.
template <typename T, size_t N> T *slot_entry(const std::array<T *, N> &slots, void *pData)
{
    int32_t slot = slot_of(pData);
    return slot >= 0 && slot < (int32_t)N ? slots[slot] : nullptr;
}

} // namespace

void snavadrv_add_fake_triangle(const float *normal_xyzd, const float *v1_xyz, const float *v2_xyz,
                                const float *v3_xyz, uint32_t value)
{
    // normal_xyzd must hold four floats, as its fourth becomes the plane's d; the vertices need
    // three each. The first null pointer found is reported and nothing is added.
    if (drv_failed(!normal_xyzd, "!(normal_xyzd != ((void *)0))", 1110) ||
        drv_failed(!v1_xyz, "!(v1_xyz != ((void *)0))", 1111) ||
        drv_failed(!v2_xyz, "!(v2_xyz != ((void *)0))", 1112) ||
        drv_failed(!v3_xyz, "!(v3_xyz != ((void *)0))", 1113))
        return;
    // Zeroing first means that fields not assigned below reach the grid as zero, not as stack
    // contents.
    GridPoly poly{};
    poly.kind = GRIDLIB_POLY_TRIANGLE;
    const float *v[3] = {v1_xyz, v2_xyz, v3_xyz};
    for (int i = 0; i < 3; i++) {
        poly.v[i].x = v[i][0];
        poly.v[i].y = v[i][1];
        poly.v[i].z = v[i][2];
        poly.v[i].color = 0xFFFFFF;
    }
    poly.d = normal_xyzd[3];
    poly.normal[0] = normal_xyzd[0];
    poly.normal[1] = normal_xyzd[1];
    poly.normal[2] = normal_xyzd[2];
    poly.flags = 16;
    Gridlib_AddFakePoly(GRIDLIB_FLOOR, &poly, value);
}

// ---- avalanches

void snavadrv_setup_avalanche_parm(SlabParm *pParm, int32_t avaID, EASCallbackObject *parent,
                                   EASCallbackObject *object)
{
    if (drv_failed(!pParm, "!(pParm != 0)", 200) || bad_ava(avaID, 201))
        return;
    // The defaults must come first: the anchor they set is read further down, and the flags are
    // added to theirs.
    snslab_default_parm(pParm);
    pParm->width = SLAB_WIDTH;
    pParm->height = SLAB_HEIGHT;
    // Without a parent the slab goes to a fixed place, and neither avaID nor object affects the
    // result.
    if (!parent) {
        Matrix m = math_identity_matrix;
        math_matrix_rotate_x(&m, &m, PI / 4.0f);
        math_matrix_rotate_y(&m, &m, PI / 2.0f);
        math_matrix_set_translation(&m, &LONE_AT);
        scale_rows(&m, LONE_SCALE);
        pParm->matrix = m;
        pParm->flags |= SNAVA_SPILL;
        pParm->objectOffset = pParm->anchor;
        pParm->objectPos = LONE_AT;
        return;
    }
    if (!turned_rotation(&parent->dobj->ownMatrix, &pParm->matrix))
        return;
    const Vector parentAt = sncb_position(parent);
    // With no object of its own, the avalanche takes the parent's position as objectPos, and then
    // anchor and objectOffset come out equal.
    pParm->objectPos = object ? sncb_position(object) : parentAt;
    pParm->flags |= PARENT_FLAGS;
    const Placement &place = PLACES[avaID];
    pParm->scale = place.scale;
    // Slots 1 to 6 have a fixed resting place in PLACES, turned here into offsets from the parent
    // and from the object. Slot 0 uses the default anchor for both.
    if (avaID >= 1) {
        math_vector_subtract(&pParm->anchor, &place.at, &parentAt);
        math_vector_subtract(&pParm->objectOffset, &place.at, &pParm->objectPos);
    } else {
        pParm->objectOffset = pParm->anchor;
    }
    scale_rows(&pParm->matrix, pParm->scale);
    // Set last, on a matrix whose translation turned_rotation cleared.
    math_matrix_set_translation(&pParm->matrix, &parentAt);
}

// A slab that cannot be made leaves the slot free for another attempt. The slab is stored before
// the spill is looked up, so one without a spill can still be started, triggered and stopped; it
// merely gets no floor area.
void snavadrv_create_avalanche(int32_t avaID, EASCallbackObject *parent, EASCallbackObject *object)
{
    if (bad_ava(avaID, 400))
        return;
    if (s_slabs[avaID]) {
        misc_warning("snavadrv_create_avalanche WARNING : avalanche %d already made\n", (int)avaID);
        return;
    }
    SlabParm parm{};
    snavadrv_setup_avalanche_parm(&parm, avaID, parent, object);
    Slab *pSlab = snslab_create(&parm);
    if (!pSlab)
        return;
    s_slabs[avaID] = pSlab;
    Spill *pSpill = snslab_get_spill(pSlab);
    if (!pSpill)
        return;
    float rect[4];
    snslab_spill_bounds(pSpill, rect);
    register_area(rect, snavadrv_avalanche_area_cb, avaID);
}

void snavadrv_start_avalanche(int32_t avaID)
{
    // The range check has to stand first, because it guards the index into s_slabs.
    if (!bad_ava(avaID, 420) && s_slabs[avaID])
        snslab_show(s_slabs[avaID]);
}

// Slot 1 plays SEQ_A and the other slots SEQ_B. Nothing here requires a start before the trigger,
// only a filled slot.
void snavadrv_trigger_avalanche(int32_t avaID)
{
    if (!bad_ava(avaID, 440) && s_slabs[avaID])
        snslab_throw(s_slabs[avaID], snavadrv_sequence(avaID));
}

void snavadrv_stop_avalanche(int32_t avaID)
{
    if (bad_ava(avaID, 460))
        return;
    if (s_slabs[avaID])
        snslab_free(s_slabs[avaID]);
    // Clearing the slot after the free makes a second stop harmless and lets the same number be
    // created again.
    s_slabs[avaID] = nullptr;
}

// pData is the slot number that register_area packed, so the slab is looked up afresh on each
// call.
void snavadrv_avalanche_area_cb(int, void *pData, float x, float y, float z)
{
    Slab *pSlab = slot_entry(s_slabs, pData);
    if (!pSlab)
        return;
    const Vector at = {x, y, z};
    float plane[4];
    snslab_spill_query(snslab_get_spill(pSlab), &at, plane);
}

// There is no range check: an id other than 1, even one out of range, gets SEQ_B. The result
// points at static data and must not be freed.
const AvaImpulseSeq *snavadrv_sequence(int32_t avaID) { return avaID == 1 ? &SEQ_A : &SEQ_B; }

Slab *snavadrv_avalanche(int32_t avaID) { return bad_ava(avaID, 480) ? nullptr : s_slabs[avaID]; }

// ---- blobs

void snavadrv_setup_blob_parm(BlobParm *pParm, EASCallbackObject *entity)
{
    // Fills pParm and allocates five arrays that the caller must release with
    // snavadrv_free_blob_parm. The struct is overwritten without freeing, so pass one that holds
    // no arrays.
    if (drv_failed(!pParm, "!(pParm != 0)", 600))
        return;
    *pParm = {};
    pParm->flags = BLOB_FLAGS;
    pParm->matrix = math_identity_matrix;
    // Without an entity the matrix stays the identity, unscaled and with no translation.
    if (entity && turned_rotation(&entity->dobj->ownMatrix, &pParm->matrix)) {
        scale_rows(&pParm->matrix, BLOB_SCALE);
        const Vector at = sncb_position(entity);
        math_matrix_set_translation(&pParm->matrix, &at);
    }
    pParm->width = BLOB_WIDTH;
    pParm->height = BLOB_HEIGHT;
    // Together with BLOB_FLAGS this gives 0x40 | 0x3C = 0x7C.
    pParm->flags |= BLOB_MOVING;
    const int32_t n = SNAVADRV_BLOB_EMITTERS;
    pParm->count = n;
    pParm->strengths = static_cast<float *>(std::malloc(n * sizeof(float)));
    pParm->radii = static_cast<float *>(std::malloc(n * sizeof(float)));
    pParm->positions = static_cast<Vector *>(std::malloc(n * sizeof(Vector)));
    pParm->velocities = static_cast<Vector *>(std::malloc(n * sizeof(Vector)));
    pParm->delays = static_cast<int32_t *>(std::malloc(n * sizeof(int32_t)));
    // One test covers the five allocations. Freeing copes with those that are null and sets count
    // to 0, which is how snavadrv_create_blob learns of the failure.
    if (drv_failed(!pParm->strengths || !pParm->radii || !pParm->positions || !pParm->velocities || !pParm->delays,
                   "!(pParm->pStrength != 0)", 630)) {
        snavadrv_free_blob_parm(pParm);
        return;
    }
    for (int32_t i = 0; i < n; i++) {
        pParm->strengths[i] = 2.0f;
        pParm->radii[i] = math_rand_float(3.0f, 4.0f);
        // The emitters lie on a slanted line: emitter 0 at (0, -2, 0), emitter 1 at (1, 0, 0),
        // emitter 7 at (7, 12, 0). Their delays rise by one in the same order, from 0 to 7.
        pParm->positions[i] = {(float)i, (float)(2 * i - 2), 0.0f};
        float du = math_rand_float(0.1f, 0.2f);
        float dv = math_rand_float(0.0f, 0.0f);
        // Negated, so the third component lies between -0.02 and -0.009.
        float ds = -math_rand_float(0.009f, 0.02f);
        pParm->velocities[i] = {du, dv, ds};
        pParm->delays[i] = i;
    }
}

// Can be called twice on the same struct, since the pointers are cleared and free ignores null.
// pParm itself must not be null.
void snavadrv_free_blob_parm(BlobParm *pParm)
{
    std::free(pParm->strengths);
    std::free(pParm->radii);
    std::free(pParm->positions);
    std::free(pParm->velocities);
    std::free(pParm->delays);
    pParm->strengths = pParm->radii = nullptr;
    pParm->positions = pParm->velocities = nullptr;
    pParm->delays = nullptr;
    pParm->count = 0;
}

// Returns 0 on success and failure alike; ask snavadrv_blob whether the slot was filled.
int snavadrv_create_blob(int32_t blobID, EASCallbackObject *entity)
{
    if (bad_blob(blobID, 700))
        return 0;
    if (s_blobs[blobID]) {
        misc_warning("snavadrv_create_blob WARNING : blob %d already made\n", (int)blobID);
        return 0;
    }
    BlobParm parm;
    snavadrv_setup_blob_parm(&parm, entity);
    if (parm.count > 0)
        s_blobs[blobID] = snblob_create(&parm);
    // A blob made without an entity gets no floor area.
    if (s_blobs[blobID] && entity) {
        float rect[4];
        snblob_bounds(s_blobs[blobID], rect);
        register_area(rect, snavadrv_blob_area_cb, blobID);
    }
    // The arrays end here whether or not the blob was made, so a blob must not read them after
    // snblob_create returns.
    snavadrv_free_blob_parm(&parm);
    return 0;
}

void snavadrv_start_blob(int32_t blobID)
{
    if (!bad_blob(blobID, 720) && s_blobs[blobID])
        snblob_start(s_blobs[blobID]);
}

// Passes on the result of snblob_kill, or 0 for a bad number or an empty slot. The slot is
// emptied, so a repeated kill gives 0.
int snavadrv_kill_blob(int32_t blobID)
{
    if (bad_blob(blobID, 740))
        return 0;
    int result = s_blobs[blobID] ? snblob_kill(s_blobs[blobID]) : 0;
    s_blobs[blobID] = nullptr;
    return result;
}

void snavadrv_blob_area_cb(int, void *pData, float x, float y, float z)
{
    Blob *pBlob = slot_entry(s_blobs, pData);
    if (!pBlob)
        return;
    const Vector at = {x, y, z};
    float plane[4];
    snblob_area_query(pBlob, &at, plane);
}

Blob *snavadrv_blob(int32_t blobID) { return bad_blob(blobID, 760) ? nullptr : s_blobs[blobID]; }

namespace
{

// Message 0 creates, 2 starts and 5 kills; others are ignored. A null entity is refused for every
// message, although only creation uses it.
void blob_callback(int32_t blobID, int32_t message, EASCallbackObject *entity)
{
    if (drv_failed(!entity, "!(entity != ((void *)0))", 800))
        return;
    switch (message) {
    case 0:
        snavadrv_create_blob(blobID, entity);
        break;
    case 2:
        snavadrv_start_blob(blobID);
        break;
    case 5:
        snavadrv_kill_blob(blobID);
        break;
    default:
        break;
    }
}

} // namespace

// The script callback carries no blob number, so one function per slot supplies it.
void LVL19_BLOB0_CB(int32_t message, EASCallbackObject *object) { blob_callback(0, message, object); }
void LVL19_BLOB1_CB(int32_t message, EASCallbackObject *object) { blob_callback(1, message, object); }
void LVL19_BLOB2_CB(int32_t message, EASCallbackObject *object) { blob_callback(2, message, object); }

// ---- level hooks

void snavadrv_init() {}

// Empty slots are passed over, so this may run when nothing was created or run twice. Afterwards
// the slots are free for the next race.
void snavadrv_exit()
{
    for (int32_t i = 0; i < SNAVADRV_AVALANCHES; i++)
        snavadrv_stop_avalanche(i);
    for (int32_t i = 0; i < SNAVADRV_BLOBS; i++)
        snavadrv_kill_blob(i);
}
