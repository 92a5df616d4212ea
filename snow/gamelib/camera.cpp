// Camera: look-at basis, projection to the 640x480 screen, inverse, view volume.
#include "camera.h"

#include "mathlib.h"
#include "misc.h"

#include <cmath>

namespace
{

constexpr float TWO_PI = 6.28318530717958647692f;
constexpr float PI = 3.14159265358979323846f;

CameraInfo s_camera;
Matrix s_cameraMatrix = math_identity_matrix;
Matrix s_inverseMatrix = math_identity_matrix;
Matrix s_orientationMatrix = math_identity_matrix;
Vector s_up = {0.0f, 1.0f, 0.0f};
Vector s_view = {0.0f, 0.0f, 1.0f};
Vector s_side = {1.0f, 0.0f, 0.0f};
Vector s_eye;
CameraViewVolume s_volume;

// A remainder, not a loop: huge angles would never finish and NaN would loop for ever.
float wrap_angle(float angle)
{
    if (!std::isfinite(angle)) {
        misc_warning("camera_compute_camera_matrix() non-finite camera angle set to 0\n");
        return 0.0f;
    }
    float r = std::remainder(angle, TWO_PI);
    if (r <= -PI)
        r += TWO_PI;
    if (r > PI)
        r -= TWO_PI;
    return r;
}

// Turns the pair (a, b) about the third axis of a right-handed basis.
void turn_pair(Vector *a, Vector *b, float angle)
{
    float c = std::cos(angle), s = std::sin(angle);
    Vector na = {c * a->x + s * b->x, c * a->y + s * b->y, c * a->z + s * b->z};
    Vector nb = {c * b->x - s * a->x, c * b->y - s * a->y, c * b->z - s * a->z};
    math_vector_normalize(&na);
    math_vector_normalize(&nb);
    *a = na;
    *b = nb;
}

// Row r of m := scale x (v, -v . eye) + offset x row 3.
void set_row(Matrix *m, int r, const Vector *v, const Vector *eye, float scale)
{
    m->m[r * 4 + 0] = scale * v->x;
    m->m[r * 4 + 1] = scale * v->y;
    m->m[r * 4 + 2] = scale * v->z;
    m->m[r * 4 + 3] = -scale * math_dot(v, eye);
}

void add_w_row(Matrix *m, int r, float offset)
{
    for (int i = 0; i < 4; i++)
        m->m[r * 4 + i] += offset * m->m[12 + i];
}

void compute_view_volume(const Vector *back)
{
    static constexpr float SX[4] = {-1.0f, 1.0f, 1.0f, -1.0f};
    static constexpr float SY[4] = {1.0f, 1.0f, -1.0f, -1.0f};
    // One unit along side and up at the view distance: exactly the screen across, a little
    // more than it up and down, which only keeps a few more objects for drawing.
    float k = s_camera.viewDistance;
    Vector edge[4];
    for (int i = 0; i < 4; i++) {
        Vector c = s_eye;
        math_vector_add_scaled(&c, back, -k);
        math_vector_add_scaled(&c, &s_side, SX[i]);
        math_vector_add_scaled(&c, &s_up, SY[i]);
        s_volume.corner[i] = c;
        math_vector_subtract(&edge[i], &c, &s_eye);
        math_vector_add(&s_volume.beyond[i], &c, &edge[i]);
    }
    s_volume.planes[0].point = s_eye;
    math_vector_negate_copy(&s_volume.planes[0].normal, back);
    for (int i = 0; i < 4; i++) {
        math_vector_cross(&s_volume.sideNormal[i], &edge[i], &edge[(i + 1) & 3]);
        math_vector_normalize(&s_volume.sideNormal[i]);
        s_volume.planes[i + 1].point = s_eye;
        s_volume.planes[i + 1].normal = s_volume.sideNormal[i];
    }
}

} // namespace

CameraInfo *camera_get_camera() { return &s_camera; }
Matrix *camera_get_camera_matrix() { return &s_cameraMatrix; }
Matrix *camera_get_inverse_camera_matrix() { return &s_inverseMatrix; }
Matrix *camera_get_orientation_matrix() { return &s_orientationMatrix; }
Vector *camera_get_up_vector() { return &s_up; }
Vector *camera_get_right_vector() { return &s_side; }
Vector *camera_get_view_vector() { return &s_view; }
Vector *camera_get_eye_position() { return &s_eye; }
CameraViewVolume *camera_get_view_volume() { return &s_volume; }

void camera_reset()
{
    s_camera = CameraInfo{};
    s_camera.up = {0.0f, 1.0f, 0.0f};
    s_camera.upScale = 1.0f;
    s_camera.distanceScale = 1.0f;
    s_camera.viewDistance = CAMERA_DEFAULT_VIEW_DISTANCE;
}

void camera_compute_camera_matrix()
{
    for (float &a : s_camera.angle)
        a = wrap_angle(a);

    Vector back;
    math_vector_subtract(&back, &s_camera.position, &s_camera.target);
    s_eye = s_camera.target;
    math_vector_add_scaled(&s_eye, &back, s_camera.distanceScale);

    // Right-handed look-at basis: side = x, up = y, back = z; the camera looks along -back.
    Vector up, cross, side;
    math_vector_scale_copy(&up, &s_camera.up, s_camera.upScale);
    math_vector_cross(&cross, &back, &up);
    math_vector_negate_copy(&side, &cross);
    math_vector_cross(&up, &cross, &back);
    math_vector_normalize(&back);
    math_vector_normalize(&up);
    math_vector_normalize(&side);

    // Second angle pitches about the side axis, the third turns about up, the first rolls
    // about the view axis.
    if (s_camera.angle[1] != 0.0f)
        turn_pair(&up, &back, s_camera.angle[1]);
    if (s_camera.angle[2] != 0.0f)
        turn_pair(&back, &side, s_camera.angle[2]);
    if (s_camera.angle[0] != 0.0f)
        turn_pair(&side, &up, s_camera.angle[0]);

    s_up = up;
    s_view = back;
    s_side = side;

    set_row(&s_cameraMatrix, 3, &back, &s_eye, -1.0f / s_camera.viewDistance);
    set_row(&s_cameraMatrix, 0, &side, &s_eye, CAMERA_PIXELS_PER_UNIT);
    add_w_row(&s_cameraMatrix, 0, CAMERA_SCREEN_CENTER_X);
    set_row(&s_cameraMatrix, 1, &up, &s_eye, CAMERA_PIXELS_PER_UNIT);
    add_w_row(&s_cameraMatrix, 1, CAMERA_SCREEN_CENTER_Y);
    // Z = 1, so Z / W is the vertex's q. The view depth here would make row 2 a multiple of
    // row 3: the matrix would never be invertible.
    s_cameraMatrix.m[8] = s_cameraMatrix.m[9] = s_cameraMatrix.m[10] = 0.0f;
    s_cameraMatrix.m[11] = 1.0f;

    if (!math_matrix_invert(&s_inverseMatrix, &s_cameraMatrix)) {
        misc_warning("WARNING: camera_compute_camera_matrix() singular camera matrix!\n");
        s_inverseMatrix = math_identity_matrix;
    }

    math_matrix_set_columns(&s_orientationMatrix, &side, &up, &back);

    compute_view_volume(&back);
}

void camera_reflect_position(Vector *dst, const Vector *point)
{
    Vector r; // dst may be the position itself
    math_vector_scale_copy(&r, point, 2.0f);
    math_vector_subtract_from(&r, &s_camera.position);
    *dst = r;
}
