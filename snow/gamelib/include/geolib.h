// Geometry library: the 3D models of the scene files (objects), the zones, and the texture
// contexts that group the textures a set of objects loads.
#pragma once
#include <cstdint>

#define GEOLIB_OBJECTS_MAX 1500
#define GEOLIB_NAME_SIZE 32
#define GEOLIB_HEAD_BYTES 92
#define GEOLIB_BVOLUME_BOX 0
#define GEOLIB_BVOLUME_SPHERE 1
#define OTAG_ZEROED 0x80000000u // userData bit: the vertices were moved to the pivot

// In the loaded block, 28 bytes.
struct GeolibVertex {
    float x, y, z, s, t;
    uint32_t color; // 0xRRGGBB
    uint32_t link;  // owned by the drawing code
};

// In the loaded block, 24 bytes. The vertex words are offsets in floats (vertex index x 7).
struct GeolibPoly {
    int32_t v[3];
    uint32_t flags;
    uint32_t texture;      // the texture handle, filled when the textures load
    int32_t texture_index; // into the object's texture list
};

// In the loaded block, 36 bytes.
struct GeolibTexture {
    char name[32];
    uint32_t handle;
};

// In the loaded block: type 0 is a box of 8 corners, type 1 a sphere.
struct GeolibBVolume {
    uint32_t type;
    float data[24]; // box: 8 corners of x, y, z; sphere: centre x, y, z and radius
};

// The native record of one geometry object chunk; the arrays point into the chunk.
struct GeolibObject {
    char name[GEOLIB_NAME_SIZE]; // always terminated
    uint32_t id;
    uint32_t *userData; // the chunk's word 36
    uint32_t flags;
    int numVerts;
    GeolibVertex *verts;
    GeolibVertex *verts2; // null when the object has no second set
    int numPolys;
    GeolibPoly *polys;
    int numTextures;
    GeolibTexture *textures;
    GeolibBVolume *bvolume; // null when none
    uint8_t *data;          // the chunk's data
    int size;
};

struct Zone {
    uint32_t words[22];
};

struct GeolibObjectList {
    int count;
    GeolibObject **objects; // the array that follows in the same block
};

int Geolib_Init();
void Geolib_MiffHandler(int mode, void *data, int size);
void Geolib_MiffZoneHandler(int mode, void *data, int size);
int Geolib_AddObject(GeolibObject *object, int size);

Zone *Geolib_GetZone(int index);
int Geolib_GetZoneCount();

GeolibObject *Geolib_FindObject(const char *name, uint32_t id);
int Geolib_GetCount();
GeolibObject *Geolib_GetNth(int which);
GeolibObject *Geolib_GetNextObj();
GeolibObject *Geolib_GetLastAdded();
GeolibVertex *Geolib_GetVertex(GeolibObject *object, int index);
int Geolib_CountObjsWithPrefix(const char *geomNameRoot);
GeolibObject *Geolib_GetIndexedObjWithPrefix(const char *geomNameRoot, int n);
GeolibObjectList *Geolib_GetListOfObjsWithPrefix(const char *geomNameRoot);

void Geolib_SetTextureContextBase(uint32_t base);
void Geolib_CreateTextureContext();
void Geolib_DestroyTextureContext();
uint32_t Geolib_SetTextureContext(uint32_t context);
uint32_t Geolib_GetTextureContext();
void Geolib_LoadTexturesList(int all);
void Geolib_ResolveTextures(GeolibObject *object);

void Geolib_ShowCounts();
void Geolib_ShowMemory();
void Geolib_ShowLists();
void Geolib_ShowAll();
