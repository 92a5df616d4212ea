// Track library: the one racing track of the level, from its scene-file chunk: header with the
// cell grid and texture names, sectors with their polygon lists, polygons, and the vertices
// (copied to a page-aligned buffer of their own).
#pragma once
#include <cstdint>

#include "gamelib_types.h"

#define TRACK_CURRENT_FORMAT_NUMBER 4
#define TRACK_MAX_TEXTURES 256
#define TRACK_TEXTURE_NAME_SIZE 32
#define TRACK_VERT_ALIGN 4096

struct TrackHeader {
    int32_t alwaysZero;
    int32_t trackFormatNumber;
    int32_t numberSectors;
    int32_t numberTextures;
    int32_t numberPolys;
    int32_t numberVerts;
    uint32_t spare;
    int32_t cellPolyListLength; // the list holds this + 1 words
    float gridOriginX, gridOriginZ;
    float cellSizeX, cellSizeZ;
    int32_t cellsX, cellsZ;
    char textureNames[TRACK_MAX_TEXTURES][TRACK_TEXTURE_NAME_SIZE];
};

// In the loaded block, 108 bytes.
struct TrackSector {
    Vector corners[8]; // bounding box
    int32_t number;    // the sector's own index
    int32_t lastPoly;  // polygon count - 1; -1 for none
    int32_t polyList;  // word offset of its list in the sector lists (the file: ignored)
};

// In the loaded block, 24 bytes.
struct TrackPoly {
    uint32_t frame;   // frame stamp of the track drawing
    uint32_t surface; // surface kind and flags
    int32_t v[3];     // vertex indices into the vertex copy
    uint32_t texture; // texture index in the file; the texture handle once textures load
};

// In the vertex copy, 32 bytes.
struct TrackVert {
    float x, y, z, s, t;
    uint32_t color; // 0xRRGGBB
    uint32_t link;  // owned by the lighting: 0 none, else its own reference
    uint32_t spare;
};

// The cell lists: non-negative indices ended by one negative entry e, which stands for the
// index -1 - e. Word 0 of each list is spare, since a cell offset of 0 means "empty".
void Tracklib_Init();
void Tracklib_MiffHandler(int mode, void *data, int size);
void Tracklib_FreeAll();

TrackHeader *Tracklib_GetHeader();
int Tracklib_GetNumSectors();
int Tracklib_GetNumPolys();
int Tracklib_GetNumVerts();
TrackSector *Tracklib_GetSectors();
TrackPoly *Tracklib_GetPolys();
TrackVert *Tracklib_GetVerts();
TrackVert *Tracklib_GetVert(TrackVert *verts, int nVertexIndex);
// The polygons of a sector's list (lastPoly + 1 of them), or null for a bad sector.
TrackPoly **Tracklib_GetSectorPolys(int sector);
TrackVert *Tracklib_GetPolyVert(const TrackPoly *poly, int corner);

const int32_t *Tracklib_GetCellVerts(float x, float y, float z);
const int32_t *Tracklib_GetCellPolys(float x, float y, float z);

int Tracklib_LoadTextures(uint32_t context);
// Set by the game-state machine to stop a texture load early.
void Tracklib_SetStopFlag(const volatile int *flag);

void Tracklib_ShowTextures();
void Tracklib_ShowSectors();
