// Vector, matrix and quaternion math of the game library. Matrices are row-major and
// transform column vectors (M times (x, y, z, 1)); a product a x b applies b first.
// Rotation builders take radians; only the sine-table lookups take whole degrees.
// Everything works in place or into caller storage; dst may be one of the sources.
#pragma once
#include <array>
#include <cstdint>

#include "gamelib_types.h"

constexpr float MATH_PI = 3.14159265358979f;

namespace math_detail
{
// Sine of a first-quadrant angle by its series; exact enough to round like the C library.
constexpr double series_sin(double x)
{
    double term = x, sum = x;
    for (int k = 1; k < 14; k++) {
        term *= -x * x / ((2 * k) * (2 * k + 1));
        sum += term;
    }
    return sum;
}

// Built from the first quadrant so that 0, 90, 180 and 270 degrees come out exact.
constexpr std::array<float, 360> make_sin_table()
{
    std::array<float, 360> t{};
    for (int i = 0; i <= 90; i++)
        t[i] = static_cast<float>(series_sin(i * (3.14159265358979323846 / 180.0)));
    t[90] = 1.0f;
    for (int i = 91; i <= 180; i++)
        t[i] = t[180 - i];
    for (int i = 181; i < 360; i++)
        t[i] = -t[i - 180];
    return t;
}

constexpr int wrap_degrees(int angle)
{
    angle %= 360;
    return angle < 0 ? angle + 360 : angle;
}
} // namespace math_detail

inline constexpr std::array<float, 360> math_sin_table = math_detail::make_sin_table();

// An angle in degrees stepped once by 360 into [0, 360): for phases that move a step a frame.
inline float math_wrap_degrees(float angle)
{
    return angle >= 360.0f ? angle - 360.0f : angle < 0.0f ? angle + 360.0f : angle;
}

// The same into [0, 360], 360 itself kept: the camera's and the viewer's angles lose 360 only above it.
inline float math_wrap_degrees_closed(float angle)
{
    return angle > 360.0f ? angle - 360.0f : angle < 0.0f ? angle + 360.0f : angle;
}
extern const Vector math_zero_vector;
extern const Quaternion math_identity_quaternion;
extern const Matrix math_identity_matrix;

// --- Table lookups, curves and the smallest operations ---

inline float math_sin_deg(int degrees) { return math_sin_table[math_detail::wrap_degrees(degrees)]; }
// Wraps before adding 90 so that no angle overflows.
inline float math_cos_deg(int degrees)
{
    return math_sin_table[math_detail::wrap_degrees(math_detail::wrap_degrees(degrees) + 90)];
}

inline float math_bias(float a, float t) { return t / ((1.0f / a - 2.0f) * (1.0f - t) + 1.0f); }
inline float math_gain(float a, float t)
{
    float k = (1.0f / a - 2.0f) * (1.0f - 2.0f * t);
    if (t < 0.5f)
        return t / (k + 1.0f);
    return (k - t) / (k - 1.0f);
}

inline float math_fabs(float x) { return x < 0.0f ? -x : x; }
inline float math_dot(const Vector *a, const Vector *b) { return a->x * b->x + a->y * b->y + a->z * b->z; }

inline Vector *math_vector_set(Vector *v, float x, float y, float z)
{
    v->x = x;
    v->y = y;
    v->z = z;
    return v;
}


// out[i] = row i of m times (x, y, z, 1), for rows 0 to 3.
void math_matrix_transform_homogeneous(float out[4], const Matrix *m, const Vector *p);
void math_matrix_multiply(Matrix *dst, const Matrix *a, const Matrix *b);
// Rows 0-2 of a x b; row 3 of dst keeps what it held.
void math_matrix_multiply_affine(Matrix *dst, const Matrix *a, const Matrix *b);
void math_matrix_pre_translate(Matrix *dst, const Matrix *src, float tx, float ty, float tz);
void math_matrix_pre_scale(Matrix *dst, const Matrix *src, float sx, float sy, float sz);
// Writes only the 3x3 part of dst.
void math_quaternion_to_matrix(const Quaternion *q, Matrix *dst);
// Screen x, y and 1/w of a point; a w nearer 0 than 0.00001 is pushed out to it.
void math_project_point(float x, float y, float z, const Matrix *m, float *sx, float *sy, float *oow);

// --- Random numbers on the project generator (0..32767) ---

float math_rand_float(float min, float max); // both ends can occur
int math_rand_range(int lo, int hi);         // lo .. hi-1; lo when the range is empty
int math_rand_int(int n);                    // 0 .. n-1; 0 for n = 0

// --- Polar and spherical conversions (radians) ---

void math_spherical_to_cartesian_y(float r, float theta, float phi, float *x, float *y, float *z);
void math_spherical_to_cartesian_z(float r, float theta, float phi, float *x, float *y, float *z);
// The origin gives r, theta and phi of 0.
void math_cartesian_to_spherical_y(float x, float y, float z, float *r, float *theta, float *phi);
void math_cartesian_to_spherical_z(float x, float y, float z, float *r, float *theta, float *phi);
// The module's own series arctangent; (1, 1) gives 0.767564, not pi/4.
float math_atan2(float y, float x);

// --- Vectors ---

void math_vector_add(Vector *dst, const Vector *a, const Vector *b);
void math_vector_add_to(Vector *a, const Vector *b);
void math_vector_subtract(Vector *dst, const Vector *a, const Vector *b);
void math_vector_subtract_from(Vector *a, const Vector *b);
void math_vector_subtract_xz(Vector *dst, const Vector *a, const Vector *b);
void math_vector_multiply(Vector *dst, const Vector *a, const Vector *b);
void math_vector_scale(Vector *v, float s);
void math_vector_scale_copy(Vector *dst, const Vector *src, float s);
void math_vector_add_scaled(Vector *dst, const Vector *src, float s);
void math_vector_negate(Vector *v);
void math_vector_negate_copy(Vector *dst, const Vector *src);
void math_vector_cross(Vector *dst, const Vector *a, const Vector *b);
float math_vector_length2(const Vector *v);
float math_vector_length(const Vector *v);
float math_vector_normalize(Vector *v); // gives the squared length it had
float math_vector_distance2(const Vector *a, const Vector *b);
float math_vector_distance(const Vector *a, const Vector *b);
float math_point_distance(const Vector *a, const Vector *b);
void math_vector_lerp(Vector *dst, const Vector *a, const Vector *b, float t);
void math_vector_lerp_clamped(Vector *dst, const Vector *a, const Vector *b, float t);
void math_vector_clamp(Vector *v, float lo, float hi);
void math_vector_lower_bound(Vector *v, float lo);
int math_vector_is_zero(const Vector *v);
int math_vector_equal(const Vector *a, const Vector *b);
int math_vector_nearly_equal(const Vector *a, const Vector *b);
void math_vector_zero(Vector *v);
void math_vector_set_x_axis(Vector *v);
void math_vector_set_y_axis(Vector *v);
void math_vector_set_z_axis(Vector *v);
void math_vector_copy_xz(Vector *dst, const Vector *src);
// Fraction along a to b of the point nearest p; 0 for a (near) zero-length line.
float math_line_closest_fraction(const Vector *p, const Vector *a, const Vector *b);
float math_segment_closest_fraction(const Vector *p, const Vector *a, const Vector *b);
// Foot of B on the ground-plane line through A along d (x and z only); A when d has no x/z.
void math_ground_foot_point(const Vector *d, float ax, float az, float bx, float bz, float *x, float *z);
// Signed angle (-pi..pi) of a vector's projection: x/z plane against +x (negative for z < 0),
// x/y plane against +x (negative for y < 0), y/z plane against +y (negative for z < 0).
// A projection of zero length gives 0.
float math_heading_xz(const Vector *v);
float math_heading_xy(const Vector *v);
float math_heading_yz(const Vector *v);
// Uses the stored factor 0.0174534321 and wraps once into -pi..pi.
float math_degrees_to_radians(float degrees);

// --- 4x4 and 3x3 matrices (rotations pre-multiply: applied after the old transform) ---

Matrix *math_matrix_copy(Matrix *dst, const Matrix *src);
void math_matrix_transpose(Matrix *dst, const Matrix *src);
float math_matrix_determinant(const Matrix *m);
// 0 and dst untouched when the determinant is exactly 0; else the inverse and 1.
int math_matrix_invert(Matrix *dst, const Matrix *src);
float math_matrix3_determinant(const Matrix3 *m);
void math_matrix3_adjugate(Matrix3 *dst, const Matrix3 *src);
int math_matrix3_invert(Matrix3 *dst, const Matrix3 *src);
void math_matrix_rotate_x(Matrix *dst, const Matrix *src, float angle);
void math_matrix_rotate_y(Matrix *dst, const Matrix *src, float angle);
void math_matrix_rotate_z(Matrix *dst, const Matrix *src, float angle);
void math_matrix_rotate_about_axis(Matrix *dst, const Vector *axis, const Vector *reference, float angle);
float math_matrix_nudge_y_axis(Matrix *m, const Vector *direction, float amount);
// Three Vectors into rows (or columns) 0-2 of the 3x3 part; translation 0, bottom row 0, 0, 0, 1.
void math_matrix_set_rows(Matrix *m, const Vector *r0, const Vector *r1, const Vector *r2);
void math_matrix_set_columns(Matrix *m, const Vector *c0, const Vector *c1, const Vector *c2);
void math_matrix_get_axes(const Matrix *m, Vector *x, Vector *y, Vector *z);
void math_matrix_get_translation(Vector *v, const Matrix *m);
void math_matrix_set_translation(Matrix *m, const Vector *v);
void math_matrix_get_translation_unchecked(Vector *v, const Matrix *m);
void math_matrix_transform_direction(Vector *dst, const Matrix *m, const Vector *v);
void math_matrix_transform_point(Vector *dst, const Matrix *m, const Vector *p);
// Image of the unit point on axis 0, 1 or 2: that column plus the translation.
void math_matrix_get_axis_point(Vector *dst, const Matrix *m, int axis);
void math_matrix_from_matrix3(Matrix *dst, const Matrix3 *src);
void math_matrix3_from_rows(Matrix3 *dst, const Vector *r0, const Vector *r1, const Vector *r2);
void math_matrix3_from_columns(Matrix3 *dst, const Vector *c0, const Vector *c1, const Vector *c2);
void math_matrix3_transform(Vector *dst, const Matrix3 *m, const Vector *v);
void math_matrix3_multiply(Matrix3 *dst, const Matrix3 *a, const Matrix3 *b);

// --- Quaternions (x, y, z, w) ---

void math_quaternion_from_x_angle(float angle, Quaternion *q);
void math_quaternion_from_y_angle(float angle, Quaternion *q);
void math_quaternion_from_z_angle(float angle, Quaternion *q);
void math_quaternion_multiply(Quaternion *dst, const Quaternion *a, const Quaternion *b);
void math_quaternion_slerp(Quaternion *dst, const Quaternion *q0, const Quaternion *q1, float t, int shortest);
// Negates a in place when -a lies nearer to b.
void math_quaternion_nearer_sign(Quaternion *a, const Quaternion *b);
