/*
 * Checks the maths library against fixed tables of inputs and expected results, grouped by area
 * from the sine table to quaternions. The helpers in the unnamed namespace compare vectors and
 * matrices within a tolerance and build the transformed points and rotation matrices that the
 * later groups share. Where the library's arithmetic departs from exact maths, as in its
 * arctangent and its degree conversion, the expected numbers follow the library. Tests that draw
 * random numbers seed the shared generator themselves, and the test that feeds in bad values first
 * tells the test library to carry on after an assertion.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "mathlib.h"
#include "os/osrand.h"
#include "testlib.h"

namespace
{
constexpr float PI = MATH_PI;
// This is about 0.018 below pi/4 (0.7853982), so the diagonal cases need their own expected value
// and cannot be compared with std::atan2.
constexpr float SERIES_AT_ONE = 0.7675637f; // the 14-term series of arctan(1)

void expect_vector(const Vector &v, float x, float y, float z, float tol = 1e-5f)
{
    EXPECT_NEAR(v.x, x, tol);
    EXPECT_NEAR(v.y, y, tol);
    EXPECT_NEAR(v.z, z, tol);
}

// The default tolerance suits results that went through several float operations. Callers pass a
// tighter one where the arithmetic is short.
void expect_matrix_near(const Matrix &a, const Matrix &b, float tol = 1e-5f)
{
    for (int i = 0; i < 16; i++)
        EXPECT_NEAR(a.m[i], b.m[i], tol) << "element " << i;
}

// Takes the point by value so that a caller can write it as a brace list in the call.
Vector transformed(const Matrix &m, Vector p)
{
    Vector out;
    math_matrix_transform_point(&out, &m, &p);
    return out;
}

// Rotating the identity leaves the pure rotation. Taking the function as a pointer lets a case
// table name the axis under test.
Matrix rotated(void (*rotate)(Matrix *, const Matrix *, float), float angle)
{
    Matrix m;
    rotate(&m, &math_identity_matrix, angle);
    return m;
}
} // namespace

// --- Sine table, curves ---

TEST(SineTable, LooksUpWholeDegreesAfterWrapping)
{
    // Covers negative angles and angles beyond one turn. For example 750 is two turns plus 30, so
    // its sine is 0.5, and the cosine of -30 is written as the sine of 60.
    struct Case {
        int degrees;
        float sin, cos;
    } cases[] = {
        {0, 0.0f, 1.0f},    {90, 1.0f, 0.0f},
        {180, 0.0f, -1.0f}, {270, -1.0f, 0.0f},
        {360, 0.0f, 1.0f},  {450, 1.0f, 0.0f},
        {-90, -1.0f, 0.0f}, {-30, -0.5f, std::sin(60 * PI / 180)},
        {-360, 0.0f, 1.0f}, {750, 0.5f, std::sin(60 * PI / 180)},
    };
    for (const Case &c : cases) {
        EXPECT_FLOAT_EQ(math_sin_deg(c.degrees), c.sin) << c.degrees;
        EXPECT_FLOAT_EQ(math_cos_deg(c.degrees), c.cos) << c.degrees;
    }
    // The extremes wrap without overflow: INT_MAX is 127 degrees past a turn.
    EXPECT_EQ(math_cos_deg(INT_MAX), math_sin_deg(217));
    // INT_MIN is -2147483648, which is 5965232 whole turns below zero and then -128 degrees.
    // Negating it or adding to it carelessly would overflow, so it is the hardest input for the
    // wrap.
    EXPECT_EQ(math_sin_deg(INT_MIN), math_sin_deg(-128));
}

TEST(SineTable, EveryEntryIsTheSineOfItsDegree)
{
    // The reference sine is computed in double. The allowed 6e-8 is about one float step just
    // below 1.0, so an entry typed with too few digits fails.
    for (int i = 0; i < 360; i++)
        EXPECT_NEAR(math_sin_table[i], std::sin(i * 3.14159265358979323846 / 180), 6e-8) << i;
}

TEST(Curves, BiasAndGainKeepTheEndsAndBendBetween)
{
    // The bias values fit t / ((1/a - 2)(1 - t) + 1). With a = 0.25 the factor 1/a - 2 is 2, so t
    // = 0.25 gives 0.25 / 2.5 = 0.1. Gain bends the two halves in opposite ways and passes through
    // 0.5 in the middle.
    struct Case {
        float a, t, bias, gain;
    } cases[] = {
        {0.5f, 0.3f, 0.3f, 0.3f}, // a = 0.5 is the straight line
        {0.25f, 0.0f, 0.0f, 0.0f},    {0.25f, 1.0f, 1.0f, 1.0f}, {0.25f, 0.5f, 0.25f, 0.5f}, // bias(a, 0.5) = a
        {0.25f, 0.25f, 0.1f, 0.125f},                                                        // 0.25 / (2 x 0.5 + 1)
        {0.25f, 0.75f, 0.5f, 0.875f}, // K = -1: (K - t) / (K - 1)
    };
    for (const Case &c : cases) {
        EXPECT_NEAR(math_bias(c.a, c.t), c.bias, 1e-6f) << c.a << " " << c.t;
        EXPECT_NEAR(math_gain(c.a, c.t), c.gain, 1e-6f) << c.a << " " << c.t;
    }
}

// --- Arctangent, angles, conversions ---

TEST(Atan2, FollowsItsOwnSeriesInEveryQuadrant)
{
    // The arguments go y first. The pair (0, 0) is expected to give pi/2, unlike std::atan2, which
    // gives 0 there, so callers that want zero for a null direction must test for it themselves.
    struct Case {
        float y, x, expected;
    } cases[] = {
        {0, -1, PI},
        {0, 1, 0},
        {0, 0, PI / 2},
        {1, 0, PI / 2},
        {-1, 0, -PI / 2},
        {1, 1, SERIES_AT_ONE},
        {-1, 1, -SERIES_AT_ONE},
        {1, -1, PI - SERIES_AT_ONE},
        {-1, -1, SERIES_AT_ONE - PI},
    };
    for (const Case &c : cases)
        EXPECT_NEAR(math_atan2(c.y, c.x), c.expected, 1e-6f) << c.y << ", " << c.x;
}

TEST(Atan2, AwayFromTheDiagonalsMatchesTheTrueAngle)
{
    // In each point one coordinate is at least twice the other. A cut-off arctangent series
    // converges quickly for such ratios, which is why the standard function can serve as the
    // reference here and not on the diagonals.
    const float points[][2] = {{1, 2}, {2, 1}, {3, -1}, {-1, 3}, {1, -2}, {-2, -1}, {-3, 1}, {-0.5f, -4}};
    for (const auto &p : points)
        EXPECT_NEAR(math_atan2(p[0], p[1]), std::atan2(p[0], p[1]), 2e-5f) << p[0] << ", " << p[1];
}

TEST(Angles, DegreesToRadiansUsesTheStoredFactorAndWrapsOnce)
{
    // The stored factor is about 0.01745343. So 270 degrees becomes 4.7124267, and taking off one
    // turn of 6.2831853 leaves -1.5707586. The exact conversion of 90 would be 1.5707963, which
    // the tolerance tells apart from the expected 1.5708089.
    struct Case {
        float degrees, radians;
    } cases[] = {
        {0, 0},
        {90, 1.5708089f},
        {270, -1.5707586f},
        {-270, 1.5707586f},
        {540, 3.1416680f},  // one wrap only
        {180, -3.1415677f}, // the factor is a little above pi/180, so 180 already wraps
    };
    for (const Case &c : cases)
        EXPECT_NEAR(math_degrees_to_radians(c.degrees), c.radians, 1e-6f) << c.degrees;
}

TEST(Angles, HeadingsAreSignedByTheSecondAxis)
{
    // Each heading is the arctangent of the second named axis over the first: {1, 0, 2} has an xz
    // heading of atan2(2, 1), and {0, -1, 0} has a yz heading of atan2(0, -1) = pi. A vector with
    // no part in the plane must give 0, although math_atan2(0, 0) gives pi/2.
    struct Case {
        Vector v;
        float xz, xy, yz;
    } cases[] = {
        {{1, 0, 0}, 0, 0, 0},    {{0, 0, 1}, PI / 2, 0, PI / 2}, {{0, 0, -1}, -PI / 2, 0, -PI / 2},
        {{-1, 0, 0}, PI, PI, 0}, {{0, -1, 0}, 0, -PI / 2, PI},   {{1, 0, 2}, std::atan2(2.0f, 1.0f), 0, PI / 2},
        {{0, 0, 0}, 0, 0, 0}, // no projection, no angle
    };
    for (const Case &c : cases) {
        EXPECT_NEAR(math_heading_xz(&c.v), c.xz, 2e-5f);
        EXPECT_NEAR(math_heading_xy(&c.v), c.xy, 2e-5f);
        EXPECT_NEAR(math_heading_yz(&c.v), c.yz, 2e-5f);
    }
}

TEST(Spherical, ConvertsBothWaysAboutEitherPole)
{
    // The loops use theta of 30 and 120 degrees, one on each side of the equator, and phi of 60
    // and -150 degrees, which lie in opposite quadrants. A lost sign in either direction of the
    // conversion therefore shows up.
    const float theta = 30 * PI / 180, phi = 60 * PI / 180;
    for (float t : {theta, 4 * theta})
        for (float p : {phi, -2.5f * phi}) {
            float x, y, z, r, t2, p2;
            math_spherical_to_cartesian_y(2.0f, t, p, &x, &y, &z);
            // Theta is measured from the pole, so the pole's coordinate is r cos(theta). Checking
            // it directly catches a pair of conversions that agree with each other but use another
            // convention.
            EXPECT_NEAR(y, 2.0f * std::cos(t), 1e-5f);
            math_cartesian_to_spherical_y(x, y, z, &r, &t2, &p2);
            EXPECT_NEAR(r, 2.0f, 1e-5f);
            EXPECT_NEAR(t2, t, 1e-4f);
            EXPECT_NEAR(p2, p, 1e-4f);

            math_spherical_to_cartesian_z(2.0f, t, p, &x, &y, &z);
            EXPECT_NEAR(z, 2.0f * std::cos(t), 1e-5f);
            math_cartesian_to_spherical_z(x, y, z, &r, &t2, &p2);
            EXPECT_NEAR(r, 2.0f, 1e-5f);
            EXPECT_NEAR(t2, t, 1e-4f);
            EXPECT_NEAR(p2, p, 1e-4f);
        }
}

TEST(Spherical, TheOriginGivesZeros)
{
    // The outputs start at -1 so that the zeros below prove that the function wrote them.
    float r = -1, theta = -1, phi = -1;
    math_cartesian_to_spherical_y(0, 0, 0, &r, &theta, &phi);
    EXPECT_EQ(r, 0.0f);
    EXPECT_EQ(theta, 0.0f);
    EXPECT_EQ(phi, 0.0f);
    r = theta = phi = -1;
    math_cartesian_to_spherical_z(0, 0, 0, &r, &theta, &phi);
    EXPECT_EQ(r, 0.0f);
    EXPECT_EQ(theta, 0.0f);
    EXPECT_EQ(phi, 0.0f);
}

// --- Random numbers ---

TEST(Random, RangesStayInsideAndEmptyRangesGiveTheirStart)
{
    // A fixed seed makes the draws, and so any failure, repeatable.
    os_srand(7);
    bool saw_top = false;
    for (int i = 0; i < 2000; i++) {
        int r = math_rand_range(0, 10);
        ASSERT_GE(r, 0);
        ASSERT_LT(r, 10);
        // Integer ranges leave out their upper bound, so 9 is the largest result for 0 to 10.
        // Seeing it at least once shows that the top value can be reached; 2000 draws make a miss
        // very unlikely.
        saw_top |= r == 9;
        int n = math_rand_int(6);
        ASSERT_GE(n, 0);
        ASSERT_LT(n, 6);
        float f = math_rand_float(-2.0f, 4.0f);
        ASSERT_GE(f, -2.0f);
        // The float range may include its upper bound, unlike the integer ranges above.
        ASSERT_LE(f, 4.0f);
    }
    EXPECT_TRUE(saw_top);
    EXPECT_EQ(math_rand_range(3, 3), 3);
    EXPECT_EQ(math_rand_int(0), 0);
}

TEST(Random, FloatScalesOneGeneratorValue)
{
    os_srand(99);
    // The two initialisers run in order, so first really is the first value after seeding.
    int first = os_rand(), second = os_rand();
    os_srand(99);
    // The expected value is the start plus the generator value divided by 32767 and multiplied by
    // the span, which is 2 here.
    EXPECT_FLOAT_EQ(math_rand_float(1.0f, 3.0f), 1.0f + first * (1.0f / 32767) * 2.0f);
    // Getting the second value next proves that math_rand_float took exactly one from the
    // generator. Drawing more would shift the sequence for every later caller using the same seed.
    EXPECT_EQ(os_rand(), second);
}

// --- Vectors ---

TEST(Vector, LengthAndNormalizeSkipTheRootForZeroAndOne)
{
    struct Case {
        Vector v;
        float length2, length;
        Vector normalized;
    } cases[] = {
        {{0, 0, 0}, 0, 0, {0, 0, 0}},
        {{0, 1, 0}, 1, 1, {0, 1, 0}},
        {{3, 0, 4}, 25, 5, {0.6f, 0, 0.8f}},
        {{-2, 0, 0}, 4, 2, {-1, 0, 0}},
    };
    // The case is copied because normalizing works in place.
    for (Case c : cases) {
        EXPECT_EQ(math_vector_length2(&c.v), c.length2);
        EXPECT_EQ(math_vector_length(&c.v), c.length);
        // Normalize returns the squared length from before the change: {3, 0, 4} returns 25 and
        // becomes {0.6, 0, 0.8}. A zero vector returns 0 and stays zero instead of being divided
        // by its length.
        EXPECT_EQ(math_vector_normalize(&c.v), c.length2);
        expect_vector(c.v, c.normalized.x, c.normalized.y, c.normalized.z, 1e-6f);
    }
}

TEST(Vector, CrossProductIsRightHanded)
{
    const Vector x = {1, 0, 0}, y = {0, 1, 0};
    Vector z;
    math_vector_cross(&z, &x, &y);
    expect_vector(z, 0, 0, 1);
    math_vector_cross(&z, &y, &x);
    expect_vector(z, 0, 0, -1);
}

TEST(Vector, ClosestFractionOnLineAndSegment)
{
    // The fraction is the dot product of p - a and b - a over the squared length of b - a. For {4,
    // 0, 1} that is 3 x 2 / 4 = 1.5, beyond b, which the segment version cuts to 1.
    const Vector a = {1, 0, 0}, b = {3, 0, 0};
    struct Case {
        Vector p;
        float line, segment;
    } cases[] = {
        {{2, 5, 0}, 0.5f, 0.5f},
        {{4, 0, 1}, 1.5f, 1.0f},
        {{0, 0, 0}, -0.5f, 0.0f},
    };
    for (const Case &c : cases) {
        EXPECT_FLOAT_EQ(math_line_closest_fraction(&c.p, &a, &b), c.line);
        EXPECT_FLOAT_EQ(math_segment_closest_fraction(&c.p, &a, &b), c.segment);
    }
    const Vector p = {5, 5, 5};
    EXPECT_EQ(math_line_closest_fraction(&p, &a, &a), 0.0f); // no line at all
}

TEST(Vector, LerpClampsOnlyWhenAsked)
{
    // At t = -1 the plain version extrapolates to a - (b - a) = {-4, 2, 4}, while the clamped one
    // stops at a.
    const Vector a = {0, 2, 0}, b = {4, 2, -4};
    struct Case {
        float t;
        Vector lerp, clamped;
    } cases[] = {
        {-1, {-4, 2, 4}, {0, 2, 0}},
        {0.25f, {1, 2, -1}, {1, 2, -1}},
        {2, {8, 2, -8}, {4, 2, -4}},
    };
    for (const Case &c : cases) {
        Vector v;
        math_vector_lerp(&v, &a, &b, c.t);
        expect_vector(v, c.lerp.x, c.lerp.y, c.lerp.z);
        math_vector_lerp_clamped(&v, &a, &b, c.t);
        expect_vector(v, c.clamped.x, c.clamped.y, c.clamped.z);
    }
}

TEST(Vector, ComparisonsAndBounds)
{
    // The two offsets, 0.000009 and 0.00002, bracket the tolerance of the comparison, so widening
    // or narrowing it much fails one of the checks.
    const Vector a = {1, 2, 3}, close = {1.000009f, 2, 3}, apart = {1.00002f, 2, 3};
    EXPECT_TRUE(math_vector_nearly_equal(&a, &close));
    EXPECT_FALSE(math_vector_nearly_equal(&a, &apart));
    EXPECT_FALSE(math_vector_equal(&a, &close));
    EXPECT_TRUE(math_vector_is_zero(&math_zero_vector));

    Vector v = {-5, 0.5f, 9};
    math_vector_clamp(&v, 0, 1);
    expect_vector(v, 0, 0.5f, 1);
    v = {-5, 0.5f, 9};
    // The lower bound only raises components, so the 9 survives here where the clamp above cut it
    // to 1.
    math_vector_lower_bound(&v, 1);
    expect_vector(v, 1, 1, 9);
}

TEST(Vector, GroundFootPointProjectsOntoTheLineInXZ)
{
    // The y components must play no part: the first direction is {2, 0} in the ground plane, and
    // the second has no length there. From the line point (1, 1) the foot of (5, 4) lies at (5,
    // 1).
    const Vector along_x = {2, 7, 0}, none = {0, 3, 0};
    float x, z;
    math_ground_foot_point(&along_x, 1, 1, 5, 4, &x, &z);
    EXPECT_FLOAT_EQ(x, 5);
    EXPECT_FLOAT_EQ(z, 1);
    math_ground_foot_point(&none, 1, 1, 5, 4, &x, &z); // no direction: the line's own point
    EXPECT_FLOAT_EQ(x, 1);
    EXPECT_FLOAT_EQ(z, 1);
}

// --- Matrices ---

TEST(Matrix, RotationsTurnPointsTheRightHandedWay)
{
    // Each case turns one axis by a quarter turn onto the next: y to z, z to x and x to y.
    // Swapping the sign of a sine would land on the negative axis.
    struct Case {
        void (*rotate)(Matrix *, const Matrix *, float);
        Vector in, out;
    } cases[] = {
        {math_matrix_rotate_x, {0, 1, 0}, {0, 0, 1}},
        {math_matrix_rotate_y, {0, 0, 1}, {1, 0, 0}},
        {math_matrix_rotate_z, {1, 0, 0}, {0, 1, 0}},
    };
    for (const Case &c : cases) {
        Vector v = transformed(rotated(c.rotate, PI / 2), c.in);
        expect_vector(v, c.out.x, c.out.y, c.out.z);
    }
}

TEST(Matrix, ProductsApplyTheRightFactorFirst)
{
    Matrix m;
    // Rotations pre-multiply: translate first, then turn the result.
    math_matrix_pre_translate(&m, &math_identity_matrix, 1, 0, 0);
    // Source and destination are the same matrix, so the rotation must not read elements that it
    // has already overwritten.
    math_matrix_rotate_z(&m, &m, PI / 2);
    expect_vector(transformed(m, {0, 0, 0}), 0, 1, 0);

    Matrix a, b, ab;
    math_matrix_pre_translate(&a, &math_identity_matrix, 0, 0, 5);
    b = rotated(math_matrix_rotate_x, PI / 2);
    // The product a x b applies b first: {0, 1, 0} turns to {0, 0, 1} and then moves to {0, 0, 6}.
    // The other order would move the point before turning it.
    math_matrix_multiply(&ab, &a, &b);
    expect_vector(transformed(ab, {0, 1, 0}), 0, 0, 6);

    math_matrix_pre_translate(&m, &math_identity_matrix, 1, 1, 1);
    // The scale acts after the translation, so it also stretches the offset from {1, 1, 1} to {2,
    // 3, 4}.
    math_matrix_pre_scale(&m, &m, 2, 3, 4);
    expect_vector(transformed(m, {0, 0, 0}), 2, 3, 4);
    Vector t;
    math_matrix_get_translation(&t, &m);
    expect_vector(t, 2, 3, 4);

    float h[4];
    const Vector p = {1, 1, 1};
    // Each coordinate becomes (p + 1) times its scale, so {1, 1, 1} gives 4, 6 and 8. The fourth
    // value is 1 because the bottom row is still that of the identity.
    math_matrix_transform_homogeneous(h, &m, &p);
    EXPECT_FLOAT_EQ(h[0], 4);
    EXPECT_FLOAT_EQ(h[2], 8);
    EXPECT_FLOAT_EQ(h[3], 1);
    Vector d;
    math_matrix_transform_direction(&d, &m, &p); // directions ignore the translation
    expect_vector(d, 2, 3, 4);
    // The axis point is the tip of the chosen axis drawn from the matrix's origin: {0, 3, 0} plus
    // {2, 3, 4} gives {2, 6, 4}.
    math_matrix_get_axis_point(&d, &m, 1);
    expect_vector(d, 2, 6, 4);
}

TEST(Matrix, AffineProductKeepsTheBottomRow)
{
    Matrix a = math_identity_matrix, b = math_identity_matrix, dst;
    a.m[12] = 9; // not a rigid transform: row 3 would change in a full product
    for (float &f : dst.m)
        f = 7;
    // Only the first twelve elements are written, so a caller must have set the bottom row of dst
    // beforehand. A full product would have put 9, 0, 0, 1 there.
    math_matrix_multiply_affine(&dst, &a, &b);
    for (int i = 0; i < 12; i++)
        EXPECT_EQ(dst.m[i], math_identity_matrix.m[i]);
    for (int i = 12; i < 16; i++)
        EXPECT_EQ(dst.m[i], 7);
}

TEST(Matrix, InverseUndoesTheTransform)
{
    Matrix m;
    math_matrix_pre_scale(&m, &math_identity_matrix, 2, 0.5f, 4);
    math_matrix_rotate_y(&m, &m, 0.7f);
    math_matrix_pre_translate(&m, &m, 3, -2, 1);
    // Only the scale affects the determinant, 2 x 0.5 x 4 = 4; turning and moving leave it alone.
    EXPECT_NEAR(math_matrix_determinant(&m), 4.0f, 1e-5f);
    Matrix inv, product;
    ASSERT_EQ(math_matrix_invert(&inv, &m), 1);
    math_matrix_multiply(&product, &inv, &m);
    expect_matrix_near(product, math_identity_matrix);

    Matrix same = m; // dst may be the source
    ASSERT_EQ(math_matrix_invert(&same, &same), 1);
    expect_matrix_near(same, inv);
}

TEST(Matrix, SingularInverseLeavesItsDestinationUntouched)
{
    // These are singular in different ways: an empty row, two equal rows, and nothing but zeros.
    // Elimination may meet its missing pivot at a different stage in each, and none may leave a
    // half-written result.
    Matrix zero_row = math_identity_matrix, equal_rows = math_identity_matrix, zero = {};
    zero_row.m[4] = zero_row.m[5] = zero_row.m[6] = zero_row.m[7] = 0;
    for (int c = 0; c < 4; c++)
        equal_rows.m[8 + c] = equal_rows.m[c];
    for (const Matrix &m : {zero_row, equal_rows, zero}) {
        Matrix dst;
        for (float &f : dst.m)
            f = 42;
        EXPECT_EQ(math_matrix_invert(&dst, &m), 0);
        for (float f : dst.m)
            EXPECT_EQ(f, 42);
    }
    // The second row is twice the first, so the determinant is 0 although no row is empty.
    Matrix3 singular = {{1, 2, 3, 2, 4, 6, 0, 1, 0}}, dst3 = {{5, 5, 5, 5, 5, 5, 5, 5, 5}};
    EXPECT_EQ(math_matrix3_invert(&dst3, &singular), 0);
    for (float f : dst3.m)
        EXPECT_EQ(f, 5);
}

TEST(Matrix, Matrix3InverseTransformAndProduct)
{
    const Vector r0 = {2, 0, 1}, r1 = {0, 1, 0}, r2 = {1, 0, 3};
    Matrix3 m, inv, product, by_columns;
    math_matrix3_from_rows(&m, &r0, &r1, &r2);
    math_matrix3_from_columns(&by_columns, &r0, &r1, &r2); // symmetric, so the same
    for (int i = 0; i < 9; i++)
        EXPECT_EQ(m.m[i], by_columns.m[i]);
    // Expanding along the first row gives 2 x (1 x 3 - 0) + 1 x (0 - 1) = 5.
    EXPECT_FLOAT_EQ(math_matrix3_determinant(&m), 5);
    ASSERT_EQ(math_matrix3_invert(&inv, &m), 1);
    math_matrix3_multiply(&product, &m, &inv);
    // Indices 0, 4 and 8 are the diagonal of a 3 by 3 matrix, and these are the ones divisible by
    // 4.
    for (int i = 0; i < 9; i++)
        EXPECT_NEAR(product.m[i], i % 4 == 0 ? 1.0f : 0.0f, 1e-6f);
    Vector v;
    const Vector p = {1, 2, 3};
    math_matrix3_transform(&v, &m, &p);
    expect_vector(v, 5, 2, 10);
    Matrix full;
    math_matrix_from_matrix3(&full, &m);
    expect_vector(transformed(full, p), 5, 2, 10);
}

TEST(Matrix, RotationAboutAnAxisMatchesTheAxisRotations)
{
    // Two of the axes are longer than 1, so an axis whose length leaked into the result would
    // fail. Each reference is perpendicular to its axis.
    struct Case {
        Vector axis, reference;
        void (*rotate)(Matrix *, const Matrix *, float);
    } cases[] = {
        {{2, 0, 0}, {0, 1, 0}, math_matrix_rotate_x},
        {{0, 1, 0}, {1, 0, 0}, math_matrix_rotate_y},
        {{0, 0, 3}, {1, 0, 0}, math_matrix_rotate_z},
    };
    for (const Case &c : cases) {
        Matrix m;
        math_matrix_rotate_about_axis(&m, &c.axis, &c.reference, 0.6f);
        expect_matrix_near(m, rotated(c.rotate, 0.6f));
    }
    // Points on a slanted axis stay where they are.
    const Vector axis = {1, 1, 0}, reference = {0, 0, 1};
    Matrix m;
    math_matrix_rotate_about_axis(&m, &axis, &reference, 1.3f);
    expect_vector(transformed(m, {2, 2, 0}), 2, 2, 0);
}

TEST(Matrix, NudgedYAxisStaysAnOrthonormalBasis)
{
    // Adding {1, 0, 0} to the y axis gives {1, 1, 0}, which normalizes to {h, h, 0}. With z
    // unchanged, x has to be y cross z = {h, -h, 0} to keep the basis right-handed.
    Matrix m = math_identity_matrix;
    const Vector toward = {1, 0, 0};
    EXPECT_EQ(math_matrix_nudge_y_axis(&m, &toward, 1.0f), 1.0f);
    Vector x, y, z;
    math_matrix_get_axes(&m, &x, &y, &z);
    const float h = std::sqrt(0.5f);
    expect_vector(y, h, h, 0);
    expect_vector(x, h, -h, 0);
    expect_vector(z, 0, 0, 1);
}

TEST(Matrix, RowsAndColumnsAreTransposes)
{
    const Vector a = {1, 2, 3}, b = {4, 5, 6}, c = {7, 8, 9};
    Matrix rows, columns, transposed;
    math_matrix_set_rows(&rows, &a, &b, &c);
    math_matrix_set_columns(&columns, &a, &b, &c);
    math_matrix_transpose(&transposed, &rows);
    // A tolerance of 0 is right here because the values are only moved, never computed.
    expect_matrix_near(transposed, columns, 0);
    // Storage runs row by row: a fills elements 0 to 2, and element 3 is the translation slot of
    // that row, left at 0.
    EXPECT_EQ(rows.m[1], 2);
    EXPECT_EQ(rows.m[3], 0);
    EXPECT_EQ(rows.m[15], 1);
}

TEST(Matrix, ProjectionKeepsWAwayFromZero)
{
    // With element 15 at 0 and z = 1, w equals element 14 exactly, so each case sets w directly.
    Matrix m = math_identity_matrix;
    m.m[15] = 0;
    struct Case {
        // A w too close to zero is treated as 0.00001 with its sign kept: 0 gives 100000 and -1e-7
        // gives -100000. Dropping the sign would throw a point just behind the eye to the wrong
        // side.
        float w_row_z, oow;
    } cases[] = {{0.0f, 100000.0f}, {-1e-7f, -100000.0f}, {2.0f, 0.5f}};
    for (const Case &c : cases) {
        m.m[14] = c.w_row_z;
        float sx, sy, oow;
        math_project_point(1, 2, 1, &m, &sx, &sy, &oow);
        EXPECT_FLOAT_EQ(oow, c.oow);
        EXPECT_FLOAT_EQ(sx, 1 * c.oow);
        EXPECT_FLOAT_EQ(sy, 2 * c.oow);
    }
}

TEST(Matrix, TranslationChecksReportBadValues)
{
    // Without this the first reported assertion would end the test before its message could be
    // checked.
    testlib_continue_on_assert();
    Matrix m = math_identity_matrix;
    const Vector bad = {0, NAN, 0};
    math_matrix_set_translation(&m, &bad);
    EXPECT_EQ(testlib_assert_count(), 1);
    EXPECT_EQ(testlib_last_assert().message, "Vector v is bad (elem 1)");
    EXPECT_EQ(testlib_last_assert().file, "math");
    // Element 7 is the y translation. The getter checks its matrix before use, so the message
    // names the element by its index.
    m.m[7] = INFINITY;
    Vector v;
    math_matrix_get_translation(&v, &m);
    EXPECT_EQ(testlib_last_assert().message, "Matrix m is bad (elem 7)");
    math_matrix_get_translation(nullptr, &m); // reported, nothing written
    EXPECT_EQ(testlib_last_assert().message, "Pointer v is NULL ((nil))");
}

// --- Quaternions ---

TEST(Quaternion, MatrixFormMatchesTheAxisRotations)
{
    struct Case {
        void (*build)(float, Quaternion *);
        void (*rotate)(Matrix *, const Matrix *, float);
    } cases[] = {
        {math_quaternion_from_x_angle, math_matrix_rotate_x},
        {math_quaternion_from_y_angle, math_matrix_rotate_y},
        {math_quaternion_from_z_angle, math_matrix_rotate_z},
    };
    for (const Case &c : cases) {
        Quaternion q;
        c.build(0.8f, &q);
        // Starting from the identity gives the fourth row and column the right values whether or
        // not the conversion writes them.
        Matrix m = math_identity_matrix;
        math_quaternion_to_matrix(&q, &m);
        expect_matrix_near(m, rotated(c.rotate, 0.8f));
    }
}

TEST(Quaternion, ProductComposesLikeMatrices)
{
    Quaternion qz, qx, q;
    math_quaternion_from_z_angle(0.5f, &qz);
    math_quaternion_from_x_angle(1.1f, &qx);
    // The right factor acts first, as in the matrix product: x turn, then z turn.
    math_quaternion_multiply(&q, &qz, &qx);
    Matrix mq = math_identity_matrix, mz = math_identity_matrix, mx = math_identity_matrix, product;
    math_quaternion_to_matrix(&q, &mq);
    math_quaternion_to_matrix(&qz, &mz);
    math_quaternion_to_matrix(&qx, &mx);
    math_matrix_multiply(&product, &mz, &mx);
    expect_matrix_near(mq, product);
}

TEST(Quaternion, SlerpTakesEachBranch)
{
    Quaternion q, minus_q, end, mid;
    math_quaternion_from_y_angle(0.6f, &q);
    // Negating all four parts gives the same rotation but the opposite point on the unit sphere,
    // so the way from q to minus_q depends on whether slerp may flip a sign.
    minus_q = {-q.x, -q.y, -q.z, -q.w};
    math_quaternion_from_z_angle(1.0f, &end);
    const Quaternion &id = math_identity_quaternion;
    // Compares part by part, so q and -q count as different even though they turn points alike.
    auto expect_q = [](const Quaternion &a, const Quaternion &b) {
        EXPECT_NEAR(a.x, b.x, 1e-5f);
        EXPECT_NEAR(a.y, b.y, 1e-5f);
        EXPECT_NEAR(a.z, b.z, 1e-5f);
        EXPECT_NEAR(a.w, b.w, 1e-5f);
    };

    // Fractions at or beyond the ends return the end itself: -0.5 gives the start, not an
    // extrapolation.
    math_quaternion_slerp(&mid, &id, &end, -0.5f, 0);
    expect_q(mid, id);
    math_quaternion_slerp(&mid, &id, &end, 1.0f, 0);
    expect_q(mid, end);

    Quaternion quarter; // the true arc: a quarter of the way is a quarter of the angle
    math_quaternion_from_z_angle(0.25f, &quarter);
    math_quaternion_slerp(&mid, &id, &end, 0.25f, 0);
    expect_q(mid, quarter);

    // q to -q the short way: q is flipped first and the nearly-equal branch gives -q.
    math_quaternion_slerp(&mid, &q, &minus_q, 0.5f, 1);
    expect_q(mid, minus_q);

    // q to -q the long way: through the perpendicular, still a unit quaternion.
    math_quaternion_slerp(&mid, &q, &minus_q, 0.5f, 0);
    // Halfway round a half circle, both weights are sin(pi/4). The second point is (-y, x, -w, z),
    // whose dot product with q is zero, so the mix keeps unit length.
    const float h = std::sin(PI / 4);
    expect_q(mid, {h * (q.x - q.y), h * (q.y + q.x), h * (q.z - q.w), h * (q.w + q.z)});
    EXPECT_NEAR(mid.x * mid.x + mid.y * mid.y + mid.z * mid.z + mid.w * mid.w, 1.0f, 1e-5f);
}

TEST(Quaternion, NearerSignFlipsOnlyWhenTheNegativeIsCloser)
{
    Quaternion q, far;
    math_quaternion_from_x_angle(0.3f, &q);
    far = {-q.x, -q.y, -q.z, -q.w};
    Quaternion a = far;
    // The sum of squared differences is largest against its own negative, so far must be flipped
    // to q exactly. The second half shows that a quaternion already on the near side is left
    // alone.
    math_quaternion_nearer_sign(&a, &q);
    EXPECT_EQ(a.w, q.w);
    a = q;
    math_quaternion_nearer_sign(&a, &q);
    EXPECT_EQ(a.w, q.w);
}
