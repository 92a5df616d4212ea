// Collision grids: the floor (set 0) and wall (set 1) polygons of the track indexed by square
// of a regular x/z grid, the per-query candidate list, special areas and fake polygons.
#pragma once
#include <cstdint>

#define GRIDLIB_MAX 2
#define GRIDLIB_FLOOR 0
#define GRIDLIB_WALL 1
#define MAXSPECIALAREAS 8
#define GRIDLIB_MAXFAKEPOLYS 128
#define GRIDLIB_MAXPOLYSINSET 1023
#define GRIDLIB_MAXSQUAREPOLYS 32
#define GRIDLIB_HEAD_BYTES 48
#define GRIDLIB_POLY_TRIANGLE 2

// A vertex of a collision polygon, in the track vertex layout.
struct GridVert {
    float x, y, z, s, t;
    uint32_t color;
    uint32_t link;
    uint32_t spare;
};

// In the loaded block (and the fake polygons), 156 bytes.
struct GridPoly {
    uint32_t spare;
    uint32_t kind; // 2: a triangle
    GridVert v[4]; // the fourth vertex is zero for a triangle
    float d;       // plane: normal . p + d = 0
    float normal[3];
    uint32_t flags; // surface flags
};

// In the loaded block, 136 bytes.
struct GridSquare {
    int32_t x;
    int32_t count;
    int32_t polys[GRIDLIB_MAXSQUAREPOLYS];
};

// In the loaded block, 12 bytes: one per row.
struct GridStrip {
    int32_t count;
    int32_t cursor; // where the last search in this row ended
    int32_t first;
};

struct GridInfo {
    float xOrigin, zOrigin;
    float xSpotSize, zSpotSize;
    int32_t xSquares, zSquares;
    int32_t totalPolys;
    GridPoly *polys;
    int32_t occupiedSquares;
    GridSquare *squares;
    int32_t totalStrips;
    GridStrip *strips;
};

typedef void (*GridAreaCallback)(int set, void *userData, float x, float y, float z);

struct GridRect {
    float minX, minZ, maxX, maxZ;
};

int Gridlib_Init();
int Gridlib_FreeAll();
void Gridlib_MiffFloorHandler(int mode, void *data, int size);
void Gridlib_MiffWallHandler(int mode, void *data, int size);
GridInfo *Gridlib_GetInfoStructure(int nGridSet);
int Gridlib_GetGridIndexes(int nGridSet, float x, float z, int *outX, int *outZ);
int Gridlib_GetGridIndexesByInfo(const GridInfo *psGI, float x, float z, int *outX, int *outZ);
GridSquare *Gridlib_FindSquare(GridInfo *info, float x, float z);
GridSquare *Gridlib_GetGrid(int nGridSet, float x, float y, float z);
void Gridlib_AddToPolyList(int nGridSet, float x, float y, float z);
void Gridlib_ClearAndAddToPolyList(int nGridSet, float x, float y, float z);
GridPoly **Gridlib_GetPolyList(int *count);
void Gridlib_ClearPolyList();
int Gridlib_ClearFakePolys();
int Gridlib_AddSpecialArea(int nGridSet, const GridRect *rect, GridAreaCallback callback, void *userData);
int Gridlib_AddFakePoly(int nGridSet, const GridPoly *poly, uint32_t id);
void Gridlib_ShowStructure(int nGridSet);
