/*
 * Does single-precision arithmetic on vectors, matrices and quaternions, with angle conversions
 * and random draws beside it. Matrices are stored row by row and act on column vectors: the axes
 * are columns 0 to 2, translation is column 3, and the right-hand factor of a product applies
 * first. Headings and spherical angles go through the arctangent series here, not the standard
 * library's, so their rounding is the module's own. Matrix products, transposes and inverses are
 * built in a local and then stored, which lets the destination also be a source.
 */
#include "mathlib.h"

#include <cmath>

#include "misc.h"
#include "os/osrand.h"

const Vector math_zero_vector = {0.0f, 0.0f, 0.0f};
const Quaternion math_identity_quaternion = {0.0f, 0.0f, 0.0f, 1.0f};
const Matrix math_identity_matrix = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};

namespace
{
constexpr float TWO_PI = 2.0f * MATH_PI;
constexpr float HALF_PI = 0.5f * MATH_PI;
constexpr float DEGREES_TO_RADIANS = 0.0174534321f; // the stored factor, a little above pi/180
// Absolute tolerance shared by the projection, the vector comparison, the line fraction and slerp;
// changing it moves the thresholds of all four.
constexpr float NEAR_ZERO = 0.00001f;

// Row-major access: translation x, y, z therefore sit at m[3], m[7] and m[11].
float &at(Matrix *m, int r, int c) { return m->m[r * 4 + c]; }
float at(const Matrix *m, int r, int c) { return m->m[r * 4 + c]; }

// r - r^3/3 + r^5/5 - ... through `terms` terms.
float atan_series(float r, int terms)
{
    float r2 = r * r, power = r, sum = 0.0f;
    for (int k = 0; k < terms; k++) {
        float term = power / static_cast<float>(2 * k + 1);
        // Odd k carries the minus sign. For r = 0.5 and two terms: 0.5 - 0.125 / 3 = 0.4583.
        sum += (k & 1) ? -term : term;
        power *= r2;
    }
    return sum;
}

// arccos through the module's arctangent; rounding may push c a hair past 1.
float acos_by_atan(float c)
{
    // This is 1 - c * c in factored form, which keeps more digits when c is near 1. It is the
    // squared sine; a result below 0 from rounding counts as 0, so the root stays real.
    float s2 = (1.0f - c) * (1.0f + c);
    return math_atan2(std::sqrt(s2 > 0.0f ? s2 : 0.0f), c);
}

// Angle of (a, b) against the a axis, negated when b < 0; 0 for a zero projection.
float plane_heading(float a, float b)
{
    float len = std::sqrt(a * a + b * b);
    // Without this the division below would be 0 / 0.
    if (len == 0.0f)
        return 0.0f;
    // The arccosine covers only 0 to pi, so the sign of b picks the half plane. For (0, -2) the
    // cosine is 0, the angle pi/2, and the result -pi/2.
    float angle = acos_by_atan(a / len);
    return b < 0.0f ? -angle : angle;
}

void copy_row(Matrix *dst, const Matrix *src, int r)
{
    for (int c = 0; c < 4; c++)
        at(dst, r, c) = at(src, r, c);
}

// dst row r = ca * src row a + cb * src row b, from a copy so that dst may be src.
void rotate_rows(Matrix *dst, const Matrix *src, int a, int b, float angle, float sign)
{
    // This equals multiplying src on the left by a rotation in the plane of axes a and b. With the
    // identity, rows 0 and 1, sign 1 and 90 degrees, row 0 becomes (0, -1, 0, 0) and row 1 (1, 0,
    // 0, 0), so x turns toward y.
    float c = std::cos(angle), s = std::sin(angle);
    Matrix t = *src;
    for (int k = 0; k < 4; k++) {
        at(&t, a, k) = c * at(src, a, k) - sign * s * at(src, b, k);
        at(&t, b, k) = c * at(src, b, k) + sign * s * at(src, a, k);
    }
    *dst = t;
}

// Writes rows 0 to 2 only; the bottom row keeps what it held.
void set_column(Matrix *m, int c, const Vector *v)
{
    at(m, 0, c) = v->x;
    at(m, 1, c) = v->y;
    at(m, 2, c) = v->z;
}

Vector get_column(const Matrix *m, int c) { return {at(m, 0, c), at(m, 1, c), at(m, 2, c)}; }

// w decides whether column 3 counts: 1 for a point, which is translated, 0 for a direction, which
// is not.
float row_dot(const Matrix *m, int r, const Vector *p, float w)
{
    return at(m, r, 0) * p->x + at(m, r, 1) * p->y + at(m, r, 2) * p->z + at(m, r, 3) * w;
}

// The three indices left when one of 0..3 is taken out: rows and columns of a minor.
constexpr int MINOR_INDEX[4][3] = {{1, 2, 3}, {0, 2, 3}, {0, 1, 3}, {0, 1, 2}};

// Signed 3x3 minor. For r = 0, c = 1 it takes rows 1, 2, 3 and columns 0, 2, 3, and the odd sum r
// + c negates it.
float cofactor(const Matrix *m, int r, int c)
{
    const int *rs = MINOR_INDEX[r], *cs = MINOR_INDEX[c];
    auto e = [&](int i, int j) { return at(m, rs[i], cs[j]); };
    float minor = e(0, 0) * (e(1, 1) * e(2, 2) - e(1, 2) * e(2, 1)) -
                  e(0, 1) * (e(1, 0) * e(2, 2) - e(1, 2) * e(2, 0)) + e(0, 2) * (e(1, 0) * e(2, 1) - e(1, 1) * e(2, 0));
    return ((r + c) & 1) ? -minor : minor;
}

float quaternion_dot(const Quaternion *a, const Quaternion *b)
{
    return a->x * b->x + a->y * b->y + a->z * b->z + a->w * b->w;
}

// abs(a + sign b)^2
float quaternion_length2_of_sum(const Quaternion *a, const Quaternion *b, float sign)
{
    float x = a->x + sign * b->x, y = a->y + sign * b->y, z = a->z + sign * b->z, w = a->w + sign * b->w;
    return x * x + y * y + z * z + w * w;
}

// The weights need not add up to 1 and the result is not normalized; slerp picks weights that suit
// the inputs.
Quaternion quaternion_blend(const Quaternion *a, float wa, const Quaternion *b, float wb)
{
    return {a->x * wa + b->x * wb, a->y * wa + b->y * wb, a->z * wa + b->z * wb, a->w * wa + b->w * wb};
}

// theta is measured from the chosen axis, phi from a toward b. On the axis itself a and b are both
// 0, and math_atan2 then gives phi = pi/2, not 0. At the origin all three outputs are 0.
void cartesian_to_spherical(float axis, float a, float b, float *r, float *theta, float *phi)
{
    float len = std::sqrt(axis * axis + a * a + b * b);
    if (len == 0.0f) {
        *r = *theta = *phi = 0.0f;
        return;
    }
    *r = len;
    *theta = acos_by_atan(axis / len);
    *phi = math_atan2(b, a);
}
} // namespace

// --- Small operations ---

void math_matrix_transform_homogeneous(float out[4], const Matrix *m, const Vector *p)
{
    // No division by w takes place: out[3] holds it for the caller. out must not overlap p, since
    // p is read again for each row.
    for (int r = 0; r < 4; r++)
        out[r] = row_dot(m, r, p, 1.0f);
}

void math_matrix_multiply(Matrix *dst, const Matrix *a, const Matrix *b)
{
    Matrix t;
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            at(&t, r, c) = at(a, r, 0) * at(b, 0, c) + at(a, r, 1) * at(b, 1, c) + at(a, r, 2) * at(b, 2, c) +
                           at(a, r, 3) * at(b, 3, c);
    *dst = t;
}

// The whole product is formed, including the effect of b's bottom row, but only rows 0 to 2 are
// stored. The bottom row of dst must already be valid, as it stays untouched.
void math_matrix_multiply_affine(Matrix *dst, const Matrix *a, const Matrix *b)
{
    Matrix t;
    math_matrix_multiply(&t, a, b);
    for (int r = 0; r < 3; r++)
        copy_row(dst, &t, r);
}

// Same as translation * src. Each of the first three rows gains a multiple of src's bottom row;
// when that is (0, 0, 0, 1), only column 3 changes, by exactly tx, ty, tz.
void math_matrix_pre_translate(Matrix *dst, const Matrix *src, float tx, float ty, float tz)
{
    const float t[3] = {tx, ty, tz};
    Matrix out = *src;
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 4; c++)
            at(&out, r, c) += t[r] * at(src, 3, c);
    *dst = out;
}

// Same as scale * src, so column 3 is scaled too: with sx = 2 a translation x of 5 becomes 10.
void math_matrix_pre_scale(Matrix *dst, const Matrix *src, float sx, float sy, float sz)
{
    const float s[3] = {sx, sy, sz};
    Matrix out = *src;
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 4; c++)
            at(&out, r, c) *= s[r];
    *dst = out;
}

// Expects a unit quaternion; its length is not checked. Fills the upper 3x3 only, so the caller
// must set the bottom row and translation of dst. A quarter turn about z has z = w = 0.7071, which
// gives -1 at (0, 1) and 1 at (1, 0), as math_matrix_rotate_z does.
void math_quaternion_to_matrix(const Quaternion *q, Matrix *dst)
{
    float x = q->x, y = q->y, z = q->z, w = q->w;
    at(dst, 0, 0) = 1.0f - 2.0f * (y * y + z * z);
    at(dst, 0, 1) = 2.0f * (x * y - z * w);
    at(dst, 0, 2) = 2.0f * (x * z + y * w);
    at(dst, 1, 0) = 2.0f * (x * y + z * w);
    at(dst, 1, 1) = 1.0f - 2.0f * (x * x + z * z);
    at(dst, 1, 2) = 2.0f * (y * z - x * w);
    at(dst, 2, 0) = 2.0f * (x * z - y * w);
    at(dst, 2, 1) = 2.0f * (y * z + x * w);
    at(dst, 2, 2) = 1.0f - 2.0f * (x * x + y * y);
}

void math_project_point(float x, float y, float z, const Matrix *m, float *sx, float *sy, float *oow)
{
    const Vector p = {x, y, z};
    float w = row_dot(m, 3, &p, 1.0f);
    // Keeps the division finite while preserving the side of the w = 0 plane, with an exact 0
    // counted as positive. The magnitude of oow is thus at most about 100000, and its sign still
    // tells a caller which side the point is on.
    if (math_fabs(w) < NEAR_ZERO)
        w = w >= 0.0f ? NEAR_ZERO : -NEAR_ZERO;
    *oow = 1.0f / w;
    *sx = row_dot(m, 0, &p, 1.0f) * *oow;
    *sy = row_dot(m, 1, &p, 1.0f) * *oow;
}

// --- Random numbers ---

float math_rand_float(float min, float max)
{
    // A draw of 0 gives min and a draw of OS_RAND_MAX gives max, up to rounding.
    return min + static_cast<float>(os_rand()) * (1.0f / OS_RAND_MAX) * (max - min);
}

// hi is excluded when it is above lo: for (3, 7) the remainder is 0 to 3 and the result 3 to 6.
// Equal bounds return lo.
int math_rand_range(int lo, int hi) { return lo + math_rand_int(hi - lo); }

// Zero is answered before the remainder, which would divide by zero; no number is drawn then, so
// the random sequence does not advance.
int math_rand_int(int n) { return n == 0 ? 0 : os_rand() % n; }

// --- Polar and spherical conversions ---

void math_spherical_to_cartesian_y(float r, float theta, float phi, float *x, float *y, float *z)
{
    *x = r * std::sin(theta) * std::cos(phi);
    *y = r * std::cos(theta);
    *z = r * std::sin(theta) * std::sin(phi);
}

// theta runs from the z axis and phi from x toward y. The y version takes theta from the y axis
// and phi from x toward z, so the two are not interchangeable.
void math_spherical_to_cartesian_z(float r, float theta, float phi, float *x, float *y, float *z)
{
    *x = r * std::sin(theta) * std::cos(phi);
    *y = r * std::sin(theta) * std::sin(phi);
    *z = r * std::cos(theta);
}

// The argument order (y, x, z) makes y the polar axis and measures phi from x toward z, matching
// math_spherical_to_cartesian_y.
void math_cartesian_to_spherical_y(float x, float y, float z, float *r, float *theta, float *phi)
{
    cartesian_to_spherical(y, x, z, r, theta, phi);
}

void math_cartesian_to_spherical_z(float x, float y, float z, float *r, float *theta, float *phi)
{
    cartesian_to_spherical(z, x, y, r, theta, phi);
}

float math_atan2(float y, float x)
{
    // Handled apart because y / x would divide by zero. The origin lands here as well and gives
    // pi/2, where std::atan2 gives 0.
    if (x == 0.0f)
        return y >= 0.0f ? HALF_PI : -HALF_PI;
    if (y == 0.0f)
        return x >= 0.0f ? 0.0f : MATH_PI;
    // The series converges only for magnitudes up to 1, so a steeper ratio goes through its
    // reciprocal: for r = 2, pi/2 - atan(0.5) = 1.5708 - 0.4636 = 1.1072. Ratios within 1 are
    // summed directly, with more terms.
    float r = y / x, angle;
    if (r > 1.0f)
        angle = HALF_PI - atan_series(1.0f / r, 8);
    else if (r < -1.0f)
        angle = -HALF_PI - atan_series(1.0f / r, 8);
    else
        angle = atan_series(r, 14);
    // The ratio loses the quadrant, so the left half plane is shifted by pi toward the sign of y.
    // For y = 1, x = -2 the series gives -0.4636 and the result is 2.678.
    if (x < 0.0f)
        angle += y >= 0.0f ? MATH_PI : -MATH_PI;
    return angle;
}

// --- Vectors ---

void math_vector_add(Vector *dst, const Vector *a, const Vector *b)
{
    math_vector_set(dst, a->x + b->x, a->y + b->y, a->z + b->z);
}

void math_vector_add_to(Vector *a, const Vector *b) { math_vector_add(a, a, b); }

void math_vector_subtract(Vector *dst, const Vector *a, const Vector *b)
{
    math_vector_set(dst, a->x - b->x, a->y - b->y, a->z - b->z);
}

void math_vector_subtract_from(Vector *a, const Vector *b) { math_vector_subtract(a, a, b); }

// Difference in the ground plane: y is set to 0, unlike math_vector_copy_xz, which leaves the y of
// dst alone.
void math_vector_subtract_xz(Vector *dst, const Vector *a, const Vector *b)
{
    math_vector_set(dst, a->x - b->x, 0.0f, a->z - b->z);
}

void math_vector_multiply(Vector *dst, const Vector *a, const Vector *b)
{
    math_vector_set(dst, a->x * b->x, a->y * b->y, a->z * b->z);
}

void math_vector_scale(Vector *v, float s) { math_vector_scale_copy(v, v, s); }

void math_vector_scale_copy(Vector *dst, const Vector *src, float s)
{
    math_vector_set(dst, src->x * s, src->y * s, src->z * s);
}

// Accumulates into dst, so dst must hold a value beforehand.
void math_vector_add_scaled(Vector *dst, const Vector *src, float s)
{
    math_vector_set(dst, dst->x + src->x * s, dst->y + src->y * s, dst->z + src->z * s);
}

void math_vector_negate(Vector *v) { math_vector_negate_copy(v, v); }

void math_vector_negate_copy(Vector *dst, const Vector *src) { math_vector_set(dst, -src->x, -src->y, -src->z); }

void math_vector_cross(Vector *dst, const Vector *a, const Vector *b)
{
    math_vector_set(dst, a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x);
}

float math_vector_length2(const Vector *v) { return math_dot(v, v); }

float math_vector_length(const Vector *v)
{
    float l2 = math_vector_length2(v);
    // 0 and 1 are their own square roots, so the root can be skipped.
    if (l2 == 0.0f || l2 == 1.0f)
        return l2;
    return std::sqrt(l2);
}

// Returns the squared length from before the change, not the length: (3, 4, 0) becomes (0.6, 0.8,
// 0) and returns 25. A zero vector stays zero and returns 0, which callers can test.
float math_vector_normalize(Vector *v)
{
    float l2 = math_vector_length2(v);
    if (l2 != 0.0f && l2 != 1.0f) {
        float len = std::sqrt(l2);
        math_vector_set(v, v->x / len, v->y / len, v->z / len);
    }
    return l2;
}

float math_vector_distance2(const Vector *a, const Vector *b)
{
    Vector d;
    math_vector_subtract(&d, a, b);
    return math_vector_length2(&d);
}

float math_vector_distance(const Vector *a, const Vector *b) { return std::sqrt(math_vector_distance2(a, b)); }

float math_point_distance(const Vector *a, const Vector *b) { return math_vector_distance(a, b); }

// t is not limited, so values outside 0 to 1 extrapolate beyond a or b.
void math_vector_lerp(Vector *dst, const Vector *a, const Vector *b, float t)
{
    math_vector_set(dst, a->x + (b->x - a->x) * t, a->y + (b->y - a->y) * t, a->z + (b->z - a->z) * t);
}

void math_vector_lerp_clamped(Vector *dst, const Vector *a, const Vector *b, float t)
{
    // Copying the end points gives them exactly, free of the rounding in a + (b - a) * t.
    if (t <= 0.0f)
        *dst = *a;
    else if (t >= 1.0f)
        *dst = *b;
    else
        math_vector_lerp(dst, a, b, t);
}

void math_vector_clamp(Vector *v, float lo, float hi)
{
    float *c[3] = {&v->x, &v->y, &v->z};
    for (float *f : c)
        *f = *f < lo ? lo : (*f > hi ? hi : *f);
}

void math_vector_lower_bound(Vector *v, float lo)
{
    float *c[3] = {&v->x, &v->y, &v->z};
    for (float *f : c)
        if (*f < lo)
            *f = lo;
}

int math_vector_is_zero(const Vector *v) { return v->x == 0.0f && v->y == 0.0f && v->z == 0.0f; }

int math_vector_equal(const Vector *a, const Vector *b) { return a->x == b->x && a->y == b->y && a->z == b->z; }

// Compares each axis by absolute difference, not by distance. Floats of 128 and above lie more
// than 0.00001 apart, so at that size this amounts to exact equality.
int math_vector_nearly_equal(const Vector *a, const Vector *b)
{
    return math_fabs(a->x - b->x) < NEAR_ZERO && math_fabs(a->y - b->y) < NEAR_ZERO &&
           math_fabs(a->z - b->z) < NEAR_ZERO;
}

void math_vector_zero(Vector *v) { *v = math_zero_vector; }
void math_vector_set_x_axis(Vector *v) { math_vector_set(v, 1.0f, 0.0f, 0.0f); }
void math_vector_set_y_axis(Vector *v) { math_vector_set(v, 0.0f, 1.0f, 0.0f); }
void math_vector_set_z_axis(Vector *v) { math_vector_set(v, 0.0f, 0.0f, 1.0f); }

void math_vector_copy_xz(Vector *dst, const Vector *src)
{
    dst->x = src->x;
    dst->z = src->z;
}

float math_line_closest_fraction(const Vector *p, const Vector *a, const Vector *b)
{
    Vector ab, ap;
    math_vector_subtract(&ab, b, a);
    math_vector_subtract(&ap, p, a);
    float dot = math_dot(&ap, &ab), len2 = math_vector_length2(&ab);
    // Catches a and b coinciding, where both sides are 0, and also lines so short that the
    // fraction would reach 100000 or more in magnitude. Both cases answer with a itself.
    if (math_fabs(dot) * NEAR_ZERO >= len2)
        return 0.0f;
    // May lie outside 0 to 1. For a = (0, 0, 0), b = (2, 0, 0), p = (3, 5, 0) it is 6 / 4 = 1.5,
    // which the segment version limits to 1.
    return dot / len2;
}

float math_segment_closest_fraction(const Vector *p, const Vector *a, const Vector *b)
{
    float t = math_line_closest_fraction(p, a, b);
    return t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
}

// Foot of the perpendicular from (bx, bz) onto the line through (ax, az) along d. The y of d is
// ignored and d need not be unit length, as t is divided by its squared length. From (0, 0) along
// (2, 0, 0), the point (3, 4) gives t = 1.5 and the foot (3, 0). A zero direction returns (ax,
// az).
void math_ground_foot_point(const Vector *d, float ax, float az, float bx, float bz, float *x, float *z)
{
    float len2 = d->x * d->x + d->z * d->z;
    float t = len2 == 0.0f ? 0.0f : ((bx - ax) * d->x + (bz - az) * d->z) / len2;
    *x = ax + d->x * t;
    *z = az + d->z * t;
}

// Zero along x and positive toward z; the y component has no influence.
float math_heading_xz(const Vector *v) { return plane_heading(v->x, v->z); }
float math_heading_xy(const Vector *v) { return plane_heading(v->x, v->y); }
float math_heading_yz(const Vector *v) { return plane_heading(v->y, v->z); }

float math_degrees_to_radians(float degrees)
{
    float r = degrees * DEGREES_TO_RADIANS;
    // Wraps by one turn only, enough for inputs up to about 540 degrees either way. As the factor
    // is slightly high, 180 degrees gives 3.141618, just above pi, and comes back as about
    // -3.141568.
    if (r > MATH_PI)
        r -= TWO_PI;
    else if (r < -MATH_PI)
        r += TWO_PI;
    return r;
}

// --- Matrices ---

Matrix *math_matrix_copy(Matrix *dst, const Matrix *src)
{
    *dst = *src;
    return dst;
}

void math_matrix_transpose(Matrix *dst, const Matrix *src)
{
    // The local copy is what lets math_matrix_set_rows transpose a matrix onto itself.
    Matrix t;
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            at(&t, r, c) = at(src, c, r);
    *dst = t;
}

float math_matrix_determinant(const Matrix *m)
{
    float det = 0.0f;
    for (int c = 0; c < 4; c++)
        det += at(m, 0, c) * cofactor(m, 0, c);
    return det;
}

// Returns 1 on success. Only a determinant of exactly 0 is refused, with 0 returned and dst
// unchanged, so the result must be checked before dst is used.
int math_matrix_invert(Matrix *dst, const Matrix *src)
{
    float det = math_matrix_determinant(src);
    if (det == 0.0f)
        return 0;
    float inv = 1.0f / det;
    Matrix t;
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            at(&t, c, r) = cofactor(src, r, c) * inv;
    *dst = t;
    return 1;
}

float math_matrix3_determinant(const Matrix3 *m)
{
    const float *a = m->m;
    return a[0] * (a[4] * a[8] - a[5] * a[7]) - a[1] * (a[3] * a[8] - a[5] * a[6]) + a[2] * (a[3] * a[7] - a[4] * a[6]);
}

// The cofactors are stored already transposed, so src times the result is the determinant times
// the identity. For a diagonal of 2, 3, 4 this gives 12, 8, 6; dividing by the determinant 24
// yields the inverse 1/2, 1/3, 1/4.
void math_matrix3_adjugate(Matrix3 *dst, const Matrix3 *src)
{
    const float *a = src->m;
    Matrix3 t = {{
        a[4] * a[8] - a[5] * a[7],
        a[2] * a[7] - a[1] * a[8],
        a[1] * a[5] - a[2] * a[4],
        a[5] * a[6] - a[3] * a[8],
        a[0] * a[8] - a[2] * a[6],
        a[2] * a[3] - a[0] * a[5],
        a[3] * a[7] - a[4] * a[6],
        a[1] * a[6] - a[0] * a[7],
        a[0] * a[4] - a[1] * a[3],
    }};
    *dst = t;
}

// Same contract as math_matrix_invert: 0 for a determinant of exactly 0, leaving dst unchanged.
// The separate adjugate allows dst to be src.
int math_matrix3_invert(Matrix3 *dst, const Matrix3 *src)
{
    float det = math_matrix3_determinant(src);
    if (det == 0.0f)
        return 0;
    Matrix3 adj;
    math_matrix3_adjugate(&adj, src);
    for (int i = 0; i < 9; i++)
        dst->m[i] = adj.m[i] / det;
    return 1;
}

void math_matrix_rotate_x(Matrix *dst, const Matrix *src, float angle) { rotate_rows(dst, src, 1, 2, angle, 1.0f); }
// The sign is reversed because the rows are passed as (0, 2), while a positive turn about y
// carries z toward x.
void math_matrix_rotate_y(Matrix *dst, const Matrix *src, float angle) { rotate_rows(dst, src, 0, 2, angle, -1.0f); }
void math_matrix_rotate_z(Matrix *dst, const Matrix *src, float angle) { rotate_rows(dst, src, 0, 1, angle, 1.0f); }

void math_matrix_rotate_about_axis(Matrix *dst, const Vector *axis, const Vector *reference, float angle)
{
    // Basis rows: the axis is the z row, so the rotation about it is a plain RotZ.
    Vector z = *axis, x, y;
    // Normalizing first keeps the basis orthonormal, so that its transpose is its inverse. The
    // reference must not be parallel to the axis: the cross product would be zero, and normalizing
    // leaves it so. Otherwise it only picks where x points and does not affect the result.
    math_vector_normalize(&z);
    math_vector_cross(&x, reference, &z);
    math_vector_normalize(&x);
    math_vector_cross(&y, &z, &x);
    math_vector_normalize(&y);
    Matrix basis, basis_t, spun;
    math_matrix_set_rows(&basis, &x, &y, &z);
    math_matrix_transpose(&basis_t, &basis);
    math_matrix_rotate_z(&spun, &basis, angle);
    // Read from the right: into the basis, turn about its z row, and back out. dst receives a pure
    // rotation without translation.
    math_matrix_multiply(dst, &basis_t, &spun);
}

// Tilts the y axis by amount along direction, then rebuilds the other two around it. The new y
// must be neither zero nor parallel to the old z. Column 3 is untouched, and amount is returned as
// given.
float math_matrix_nudge_y_axis(Matrix *m, const Vector *direction, float amount)
{
    Vector x, y = get_column(m, 1), z = get_column(m, 2);
    math_vector_add_scaled(&y, direction, amount);
    math_vector_normalize(&y);
    math_vector_cross(&x, &y, &z);
    math_vector_normalize(&x);
    // z is recomputed last, from the new x and y, since the old z need not be perpendicular to the
    // tilted y.
    math_vector_cross(&z, &x, &y);
    math_vector_normalize(&z);
    set_column(m, 0, &x);
    set_column(m, 1, &y);
    set_column(m, 2, &z);
    return amount;
}

// Sets the vectors as columns and then transposes in place; the rest of the matrix is as in the
// identity.
void math_matrix_set_rows(Matrix *m, const Vector *r0, const Vector *r1, const Vector *r2)
{
    math_matrix_set_columns(m, r0, r1, r2);
    math_matrix_transpose(m, m);
}

void math_matrix_set_columns(Matrix *m, const Vector *c0, const Vector *c1, const Vector *c2)
{
    *m = math_identity_matrix;
    set_column(m, 0, c0);
    set_column(m, 1, c1);
    set_column(m, 2, c2);
}

// The columns come out as stored, so any scale in the matrix shows in the lengths of the axes.
void math_matrix_get_axes(const Matrix *m, Vector *x, Vector *y, Vector *z)
{
    *x = get_column(m, 0);
    *y = get_column(m, 1);
    *z = get_column(m, 2);
}

void math_matrix_get_translation(Vector *v, const Matrix *m)
{
    misc_check_matrix(m, "m", "math", 1046);
    misc_check_pointer(v, "v", "math", 1047);
    // A null argument that gets past the checks ends here without a write.
    if (m && v)
        math_matrix_get_translation_unchecked(v, m);
}

void math_matrix_set_translation(Matrix *m, const Vector *v)
{
    misc_check_matrix(m, "m", "math", 1060);
    misc_check_vector(v, "v", "math", 1061);
    if (m && v)
        set_column(m, 3, v);
}

// Both pointers must be non-null.
void math_matrix_get_translation_unchecked(Vector *v, const Matrix *m) { *v = get_column(m, 3); }

void math_matrix_transform_direction(Vector *dst, const Matrix *m, const Vector *v)
{
    math_vector_set(dst, row_dot(m, 0, v, 0.0f), row_dot(m, 1, v, 0.0f), row_dot(m, 2, v, 0.0f));
}

// The bottom row is ignored and nothing is divided by w, so this suits affine matrices; a
// projection needs math_project_point.
void math_matrix_transform_point(Vector *dst, const Matrix *m, const Vector *p)
{
    math_vector_set(dst, row_dot(m, 0, p, 1.0f), row_dot(m, 1, p, 1.0f), row_dot(m, 2, p, 1.0f));
}

// Where the unit point of the given axis lands: for axis 0 this equals transforming the point (1,
// 0, 0).
void math_matrix_get_axis_point(Vector *dst, const Matrix *m, int axis)
{
    Vector column = get_column(m, axis), translation = get_column(m, 3);
    math_vector_add(dst, &column, &translation);
}

void math_matrix_from_matrix3(Matrix *dst, const Matrix3 *src)
{
    *dst = math_identity_matrix;
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            at(dst, r, c) = src->m[r * 3 + c];
}

void math_matrix3_from_rows(Matrix3 *dst, const Vector *r0, const Vector *r1, const Vector *r2)
{
    *dst = {{r0->x, r0->y, r0->z, r1->x, r1->y, r1->z, r2->x, r2->y, r2->z}};
}

// Storage is by rows, so the first three values are the x components of the three columns.
void math_matrix3_from_columns(Matrix3 *dst, const Vector *c0, const Vector *c1, const Vector *c2)
{
    *dst = {{c0->x, c1->x, c2->x, c0->y, c1->y, c2->y, c0->z, c1->z, c2->z}};
}

void math_matrix3_transform(Vector *dst, const Matrix3 *m, const Vector *v)
{
    const float *a = m->m;
    math_vector_set(dst, a[0] * v->x + a[1] * v->y + a[2] * v->z, a[3] * v->x + a[4] * v->y + a[5] * v->z,
                    a[6] * v->x + a[7] * v->y + a[8] * v->z);
}

void math_matrix3_multiply(Matrix3 *dst, const Matrix3 *a, const Matrix3 *b)
{
    Matrix3 t;
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            t.m[r * 3 + c] = a->m[r * 3] * b->m[c] + a->m[r * 3 + 1] * b->m[3 + c] + a->m[r * 3 + 2] * b->m[6 + c];
    *dst = t;
}

// --- Quaternions ---

void math_quaternion_from_x_angle(float angle, Quaternion *q)
{
    *q = {std::sin(angle * 0.5f), 0.0f, 0.0f, std::cos(angle * 0.5f)};
}

// A quaternion holds half the angle: a quarter turn gives y = w = 0.7071.
void math_quaternion_from_y_angle(float angle, Quaternion *q)
{
    *q = {0.0f, std::sin(angle * 0.5f), 0.0f, std::cos(angle * 0.5f)};
}

void math_quaternion_from_z_angle(float angle, Quaternion *q)
{
    *q = {0.0f, 0.0f, std::sin(angle * 0.5f), std::cos(angle * 0.5f)};
}

// As with matrices, b is applied first, then a. All four components are computed before the store,
// so dst may be a or b.
void math_quaternion_multiply(Quaternion *dst, const Quaternion *a, const Quaternion *b)
{
    *dst = {
        a->y * b->z - a->z * b->y + a->w * b->x + a->x * b->w,
        a->z * b->x - a->x * b->z + a->w * b->y + a->y * b->w,
        a->x * b->y - a->y * b->x + a->w * b->z + a->z * b->w,
        a->w * b->w - a->x * b->x - a->y * b->y - a->z * b->z,
    };
}

// Expects unit quaternions. At or beyond either end the input is copied exactly, with its own
// sign, even when shortest is set.
void math_quaternion_slerp(Quaternion *dst, const Quaternion *q0, const Quaternion *q1, float t, int shortest)
{
    if (t <= 0.0f) {
        *dst = *q0;
        return;
    }
    if (t >= 1.0f) {
        *dst = *q1;
        return;
    }
    Quaternion from = *q0;
    // q and -q are the same rotation, so starting from the nearer one avoids the long way round.
    // The test is true when the dot product is negative.
    if (shortest && quaternion_length2_of_sum(&from, q1, -1.0f) > quaternion_length2_of_sum(&from, q1, 1.0f))
        from = {-from.x, -from.y, -from.z, -from.w};
    float c = quaternion_dot(&from, q1);
    // Near c = -1 and c = 1 the sine that the general case divides by goes to zero, so both ends
    // are handled apart. This also keeps the argument of acos strictly inside -1 to 1.
    if (1.0f + c <= NEAR_ZERO) {
        // Opposite: turn through a perpendicular quaternion instead.
        const Quaternion p = {-from.y, from.x, -from.w, from.z};
        *dst = quaternion_blend(&from, std::sin((1.0f - t) * HALF_PI), &p, std::sin(t * HALF_PI));
    } else if (1.0f - c <= NEAR_ZERO) {
        *dst = quaternion_blend(&from, 1.0f - t, q1, t);
    } else {
        // The weights follow the arc at an even rate. For c = 0 and t = 0.5 the angle is pi/2, the
        // sine 1, and each weight 0.7071.
        float a = std::acos(c), s = std::sin(a);
        *dst = quaternion_blend(&from, std::sin((1.0f - t) * a) / s, q1, std::sin(t * a) / s);
    }
}

// Flips a when -a lies closer to b, leaving its rotation the same. With w = 1 against w = -1 and
// the rest 0, the squared lengths are 0 and 4, so a is negated; on a tie it stays.
void math_quaternion_nearer_sign(Quaternion *a, const Quaternion *b)
{
    if (quaternion_length2_of_sum(a, b, 1.0f) < quaternion_length2_of_sum(a, b, -1.0f))
        *a = {-a->x, -a->y, -a->z, -a->w};
}
