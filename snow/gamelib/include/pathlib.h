// Path library: named polylines through the track (racing line, camera rails, drone paths),
// each vertex tagged with its track sector, and the current path of the level.
#pragma once
#include <cstdint>

#include "gamelib_types.h"

#define PATHLIB_MAXPATHS 64
#define PATHLIB_NAME_SIZE 16
#define PATHLIB_HEAD_BYTES 28

// In the loaded block, 20 bytes.
struct PathVert {
    float x, y, z;
    int32_t sector;
    uint32_t flags; // not read here; bit 31 marks a vertex for the debug drawing
};

// The native record of one path chunk; the vertices stay in the chunk.
struct PathInfo {
    char name[PATHLIB_NAME_SIZE + 1];
    float seglength;
    int numVerts;
    PathVert *verts;
    void *data; // the chunk's data
};

int Pathlib_Init();
void Pathlib_Reset();
void Pathlib_MiffHandler(int mode, void *data, int size);
PathInfo *Pathlib_ResolveObject(PathInfo *path, void *data, int size);
PathInfo *Pathlib_FindPath(const char *name);
int Pathlib_GetNumPaths();
PathInfo *Pathlib_GetNthPath(int index);
void Pathlib_SetCurrentPath(PathInfo *path);
PathInfo *Pathlib_GetCurrentPath();
void Pathlib_ClearCurrentPath();

int Pathlib_FindNearestPathVertInRange(const PathInfo *path, int hint, const Vector *point, int window,
                                       float *outDistance);
int Pathlib_FindNearestPathVert(const PathInfo *path, const Vector *point, float *outDistance);
int Pathlib_FindNearestVert(const Vector *point);
int Pathlib_FindNearestVertFromHint(int hint, const Vector *point);
int Pathlib_GetNearestSector(const Vector *point);
int Pathlib_GetDirectionSign(const PathInfo *path, int index, const Vector *vector);
Vector *Pathlib_Interpolate(float frame, const PathInfo *path, Vector *out);
int Pathlib_FindSectorRange(const PathInfo *path, int sector, int lastSector, int *outFirst, int *outLast);

void Pathlib_ShowLists();
void Pathlib_ShowPath(const PathInfo *path);
