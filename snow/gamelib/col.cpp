/*
 * Collision tests between spheres, planes, triangles, quads and lines. Spheres and polygons keep
 * pointers to vectors owned by the caller, so a moved object needs no new setup, but those vectors
 * must outlive the shape. Polygon tests first find a point on the plane and then ask whether it
 * lies within the edges, which relies on convex shapes with vertices counter-clockwise about the
 * normal. Results are 1 for a hit and 0 for none.
 */
#include "col.h"

#include <cmath>

#include "mathlib.h"

namespace
{
// The position may have moved since the last test, so the sphere tests call this before they read
// the center.
void update_center(ColSphere *s) { math_vector_add(&s->center, s->position, &s->offset); }

// Inside when p lies on the inner side of every edge of the polygon (vertices counter-
// clockwise about the normal).
int point_in_polygon(const Vector *const *v, int n, const Vector *normal, const Vector *p)
{
    for (int i = 0; i < n; i++) {
        const Vector *start = v[i], *end = v[(i + 1) % n];
        Vector e, w, inward;
        math_vector_subtract(&e, start, end);
        math_vector_normalize(&e);
        math_vector_subtract(&w, p, end);
        math_vector_normalize(&w);
        // Points into the polygon only while the normal agrees with the vertex order; a reversed
        // normal would turn inside into outside. A point exactly on an edge gives 0 and counts as
        // inside.
        math_vector_cross(&inward, &e, normal);
        if (math_dot(&inward, &w) < 0.0f)
            return 0;
    }
    return 1;
}

// t of the crossing of the line p0 + (p1 - p0) t with the plane; 0 for none or t = 0.
int line_plane_fraction(const Vector *p0, const Vector *p1, const Vector *normal, const Vector *point, float *t)
{
    Vector dir, rel;
    math_vector_subtract(&dir, p1, p0);
    math_vector_subtract(&rel, p0, point);
    // The normal's length cancels in the division, so it need not be a unit vector. From y = 10 to
    // y = 0 with a plane at y = 4, t = -6 / -10 = 0.6.
    float denominator = math_dot(&dir, normal);
    if (denominator == 0.0f)
        return 0;
    *t = -math_dot(&rel, normal) / denominator;
    return *t != 0.0f;
}

// The sphere meets the plane, then the polygon: at the centre's foot point, at a corner
// within the radius, or where the circle cut by the plane reaches in towards a corner.
int sphere_polygon(ColSphere *sphere, const Vector *const *v, int n, const Vector *normal, ColContact *contact)
{
    update_center(sphere);
    float distance;
    if (!col_sphere_plane(&sphere->center, v[0], normal, sphere->radius, &distance))
        return 0;
    Vector unit = *normal, rel, foot;
    math_vector_normalize(&unit);
    math_vector_subtract(&rel, &sphere->center, v[0]);
    math_vector_scale_copy(&foot, &unit, -math_dot(&rel, &unit));
    math_vector_add_to(&foot, &sphere->center);
    // Filled before the polygon is tested, so the contact may hold values even when the result is
    // 0.
    contact->distance = distance;
    contact->depth = sphere->radius - distance;
    contact->point = foot;
    if (point_in_polygon(v, n, normal, &foot))
        return 1;

    // Radius of the circle the plane cuts from the sphere: radius 5 at distance 3 gives 4. The
    // clamp keeps rounding from passing a negative number to sqrt.
    float reach2 = sphere->radius * sphere->radius - distance * distance;
    float reach = std::sqrt(reach2 > 0.0f ? reach2 : 0.0f);
    for (int i = 0; i < n; i++) {
        if (math_vector_distance(v[i], &sphere->center) <= sphere->radius) {
            contact->point = *v[i];
            return 1;
        }
        // The corner was out of the sphere's reach, so the pulled point stops short of it on the
        // line from the foot.
        Vector toward, pulled = foot;
        math_vector_subtract(&toward, v[i], &foot);
        math_vector_normalize(&toward);
        math_vector_add_scaled(&pulled, &toward, reach);
        if (point_in_polygon(v, n, normal, &pulled)) {
            contact->point = pulled;
            return 1;
        }
    }
    return 0;
}

// The sign of (e x up) . w in x and z, with e = start - end and w = p - end.
int inside_edge_xz(const Vector *start, const Vector *end, const Vector *p, float up)
{
    float ex = start->x - end->x, ez = start->z - end->z;
    // An edge with no length in x and z has no side to be on, so it rules nothing out.
    if (ex == 0.0f && ez == 0.0f)
        return 1;
    float wx = p->x - end->x, wz = p->z - end->z;
    return (ex * wz - ez * wx) * up >= 0.0f;
}
} // namespace

void col_init_sphere(ColSphere *sphere, float radius, const Vector *position, const Vector *offset,
                     const Vector *half_extents)
{
    if (!sphere || !position || !offset)
        return;
    sphere->radius = radius;
    sphere->position = position;
    sphere->offset = *offset;
    update_center(sphere);
    // The box matters only if it is narrower than the sphere on some axis. Radius 5 with half
    // extents 3, 5, 5 uses it; 5, 5, 5 does not.
    sphere->use_box =
        half_extents && (half_extents->x < radius || half_extents->y < radius || half_extents->z < radius);
    if (sphere->use_box)
        sphere->box = *half_extents;
    else
        math_vector_zero(&sphere->box);
}

// Stores the pointers, not copies of the vertices or the normal.
void col_init_triangle(ColTriangle *tri, const Vector *a, const Vector *b, const Vector *c, const Vector *normal)
{
    *tri = {{a, b, c}, normal};
}

void col_init_quad(ColQuad *quad, const Vector *a, const Vector *b, const Vector *c, const Vector *d,
                   const Vector *normal)
{
    *quad = {{a, b, c, d}, normal};
}

int col_sphere_sphere(ColSphere *a, ColSphere *b, float *depth)
{
    if (!a || !b || !a->position || !b->position)
        return 0;
    update_center(a);
    update_center(b);
    // Boxes apart on a single axis rule out a hit, and depth is then left unwritten.
    if (a->use_box && b->use_box) {
        Vector gap;
        math_vector_subtract(&gap, &a->center, &b->center);
        if (math_fabs(gap.x) > a->box.x + b->box.x || math_fabs(gap.y) > a->box.y + b->box.y ||
            math_fabs(gap.z) > a->box.z + b->box.z)
            return 0;
    }
    // Radii 2 and 3 with centers 4 apart give a depth of 1. Spheres that just touch give 0, which
    // is no hit.
    float d = a->radius + b->radius - math_vector_distance(&a->center, &b->center);
    if (depth)
        *depth = d;
    return d > 0.0f;
}

// Works from both sides of the plane, and touching counts as a hit. The distance is written on a
// miss too.
int col_sphere_plane(const Vector *center, const Vector *point, const Vector *normal, float radius, float *distance)
{
    Vector rel, unit = *normal;
    math_vector_normalize(&unit);
    math_vector_subtract(&rel, center, point);
    float d = math_fabs(math_dot(&rel, &unit));
    if (distance)
        *distance = d;
    return d <= radius;
}

int col_sphere_triangle(ColSphere *sphere, const ColTriangle *tri, ColContact *contact)
{
    if (!sphere || !sphere->position || !tri || !tri->v[0] || !tri->v[1] || !tri->v[2] || !tri->normal || !contact)
        return 0;
    return sphere_polygon(sphere, tri->v, 3, tri->normal, contact);
}

int col_sphere_quad(ColSphere *sphere, const ColQuad *quad, ColContact *contact)
{
    if (!sphere || !sphere->position || !quad || !quad->v[0] || !quad->v[1] || !quad->v[2] || !quad->v[3] ||
        !quad->normal || !contact)
        return 0;
    return sphere_polygon(sphere, quad->v, 4, quad->normal, contact);
}

// The line has no ends: the crossing may lie before p0 or beyond p1.
int col_line_plane(const Vector *p0, const Vector *p1, const Vector *normal, const Vector *point, Vector *out)
{
    float t;
    if (!line_plane_fraction(p0, p1, normal, point, &t))
        return 0;
    math_vector_lerp(out, p0, p1, t);
    return 1;
}

int col_line_triangle(const Vector *p0, const Vector *p1, const ColTriangle *tri, Vector *out)
{
    // Kept local so that out changes only on a hit.
    Vector hit;
    if (!col_line_plane(p0, p1, tri->normal, tri->v[0], &hit) || !col_point_in_triangle(tri, &hit))
        return 0;
    *out = hit;
    return 1;
}

int col_segment_quad(const Vector *p0, const Vector *p1, const ColQuad *quad, Vector *out)
{
    float t;
    // Limits the line to the segment. Ending on the quad counts, starting on its plane does not.
    if (!line_plane_fraction(p0, p1, quad->normal, quad->v[0], &t) || t < 0.0f || t > 1.0f)
        return 0;
    Vector hit;
    math_vector_lerp(&hit, p0, p1, t);
    if (!col_point_in_quad(quad, &hit))
        return 0;
    *out = hit;
    return 1;
}

int col_point_in_triangle(const ColTriangle *tri, const Vector *p)
{
    return point_in_polygon(tri->v, 3, tri->normal, p);
}

int col_point_in_quad(const ColQuad *quad, const Vector *p) { return point_in_polygon(quad->v, 4, quad->normal, p); }

// Finds the triangle's height at the point's x and z, above or below it; the 100 only sets the
// line's direction. The height is written once the plane is crossed, so use it only when the
// result is 1.
int col_vertical_ray_triangle(const Vector *point, const ColTriangle *tri, float *height)
{
    const Vector above = {point->x, point->y + 100.0f, point->z};
    Vector hit;
    if (!col_line_plane(point, &above, tri->normal, tri->v[0], &hit))
        return 0;
    *height = hit.y;
    // Seen from above, a triangle facing down has its vertices in the opposite order, and the sign
    // makes up for that. A vertical triangle has already returned 0.
    float up = tri->normal->y > 0.0f ? 1.0f : -1.0f;
    for (int i = 0; i < 3; i++)
        if (!inside_edge_xz(tri->v[i], tri->v[(i + 1) % 3], &hit, up))
            return 0;
    return 1;
}
