// Collision primitives: spheres against spheres, planes, triangles and quadrilaterals,
// lines and segments against them, and the vertical ground probe. Pure functions over
// caller records; each answers 1 for a hit and 0 otherwise (also for a null argument).
#pragma once
#include <cstdint>

#include "gamelib_types.h"

struct ColSphere {
    float radius;
    const Vector *position; // the owner's, read at every test
    Vector offset;          // added to the position
    Vector center;          // world centre, written by the tests
    Vector box;             // half extents of the pre-test box
    int32_t use_box;        // 1 when the box is used
};

// Vertices run counter-clockwise seen from the side the unit normal points to.
struct ColTriangle {
    const Vector *v[3];
    const Vector *normal;
};

struct ColQuad {
    const Vector *v[4];
    const Vector *normal;
};

// What a sphere test against a polygon found.
struct ColContact {
    float distance; // of the centre from the polygon's plane, never negative
    float depth;    // radius - distance
    Vector point;   // the contact point on the polygon
};

// A box is kept only when half extents are given and one of them is below the radius.
void col_init_sphere(ColSphere *sphere, float radius, const Vector *position, const Vector *offset,
                     const Vector *half_extents);
void col_init_triangle(ColTriangle *tri, const Vector *a, const Vector *b, const Vector *c, const Vector *normal);
void col_init_quad(ColQuad *quad, const Vector *a, const Vector *b, const Vector *c, const Vector *d,
                   const Vector *normal);

// depth = ra + rb - centre distance (not written when the boxes miss); touching is no hit.
int col_sphere_sphere(ColSphere *a, ColSphere *b, float *depth);
int col_sphere_plane(const Vector *center, const Vector *point, const Vector *normal, float radius, float *distance);
int col_sphere_triangle(ColSphere *sphere, const ColTriangle *tri, ColContact *contact);
int col_sphere_quad(ColSphere *sphere, const ColQuad *quad, ColContact *contact);

// The unbounded line through p0 and p1; a line parallel to the plane, or one whose p0 lies
// on it, gives no hit.
int col_line_plane(const Vector *p0, const Vector *p1, const Vector *normal, const Vector *point, Vector *out);
int col_line_triangle(const Vector *p0, const Vector *p1, const ColTriangle *tri, Vector *out);
int col_segment_quad(const Vector *p0, const Vector *p1, const ColQuad *quad, Vector *out);
int col_point_in_triangle(const ColTriangle *tri, const Vector *p);
int col_point_in_quad(const ColQuad *quad, const Vector *p);

// Height of the triangle's plane straight above or below the point, when the crossing lies
// inside the triangle seen from above.
int col_vertical_ray_triangle(const Vector *point, const ColTriangle *tri, float *height);
