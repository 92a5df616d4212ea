/*
 * Checks the collision routines on shapes whose answers can be worked out by hand: spheres, a
 * right-angled ground triangle, a square quad, lines, segments and vertical probes. Shapes go
 * through the col_init_ calls first, because the tests take the finished records. Results come
 * back as 0 or 1 beside an out parameter, and sentinels such as a depth of 99 or a radius of 7
 * show whether a call wrote anything.
 */
#include <gtest/gtest.h>

#include "col.h"
#include "mathlib.h"

namespace
{
const Vector UP = {0, 1, 0};

// A ground triangle in the plane y = 0, counter-clockwise seen from above.
struct Ground {
    // Covers x >= 0, z >= 0 and x + z <= 4, so (2, 0, 2) lies on the long edge.
    Vector a = {0, 0, 0}, b = {0, 0, 4}, c = {4, 0, 0};
    ColTriangle tri;
    Ground() { col_init_triangle(&tri, &a, &b, &c, &UP); }
};

ColSphere sphere_at(const Vector *position, float radius, const Vector *box = nullptr)
{
    ColSphere s = {};
    const Vector no_offset = {0, 0, 0};
    col_init_sphere(&s, radius, position, &no_offset, box);
    return s;
}
} // namespace

TEST(ColSphere, SpheresCollideOnlyWhenTheyOverlap)
{
    // Depth is the sum of the radii less the gap: 2 - 1.5 = 0.5, and 2 - 3 = -1, which is written
    // even on a miss. Spheres that just touch, at gap 2, do not collide.
    struct Case {
        float gap; // distance between the centres; radii 1 and 1
        int hit;
        float depth;
    } cases[] = {{2.0f, 0, 0.0f}, {1.5f, 1, 0.5f}, {3.0f, 0, -1.0f}};
    for (const Case &c : cases) {
        Vector pa = {0, 0, 0}, pb = {c.gap, 0, 0};
        ColSphere a = sphere_at(&pa, 1), b = sphere_at(&pb, 1);
        float depth = 99;
        EXPECT_EQ(col_sphere_sphere(&a, &b, &depth), c.hit) << c.gap;
        EXPECT_FLOAT_EQ(depth, c.depth);
        EXPECT_FLOAT_EQ(b.center.x, c.gap); // world centres follow the owner
    }
}

TEST(ColSphere, BoxesAreKeptOnlyWhenNarrowerThanTheRadiusAndCutTheTestShort)
{
    // The y gap of 1.5 lies between the boxes' reach of 0.5 and the spheres' reach of 2, so the
    // answer tells which of the two tests decided.
    Vector pa = {0, 0, 0}, pb = {0, 1.5f, 0};
    const Vector wide = {1, 1, 1}, flat = {1, 0.25f, 1};
    EXPECT_EQ(sphere_at(&pa, 1, &wide).use_box, 0);
    ColSphere a = sphere_at(&pa, 1, &flat), b = sphere_at(&pb, 1, &flat);
    ASSERT_EQ(a.use_box, 1);
    float depth = 99;
    EXPECT_EQ(col_sphere_sphere(&a, &b, &depth), 0); // y gap 1.5 > 0.25 + 0.25
    // The untouched 99 shows that the boxes ruled out the hit before a depth was written.
    EXPECT_EQ(depth, 99);
    b.use_box = 0; // one box alone is not enough for the pre-test
    EXPECT_EQ(col_sphere_sphere(&a, &b, &depth), 1);
    EXPECT_FLOAT_EQ(depth, 0.5f);
}

TEST(ColSphere, InitWithoutPositionLeavesTheRecord)
{
    // The 7 stands for earlier content: a null position or a null offset makes the init leave it
    // alone.
    ColSphere s = {};
    s.radius = 7;
    const Vector offset = {1, 2, 3};
    col_init_sphere(&s, 1, nullptr, &offset, nullptr);
    EXPECT_EQ(s.radius, 7);
    Vector p = {1, 1, 1};
    col_init_sphere(&s, 1, &p, nullptr, nullptr);
    EXPECT_EQ(s.radius, 7);
}

TEST(ColSphere, PlaneDistanceIsUnsigned)
{
    // The normal has length 3, so without normalising, the distances would come out three times
    // too large. At y = 3 and y = 1 the distance equals the radius and counts as a hit, unlike two
    // touching spheres.
    const Vector point = {0, 2, 0}, normal = {0, 3, 0}; // normalised by the test
    struct Case {
        float y;
        int hit;
        float distance;
    } cases[] = {{3, 1, 1}, {1, 1, 1}, {4.5f, 0, 2.5f}, {-1, 0, 3}};
    for (const Case &c : cases) {
        const Vector center = {5, c.y, -5};
        float d = 0;
        EXPECT_EQ(col_sphere_plane(&center, &point, &normal, 1.0f, &d), c.hit) << c.y;
        EXPECT_FLOAT_EQ(d, c.distance);
    }
}

TEST(ColSphere, SphereAgainstTriangle)
{
    Ground g;
    // At height 0.5 a unit sphere cuts the plane in a circle of radius sqrt(1 - 0.25) = 0.866. A
    // centre 0.5 beside the edge is within that reach, one 1.5 beside it is not.
    struct Case {
        Vector center;
        int hit;
        const Vector *point; // where the contact must be, when the case fixes it
    } cases[] = {
        {{1, 0.5f, 1}, 1, nullptr},      // over the inside: the foot point
        {{1, -0.5f, 1}, 1, nullptr},     // from below alike
        {{1, 2, 1}, 0, nullptr},         // too high
        {{-0.5f, 0.5f, -0.5f}, 1, &g.a}, // a corner within the radius
        {{-0.5f, 0.5f, 1}, 1, nullptr},  // beside an edge, reaching in towards a corner
        {{-1.5f, 0.5f, 1}, 0, nullptr},  // beside it, out of reach
    };
    for (const Case &c : cases) {
        ColSphere s = sphere_at(&c.center, 1);
        ColContact contact = {};
        ASSERT_EQ(col_sphere_triangle(&s, &g.tri, &contact), c.hit) << c.center.x << " " << c.center.y;
        if (!c.hit)
            continue;
        // Distance is measured to the plane, not to the contact point: the corner case is
        // sqrt(0.75) = 0.866 from its corner and still reports 0.5. Depth is the radius less that
        // distance.
        EXPECT_FLOAT_EQ(contact.distance, 0.5f);
        EXPECT_FLOAT_EQ(contact.depth, 0.5f);
        EXPECT_EQ(contact.point.y, 0.0f);
        EXPECT_TRUE(col_point_in_triangle(&g.tri, &contact.point));
        EXPECT_LE(math_vector_distance(&contact.point, &c.center), 1.0f);
        Vector foot = {c.center.x, 0, c.center.z};
        const Vector *expected = c.point ? c.point : &foot;
        // The exact point is compared only when the foot of the perpendicular lies inside or the
        // case names a corner. Beside an edge it is enough that the contact is in the triangle and
        // within the radius.
        if (col_point_in_triangle(&g.tri, &foot) || c.point) {
            EXPECT_FLOAT_EQ(contact.point.x, expected->x);
            EXPECT_FLOAT_EQ(contact.point.z, expected->z);
        }
    }
    // Centred inside the triangle, so a 0 below comes from the missing normal or argument and not
    // from a miss.
    Vector p = {1, 0, 1};
    ColSphere s = sphere_at(&p, 1);
    ColContact contact;
    ColTriangle broken = g.tri;
    broken.normal = nullptr;
    EXPECT_EQ(col_sphere_triangle(&s, &broken, &contact), 0);
    EXPECT_EQ(col_sphere_triangle(&s, &g.tri, nullptr), 0);
    EXPECT_EQ(col_sphere_triangle(nullptr, &g.tri, &contact), 0);
}

TEST(ColSphere, SphereAgainstQuad)
{
    Vector a = {0, 0, 0}, b = {0, 0, 2}, c = {2, 0, 2}, d = {2, 0, 0};
    ColQuad q;
    col_init_quad(&q, &a, &b, &c, &d, &UP);
    // The first point has x + z = 3.6, past the diagonal x + z = 2. The second is 1.5 beyond the
    // edge x = 2, more than the 0.866 the sphere reaches in the plane.
    Vector inside = {1.8f, 0.5f, 1.8f}, outside = {3.5f, 0.5f, 1}; // the far half a triangle would miss
    ColSphere s = sphere_at(&inside, 1);
    ColContact contact;
    EXPECT_EQ(col_sphere_quad(&s, &q, &contact), 1);
    s = sphere_at(&outside, 1);
    EXPECT_EQ(col_sphere_quad(&s, &q, &contact), 0);
}

TEST(ColLine, LinesAndSegmentsAgainstPlanesAndPolygons)
{
    const Vector on_plane = {0, 2, 0};
    // Each unit of t from p0 to p1 lowers y by 1, so the plane y = 2 is met at t = 3 and the
    // ground at t = 5.
    const Vector p0 = {1, 5, 1}, p1 = {1, 4, 1}, level = {3, 5, 1};
    Vector out = {};
    EXPECT_EQ(col_line_plane(&p0, &level, &UP, &on_plane, &out), 0); // parallel
    EXPECT_EQ(col_line_plane(&p0, &p1, &UP, &on_plane, &out), 1);    // unbounded: beyond p1
    EXPECT_FLOAT_EQ(out.y, 2);
    const Vector start_on = {1, 2, 1};
    EXPECT_EQ(col_line_plane(&start_on, &p1, &UP, &on_plane, &out), 0); // t = 0

    Ground g;
    EXPECT_EQ(col_line_triangle(&p0, &p1, &g.tri, &out), 1);
    EXPECT_FLOAT_EQ(out.y, 0);
    const Vector far0 = {9, 5, 9}, far1 = {9, 4, 9};
    EXPECT_EQ(col_line_triangle(&far0, &far1, &g.tri, &out), 0);

    Vector a = {0, 0, 0}, b = {0, 0, 2}, c = {2, 0, 2}, d = {2, 0, 0};
    ColQuad q;
    col_init_quad(&q, &a, &b, &c, &d, &UP);
    // The first segment meets y = 0 at t = 0.5; the short one would need t = 2, past its end.
    const Vector s0 = {1, 1, 1}, through = {1, -1, 1}, short_of = {1, 0.5f, 1};
    EXPECT_EQ(col_segment_quad(&s0, &through, &q, &out), 1);
    EXPECT_FLOAT_EQ(out.x, 1);
    EXPECT_FLOAT_EQ(out.y, 0);
    EXPECT_EQ(col_segment_quad(&s0, &short_of, &q, &out), 0);
}

TEST(ColLine, PointInTriangleByEdges)
{
    Ground g;
    // The border belongs to the triangle: a point on the long edge and the corner itself both
    // count as inside.
    struct Case {
        Vector p;
        int inside;
    } cases[] = {{{1, 0, 1}, 1}, {{2, 0, 2}, 1},     {{0, 0, 0}, 1},
                 {{3, 0, 3}, 0}, {{-0.1f, 0, 1}, 0}, {{1, 0, -0.1f}, 0}};
    for (const Case &c : cases)
        EXPECT_EQ(col_point_in_triangle(&g.tri, &c.p), c.inside) << c.p.x << " " << c.p.z;
}

TEST(ColProbe, VerticalRayFindsTheGroundFromBelowAndAbove)
{
    // A slope y = 1 + x / 2 over the ground triangle's outline.
    Vector a = {0, 1, 0}, b = {0, 1, 4}, c = {4, 3, 0};
    // The slope rises 0.5 per unit of x, which gives the upward normal (-0.5, 1, 0) and a height
    // of 2 at x = 2.
    Vector normal = {-0.5f, 1, 0};
    math_vector_normalize(&normal);
    ColTriangle slope;
    col_init_triangle(&slope, &a, &b, &c, &normal);
    struct Case {
        Vector point;
        int hit;
        float height;
    } cases[] = {
        {{2, 10, 1}, 1, 2},  // from above
        {{2, -10, 1}, 1, 2}, // from below: the line is unbounded
        {{3, 0, 3}, 0, 0},   // outside in x/z
        {{-1, 5, 1}, 0, 0},
    };
    for (const Case &k : cases) {
        float height = -99;
        EXPECT_EQ(col_vertical_ray_triangle(&k.point, &slope, &height), k.hit) << k.point.x << " " << k.point.y;
        if (k.hit) {
            EXPECT_NEAR(height, k.height, 1e-5f);
        }
    }
    // A wall has no height to give.
    Vector wa = {0, 0, 0}, wb = {0, 4, 0}, wc = {0, 0, 4}, wall_normal = {1, 0, 0};
    ColTriangle wall;
    col_init_triangle(&wall, &wa, &wb, &wc, &wall_normal);
    // The point lies in the wall itself, but the wall's normal has no y part, so a vertical line
    // runs parallel to its plane.
    const Vector p = {0, 1, 1};
    float height;
    EXPECT_EQ(col_vertical_ray_triangle(&p, &wall, &height), 0);
}
