// Writer of scene files: the header and the chunks of geometry objects, zones, paths, the
// track and the floor and wall grids, in the layouts the game library reads.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "geolib.h"
#include "gridlib.h"
#include "pathlib.h"
#include "tracklib.h"

typedef std::vector<uint8_t> mkscene_bytes;

mkscene_bytes mkscene_header(); // a file of no chunks
void mkscene_add_chunk(mkscene_bytes *file, uint32_t tag, const mkscene_bytes &data);
void mkscene_put32(mkscene_bytes *out, uint32_t word);
void mkscene_putf(mkscene_bytes *out, float value);
void mkscene_put_name(mkscene_bytes *out, const std::string &name, size_t field);

struct mkscene_geometry {
    std::string name;
    uint32_t id = 0;
    uint32_t userData = 0;
    uint32_t flags = 0;
    std::vector<GeolibVertex> verts;
    std::vector<GeolibVertex> verts2; // empty: no second set; else as many as verts
    std::vector<GeolibPoly> polys;    // v: vertex indices (written as offsets in floats)
    std::vector<std::string> textures;
    int bvolume = -1; // -1 none, else GEOLIB_BVOLUME_BOX or GEOLIB_BVOLUME_SPHERE, around verts
};
mkscene_bytes mkscene_geometry_chunk(const mkscene_geometry &g);

mkscene_bytes mkscene_zone_chunk(const Zone &zone);

struct mkscene_path {
    std::string name;
    float seglength = 1.0f;
    std::vector<PathVert> verts;
};
mkscene_bytes mkscene_path_chunk(const mkscene_path &p);

struct mkscene_track {
    std::vector<std::string> textures; // at most 256
    std::vector<TrackVert> verts;
    std::vector<TrackPoly> polys;              // v: vertex indices; texture: index into textures
    std::vector<std::vector<int32_t>> sectors; // the polygons of each sector
    float originX = 0, originZ = 0;
    float cellX = 1, cellZ = 1;
    int cellsX = 0, cellsZ = 0;
};
// Sector corner boxes, the cell table and both cell lists are built from the geometry: a
// vertex goes to the cell that holds it (clamped into the grid), a polygon to every cell its
// x/z box touches.
mkscene_bytes mkscene_track_chunk(const mkscene_track &t);

struct mkscene_square {
    int x, z;
    std::vector<int32_t> polys;
};

struct mkscene_grid {
    float originX = 0, originZ = 0;
    float spotX = 1, spotZ = 1;
    int squaresX = 0, squaresZ = 0;
    std::vector<GridPoly> polys;
    std::vector<mkscene_square> squares; // any order; written row by row in ascending x
};
GridPoly mkscene_grid_triangle(const Vector &a, const Vector &b, const Vector &c, uint32_t color, uint32_t flags);
// Fills the squares from the polygons' x/z boxes (at most 32 polygons a square).
void mkscene_grid_bin(mkscene_grid *g);
mkscene_bytes mkscene_grid_chunk(const mkscene_grid &g);
