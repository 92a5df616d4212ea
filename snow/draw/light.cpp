// Dynamic track lighting. Lit verts, groups and lit geometry live on doubly linked rings through
// sentinels of their own type; a vertex's link word holds its lit vert's pool index + 1.
#include "light.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "geolib.h"
#include "misc.h"
#include "pexa/pexa.h"
#include "sndraw.h"
#include "tracklib.h"

namespace
{

// One pool serves track and geometry vertices alike. A lit vert sits on the unused ring while no
// group lists it, on the inactive ring while groups list it but none of them is active, and on the
// active ring while activeRefCount is above zero. The count covers the whole allocated pool, spare
// entries included, and is zero whenever the pointer is null.
LitVert *g_psVertLights;
int p_nNumVertLights;
LitVert p_sVertLightUnusedHead, p_sVertLightInactiveHead, p_sVertLightActiveHead;

// Groups are handed out as pointers into this array, so a caller's pointer means nothing once
// Light_Reset has wiped the records.
LightingGroup s_groups[MAX_LIGHTS];
LightingGroup p_sLightingGroupUnusedHead, p_sLightingGroupInactiveHead, p_sLightingGroupActiveHead;

LitGeometry s_litGeometry[MAX_LIT_GEOMETRY];
LitGeometry p_sLitGeometryUnusedHead, p_sLitGeometryActiveHead;

PexaHandle s_litePre;

// A candidate of the solve in progress. Its entry owns one group reference on litVert, which
// either passes to a LightElem or must be given back.
struct TempElem {
    LitVert *litVert;
    // Squared distance to the light's centre; the falloff solve takes a root only for vertices
    // beyond the inner radius.
    float d2;
};
TempElem s_temp[LIGHT_MAX_TEMP_ELEMS];
int s_numTemp;

// The line is a number written out at each call, so moving code does not change what gets
// reported.
void fail(const char *message, const char *expression, int line) { misc_assert_failed(message, expression, "SNLight", line); }

// The rings: the same moves for all three record kinds.
template <typename T> void ring_empty(T *head) { head->prev = head->next = head; }

// The sentinel means that neither neighbour is ever null on a sound ring. The element keeps its
// own stale links, so it must be inserted again or wiped afterwards.
template <typename T> void ring_unlink(T *e)
{
    e->prev->next = e->next;
    e->next->prev = e->prev;
}

template <typename T> void ring_insert_head(T *head, T *e)
{
    e->prev = head;
    e->next = head->next;
    // The old first element is reached through head->next, so its back link must be set before
    // head->next is overwritten.
    head->next->prev = e;
    head->next = e;
}

template <typename T> void ring_insert_tail(T *head, T *e)
{
    e->next = head;
    e->prev = head->prev;
    // The old last element is reached through head->prev, so this must come before head->prev
    // changes. On an empty ring both writes land on the sentinel itself.
    head->prev->next = e;
    head->prev = e;
}

template <typename T> void ring_move_head(T *head, T *e)
{
    ring_unlink(e);
    ring_insert_head(head, e);
}

// Vertices are handled as raw bytes because track and geometry vertices share this code; memcpy
// reads the word without alignment or aliasing trouble.
uint32_t vert_word(const uint8_t *v, int offset)
{
    uint32_t word;
    std::memcpy(&word, v + offset, 4);
    return word;
}

void set_vert_word(uint8_t *v, int offset, uint32_t word) { std::memcpy(v + offset, &word, 4); }

float distance2(const Vector &a, const Vector &b)
{
    float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

// Reads three rows of four floats with the translation last in each row, at r[3], r[7] and r[11].
// A null matrix leaves the point as it is, which is how track vertices and unplaced geometry go
// through the same path.
Vector transform(const Matrix *m, const Vector &p)
{
    if (!m)
        return p;
    const float *r = m->m;
    return {r[0] * p.x + r[1] * p.y + r[2] * p.z + r[3], r[4] * p.x + r[5] * p.y + r[6] * p.z + r[7],
            r[8] * p.x + r[9] * p.y + r[10] * p.z + r[11]};
}

// Every ring empty from the start, so that queries before the first reset find no lights.
const bool s_ringsReady = [] {
    for (LitVert *h : {&p_sVertLightUnusedHead, &p_sVertLightInactiveHead, &p_sVertLightActiveHead})
        ring_empty(h);
    for (LightingGroup *h : {&p_sLightingGroupUnusedHead, &p_sLightingGroupInactiveHead, &p_sLightingGroupActiveHead})
        ring_empty(h);
    ring_empty(&p_sLitGeometryUnusedHead);
    ring_empty(&p_sLitGeometryActiveHead);
    return true;
}();

// ---- references ----

void Light_ReferenceVert(LitVert *litVert)
{
    if (!litVert) {
        fail("Light_ReferenceVert(): NULL lit vert", "!litVert", 111);
        return;
    }
    // Only the step from 0 to 1 changes rings; further active groups sharing the vertex just raise
    // the count.
    if (litVert->activeRefCount++ == 0)
        ring_move_head(&p_sVertLightActiveHead, litVert);
}

void Light_DereferenceVert(LitVert *lv)
{
    if (!lv) {
        fail("Light_DereferenceLitVert(): NULL lit vert", "!lv", 121);
        return;
    }
    if (lv->activeRefCount <= 0) {
        fail("Light_DereferenceVert(): Bad reference count", "lv->activeRefCount <= 0", 125);
        return;
    }
    if (--lv->activeRefCount == 0) {
        // Once off the active ring the vertex is no longer repacked by the pass, so its unlit
        // colour has to go back now or the last lit colour would stay. It also lets a later
        // Light_AddTempLightElem save a true unlit colour.
        set_vert_word(lv->vert, LIGHT_VERT_COLOR_OFFSET, lv->savedColor);
        ring_move_head(&p_sVertLightInactiveHead, lv);
    }
}

// Gives back one group's hold on the vertex. Active references have to be dropped first, because
// the last group reference is refused while the vertex is still active.
void Light_GroupDereferenceLitVert(LitVert *litVert)
{
    if (litVert->groupRefCount <= 0) {
        fail("Light_GroupDereferenceLitVert(): Bad group reference count", "litVert->groupRefCount <= 0", 137);
        return;
    }
    // Another active group may still hold it: only the last group reference needs it dark.
    if (litVert->groupRefCount == 1 && litVert->activeRefCount != 0) {
        fail("Light_GroupDereferenceLitVert(): Non zero active reference count in lit vert",
             "litVert->activeRefCount != 0", 143);
        return;
    }
    if (--litVert->groupRefCount == 0) {
        // With the link at 0 the vertex counts as unclaimed, and the next solve that reaches it
        // takes a new lit vert. The link is cleared through litVert->vert, so this must precede
        // the wipe.
        set_vert_word(litVert->vert, LIGHT_VERT_LINK_OFFSET, 0);
        // Wiping the record also wipes its ring links, so it leaves its ring first.
        ring_unlink(litVert);
        *litVert = LitVert{};
        ring_insert_head(&p_sVertLightUnusedHead, litVert);
    }
}

// The group-wide forms check the group the same way, each with its own name.
bool group_elems_ok(const LightingGroup *group, const char *nullGroup, const char *nullElems)
{
    if (!group) {
        fail(nullGroup, "!group", 158);
        return false;
    }
    // A null list is legal as long as the group has no elements, which is the state of a group
    // that has never been solved.
    if (group->numElems && !group->elemList) {
        fail(nullElems, "!group->elemList", 162);
        return false;
    }
    return true;
}

void Light_ReferenceGroupLitVerts(LightingGroup *group)
{
    if (!group_elems_ok(group, "Light_ReferenceGroupLitVerts(): NULL group",
                        "Light_ReferenceGroupLitVerts(): NULL group elements"))
        return;
    for (int i = 0; i < group->numElems; i++)
        Light_ReferenceVert(group->elemList[i].litVert);
}

void Light_DereferenceGroupLitVerts(LightingGroup *group)
{
    if (!group_elems_ok(group, "Light_DereferenceGroupLitVerts(): NULL group",
                        "Light_DereferenceGroupLitVerts(): NULL group elements"))
        return;
    for (int i = 0; i < group->numElems; i++)
        Light_DereferenceVert(group->elemList[i].litVert);
}

void Light_GroupDereferenceGroupLitVerts(LightingGroup *group)
{
    if (!group_elems_ok(group, "Light_GroupDereferenceGroupLitVerts(): NULL group",
                        "Light_GroupDereferenceGroupLitVerts(): NULL group elements"))
        return;
    for (int i = 0; i < group->numElems; i++)
        Light_GroupDereferenceLitVert(group->elemList[i].litVert);
    // Elements still in the list no longer own a reference, so the count must drop to zero to keep
    // them from being released twice. The allocation stays for the next solve.
    group->numElems = 0;
}

// ---- candidates ----

// Gives false when the list is full.
bool Light_AddTempLightElem(uint8_t *v, float d2)
{
    // Checked before anything is claimed, so a refused vertex holds no reference. The list stops
    // at LIGHT_MAX_TEMP_ELEMS - 1 entries.
    if (s_numTemp >= LIGHT_MAX_TEMP_ELEMS - 1)
        return false;
    uint32_t link = vert_word(v, LIGHT_VERT_LINK_OFFSET);
    LitVert *lv;
    if (!link) {
        // Running out of lit verts still gives true: the vertex is skipped and stays unlit by this
        // group, while the search goes on, since vertices that already have a lit vert can still
        // be added.
        lv = p_sVertLightUnusedHead.next;
        if (lv == &p_sVertLightUnusedHead) {
            fail("Light_AddTempLightElem(): Out of lit verts!", "lv == &p_sVertLightUnusedHead", 208);
            return true;
        }
        ring_move_head(&p_sVertLightInactiveHead, lv);
        lv->groupRefCount = lv->activeRefCount = 0;
        lv->vert = v;
        // The vertex must show its unlit colour here, as this becomes the base for every pass and
        // the value restored later. That holds because a vertex loses its link only after its
        // colour has been put back.
        lv->savedColor = vert_word(v, LIGHT_VERT_COLOR_OFFSET);
        // The + 1 keeps 0 free to mean no lit vert: pool index 41 is stored as 42 and read back as
        // g_psVertLights[42 - 1].
        set_vert_word(v, LIGHT_VERT_LINK_OFFSET, static_cast<uint32_t>(lv - g_psVertLights) + 1);
    } else {
        // A link from elsewhere (or a stale one) is refused rather than followed.
        lv = link <= static_cast<uint32_t>(p_nNumVertLights) ? &g_psVertLights[link - 1] : nullptr;
        // The range check alone is not enough: a vertex copied byte for byte carries a link in
        // range, but the lit vert it names points at the vertex it was copied from.
        if (!lv || lv->vert != v) {
            fail("Light_AddTempLightElem(): Bad lit vert backreference on vert", "lv->vert != v", 220);
            return true;
        }
    }
    // The reference is taken already for the candidate, so a solve that does not keep it has to
    // call Light_GroupDereferenceLitVert.
    lv->groupRefCount++;
    s_temp[s_numTemp++] = {lv, d2};
    return true;
}

// Gives false when the list is full.
bool add_if_within(uint8_t *v, const Vector &centre, float r2, const Matrix *matrix)
{
    Vector p;
    // The position is read from the first bytes of the vertex, so that is where any vertex type
    // passed here must have it.
    std::memcpy(&p, v, sizeof p);
    float d2 = distance2(transform(matrix, p), centre);
    // A vertex exactly on the radius counts as inside. One outside gives true as well, since false
    // is kept for a full list.
    return d2 > r2 || Light_AddTempLightElem(v, d2);
}

void temp_elems_track(const Vector &centre, float r)
{
    const TrackHeader *h = Tracklib_GetHeader();
    TrackVert *verts = Tracklib_GetVerts();
    // Written as a negated greater-than so that a NaN cell size is turned away along with zero and
    // negative ones, before the divisions below.
    if (!h || !verts || !(h->cellSizeX > 0) || !(h->cellSizeZ > 0))
        return;
    // Whole cells from the one under centre - r to the one under centre + r, so that the far
    // edge's cell is reached whatever the reach is against the cell size.
    auto cell = [](float p, float origin, float size, int cells) {
        float c = std::floor((p - origin) / size);
        // Clamped while still a float, so a far-off light cannot overflow the conversion to int.
        // With origin 0, size 10, centre 25 and reach 12, the edges 13 and 37 give cells 1 to 3.
        return c < 0 ? 0 : c >= static_cast<float>(cells) ? cells - 1 : static_cast<int>(c);
    };
    int x0 = cell(centre.x - r, h->gridOriginX, h->cellSizeX, h->cellsX);
    int x1 = cell(centre.x + r, h->gridOriginX, h->cellSizeX, h->cellsX);
    int z0 = cell(centre.z - r, h->gridOriginZ, h->cellSizeZ, h->cellsZ);
    int z1 = cell(centre.z + r, h->gridOriginZ, h->cellSizeZ, h->cellsZ);
    float r2 = r * r;
    for (int cz = z0; cz <= z1; cz++)
        for (int cx = x0; cx <= x1; cx++) {
            // The lookup takes a position, so the middle of the cell is passed, where rounding
            // cannot tip it into a neighbour.
            const int32_t *list = Tracklib_GetCellVerts(h->gridOriginX + (cx + 0.5f) * h->cellSizeX, centre.y,
                                                        h->gridOriginZ + (cz + 0.5f) * h->cellSizeZ);
            for (; list; list++) {
                int32_t e = *list;
                // The last entry of a cell's list is stored as -1 - index, which lets index 0 end
                // a list too: -1 means vertex 0 and -6 means vertex 5. The entry is used before
                // the loop stops.
                auto *v = reinterpret_cast<uint8_t *>(&verts[e < 0 ? -1 - e : e]);
                add_if_within(v, centre, r2, nullptr);
                if (e < 0)
                    break;
            }
        }
}

// Does for registered geometry what temp_elems_track does for the track, measuring distance after
// each object's matrix has been applied. Whole objects are passed over when their bounding sphere
// lies out of reach.
void temp_elems_geometry(const Vector &centre, float r)
{
    float r2 = r * r;
    int i = 0;
    for (LitGeometry *g = p_sLitGeometryActiveHead.next; g != &p_sLitGeometryActiveHead; g = g->next, i++) {
        if (i >= MAX_LIT_GEOMETRY) {
            fail("Light_SetupTempElems(): Bad active lit geometry list", "i >= MAX_LIT_GEOMETRY", 275);
            return;
        }
        if (!g) {
            fail("Light_SetupTempElems(): NULL in lit geometry list", "!litGeom", 279);
            return;
        }
        GeolibObject *geom = g->geom;
        if (!geom) {
            fail("Light_SetupTempElems(): NULL geometry in lit geometry", "!geom", 284);
            continue;
        }
        Vector c = transform(g->matrix, g->center);
        // A radius of 0 means the bounds are unknown, so such geometry has every vertex tested
        // instead of being passed over.
        if (g->radius != 0.0f && std::sqrt(distance2(c, centre)) > r + g->radius)
            continue;
        for (int v = 0; v < geom->numVerts; v++)
            if (!add_if_within(reinterpret_cast<uint8_t *>(&geom->verts[v]), centre, r2, g->matrix))
                return;
    }
}

void Light_SetupTempElems(const Vector &centre, float r)
{
    // No references are released here: by now each earlier candidate's reference has passed to a
    // group or been given back.
    s_numTemp = 0;
    temp_elems_track(centre, r);
    // Track vertices come first, so when the list fills up it is geometry vertices that go
    // without.
    temp_elems_geometry(centre, r);
}

// ---- solve functions ----

bool grow_elems(LightingGroup *group, int n, const char *message)
{
    // The list only grows, so a group that moves about settles at its largest size. Zero
    // candidates never reach realloc.
    if (n <= group->elemCapacity)
        return true;
    auto *grown = static_cast<LightElem *>(std::realloc(group->elemList, sizeof(LightElem) * n));
    if (!grown) {
        // A failed realloc leaves the old block valid, and elemList still points to it with its
        // old capacity.
        fail(message, "!group->elemList", 311);
        return false;
    }
    group->elemList = grown;
    group->elemCapacity = n;
    return true;
}

// Gives the candidates' group references back when they cannot be kept.
void drop_temp()
{
    for (int i = 0; i < s_numTemp; i++)
        Light_GroupDereferenceLitVert(s_temp[i].litVert);
    s_numTemp = 0;
}

// Fills the group with every candidate in reach at full weight. The group must have released its
// former elements first, as Light_CleanLightGroups does, because the list is overwritten.
void Light_SolveSpherical(LightingGroup *group)
{
    Light_SetupTempElems(group->location, group->radius);
    if (!grow_elems(group, s_numTemp, "Light_SolveSpherical(): Out of memory for elements"))
        return drop_temp();
    for (int i = 0; i < s_numTemp; i++)
        group->elemList[i] = {s_temp[i].litVert, 1.0f};
    group->numElems = s_numTemp;
}

void Light_SetupSphericalWithLinearFalloff(LightingGroup *group)
{
    Light_SetupTempElems(group->location, group->outerRadius);
    if (!grow_elems(group, s_numTemp, "Light_SetupSphericalWithLinearFalloff(): Out of memory for elements"))
        return drop_temp();
    // With inner radius 10 and outer radius 30, a vertex at distance 20 has d2 400 against 100 and
    // gets 1 - (20 - 10) / 20 = 0.5. Inside the inner radius the weight stays 1, and so it does
    // when the span is too thin to divide by.
    float inner = group->innerRadius, span = group->outerRadius - group->innerRadius;
    int n = 0;
    for (int i = 0; i < s_numTemp; i++) {
        float w = 1.0f;
        if (span >= LIGHT_MIN_RADIUS_SPAN && s_temp[i].d2 > inner * inner)
            w = 1.0f - (std::sqrt(s_temp[i].d2) - inner) / span;
        // A vertex too faint to matter gives up its candidate reference at once; if no other group
        // lists it, its lit vert goes straight back to the unused ring.
        if (w < LIGHT_MIN_WEIGHT)
            Light_GroupDereferenceLitVert(s_temp[i].litVert);
        else
            group->elemList[n++] = {s_temp[i].litVert, w};
    }
    group->numElems = n;
}

// ---- lighting and spot functions ----

bool lighting_ok(const LightingGroup *group, const char *nullGroup, const char *inactive, const char *nullElems)
{
    if (!group) {
        fail(nullGroup, "!group", 361);
        return false;
    }
    // The vertices of an inactive group need not be on the active ring, so what is added to them
    // might be neither reset nor packed.
    if (!group->isActive) {
        fail(inactive, "!group->isActive", 365);
        return false;
    }
    if (group->numElems && !group->elemList) {
        fail(nullElems, "!group->elemList", 369);
        return false;
    }
    return true;
}

void add_light(LightingGroup *group, bool weighted)
{
    // The test is on the magnitude, so a negative strength still runs and takes light away. Sums
    // may leave 0 to 255 here; pack_channel clamps them once all groups have been added.
    if (std::fabs(group->strength) < LIGHT_MIN_STRENGTH)
        return;
    for (int i = 0; i < group->numElems; i++) {
        const LightElem &e = group->elemList[i];
        float k = group->strength * (weighted ? e.weight : 1.0f);
        e.litVert->red += group->color.x * k;
        e.litVert->green += group->color.y * k;
        e.litVert->blue += group->color.z * k;
    }
}

void Light_GlobalStrengthLightingFunction(LightingGroup *group)
{
    if (lighting_ok(group, "Light_GlobalStrengthLightingFunction(): NULL group",
                    "Light_GlobalStrengthLightingFunction(): inactive group",
                    "Light_GlobalStrengthLightingFunction(): NULL group elements"))
        add_light(group, false);
}

void Light_DefaultLightingFunction(LightingGroup *group)
{
    if (lighting_ok(group, "Light_DefaultLightingFunction(): NULL group", "Light_DefaultLightingFunction(): inactive group",
                    "Light_DefaultLightingFunction(): NULL group elements"))
        add_light(group, true);
}

void spot_color(const LightingGroup *group, float f, Vector *color)
{
    float k = group->strength * f;
    *color = {group->color.x * k, group->color.y * k, group->color.z * k};
}

// ---- creation ----

LightingGroup *new_light(const Vector *location, const Vector *color, float radius)
{
    LightingGroup *group = Light_NewLightingGroup();
    if (!group)
        return nullptr;
    group->radius = radius;
    group->strength = 1.0f;
    group->color = *color;
    group->location = *location;
    return group;
}

// ---- lit geometry ----

void Light_SetupGeometryBoundingSphere(LitGeometry *litGeom)
{
    const GeolibObject *geom = litGeom->geom;
    if (!geom) {
        fail("Light_SetupGeometryBoundingSphere(): NULL geometry", "!geom", 429);
        return;
    }
    litGeom->center = {0, 0, 0};
    // Radius 0 stays in place when there is no usable volume; the code that tests it then treats
    // the geometry as being near every light.
    litGeom->radius = 0.0f;
    const GeolibBVolume *bv = geom->bvolume;
    if (!bv)
        return;
    if (bv->type == GEOLIB_BVOLUME_SPHERE) {
        litGeom->center = {bv->data[0], bv->data[1], bv->data[2]};
        litGeom->radius = bv->data[3];
    } else if (bv->type == GEOLIB_BVOLUME_BOX) {
        DrawSphere sphere{};
        if (Draw_GenerateBoundingSphere(8, bv->data, 3, &sphere)) {
            litGeom->center = {sphere.x, sphere.y, sphere.z};
            litGeom->radius = sphere.radius;
        }
    }
}

// Makes each active group whose reach touches the geometry's sphere search again on the next pass.
// Inactive groups are left out because activation marks them dirty anyway.
void Light_MarkAllLightGroupsNearGeometryAsDirty(const LitGeometry *litGeom)
{
    if (!litGeom->geom) {
        fail("Light_MarkAllLightGroupsNearGeometryAsDirty(): NULL geometry", "!geom", 452);
        return;
    }
    Vector c = transform(litGeom->matrix, litGeom->center);
    int i = 0;
    for (LightingGroup *g = p_sLightingGroupActiveHead.next; g != &p_sLightingGroupActiveHead; g = g->next, i++) {
        if (!g || i >= MAX_LIGHTS) {
            fail("Light_MarkAllLightGroupsNearGeometryAsDirty(): NULL in active list", "!group", 459);
            return;
        }
        if (!g->isDirty && (litGeom->radius == 0.0f || std::sqrt(distance2(g->location, c)) <= litGeom->radius + g->radius))
            g->isDirty = 1;
    }
}

// Takes the geometry's lit verts out of every group, so that no later pass writes into a
// geometry that its owner may free once removed.
void purge_geometry(const GeolibObject *geom)
{
    // Ownership is told by address: a lit vert belongs to the geometry when its vertex lies in the
    // half-open range from first to end.
    auto *first = reinterpret_cast<const uint8_t *>(geom->verts);
    auto *end = reinterpret_cast<const uint8_t *>(geom->verts + geom->numVerts);
    for (LightingGroup *head : {&p_sLightingGroupActiveHead, &p_sLightingGroupInactiveHead})
        for (LightingGroup *g = head->next; g != head; g = g->next) {
            int n = 0;
            for (int i = 0; i < g->numElems; i++) {
                LitVert *lv = g->elemList[i].litVert;
                if (lv->vert < first || lv->vert >= end) {
                    // Kept elements slide down over removed ones: dropping entries 1 and 3 of five
                    // leaves 0, 2 and 4 in slots 0 to 2, with n at 3.
                    g->elemList[n++] = g->elemList[i];
                    continue;
                }
                // An active group holds two references on each vertex. The active one goes first,
                // which also restores the colour, as the last group reference is refused while the
                // vertex is active.
                if (g->isActive)
                    Light_DereferenceVert(lv);
                Light_GroupDereferenceLitVert(lv);
            }
            if (n != g->numElems)
                g->isDirty = 1;
            g->numElems = n;
        }
}

// ---- the pass ----

// Visits each active group that has both its functions, in list order. A broken list (a null
// link, more than MAX_LIGHTS groups) ends the walk and a group without a function is skipped,
// each reported as `who`'s, at `line` and the three lines after it four apart.
template <typename Visit> void walk_active_groups(const char *who, int line, Visit visit)
{
    auto report = [&](const char *what, const char *expression, int at) {
        // The offsets give each kind of fault its own line: with a base of 499, a missing solve
        // function is reported at 511.
        fail((std::string(who) + "(): " + what).c_str(), expression, line + at);
    };
    int i = 0;
    // The next link is read after visit returns, so a visitor must not move or remove the group it
    // is given.
    for (LightingGroup *g = p_sLightingGroupActiveHead.next; g != &p_sLightingGroupActiveHead; g = g->next, i++) {
        if (!g)
            return report("NULL in list", "!group", 0);
        if (i >= MAX_LIGHTS)
            return report("exceeded MAX_LIGHTS groups", "i >= MAX_LIGHTS", 4);
        if (!g->lightingFunction)
            report("NULL lighting function", "!group->lightingFunction", 8);
        else if (!g->lightSolveFunction)
            report("NULL solve function", "!group->lightSolveFunction", 12);
        else
            visit(g);
    }
}

void Light_CleanLightGroups()
{
    walk_active_groups("Light_CleanLightGroups", 499, [](LightingGroup *g) {
        if (!g->isDirty)
            return;
        // Both kinds of old reference are released before solving, because the solve overwrites
        // elemList. Vertices held by no other active group show their unlit colour in the
        // meantime.
        Light_DereferenceGroupLitVerts(g);
        Light_GroupDereferenceGroupLitVerts(g);
        g->lightSolveFunction(g);
        g->isDirty = 0;
        // The solve takes group references only. Without this step the new vertices would stay on
        // the inactive ring and never be lit, and the next clean would find their active count at
        // zero.
        Light_ReferenceGroupLitVerts(g);
    });
}

// Gives false, reported, when the pool or the active list is unusable.
bool active_lit_verts_ok(const char *noVerts, const char *badList)
{
    if (!g_psVertLights || !p_nNumVertLights) {
        fail(noVerts, "!g_psVertLights", 528);
        return false;
    }
    if (!p_sVertLightActiveHead.next) {
        fail(badList, "!p_sVertLightActiveHead.next", 532);
        return false;
    }
    return true;
}

void Light_ExpandLitVertColors()
{
    if (!active_lit_verts_ok("Light_ExpandLitVertColors(): No lit verts", "Light_ExpandLitVertColors(): Bad list"))
        return;
    int i = 0;
    for (LitVert *lv = p_sVertLightActiveHead.next; lv != &p_sVertLightActiveHead; lv = lv->next, i++) {
        if (i >= p_nNumVertLights) {
            fail("Light_ExpandLitVertColors(): Processed more than p_nNumVertLights lit verts!",
                 "i >= p_nNumVertLights", 546);
            return;
        }
        // Each pass starts from the saved unlit colour and not from what the vertex shows, so
        // light does not pile up from one pass to the next. Red is in bits 16 to 23, green in 8 to
        // 15 and blue in 0 to 7.
        lv->red = static_cast<float>((lv->savedColor >> 16) & 0xFF);
        lv->green = static_cast<float>((lv->savedColor >> 8) & 0xFF);
        lv->blue = static_cast<float>(lv->savedColor & 0xFF);
    }
}

// Clamping keeps one channel from spilling into the next. Sums of 300, 128.9 and -5 become 255,
// 128 and 0, which pack to 0xFF8000.
uint32_t pack_channel(float c) { return c <= 0.0f ? 0 : c >= 255.0f ? 255 : static_cast<uint32_t>(c); }

void Light_PackLitVertColors()
{
    if (!active_lit_verts_ok("Light_PackLitVertColors(): No lit verts", "Light_PackLitVertColors(): Bad list"))
        return;
    int i = 0;
    for (LitVert *lv = p_sVertLightActiveHead.next; lv != &p_sVertLightActiveHead; lv = lv->next, i++) {
        if (i >= p_nNumVertLights) {
            fail("Light_PackLitVertColors(): Processed more than p_nNumVertLights lit verts!",
                 "i >= p_nNumVertLights", 565);
            return;
        }
        set_vert_word(lv->vert, LIGHT_VERT_COLOR_OFFSET,
                      pack_channel(lv->red) * 65536 + pack_channel(lv->green) * 256 + pack_channel(lv->blue));
    }
}

void Light_LightGroups()
{
    walk_active_groups("Light_RunLightGroups", 578, [](LightingGroup *g) { g->lightingFunction(g); });
}

// ---- life cycle ----

void Light_Reset()
{
    // Held vertices get their unlit colours back and lose their links: geometry may outlive the
    // level, and the next track's pool must not meet a stale link.
    for (int i = 0; i < p_nNumVertLights; i++) {
        LitVert &lv = g_psVertLights[i];
        // This writes through the stored vertex pointers, so the vertices must still be allocated
        // when a reset runs. It has to come before the pool is freed, as the saved colours are in
        // it.
        if (lv.groupRefCount > 0 && lv.vert) {
            set_vert_word(lv.vert, LIGHT_VERT_COLOR_OFFSET, lv.savedColor);
            set_vert_word(lv.vert, LIGHT_VERT_LINK_OFFSET, 0);
        }
    }
    std::free(g_psVertLights);
    g_psVertLights = nullptr;
    p_nNumVertLights = 0;
    ring_empty(&p_sVertLightUnusedHead);
    ring_empty(&p_sVertLightInactiveHead);
    ring_empty(&p_sVertLightActiveHead);
    // Elements are dropped without releasing their references, since the lit verts they point to
    // went with the pool.
    for (LightingGroup &g : s_groups) {
        std::free(g.elemList);
        g = LightingGroup{};
    }
    ring_empty(&p_sLightingGroupUnusedHead);
    ring_empty(&p_sLightingGroupInactiveHead);
    ring_empty(&p_sLightingGroupActiveHead);
    for (LitGeometry &g : s_litGeometry)
        g = LitGeometry{};
    ring_empty(&p_sLitGeometryUnusedHead);
    ring_empty(&p_sLitGeometryActiveHead);
    if (s_litePre) {
        pexa_delete_draw_object(s_litePre);
        s_litePre = nullptr;
    }
}

} // namespace

// ---- public ----

void Light_Init() { Light_Reset(); }
void Light_Kill() { Light_Reset(); }
void Light_Exit() { Light_Reset(); }

void Light_SetupTrack()
{
    if (g_psVertLights)
        Light_Reset(); // a second track without an exit between
    int numVerts = Tracklib_GetNumVerts();
    if (numVerts <= 0) {
        fail("Light_SetupTrack(): No verts!", "!p_nNumVertLights", 647);
        return;
    }
    // One lit vert for each track vertex, plus spare ones so that lit geometry has some even if
    // the whole track is lit.
    int n = numVerts + LIGHT_SPARE_LIT_VERTS;
    // Zeroed memory gives each entry a group count of 0, which is how Light_Reset tells that an
    // entry holds no vertex.
    g_psVertLights = static_cast<LitVert *>(std::calloc(n, sizeof(LitVert)));
    if (!g_psVertLights) {
        fail("Light_SetupTrack(): Out of memory for vert lights", "!g_psVertLights", 653);
        return;
    }
    p_nNumVertLights = n;
    ring_empty(&p_sVertLightUnusedHead);
    ring_empty(&p_sVertLightInactiveHead);
    ring_empty(&p_sVertLightActiveHead);
    for (int i = 0; i < n; i++)
        ring_insert_tail(&p_sVertLightUnusedHead, &g_psVertLights[i]);
    ring_empty(&p_sLightingGroupUnusedHead);
    ring_empty(&p_sLightingGroupInactiveHead);
    ring_empty(&p_sLightingGroupActiveHead);
    for (LightingGroup &g : s_groups) {
        std::free(g.elemList);
        g = LightingGroup{};
        // Inserted at the tail, so groups are first handed out in array order.
        ring_insert_tail(&p_sLightingGroupUnusedHead, &g);
    }
    ring_empty(&p_sLitGeometryUnusedHead);
    ring_empty(&p_sLitGeometryActiveHead);
    for (LitGeometry &g : s_litGeometry) {
        g = LitGeometry{};
        ring_insert_tail(&p_sLitGeometryUnusedHead, &g);
    }
    // Registers the lighting pass as a draw callback; the handle is kept so that Light_Reset can
    // delete the object.
    s_litePre = pexa_add_draw_object("LitePre", 0, 0, 1, nullptr, Light_RunLightGroups);
}

LightingGroup *Light_NewLightingGroup()
{
    LightingGroup *group = p_sLightingGroupUnusedHead.next;
    if (!group || group == &p_sLightingGroupUnusedHead) {
        fail("Light_NewLightingGroup(): Out of lighting groups!", "group == &p_sLightingGroupUnusedHead", 683);
        return nullptr;
    }
    // Unlinking needs the group's own links, so it comes before the wipe. The group then waits on
    // the inactive ring and gives no light until it is activated.
    ring_unlink(group);
    *group = LightingGroup{};
    ring_insert_tail(&p_sLightingGroupInactiveHead, group);
    return group;
}

LightingGroup *Light_CreateSpherical(const Vector *location, const Vector *color, float radius)
{
    if (radius < 0.0f) {
        fail("Light_CreateSpherical(): Bad radius", "radius < 0.0f", 695);
        return nullptr;
    }
    LightingGroup *group = new_light(location, color, radius);
    if (group) {
        group->lightingFunction = Light_GlobalStrengthLightingFunction;
        group->lightSpotFunction = Light_SphericalSpotFunction;
        group->lightSolveFunction = Light_SolveSpherical;
    }
    return group;
}

LightingGroup *Light_CreateSphericalWithLinearFalloff(const Vector *location, const Vector *color, float innerRadius,
                                                      float outerRadius)
{
    if (innerRadius < 0.0f) {
        fail("Light_CreateSphericalWithLinearFalloff(): Bad inner radius", "innerRadius < 0.0f", 711);
        return nullptr;
    }
    if (outerRadius < innerRadius) {
        fail("Light_CreateSphericalWithLinearFalloff(): Bad outer radius", "outerRadius < innerRadius", 715);
        return nullptr;
    }
    // The outer radius also becomes the group's radius, which the spot function and the geometry
    // dirty test use as the light's reach.
    LightingGroup *group = new_light(location, color, outerRadius);
    if (group) {
        group->innerRadius = innerRadius;
        group->outerRadius = outerRadius;
        // With nearly equal radii every kept weight is 1, so the lighting function that ignores
        // weights gives the same result.
        group->lightingFunction = std::fabs(outerRadius - innerRadius) < LIGHT_MIN_RADIUS_SPAN
                                      ? Light_GlobalStrengthLightingFunction
                                      : Light_DefaultLightingFunction;
        group->lightSpotFunction = Light_FalloffSpotFunction;
        group->lightSolveFunction = Light_SetupSphericalWithLinearFalloff;
    }
    return group;
}

void Light_SetLightingGroupName(LightingGroup *group, const char *name)
{
    if (!group) {
        fail("Light_SetLightingGroupName(): NULL group", "!group", 734);
        return;
    }
    group->name = name;
}

void Light_SetLightingGroupLocation(LightingGroup *group, const Vector *newLocation)
{
    if (!group) {
        fail("Light_SetLightingGroupLocation(): NULL group", "!group", 743);
        return;
    }
    if (!newLocation) {
        fail("Light_SetLightingGroupLocation(): NULL location", "!newLocation", 747);
        return;
    }
    const Vector &l = group->location;
    // The comparison is with the last accepted location, so slow drift is not lost: after three
    // steps of 0.4 times LIGHT_MIN_MOVE along one axis the gap is 1.2 times the limit, and the
    // third step is taken.
    if (std::fabs(newLocation->x - l.x) < LIGHT_MIN_MOVE && std::fabs(newLocation->y - l.y) < LIGHT_MIN_MOVE &&
        std::fabs(newLocation->z - l.z) < LIGHT_MIN_MOVE)
        return;
    group->location = *newLocation;
    group->isDirty = 1;
}

void Light_SetLightingGroupColor(LightingGroup *group, const Vector *newColor)
{
    if (!group) {
        fail("Light_SetLightingGroupColor(): NULL group", "!group", 761);
        return;
    }
    if (!newColor) {
        fail("Light_SetLightingGroupColor(): NULL color", "!newColor", 765);
        return;
    }
    // The group is not marked dirty because its elements and weights depend on location and radii
    // only. The next pass picks up the new colour, and a new strength likewise.
    group->color = *newColor;
}

void Light_SetLightingGroupStrength(LightingGroup *group, float strength)
{
    if (!group) {
        fail("Light_SetLightingGroupStrength(): NULL group", "!group", 774);
        return;
    }
    group->strength = strength;
}

void Light_ActivateLightingGroup(LightingGroup *group)
{
    if (!group) {
        fail("Light_ActivateLightingGroup(): NULL group", "!group", 783);
        return;
    }
    // Makes repeated calls harmless, as a second round of references would never be released.
    if (group->isActive)
        return;
    // Elements left from an earlier solve are referenced although the group is about to be solved
    // again: Light_CleanLightGroups releases one active reference per element first, and the
    // counts must match.
    Light_ReferenceGroupLitVerts(group);
    ring_move_head(&p_sLightingGroupActiveHead, group);
    group->isActive = 1;
    group->isDirty = 1;
}

void Light_InactivateLightingGroup(LightingGroup *group)
{
    if (!group) {
        fail("Light_InactivateLightingGroup(): NULL group", "!group", 797);
        return;
    }
    if (!group->isActive)
        return;
    // Only the active references go. The group keeps its elements and group references, so its
    // vertices keep their links while it is switched off.
    Light_DereferenceGroupLitVerts(group);
    ring_move_head(&p_sLightingGroupInactiveHead, group);
    group->isActive = 0;
}

void Light_RemoveLightingGroup(LightingGroup *group)
{
    if (!group) {
        fail("Light_RemoveLightingGroup(): NULL group", "!group", 810);
        return;
    }
    // Inactivating first drops the active references, which have to be gone before the last group
    // references can be released.
    Light_InactivateLightingGroup(group);
    Light_GroupDereferenceGroupLitVerts(group);
    std::free(group->elemList);
    ring_unlink(group);
    *group = LightingGroup{};
    ring_insert_head(&p_sLightingGroupUnusedHead, group);
}

int Light_SphericalSpotFunction(LightingGroup *group, const Vector *point, int32_t, Vector *color)
{
    // A point exactly on the radius is lit, as in the vertex search. When the function gives 0 the
    // colour is left unset.
    if (distance2(*point, group->location) > group->radius * group->radius)
        return 0;
    spot_color(group, 1.0f, color);
    return 1;
}

int Light_FalloffSpotFunction(LightingGroup *group, const Vector *point, int32_t, Vector *color)
{
    float d2 = distance2(*point, group->location);
    if (d2 > group->radius * group->radius)
        return 0;
    float inner = group->innerRadius, span = group->outerRadius - group->innerRadius;
    // The same falloff as in the solve, but without the cut at LIGHT_MIN_WEIGHT: a point halfway
    // between the radii gets half strength and one at the outer radius gets 0.
    float f = span >= LIGHT_MIN_RADIUS_SPAN && d2 > inner * inner ? 1.0f - (std::sqrt(d2) - inner) / span : 1.0f;
    spot_color(group, f, color);
    return 1;
}

// Adds up what the active groups give at one point and tells whether any reached it. It works from
// the groups' present locations and not their element lists, so it does not depend on a pass
// having run. The sum is not clamped.
int Light_ComputeSpotLighting(const Vector *point, int32_t word, Vector *color)
{
    *color = {0, 0, 0};
    int lit = 0, i = 0;
    for (LightingGroup *g = p_sLightingGroupActiveHead.next; g != &p_sLightingGroupActiveHead; g = g->next, i++) {
        if (!g) {
            fail("Light_ComputeSpotLighting(): NULL in list", "!group", 846);
            break;
        }
        if (i >= MAX_LIGHTS) {
            fail("Light_ComputeSpotLighting(): exceeded MAX_LIGHTS groups", "i >= MAX_LIGHTS", 850);
            break;
        }
        if (!g->lightSpotFunction) {
            fail("Light_ComputeSpotLighting(): NULL spot function", "!group->lightSpotFunction", 854);
            continue;
        }
        Vector add;
        // The word is handed through unread to the group's spot function, and add is used only
        // when that function says it lit the point.
        if (g->lightSpotFunction(g, point, word, &add)) {
            color->x += add.x;
            color->y += add.y;
            color->z += add.z;
            lit = 1;
        }
    }
    return lit;
}

// Registers geometry to be lit, and only notes which groups must search again; its vertices are
// claimed by the next pass. The geometry must stay allocated until Light_RemoveLitGeometry or a
// reset has run, since lit verts keep pointers into it.
LitGeometry *Light_AddLitGeometry(GeolibObject *geom, const Matrix *matrix)
{
    if (!geom) {
        fail("Light_AddLitGeometry(): NULL geometry", "!geom", 871);
        return nullptr;
    }
    LitGeometry *litGeom = p_sLitGeometryUnusedHead.next;
    if (!litGeom || litGeom == &p_sLitGeometryUnusedHead) {
        fail("Light_AddLitGeometry(): MAX_LIT_GEOMETRY exceeded", "litGeom == &p_sLitGeometryUnusedHead", 876);
        return nullptr;
    }
    ring_unlink(litGeom);
    *litGeom = LitGeometry{};
    ring_insert_head(&p_sLitGeometryActiveHead, litGeom);
    litGeom->geom = geom;
    if (matrix) {
        // The matrix is copied, so later changes to the caller's matrix have no effect here. The
        // matrix field then points into this same record, so records must not be copied around.
        litGeom->privateMatrix = *matrix;
        litGeom->matrix = &litGeom->privateMatrix;
    }
    // The sphere and the matrix must both be in place before the marking below, which tests the
    // transformed centre against each light.
    Light_SetupGeometryBoundingSphere(litGeom);
    Light_MarkAllLightGroupsNearGeometryAsDirty(litGeom);
    return litGeom;
}

void Light_RemoveLitGeometry(LitGeometry *litGeom)
{
    if (!litGeom) {
        fail("Light_RemoveLitGeometry(): NULL lit geometry", "!litGeom", 895);
        return;
    }
    Light_MarkAllLightGroupsNearGeometryAsDirty(litGeom);
    // Restores the vertices' colours and clears their links, so it must run while the geometry is
    // still allocated.
    if (litGeom->geom)
        purge_geometry(litGeom->geom);
    ring_unlink(litGeom);
    *litGeom = LitGeometry{};
    ring_insert_head(&p_sLitGeometryUnusedHead, litGeom);
}

// One full pass, run as the draw callback, in a fixed order. Cleaning settles which vertices are
// on the active ring, expanding resets their sums to the unlit colours, the groups add their
// light, and packing writes the clamped result into the vertices. Expanding later would wipe out
// light already added.
void Light_RunLightGroups(void *)
{
    Light_CleanLightGroups();
    Light_ExpandLitVertColors();
    Light_LightGroups();
    Light_PackLitVertColors();
}

// The pointer is null before a track is set up and after a reset, and any pointer fetched earlier
// dies with that reset.
LitVert *Light_GetLitVerts() { return g_psVertLights; }
int Light_GetNumLitVerts() { return p_nNumVertLights; }

// Takes 0 for unused, 1 for inactive and 2 for active; the caller must stay within that range. The
// result is the sentinel and not a lit vert, so a walk starts at its next and ends on coming back
// to it.
const LitVert *Light_GetLitVertHead(int which)
{
    const LitVert *heads[] = {&p_sVertLightUnusedHead, &p_sVertLightInactiveHead, &p_sVertLightActiveHead};
    return heads[which];
}

// Uses the same numbering as Light_GetLitVertHead and likewise returns the sentinel.
const LightingGroup *Light_GetGroupHead(int which)
{
    const LightingGroup *heads[] = {&p_sLightingGroupUnusedHead, &p_sLightingGroupInactiveHead,
                                    &p_sLightingGroupActiveHead};
    return heads[which];
}
