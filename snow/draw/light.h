// Dynamic track lighting: coloured point lights ("lighting groups") that recolour the track's
// vertices and those of lit geometry once a frame, ahead of all drawing ("LitePre").
#pragma once
#include <cstdint>

#include "gamelib_types.h"

#define MAX_LIGHTS 150
#define MAX_LIT_GEOMETRY 32
#define LIGHT_SPARE_LIT_VERTS 1500 // beyond the track's own vertices, for lit geometry
#define LIGHT_MAX_TEMP_ELEMS 500   // candidates of one solve; one slot stays free
#define LIGHT_MIN_STRENGTH 0.05f
#define LIGHT_MIN_WEIGHT 0.05f
#define LIGHT_MIN_RADIUS_SPAN 0.00001f
#define LIGHT_MIN_MOVE 0.001f
// The two words of a lit vertex (TrackVert and GeolibVertex alike) that the lighting writes.
#define LIGHT_VERT_COLOR_OFFSET 20
#define LIGHT_VERT_LINK_OFFSET 24

struct GeolibObject;
struct LightingGroup;

struct LitVert {
    uint8_t *vert; // the vertex's bytes
    int groupRefCount;
    int activeRefCount;
    uint32_t savedColor; // the unlit colour word
    float red, green, blue;
    LitVert *prev, *next;
};

struct LightElem {
    LitVert *litVert;
    float weight;
};

using LightingFunction = void (*)(LightingGroup *group);
using LightSpotFunction = int (*)(LightingGroup *group, const Vector *point, int32_t word, Vector *color);
using LightSolveFunction = void (*)(LightingGroup *group);

struct LightingGroup {
    const char *name; // the caller's text, kept by pointer
    int isActive;
    int isDirty;
    Vector location;
    float radius;
    float strength;
    Vector color;
    LightingFunction lightingFunction;
    int numElems;
    LightElem *elemList;
    LightingGroup *prev, *next;
    LightSpotFunction lightSpotFunction;
    LightSolveFunction lightSolveFunction;
    float innerRadius;
    float outerRadius;
    int elemCapacity; // entries allocated in elemList
};

struct LitGeometry {
    GeolibObject *geom;
    Vector center; // bounding sphere, the geometry's own coordinates
    float radius;  // 0: none known, near every light
    Matrix privateMatrix;
    const Matrix *matrix; // null, or privateMatrix
    LitGeometry *prev, *next;
};

void Light_Init();
void Light_Kill();
void Light_Exit();
void Light_SetupTrack(); // the lit-vertex pool of the current track and the "LitePre" pass

// Spherical point lights; colour r, g, b 0..255. Null when the light cannot be made.
LightingGroup *Light_CreateSphericalWithLinearFalloff(const Vector *position, const Vector *color, float inner,
                                                      float outer);
LightingGroup *Light_CreateSpherical(const Vector *position, const Vector *color, float radius);
LightingGroup *Light_NewLightingGroup();
void Light_SetLightingGroupName(LightingGroup *group, const char *name);
void Light_ActivateLightingGroup(LightingGroup *group);
void Light_InactivateLightingGroup(LightingGroup *group);
void Light_SetLightingGroupLocation(LightingGroup *group, const Vector *position);
void Light_SetLightingGroupColor(LightingGroup *group, const Vector *color); // -255..255
void Light_SetLightingGroupStrength(LightingGroup *group, float strength);  // -1..1
void Light_RemoveLightingGroup(LightingGroup *group);
// Adds the active spot lights at the point to colour (r, g, b); non-zero when any contributes.
int Light_ComputeSpotLighting(const Vector *point, int32_t flags, Vector *color);

// Geometry whose vertices the lights reach too; matrix (row-major, translation in the last
// column) or null. A moved geometry is removed and added again.
LitGeometry *Light_AddLitGeometry(GeolibObject *geom, const Matrix *matrix);
void Light_RemoveLitGeometry(LitGeometry *litGeom);

// The lighting pass, the "LitePre" draw-list callback.
void Light_RunLightGroups(void *data);

// The spot functions of the two light kinds.
int Light_SphericalSpotFunction(LightingGroup *group, const Vector *point, int32_t word, Vector *color);
int Light_FalloffSpotFunction(LightingGroup *group, const Vector *point, int32_t word, Vector *color);

// For checks: the pool, its size and the list sentinels.
LitVert *Light_GetLitVerts();
int Light_GetNumLitVerts();
const LitVert *Light_GetLitVertHead(int which); // 0 unused, 1 inactive, 2 active
const LightingGroup *Light_GetGroupHead(int which);
