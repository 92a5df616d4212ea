// Track and object drawing: the track sector by sector through a per-track cache (groups of
// triangles by texture, screen vertices projected once a frame), translucent track triangles
// deferred into depth buckets for a later pass, plain and vertex-coloured geometry objects, the
// draw-state presets and the debug line callbacks.
#pragma once
#include <cstdint>

#include "drstate.h"
#include "gamelib_types.h"
#include "geolib.h"
#include "triangle.h"

#define MAXTRIGROUPSPERSECTOR 128 // words of a sector's record: two counts, the starts, the end
#define DRAW_MAX_TRIS_PER_GROUP 384
#define DRAW_MAX_DEFERRED 768
#define DRAW_DEFERRED_BUCKETS 64
#define DRAW_DEFERRED_KEY_SCALE 1280.0f // bucket = whole part of scale x smallest 1/w
#define DRAW_MAX_GEOMETRY_VERTS 4000    // one less are projected
#define DRAW_BOX_NEAR_Q 10.0f
#define DRAW_MIN_W 1e-5f

enum { DRAW_SECTOR_HIDDEN = 0, DRAW_SECTOR_CLIPPED = 1, DRAW_SECTOR_INSIDE = 2 };

// The groups of one sector: translucent groups first, then opaque ones; groupStart holds the
// first triangle of each group and then the end entry (the sector's triangle count).
struct TrackSectorInfo {
    int32_t numTranslucentGroups;
    int32_t numTriangleGroups;
    int32_t groupStart[MAXTRIGROUPSPERSECTOR - 2];
};

// One entry of the screen-vertex cache, 32 bytes.
struct alignas(32) DrawScreenVert {
    TriVertex v;
    uint32_t frame; // the frame that projected it
    uint32_t spare;
};

struct DrawSphere {
    int32_t valid; // 1 once generated
    float x, y, z;
    float radius;
};

// The presets Draw_InitDrawStates makes.
extern GameDrawState *draw_state_track;
extern GameDrawState *draw_state_track_deferred;
extern GameDrawState *draw_state_default; // constant-colour texture: plain objects
extern GameDrawState *draw_state_scenery; // iterated-colour texture: vertex-coloured objects
extern GameDrawState *draw_state_lines;
extern GameDrawState *draw_state_lines_nodepth;

void Draw_InitDrawStates(); // once at power-on, and by the viewer

// Builds the cache for the loaded track (textures loaded): reorders each sector's triangle
// list, translucent first. Freed at level exit.
void Draw_InitTrackInfoCache();
void Draw_FreeTrackInfoCache();
const TrackSectorInfo *Draw_GetSectorInfo(int sector); // null without a cache or outside it
int Draw_GetSectorVisStatus(int sector);               // this frame's DRAW_SECTOR_*
int Draw_GetDeferredCount();                           // translucent triangles waiting this frame
int Draw_GetDeferredRefused();                         // refused this frame: the pool was full

// Once a frame by the track draw, and by the headlights; never 0, compared for equality only.
uint32_t Draw_GetFrameCounter();
void Draw_IncFrameCounter();

// Draw-list callbacks; data is an ObjlibObject unless said otherwise.
void Draw_TrackCallback(void *data);         // "track": the sectors of the inclusion list
void Draw_AllSectorsCallback(void *data);    // every sector, for the viewer
void Draw_TrackDeferredCallback(void *data); // "trackd": the translucent triangles, far to near
void Draw_ObjectCallback(void *data);
void Draw_VertexColorObjectCallback(void *data);
void Draw_PathLinesCallback(void *data);       // a PathInfo
void Draw_PathSectorLinesCallback(void *data); // a PathInfo, within the inclusion list's sectors
void Draw_GridCallback(void *data);            // a GridInfo: occupied squares near the eye
void Draw_AxesCallback(void *data);            // a Matrix

// transform = view x object matrix.
void Draw_GeometryNoClip(const Matrix *transform, const GeolibObject *geometry);
void Draw_GeometryClip(const Matrix *transform, const GeolibObject *geometry);
// The triangles of a geometry over the first `projected` of its vertices already on the screen,
// unclipped or clipped; `bound` holds the current texture handle across calls.
void Draw_GeometryScreenTris(const GeolibObject *geometry, const TriVertexTall *screen, int projected, int clip,
                             uint32_t *bound);

// Ritter's sphere around count points of `stride` floats each; 1, or 0 for none.
int Draw_GenerateBoundingSphere(int count, const float *verts, int stride, DrawSphere *sphere);
// A box of 8 corners is valid when its first and last corners differ.
int Draw_BBoxIsValid(const Vector *box);
