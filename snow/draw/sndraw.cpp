// Track and object drawing.
#include "sndraw.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "camera.h"
#include "glide.h"
#include "gridlib.h"
#include "mathlib.h"
#include "misc.h"
#include "objlib.h"
#include "pathlib.h"
#include "pexa/pexa.h"
#include "sectorm.h"
#include "tracklib.h"

// Projects track sectors, objects and debug lines to the screen on the CPU and hands the triangles
// to the Triangle_ and GameDrawState_ calls. Draw_InitTrackInfoCache must run first for a track:
// it sorts each sector's triangles and splits them into texture groups. A track callback then
// starts a frame, culls sectors, draws opaque groups at once and puts translucent triangles into
// depth buckets, which Draw_TrackDeferredCallback later empties from far to near. The frame
// counter ties this together, since stamps on vertices and triangles show what the current frame
// has already handled. Object geometry and debug lines bypass the cache and go straight from
// projection to drawing.
GameDrawState *draw_state_track;
GameDrawState *draw_state_track_deferred;
GameDrawState *draw_state_default;
GameDrawState *draw_state_scenery;
GameDrawState *draw_state_lines;
GameDrawState *draw_state_lines_nodepth;

namespace
{

constexpr const char *SNDRAW_SOURCE = "sndraw";
constexpr uint32_t NO_TEXTURE_BOUND = 0xFFFFFFFFu;
// GeolibPoly stores vertex references as float offsets, so draw_triangles divides by this to get
// an index: offset 14 is vertex 2.
constexpr int GEOLIB_VERTEX_FLOATS = 7;
constexpr int MAX_WARNED_GEOMETRIES = 16;
constexpr float DEBUG_LINE_HALF_WIDTH = 0.5f;
constexpr float AXIS_LENGTH = 10.0f;
constexpr int GRID_SQUARES_AROUND = 8;

struct DeferredTri {
    const TrackPoly *tri;
    // Point into s_vertCache, not to copies, so the cache must stay allocated and unprojected for
    // a new frame until the deferred pass has run.
    const TriVertex *v[3];
    // Smallest q (1/w) of the three corners, which is the depth of the farthest one.
    float key;
    int clip;
    DeferredTri *next;
};

TrackSectorInfo *s_trackCache;
int *g_pnTrackCacheSectorVisStatus;
void *s_vertArrayAlloc;
// First 32-byte boundary inside s_vertArrayAlloc; only the unaligned pointer may be passed to
// free.
DrawScreenVert *s_vertCache;
// Stays 0 until all cache arrays exist, so the range checks against it also reject calls made
// without a cache.
int s_cacheSectors;
// Starts at 1 and skips 0 on wrap, which leaves 0 free as the stamp for "not handled in any
// frame".
uint32_t s_frame = 1;

DeferredTri s_deferred[DRAW_MAX_DEFERRED];
DeferredTri *s_buckets[DRAW_DEFERRED_BUCKETS];
int s_deferredUsed;
int s_deferredRefused;

// Shared scratch space for projected vertices; the next geometry drawn overwrites it.
TriVertexTall s_geomVerts[DRAW_MAX_GEOMETRY_VERTS];
TriVertex s_geomColorVerts[DRAW_MAX_GEOMETRY_VERTS];
const GeolibObject *s_warnedGeometries[MAX_WARNED_GEOMETRIES];
int s_warnedCount;

// Handle last passed to bind_texture. Other drawing sets textures without updating it, so both
// track passes reset it before they bind anything.
uint32_t s_boundTexture = NO_TEXTURE_BOUND;

// ---- textures

// Glide formats with alpha: ALPHA_8, ALPHA_INTENSITY_44, ARGB_8332, AYIQ_8422, ARGB_4444,
// ALPHA_INTENSITY_88, AP_88 (not all of them are in our Glide).
constexpr int32_t TRANSLUCENT_FORMATS[] = {2, 4, 8, 9, 12, 13, 14};

bool is_translucent(uint32_t handle)
{
    // A handle without a texture counts as opaque, so textures have to be loaded before the track
    // cache sorts by this.
    const pexa_texture_t *t = pexa_get_texture(handle);
    if (!t)
        return false;
    for (int32_t format : TRANSLUCENT_FORMATS)
        if (t->format == format)
            return true;
    return false;
}

// Binds only on a change; a handle without a texture keeps what is bound.
void bind_texture(uint32_t handle)
{
    if (handle == s_boundTexture)
        return;
    // Recorded even when the lookup below fails, so a run of triangles with the same missing
    // texture is not seen as a change at every triangle.
    s_boundTexture = handle;
    if (const pexa_texture_t *t = pexa_get_texture(handle))
        GameDrawState_SetTexture(t);
}

// ---- projection

// w of a point under the view, kept off zero with its sign.
float guarded_w(const Matrix *view, float x, float y, float z)
{
    const float *m = view->m;
    float w = m[12] * x + m[13] * y + m[14] * z + m[15];
    // The division in project_point would blow up near zero. Keeping the sign matters because
    // corner_inside recognises points behind the camera by a negative q; an exact zero becomes
    // positive.
    if (std::fabs(w) < DRAW_MIN_W)
        w = w < 0.0f ? -DRAW_MIN_W : DRAW_MIN_W;
    return w;
}

// Row-major transform followed by the perspective divide. The matrix already includes the screen
// mapping, so out holds pixel x, pixel y and q = 1/w, where a larger positive q is nearer.
void project_point(const Matrix *view, float x, float y, float z, float out[3])
{
    const float *m = view->m;
    float q = 1.0f / guarded_w(view, x, y, z);
    out[0] = (m[0] * x + m[1] * y + m[2] * z + m[3]) * q;
    out[1] = (m[4] * x + m[5] * y + m[6] * z + m[7]) * q;
    out[2] = q;
}

// Projects a shared track vertex at most once per frame. The cached result does not record the
// view, so all calls under one frame number must pass the same matrix; start_track_frame ensures
// this by advancing the counter when it builds the view.
const TriVertex *project_track_vert(const Matrix *view, int index)
{
    DrawScreenVert *c = &s_vertCache[index];
    if (c->frame != s_frame) {
        const TrackVert *v = Tracklib_GetVert(Tracklib_GetVerts(), index);
        float p[3];
        project_point(view, v->x, v->y, v->z, p);
        // Texture coordinates are multiplied by q because s/w and t/w are linear across the screen
        // while s and t are not. The alpha byte is forced to 255 whatever the track data holds.
        c->v = {p[0], p[1], p[2], v->s * p[2], v->t * p[2], v->color | 0xFF000000u};
        c->frame = s_frame;
    }
    return &c->v;
}

// ---- visibility

bool corner_inside(const float p[3])
{
    // The lower bound on q drops points behind the camera, whose x and y could otherwise land on
    // the screen mirrored. The upper bound drops points too close to the near limit.
    return p[2] >= 0.0f && p[2] < DRAW_BOX_NEAR_Q && p[0] >= 0.0f && p[0] < TRIANGLE_SCREEN_WIDTH && p[1] >= 0.0f &&
           p[1] < TRIANGLE_SCREEN_HEIGHT;
}

bool sphere_visible(const DrawSphere &s)
{
    const CameraViewVolume *volume = camera_get_view_volume();
    Vector centre = {s.x, s.y, s.z};
    for (const CameraPlane &plane : volume->planes) {
        Vector d;
        math_vector_subtract(&d, &centre, &plane.point);
        // The dot product is the signed distance from the plane, given unit normals that point
        // into the volume. A sphere is rejected only when wholly behind a single plane, so one
        // just outside a corner of the volume can still pass, which costs drawing time but loses
        // nothing.
        if (math_dot(&d, &plane.normal) < -s.radius)
            return false;
    }
    return true;
}

// Cheap test first: if all eight corners project inside the screen, the sector needs no clipping.
// Otherwise a sphere around the corners decides between clipping and skipping. A failed corner
// alone can't mean hidden, because a large box may surround the whole view.
int box_status(const Matrix *view, const Vector *box)
{
    bool inside = true;
    for (int i = 0; i < 8 && inside; i++) {
        float p[3];
        project_point(view, box[i].x, box[i].y, box[i].z, p);
        inside = corner_inside(p);
    }
    if (inside)
        return DRAW_SECTOR_INSIDE;
    DrawSphere sphere;
    // The stride counts floats, so 3 walks the eight corners as tightly packed x, y, z triples.
    Draw_GenerateBoundingSphere(8, &box[0].x, 3, &sphere);
    return sphere_visible(sphere) ? DRAW_SECTOR_CLIPPED : DRAW_SECTOR_HIDDEN;
}

// ---- deferred triangles

void clear_deferred()
{
    s_deferredUsed = 0;
    s_deferredRefused = 0;
    std::memset(s_buckets, 0, sizeof s_buckets);
}

// Scales q to a bucket and clamps both ends. Low buckets hold small q, the far triangles, so
// walking the array upwards draws back to front.
int bucket_of(float key)
{
    float b = DRAW_DEFERRED_KEY_SCALE * key;
    // Written as a negated comparison so that NaN also ends up in bucket 0 instead of reaching the
    // integer cast.
    if (!(b >= 0.0f))
        return 0;
    if (b >= DRAW_DEFERRED_BUCKETS - 1)
        return DRAW_DEFERRED_BUCKETS - 1;
    return static_cast<int>(b);
}

// False when the pool is full.
bool defer(const TrackPoly *tri, const TriVertex *a, const TriVertex *b, const TriVertex *c, int clip)
{
    if (s_deferredUsed >= DRAW_MAX_DEFERRED) {
        s_deferredRefused++;
        return false;
    }
    DeferredTri *r = &s_deferred[s_deferredUsed++];
    *r = {tri, {a, b, c}, std::fmin(a->q, std::fmin(b->q, c->q)), clip, nullptr};
    // Insertion keeps each bucket ascending by key, so order holds within a bucket too. With keys
    // 0.1 and 0.3 present, 0.2 goes between them. On an equal key the newcomer goes in front, so
    // the later triangle is drawn first.
    DeferredTri **at = &s_buckets[bucket_of(r->key)];
    while (*at && (*at)->key < r->key)
        at = &(*at)->next;
    r->next = *at;
    *at = r;
    return true;
}

// ---- sectors

// Translucent groups into the buckets; the rest of a group is dropped once the pool is full.
void defer_groups(const Matrix *view, TrackPoly **polys, const TrackSectorInfo *info, int clip)
{
    for (int g = 0; g < info->numTranslucentGroups; g++) {
        for (int i = info->groupStart[g]; i < info->groupStart[g + 1]; i++) {
            TrackPoly *tri = polys[i];
            // A triangle can be listed by more than one sector; the stamp lets the first sector
            // drawn this frame take it, along with that sector's clip choice.
            if (tri->frame == s_frame)
                continue;
            tri->frame = s_frame;
            const TriVertex *a = project_track_vert(view, tri->v[0]);
            const TriVertex *b = project_track_vert(view, tri->v[1]);
            const TriVertex *c = project_track_vert(view, tri->v[2]);
            if (!defer(tri, a, b, c, clip))
                break;
        }
    }
}

// One batch per opaque group; the group's texture is read from its first triangle now, since
// the ramp process swaps handles.
void draw_opaque_groups(const Matrix *view, TrackPoly **polys, const TrackSectorInfo *info, bool clip)
{
    // Opaque groups follow the translucent ones, and groupStart has one entry past the last group,
    // so groupStart[g + 1] is a valid end for the final group as well.
    for (int g = info->numTranslucentGroups; g < info->numTriangleGroups; g++) {
        bind_texture(polys[info->groupStart[g]]->texture);
        Triangle_StartBatch();
        for (int i = info->groupStart[g]; i < info->groupStart[g + 1]; i++) {
            TrackPoly *tri = polys[i];
            if (tri->frame == s_frame)
                continue;
            tri->frame = s_frame;
            const TriVertex *a = project_track_vert(view, tri->v[0]);
            const TriVertex *b = project_track_vert(view, tri->v[1]);
            const TriVertex *c = project_track_vert(view, tri->v[2]);
            if (clip)
                Triangle_DrawClipped(a, b, c);
            else
                Triangle_AddToBatch(a, b, c);
        }
        Triangle_EndBatch();
    }
}

void draw_sector(const Matrix *view, int sector)
{
    misc_check_matrix(view, "matrix", SNDRAW_SOURCE, 412);
    if (sector < 0 || sector >= s_cacheSectors)
        return;
    const TrackSector *s = &Tracklib_GetSectors()[sector];
    // lastPoly is the index of the last triangle, so -1 marks an empty sector. Leaving here keeps
    // the visibility status at the zero written at the start of the frame.
    if (s->lastPoly == -1)
        return;
    // Without a usable box there is nothing to cull with, so the sector is drawn with clipping
    // rather than risk dropping it or drawing off screen.
    int status = Draw_BBoxIsValid(s->corners) ? box_status(view, s->corners) : DRAW_SECTOR_CLIPPED;
    g_pnTrackCacheSectorVisStatus[sector] = status;
    if (status == DRAW_SECTOR_HIDDEN)
        return;
    TrackPoly **polys = Tracklib_GetSectorPolys(sector);
    const TrackSectorInfo *info = &s_trackCache[sector];
    bool clip = status == DRAW_SECTOR_CLIPPED;
    defer_groups(view, polys, info, clip);
    draw_opaque_groups(view, polys, info, clip);
}

// Step 1 and 2 of a track frame; false when there is no cache to draw with.
bool start_track_frame(const ObjlibObject *object, Matrix *view)
{
    if (!s_trackCache)
        return false;
    GameDrawState_Set(object->drawState);
    // Advancing the counter invalidates all cached projections and triangle stamps at once,
    // without touching the arrays. It has to happen before any vertex is projected with the new
    // view.
    Draw_IncFrameCounter();
    std::memset(g_pnTrackCacheSectorVisStatus, 0, sizeof(int) * (size_t)s_cacheSectors);
    // Deferred triangles left from an earlier track callback are discarded here, so the deferred
    // pass belongs after the callback whose triangles it should draw.
    clear_deferred();
    s_boundTexture = NO_TEXTURE_BOUND;
    math_matrix_multiply(view, camera_get_camera_matrix(), object->matrix);
    return true;
}

// ---- cache build

// Translucent triangles first, each kind in its old order.
void reorder_sector(TrackPoly **polys, int count)
{
    // At least one element is requested because malloc(0) may return null, which would be taken
    // for running out of memory on an empty sector.
    TrackPoly **sorted = static_cast<TrackPoly **>(std::malloc(sizeof(TrackPoly *) * (size_t)(count > 0 ? count : 1)));
    if (!sorted) {
        misc_assert_failed("Draw_InitTrackInfoCache(): Out of memory for sort", "!sorted", SNDRAW_SOURCE, 236);
        return;
    }
    int destTriNum = 0;
    // Pass 0 copies the translucent triangles and pass 1 the others. Because each pass scans in
    // the old order, neighbours with the same texture stay together, which group_sector depends on
    // for long runs.
    for (int pass = 0; pass < 2; pass++)
        for (int i = 0; i < count; i++)
            if (is_translucent(polys[i]->texture) == (pass == 0))
                sorted[destTriNum++] = polys[i];
    if (destTriNum != count)
        misc_assert_failed("Draw_InitTrackInfoCache(): Copy length mismatch", "destTriNum != numTris", SNDRAW_SOURCE,
                           251);
    else
        std::memcpy(polys, sorted, sizeof(TrackPoly *) * (size_t)count);
    std::free(sorted);
}

// Groups at texture changes and every DRAW_MAX_TRIS_PER_GROUP triangles; a sector with too many
// keeps the groups that fit.
void group_sector(TrackSectorInfo *tsInfo, TrackPoly **polys, int count)
{
    tsInfo->numTriangleGroups = 0;
    // -1 means no opaque group has been met yet; the index of the first one becomes the number of
    // translucent groups, which works because reorder_sector put those in front.
    tsInfo->numTranslucentGroups = -1;
    int groupSize = 0;
    for (int i = 0; i < count; i++) {
        // With textures B, A, A, C, where only B is translucent, the groups start at 0, 1 and 3,
        // the end entry is 4, and numTranslucentGroups is 1.
        bool newGroup = i == 0 || polys[i]->texture != polys[i - 1]->texture || groupSize >= DRAW_MAX_TRIS_PER_GROUP;
        if (newGroup) {
            if (tsInfo->numTriangleGroups >= MAXTRIGROUPSPERSECTOR - 3) {
                misc_assert_failed("Draw_InitTrackInfoCache(): MAXTRIGROUPSPERSECTOR exceeded",
                                   "tsInfo->numTriangleGroups >= MAXTRIGROUPSPERSECTOR - 2", SNDRAW_SOURCE, 283);
                // Closes the last accepted group at i, so the triangles from i onwards belong to
                // no group and are not drawn.
                tsInfo->groupStart[tsInfo->numTriangleGroups] = i;
                break;
            }
            if (tsInfo->numTranslucentGroups < 0 && !is_translucent(polys[i]->texture))
                tsInfo->numTranslucentGroups = tsInfo->numTriangleGroups;
            tsInfo->groupStart[tsInfo->numTriangleGroups++] = i;
            groupSize = 0;
        }
        groupSize++;
        // Moves the end entry along with each triangle, so groupStart is complete whenever the
        // loop stops.
        tsInfo->groupStart[tsInfo->numTriangleGroups] = i + 1;
    }
    if (count == 0)
        tsInfo->groupStart[0] = 0;
    // No opaque group was found, so all groups are translucent; for an empty sector both counts
    // are 0.
    if (tsInfo->numTranslucentGroups < 0)
        tsInfo->numTranslucentGroups = tsInfo->numTriangleGroups;
}

// ---- geometry

bool first_warning(const GeolibObject *geometry)
{
    // Limits the warning to once per geometry. When the table is full, further geometries go
    // unreported instead of warning on every draw.
    for (int i = 0; i < s_warnedCount; i++)
        if (s_warnedGeometries[i] == geometry)
            return false;
    if (s_warnedCount == MAX_WARNED_GEOMETRIES)
        return false;
    s_warnedGeometries[s_warnedCount++] = geometry;
    return true;
}

// Caps the count at one below the size of the scratch arrays, so project loops can't write past
// them. Triangles that need a vertex beyond the cap are skipped by draw_triangles.
int projected_count(const GeolibObject *geometry)
{
    return geometry->numVerts < DRAW_MAX_GEOMETRY_VERTS ? geometry->numVerts : DRAW_MAX_GEOMETRY_VERTS - 1;
}

void project_tall(const Matrix *m, const GeolibVertex *v, TriVertexTall *out)
{
    float p[3];
    project_point(m, v->x, v->y, v->z, p);
    *out = {p[0], p[1], p[2], v->s * p[2], v->t * p[2]};
}

void project_colored(const Matrix *m, const GeolibVertex *v, TriVertex *out)
{
    float p[3];
    project_point(m, v->x, v->y, v->z, p);
    *out = {p[0], p[1], p[2], v->s * p[2], v->t * p[2], v->color | 0xFF000000u};
}

// Runs of one texture, each in a batch, from vertices already on the screen; a triangle using a
// vertex past the projected ones is skipped. `bound` is the texture current before and after.
template <typename V>
void draw_triangles(const GeolibObject *geometry, const V *screen, int projected,
                    void (*draw)(const V *, const V *, const V *), uint32_t *bound)
{
    bool skipped = false;
    for (int i = 0; i < geometry->numPolys; i++) {
        const GeolibPoly *poly = &geometry->polys[i];
        int v[3];
        bool ok = true;
        for (int k = 0; k < 3; k++) {
            v[k] = poly->v[k] / GEOLIB_VERTEX_FLOATS;
            ok = ok && v[k] >= 0 && v[k] < projected;
        }
        if (!ok) {
            skipped = true;
            continue;
        }
        // A new batch is needed on a texture change, and also when none is open although the
        // texture matches, as happens when a caller passes in a bound handle from an earlier call.
        if (poly->texture != *bound || !g_bInBatch) {
            if (g_bInBatch)
                Triangle_EndBatch();
            // The open batch was ended above first, so its triangles are not drawn with the new
            // texture. A missing texture leaves the previous one set.
            if (poly->texture != *bound)
                if (const pexa_texture_t *t = pexa_get_texture(poly->texture))
                    GameDrawState_SetTexture(t);
            *bound = poly->texture;
            Triangle_StartBatch();
        }
        draw(&screen[v[0]], &screen[v[1]], &screen[v[2]]);
    }
    if (g_bInBatch)
        Triangle_EndBatch();
    if (skipped && first_warning(geometry))
        misc_warning("Draw_Geometry(): %s has %d vertices, only %d drawn\n", geometry->name, geometry->numVerts,
                     projected);
}

// Projects into the scratch array, then draws from it. The two function pointers pick the vertex
// layout and whether triangles are clipped, and both must match the type of the array.
template <typename V>
void draw_geometry(const Matrix *m, const GeolibObject *geometry, V *screen,
                   void (*project)(const Matrix *, const GeolibVertex *, V *),
                   void (*draw)(const V *, const V *, const V *))
{
    misc_check_matrix(m, "matrix", SNDRAW_SOURCE, 520);
    int projected = projected_count(geometry);
    for (int i = 0; i < projected; i++)
        project(m, &geometry->verts[i], &screen[i]);
    // Starting from no known texture makes the first triangle set its own, whatever was drawn
    // before.
    uint32_t bound = NO_TEXTURE_BOUND;
    draw_triangles(geometry, screen, projected, draw, &bound);
}

// Triangle_AddToBatch is used with both vertex types; this wrapper supplies a function of exactly
// the pointer type draw_triangles takes for tall vertices.
void add_tall(const TriVertexTall *a, const TriVertexTall *b, const TriVertexTall *c) { Triangle_AddToBatch(a, b, c); }

// Builds camera times object matrix and draws with clipping in both cases. The coloured path
// carries the vertex colours along, while the plain one drops them and leaves colour to the draw
// state.
void draw_object(void *data, bool colored)
{
    auto *object = static_cast<ObjlibObject *>(data);
    if (!object->geometry)
        return;
    GameDrawState_Set(object->drawState);
    Matrix view;
    math_matrix_multiply(&view, camera_get_camera_matrix(), object->matrix);
    if (colored)
        draw_geometry(&view, object->geometry, s_geomColorVerts, project_colored, Triangle_DrawClipped);
    else
        Draw_GeometryClip(&view, object->geometry);
}

// ---- debug lines

// Clips the homogeneous segment to w >= 1/near q; false when nothing is left.
bool clip_near(float a[4], float b[4])
{
    constexpr float MIN_W = 1.0f / DRAW_BOX_NEAR_Q;
    bool ina = a[3] >= MIN_W, inb = b[3] >= MIN_W;
    if (!ina && !inb)
        return false;
    if (ina && inb)
        return true;
    // Exactly one end is inside here, so the divisor can't be zero. With a's w at 0 and b's at 4 *
    // MIN_W, t is 0.25 and a moves a quarter of the way to b.
    float t = (MIN_W - a[3]) / (b[3] - a[3]);
    float *out = ina ? b : a;
    float cut[4];
    for (int i = 0; i < 4; i++)
        cut[i] = a[i] + (b[i] - a[i]) * t;
    // Set exactly, so rounding can't leave w slightly below the limit before draw_line divides by
    // it.
    cut[3] = MIN_W;
    std::memcpy(out, cut, sizeof cut);
    return true;
}

// Clips screen points (x, y, q) to lo <= p[axis] <= hi; false when nothing is left.
bool clip_axis(float a[3], float b[3], int axis, float lo, float hi)
{
    for (int side = 0; side < 2; side++) {
        float bound = side ? hi : lo;
        // da and db are distances to the bound, negative outside. For lo = 0, a = -10 and b = 30
        // they are -10 and 30, t is 0.25, and a is moved to 0. The upper side then works on the
        // already shortened segment.
        float da = side ? bound - a[axis] : a[axis] - bound;
        float db = side ? bound - b[axis] : b[axis] - bound;
        if (da < 0.0f && db < 0.0f)
            return false;
        if (da < 0.0f || db < 0.0f) {
            float t = da / (da - db);
            float *out = da < 0.0f ? a : b;
            float cut[3];
            for (int i = 0; i < 3; i++)
                cut[i] = a[i] + (b[i] - a[i]) * t;
            cut[axis] = bound;
            std::memcpy(out, cut, sizeof cut);
        }
    }
    return true;
}

// A world segment under the camera as a one-pixel quad of constant colour.
void draw_line(const Vector &p0, const Vector &p1, uint32_t argb)
{
    float h0[4], h1[4];
    math_matrix_transform_homogeneous(h0, camera_get_camera_matrix(), &p0);
    math_matrix_transform_homogeneous(h1, camera_get_camera_matrix(), &p1);
    // Near clipping must come before the divide: an end behind the camera has a negative w and
    // would project to the wrong side of the screen.
    if (!clip_near(h0, h1))
        return;
    float a[3] = {h0[0] / h0[3], h0[1] / h0[3], 1.0f / h0[3]};
    float b[3] = {h1[0] / h1[3], h1[1] / h1[3], 1.0f / h1[3]};
    // q can be interpolated linearly along with x and y here, since 1/w is linear in screen space.
    if (!clip_axis(a, b, 1, 0.0f, TRIANGLE_SCREEN_HEIGHT) || !clip_axis(a, b, 0, 0.0f, TRIANGLE_SCREEN_WIDTH))
        return;
    float dx = b[0] - a[0], dy = b[1] - a[1];
    float len = std::sqrt(dx * dx + dy * dy);
    // Rejects segments that shrink to a point, which have no direction for the normal below, and
    // NaN lengths as well.
    if (!(len > 0.0f))
        return;
    // Unit normal of the line scaled to half a pixel. A horizontal line with dx = 100 and dy = 0
    // gives (0, 0.5), so the quad reaches half a pixel above and below it.
    float nx = -dy / len * DEBUG_LINE_HALF_WIDTH, ny = dx / len * DEBUG_LINE_HALF_WIDTH;
    TriVertex q[4] = {{a[0] + nx, a[1] + ny, a[2], 0, 0, argb},
                      {a[0] - nx, a[1] - ny, a[2], 0, 0, argb},
                      {b[0] - nx, b[1] - ny, b[2], 0, 0, argb},
                      {b[0] + nx, b[1] + ny, b[2], 0, 0, argb}};
    Triangle_DrawConstantColor(&q[0], &q[1], &q[2]);
    Triangle_DrawConstantColor(&q[0], &q[2], &q[3]);
}

Vector path_point(const PathVert &v) { return {v.x, v.y, v.z}; }

// The least and greatest sector of the inclusion list; false when it is empty.
bool inclusion_range(int *least, int *greatest)
{
    const int32_t *list = sectorm_get_inclusion_list();
    *least = 0x7FFFFFFF;
    *greatest = -1;
    for (int i = 0; list && list[i] != -1; i++) {
        *least = list[i] < *least ? list[i] : *least;
        *greatest = list[i] > *greatest ? list[i] : *greatest;
    }
    return *greatest >= 0;
}

// Outlines the square flat at the height of the first vertex of its first polygon, so sloped
// ground is only approximated. Squares without polygons have no height to use and are left out.
void draw_grid_square(const GridInfo *grid, const GridSquare *square, int row)
{
    if (square->count <= 0)
        return;
    const GridPoly *poly = &grid->polys[square->polys[0]];
    float y = poly->v[0].y;
    float x0 = grid->xOrigin + (float)square->x * grid->xSpotSize, x1 = x0 + grid->xSpotSize;
    float z0 = grid->zOrigin + (float)row * grid->zSpotSize, z1 = z0 + grid->zSpotSize;
    const Vector c[4] = {{x0, y, z0}, {x1, y, z0}, {x1, y, z1}, {x0, y, z1}};
    for (int k = 0; k < 4; k++)
        draw_line(c[k], c[(k + 1) % 4], 0xFF00FF00u);
}

// Texture scaled by a local colour, blended by its alpha, with an alpha test.
void set_alpha_blended_texture(uint32_t *w, uint32_t alpha_factor, uint32_t alpha_reference,
                               uint32_t color_local)
{
    w[GDS_BLEND_RGB_SRC] = GR_BLEND_SRC_ALPHA;
    w[GDS_BLEND_RGB_DST] = GR_BLEND_ONE_MINUS_SRC_ALPHA;
    w[GDS_BLEND_ALPHA_SRC] = GR_BLEND_ONE;
    w[GDS_BLEND_ALPHA_DST] = GR_BLEND_ZERO;
    w[GDS_ALPHA_FUNCTION] = GR_COMBINE_FUNCTION_SCALE_OTHER;
    w[GDS_ALPHA_FACTOR] = alpha_factor;
    w[GDS_ALPHA_LOCAL] = GR_COMBINE_LOCAL_CONSTANT;
    w[GDS_ALPHA_OTHER] = GR_COMBINE_OTHER_TEXTURE;
    w[GDS_ALPHA_INVERT] = 0;
    w[GDS_ALPHA_TEST_FUNCTION] = GR_CMP_GREATER;
    w[GDS_ALPHA_TEST_REFERENCE] = alpha_reference;
    w[GDS_CHROMAKEY_MODE] = GR_CHROMAKEY_DISABLE;
    w[GDS_COLOR_FUNCTION] = GR_COMBINE_FUNCTION_SCALE_OTHER;
    w[GDS_COLOR_FACTOR] = GR_COMBINE_FACTOR_LOCAL;
    w[GDS_COLOR_LOCAL] = color_local;
    w[GDS_COLOR_OTHER] = GR_COMBINE_OTHER_TEXTURE;
    w[GDS_COLOR_INVERT] = 0;
}

} // namespace

// ---- presets

void Draw_InitDrawStates()
{
    // The global pointers are assigned only at the end, so a failed allocation leaves all six as
    // they were.
    GameDrawState *states[6];
    for (GameDrawState *&s : states)
        if (!(s = GameDrawState_New()))
            return;
    uint32_t *w = states[0]->words;
    // The alpha test passes values greater than the reference, so 0xFE lets through only texels
    // with full alpha 255 in this state.
    set_alpha_blended_texture(w, GR_COMBINE_FACTOR_ONE, 0xFE, GR_COMBINE_LOCAL_ITERATED);
    w[GDS_VERTEX_FORMAT] = 2;

    *states[1] = *states[0];
    // The deferred state accepts nearly all alpha values, from 11 up, and blends them. Depth
    // writes are off so that a translucent triangle does not hide what is drawn behind it later.
    states[1]->words[GDS_ALPHA_TEST_REFERENCE] = 10;
    states[1]->words[GDS_DEPTH_MASK] = 0;

    w = states[2]->words;
    set_alpha_blended_texture(w, GR_COMBINE_FACTOR_LOCAL, 10, GR_COMBINE_LOCAL_CONSTANT);
    // Opaque white leaves the texture's colour and alpha unchanged when both are scaled by the
    // constant.
    w[GDS_CONSTANT_COLOR] = 0xFFFFFFFFu;

    *states[3] = *states[2];
    states[3]->words[GDS_COLOR_LOCAL] = GR_COMBINE_LOCAL_ITERATED;
    states[3]->words[GDS_VERTEX_FORMAT] = 2;

    w = states[4]->words;
    // Clears the texture combine words as one range, so these indexes have to stay contiguous in
    // the enum.
    for (int i = GDS_TEX_RGB_FUNCTION; i <= GDS_TEX_ALPHA_INVERT; i++)
        w[i] = 0;
    w[GDS_COLOR_FUNCTION] = GR_COMBINE_FUNCTION_LOCAL;
    w[GDS_COLOR_FACTOR] = GR_COMBINE_FACTOR_ZERO;
    w[GDS_COLOR_LOCAL] = GR_COMBINE_LOCAL_CONSTANT;
    w[GDS_COLOR_OTHER] = GR_COMBINE_OTHER_CONSTANT;
    w[GDS_COLOR_INVERT] = 0;
    w[GDS_VERTEX_FORMAT] = 0;

    *states[5] = *states[4];
    states[5]->words[GDS_DEPTH_MASK] = 0;

    draw_state_track = states[0];
    draw_state_track_deferred = states[1];
    draw_state_default = states[2];
    draw_state_scenery = states[3];
    draw_state_lines = states[4];
    draw_state_lines_nodepth = states[5];
}

// ---- cache

void Draw_InitTrackInfoCache()
{
    // Makes a repeated call start over, so loading another track does not leak the old arrays.
    Draw_FreeTrackInfoCache();
    int sectors = Tracklib_GetNumSectors(), verts = Tracklib_GetNumVerts();
    s_trackCache =
        static_cast<TrackSectorInfo *>(std::calloc((size_t)(sectors > 0 ? sectors : 1), sizeof(TrackSectorInfo)));
    if (!s_trackCache) {
        misc_assert_failed("Draw_InitTrackInfoCache(): Out of memory for TrackCache", "!p_psTrackCache", SNDRAW_SOURCE,
                           198);
        return;
    }
    g_pnTrackCacheSectorVisStatus = static_cast<int *>(std::calloc((size_t)(sectors > 0 ? sectors : 1), sizeof(int)));
    if (!g_pnTrackCacheSectorVisStatus) {
        misc_assert_failed("Draw_InitTrackInfoCache(): Out of memory for VisStatus", "!g_pnTrackCacheSectorVisStatus",
                           SNDRAW_SOURCE, 205);
        Draw_FreeTrackInfoCache();
        return;
    }
    // Zeroed, as are the triangles' stamps below, since the counter never is 0.
    s_vertArrayAlloc = std::calloc(1, sizeof(DrawScreenVert) * (size_t)verts + 64);
    if (!s_vertArrayAlloc) {
        misc_assert_failed("Draw_InitTrackInfoCache(): Out of memory for VertCache", "!p_pvVertArrayAlloc",
                           SNDRAW_SOURCE, 213);
        Draw_FreeTrackInfoCache();
        return;
    }
    // Rounds up to a multiple of 32: 0x1008 becomes 0x1020. This moves the start by at most 31
    // bytes, which the 64 spare bytes in the allocation cover.
    uintptr_t aligned = (reinterpret_cast<uintptr_t>(s_vertArrayAlloc) + 31) & ~static_cast<uintptr_t>(31);
    s_vertCache = reinterpret_cast<DrawScreenVert *>(aligned);
    for (int i = 0; i < Tracklib_GetNumPolys(); i++)
        Tracklib_GetPolys()[i].frame = 0;
    s_cacheSectors = sectors;
    for (int sector = 0; sector < sectors; sector++) {
        TrackPoly **polys = Tracklib_GetSectorPolys(sector);
        // An empty sector has lastPoly -1 and gives a count of 0. The sort below rewrites
        // Tracklib's own list for the sector, so other users of that list see the new order.
        int count = polys ? Tracklib_GetSectors()[sector].lastPoly + 1 : 0;
        reorder_sector(polys, count);
        group_sector(&s_trackCache[sector], polys, count);
    }
}

// Also serves as cleanup for a half-built cache, as free accepts null and the pointers are cleared
// afterwards.
void Draw_FreeTrackInfoCache()
{
    std::free(s_trackCache);
    std::free(g_pnTrackCacheSectorVisStatus);
    std::free(s_vertArrayAlloc);
    s_trackCache = nullptr;
    g_pnTrackCacheSectorVisStatus = nullptr;
    s_vertArrayAlloc = nullptr;
    s_vertCache = nullptr;
    s_cacheSectors = 0;
    // Deferred records point into the vertex array just freed, so they must not survive it.
    clear_deferred();
    s_warnedCount = 0; // geometries are per level
}

const TrackSectorInfo *Draw_GetSectorInfo(int sector)
{
    return sector >= 0 && sector < s_cacheSectors ? &s_trackCache[sector] : nullptr;
}

int Draw_GetSectorVisStatus(int sector)
{
    return sector >= 0 && sector < s_cacheSectors ? g_pnTrackCacheSectorVisStatus[sector] : DRAW_SECTOR_HIDDEN;
}

// Meaningful between a track callback and the deferred pass, which resets both counts to 0 when it
// finishes.
int Draw_GetDeferredCount() { return s_deferredUsed; }
int Draw_GetDeferredRefused() { return s_deferredRefused; }

uint32_t Draw_GetFrameCounter() { return s_frame; }

void Draw_IncFrameCounter()
{
    if (++s_frame == 0)
        s_frame = 1;
}

// ---- track callbacks

void Draw_TrackCallback(void *data)
{
    Matrix view;
    if (!start_track_frame(static_cast<ObjlibObject *>(data), &view))
        return;
    const int32_t *list = sectorm_get_inclusion_list();
    for (int i = 0; list && list[i] != -1; i++)
        draw_sector(&view, list[i]);
}

// Ignores the inclusion list and offers the whole track to draw_sector, which still culls by view.
void Draw_AllSectorsCallback(void *data)
{
    Matrix view;
    if (!start_track_frame(static_cast<ObjlibObject *>(data), &view))
        return;
    for (int sector = 0; sector < s_cacheSectors; sector++)
        draw_sector(&view, sector);
}

void Draw_TrackDeferredCallback(void *data)
{
    GameDrawState_Set(static_cast<ObjlibObject *>(data)->drawState);
    // Raised only around this pass and lowered again below, so Triangle_ code can tell deferred
    // drawing from the rest.
    g_bDeferredPass = 1;
    s_boundTexture = NO_TEXTURE_BOUND;
    // Opened before any texture is known so that the loop can end a batch unconditionally on each
    // change, and the end after the loop has a partner even with empty buckets.
    Triangle_StartBatch();
    for (DeferredTri *list : s_buckets)
        for (const DeferredTri *r = list; r; r = r->next) {
            if (r->tri->texture != s_boundTexture) {
                Triangle_EndBatch();
                bind_texture(r->tri->texture);
                Triangle_StartBatch();
            }
            if (r->clip)
                Triangle_DrawClipped(r->v[0], r->v[1], r->v[2]);
            else
                Triangle_AddToBatch(r->v[0], r->v[1], r->v[2]);
        }
    Triangle_EndBatch();
    g_bDeferredPass = 0;
    // Frees the whole pool, so running this callback twice in a frame draws nothing the second
    // time.
    clear_deferred();
}

// ---- geometry

void Draw_GeometryNoClip(const Matrix *transform, const GeolibObject *geometry)
{
    draw_geometry(transform, geometry, s_geomVerts, project_tall, add_tall);
}

void Draw_GeometryClip(const Matrix *transform, const GeolibObject *geometry)
{
    draw_geometry(transform, geometry, s_geomVerts, project_tall, Triangle_DrawClippedTall);
}

// For vertices the caller has already projected; screen must hold at least `projected` entries.
// The caller keeps `bound` between calls, so consecutive geometries with the same texture do not
// set it again.
void Draw_GeometryScreenTris(const GeolibObject *geometry, const TriVertexTall *screen, int projected, int clip,
                             uint32_t *bound)
{
    draw_triangles(geometry, screen, projected, clip ? Triangle_DrawClippedTall : add_tall, bound);
}

void Draw_ObjectCallback(void *data) { draw_object(data, false); }
void Draw_VertexColorObjectCallback(void *data) { draw_object(data, true); }

// Ritter's method: a first guess from the extreme points, then one pass that grows the sphere over
// any point outside. The result encloses all points but need not be the smallest sphere. The
// stride is in floats, and 0 is returned without writing the sphere on null pointers or an empty
// list.
int Draw_GenerateBoundingSphere(int count, const float *verts, int stride, DrawSphere *sphere)
{
    if (!verts) {
        misc_assert_failed("Draw_GenerateBoundingSphere(): NULL verts", "!verts", SNDRAW_SOURCE, 880);
        return 0;
    }
    if (!sphere) {
        misc_assert_failed("Draw_GenerateBoundingSphere(): NULL sphere", "!sphere", SNDRAW_SOURCE, 881);
        return 0;
    }
    if (count <= 0)
        return 0;
    auto point = [&](int i) { return Vector{verts[i * stride], verts[i * stride + 1], verts[i * stride + 2]}; };
    // The extreme points on each axis; the farthest pair of them spans the first sphere.
    Vector lo[3], hi[3];
    float loValue[3] = {1e8f, 1e8f, 1e8f}, hiValue[3] = {-1e8f, -1e8f, -1e8f};
    for (int i = 0; i < count; i++) {
        Vector p = point(i);
        const float c[3] = {p.x, p.y, p.z};
        for (int a = 0; a < 3; a++) {
            // Taking the first point unconditionally fills lo and hi even when coordinates lie
            // beyond the 1e8 starting values.
            if (c[a] < loValue[a] || i == 0) {
                loValue[a] = c[a];
                lo[a] = p;
            }
            if (c[a] > hiValue[a] || i == 0) {
                hiValue[a] = c[a];
                hi[a] = p;
            }
        }
    }
    int widest = 0;
    for (int a = 1; a < 3; a++)
        if (math_vector_distance2(&lo[a], &hi[a]) > math_vector_distance2(&lo[widest], &hi[widest]))
            widest = a;
    Vector centre;
    math_vector_lerp(&centre, &lo[widest], &hi[widest], 0.5f);
    float radius = math_vector_distance(&lo[widest], &hi[widest]) * 0.5f;
    for (int i = 0; i < count; i++) {
        Vector p = point(i);
        float d = math_vector_distance(&p, &centre);
        if (d > radius) {
            // Grows just enough to touch both p and the far side of the old sphere. With radius 2
            // and d = 4, the new radius is 3 and the centre moves 1 unit towards p, so points
            // covered before stay covered. d exceeds radius here, so it is not zero.
            float grown = (radius + d) * 0.5f;
            Vector towards;
            math_vector_lerp(&towards, &centre, &p, (grown - radius) / d);
            centre = towards;
            radius = grown;
        }
    }
    *sphere = {1, centre.x, centre.y, centre.z, radius};
    return 1;
}

// Treats a box whose corners 0 and 7 coincide as unset; draw_sector then skips culling for that
// sector.
int Draw_BBoxIsValid(const Vector *box)
{
    if (!box) {
        misc_assert_failed("Draw_BBoxIsValid(): NULL box", "!psBox", SNDRAW_SOURCE, 905);
        return 0;
    }
    return !math_vector_equal(&box[0], &box[7]);
}

// ---- debug callbacks

void Draw_PathLinesCallback(void *data)
{
    const auto *path = static_cast<const PathInfo *>(data);
    GameDrawState_Set(draw_state_lines);
    for (int i = 0; i + 1 < path->numVerts; i++)
        draw_line(path_point(path->verts[i]), path_point(path->verts[i + 1]), 0xFFFFFF00u);
}

void Draw_PathSectorLinesCallback(void *data)
{
    const auto *path = static_cast<const PathInfo *>(data);
    int least, greatest;
    if (!inclusion_range(&least, &greatest))
        return;
    GameDrawState_Set(draw_state_lines);
    for (int i = 0; i + 1 < path->numVerts; i++) {
        const PathVert &a = path->verts[i], &b = path->verts[i + 1];
        // Stops at the first vertex past the range, which relies on sector numbers rising along
        // the path. It also means a.sector needs no upper check below.
        if (a.sector > greatest)
            break;
        if (a.sector >= least && b.sector >= least && b.sector <= greatest)
            draw_line(path_point(a), path_point(b), 0xFFFFFF00u);
    }
}

void Draw_GridCallback(void *data)
{
    const auto *grid = static_cast<const GridInfo *>(data);
    const Vector *eye = camera_get_eye_position();
    int ex, ez;
    if (!Gridlib_GetGridIndexesByInfo(grid, eye->x, eye->z, &ex, &ez))
        return;
    GameDrawState_Set(draw_state_lines);
    // Covers up to 17 by 17 squares centred on the one under the camera. Rows are cut to the grid
    // here, while columns are filtered by each square's own x, because a strip lists its squares
    // explicitly.
    for (int row = ez - GRID_SQUARES_AROUND; row <= ez + GRID_SQUARES_AROUND; row++) {
        if (row < 0 || row >= grid->zSquares || row >= grid->totalStrips)
            continue;
        const GridStrip *strip = &grid->strips[row];
        for (int s = strip->first; s < strip->first + strip->count; s++) {
            const GridSquare *square = &grid->squares[s];
            if (square->x >= ex - GRID_SQUARES_AROUND && square->x <= ex + GRID_SQUARES_AROUND)
                draw_grid_square(grid, square, row);
        }
    }
}

void Draw_AxesCallback(void *data)
{
    const Matrix *m = static_cast<const Matrix *>(data);
    static const uint32_t AXIS_COLORS[3] = {0xFF00FF00u, 0xFFFF0000u, 0xFF0000FFu};
    // The matrix is row-major, so the translation sits in elements 3, 7 and 11, and axis a is the
    // column m[a], m[4 + a], m[8 + a]. A scaled matrix therefore gives longer or shorter lines.
    Vector origin = {m->m[3], m->m[7], m->m[11]};
    GameDrawState_Set(draw_state_lines);
    for (int a = 0; a < 3; a++) {
        Vector end = {origin.x + m->m[a] * AXIS_LENGTH, origin.y + m->m[4 + a] * AXIS_LENGTH,
                      origin.z + m->m[8 + a] * AXIS_LENGTH};
        draw_line(origin, end, AXIS_COLORS[a]);
    }
}
