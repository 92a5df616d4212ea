#include "camera.h"

#include "mathlib.h"
#include "testlib.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

constexpr float PI = 3.14159265358979f;

struct Screen {
    float x, y, q;
};

Screen project(const Vector &p)
{
    float out[4];
    math_matrix_transform_homogeneous(out, camera_get_camera_matrix(), &p);
    return {out[0] / out[3], out[1] / out[3], 1.0f / out[3]};
}

// The world point that shows at screen (x, y) as deep as the world origin.
Vector unproject_at_origin_depth(float x, float y)
{
    float o[4];
    Vector zero = {0, 0, 0};
    math_matrix_transform_homogeneous(o, camera_get_camera_matrix(), &zero);
    const float in[4] = {x * o[3], y * o[3], o[2], o[3]};
    const float *m = camera_get_inverse_camera_matrix()->m;
    float r[3];
    for (int i = 0; i < 3; i++)
        r[i] = m[i * 4] * in[0] + m[i * 4 + 1] * in[1] + m[i * 4 + 2] * in[2] + m[i * 4 + 3] * in[3];
    return {r[0], r[1], r[2]};
}

void look(Vector position, Vector target)
{
    camera_reset();
    camera_get_camera()->position = position;
    camera_get_camera()->target = target;
    camera_compute_camera_matrix();
}

TEST(Camera, ResetGivesTheDefaultRecord)
{
    CameraInfo *c = camera_get_camera();
    c->angle[1] = 2.0f;
    c->viewDistance = 3.0f;
    c->offset = {1, 2, 3};
    camera_reset();
    EXPECT_EQ(c->up.y, 1.0f);
    EXPECT_EQ(c->upScale, 1.0f);
    EXPECT_EQ(c->distanceScale, 1.0f);
    EXPECT_EQ(c->viewDistance, 1.2f);
    EXPECT_EQ(c->angle[1], 0.0f);
    EXPECT_EQ(c->offset.z, 0.0f);
}

TEST(Camera, LookingAtTheOriginFromTenAlongZ)
{
    look({0, 0, 10}, {0, 0, 0});
    const Vector *view = camera_get_view_vector();
    EXPECT_FLOAT_EQ(view->z, 1.0f);
    EXPECT_FLOAT_EQ(camera_get_right_vector()->x, 1.0f);
    EXPECT_FLOAT_EQ(camera_get_up_vector()->y, 1.0f);
    Screen s = project({0, 0, 0});
    EXPECT_FLOAT_EQ(s.x, 320.0f);
    EXPECT_FLOAT_EQ(s.y, 240.0f);
}

// W = depth / 1.2, X = 320 x + 320 W, Y = 320 y + 240 W: square pixels.
TEST(Camera, ProjectionCases)
{
    struct Case {
        Vector world;
        Screen expect;
    } cases[] = {
        {{0, 0, 0}, {320.0f, 240.0f, 0.12f}},
        {{1, 0, 0}, {358.4f, 240.0f, 0.12f}},
        {{0, 1, 0}, {320.0f, 278.4f, 0.12f}},
        {{1, 0.75f, 8.8f}, {640.0f, 480.0f, 1.0f}}, // screen corner at the view distance
        {{-1, -0.75f, 8.8f}, {0.0f, 0.0f, 1.0f}},
        {{1, 1, 8.8f}, {640.0f, 560.0f, 1.0f}},
        {{0, 0, 9.88f}, {320.0f, 240.0f, 10.0f}}, // the near limit
        {{2, -3, -20}, {320.0f + 320.0f * 1.2f * 2 / 30, 240.0f - 320.0f * 1.2f * 3 / 30, 1.2f / 30}},
    };
    look({0, 0, 10}, {0, 0, 0});
    for (const Case &c : cases) {
        Screen s = project(c.world);
        EXPECT_NEAR(s.x, c.expect.x, 5e-3f) << c.world.x << " " << c.world.y << " " << c.world.z;
        EXPECT_NEAR(s.y, c.expect.y, 5e-3f) << c.world.x << " " << c.world.y << " " << c.world.z;
        EXPECT_NEAR(s.q, c.expect.q, 1e-4f) << c.world.x << " " << c.world.y << " " << c.world.z;
    }
}

TEST(Camera, DistanceScaleAndViewDistance)
{
    camera_reset();
    CameraInfo *c = camera_get_camera();
    c->position = {0, 0, 5};
    c->distanceScale = 2.0f; // eye at z = 10
    c->viewDistance = 2.0f;
    camera_compute_camera_matrix();
    EXPECT_FLOAT_EQ(camera_get_eye_position()->z, 10.0f);
    Screen s = project({1, 0, 8}); // depth 2: x / W = 1
    EXPECT_NEAR(s.x, 640.0f, 1e-3f);
    EXPECT_NEAR(s.q, 1.0f, 1e-5f);
}

TEST(Camera, InverseUndoesTheCameraMatrix)
{
    CapturedOutput out;
    look({3, 4, -7}, {1, 0.5f, 2});
    EXPECT_EQ(out.text(), "");
    Matrix product;
    math_matrix_multiply(&product, camera_get_camera_matrix(), camera_get_inverse_camera_matrix());
    // Entries run to a few thousand pixels against inverse entries near 1/320: float rounding.
    for (int i = 0; i < 16; i++)
        EXPECT_NEAR(product.m[i], math_identity_matrix.m[i], 1e-3f) << i;
}

TEST(Camera, SingularMatrixWarnsAndGivesIdentity)
{
    look({1, 2, 3}, {0, 0, 0});
    CapturedOutput out;
    look({1, 2, 3}, {1, 2, 3});
    EXPECT_NE(out.text().find("WARNING: camera_compute_camera_matrix() singular camera matrix!\n"), std::string::npos);
    const Matrix *inv = camera_get_inverse_camera_matrix();
    for (int i = 0; i < 16; i++)
        EXPECT_EQ(inv->m[i], math_identity_matrix.m[i]);
}

// Huge and non-finite angles used to loop for ever: they are wrapped by a remainder and a
// non-finite one becomes 0. The result equals the angle modulo 2 pi.
TEST(Camera, AnglesWrapIntoMinusPiToPi)
{
    const float angles[] = {3 * PI, -3 * PI, 7.0f, -7.0f, PI, 1e30f, -1e30f, 0.25f};
    for (float a : angles) {
        bool huge = std::fabs(a) > 1e6f; // a float 2 pi is not exact enough to compare these
        camera_reset();
        camera_get_camera()->position = {0, 0, 10};
        camera_get_camera()->angle[2] = a;
        camera_compute_camera_matrix();
        float w = camera_get_camera()->angle[2];
        EXPECT_GT(w, -PI - 1e-6f) << a;
        EXPECT_LE(w, PI + 1e-6f) << a;
        if (!huge) {
            EXPECT_NEAR(std::cos(w), std::cos(a), 1e-5f) << a;
            EXPECT_NEAR(std::sin(w), std::sin(a), 1e-5f) << a;
        }
    }
    const float bad[] = {NAN, INFINITY, -INFINITY};
    for (float a : bad) {
        camera_reset();
        camera_get_camera()->position = {0, 0, 10};
        camera_get_camera()->angle[0] = a;
        CapturedOutput out;
        camera_compute_camera_matrix();
        EXPECT_EQ(camera_get_camera()->angle[0], 0.0f);
        EXPECT_NE(out.text().find("non-finite camera angle"), std::string::npos);
        EXPECT_FLOAT_EQ(project({0, 0, 0}).x, 320.0f);
    }
}

// A quarter roll turns the picture: what was to the right now shows above or below the centre;
// a quarter yaw brings a point on the x axis in front of the camera.
TEST(Camera, AnglesTurnTheBasis)
{
    camera_reset();
    camera_get_camera()->position = {0, 0, 10};
    camera_get_camera()->angle[0] = PI / 2;
    camera_compute_camera_matrix();
    Screen s = project({1, 0, 0});
    EXPECT_NEAR(s.x, 320.0f, 1e-3f);
    EXPECT_NEAR(std::fabs(s.y - 240.0f), 38.4f, 1e-3f);

    camera_reset();
    camera_get_camera()->position = {0, 0, 0};
    camera_get_camera()->target = {0, 0, -1};
    camera_get_camera()->angle[2] = PI / 2;
    camera_compute_camera_matrix();
    Screen a = project({5, 0, 0}), b = project({-5, 0, 0});
    EXPECT_TRUE((a.q > 0) != (b.q > 0));
    const Vector *v = camera_get_view_vector();
    EXPECT_NEAR(std::fabs(v->x), 1.0f, 1e-5f);
    EXPECT_NEAR(math_dot(v, camera_get_up_vector()), 0.0f, 1e-5f);
}

// The record's position, not the scaled eye, is mirrored; the point may be the output too.
TEST(Camera, ReflectsThePositionThroughAPoint)
{
    camera_reset();
    camera_get_camera()->position = {1, -2, 3};
    camera_get_camera()->distanceScale = 4.0f;
    Vector p = {0.5f, 1, -1}, out;
    camera_reflect_position(&out, &p);
    EXPECT_EQ(out.x, 0.0f);
    EXPECT_EQ(out.y, 4.0f);
    EXPECT_EQ(out.z, -5.0f);
    camera_reflect_position(&p, &p);
    EXPECT_EQ(p.z, -5.0f);
}

TEST(Camera, OrientationMatrixFacesTheEye)
{
    look({4, 2, 9}, {0, 1, 0});
    Vector z = {0, 0, 1}, out;
    math_matrix_transform_direction(&out, camera_get_orientation_matrix(), &z);
    const Vector *view = camera_get_view_vector();
    EXPECT_NEAR(out.x, view->x, 1e-6f);
    EXPECT_NEAR(out.y, view->y, 1e-6f);
    EXPECT_NEAR(out.z, view->z, 1e-6f);
}

// The corners lie one unit along side and up at the view distance: they project onto the
// screen's sides, 80 pixels past its top and bottom. The five planes hold what is on screen and
// shut out what is beside, above, below or behind that.
TEST(Camera, ViewVolumeHoldsTheScreen)
{
    look({2, 3, 10}, {0, 0, 0});
    const CameraViewVolume *vol = camera_get_view_volume();
    const Screen corners[4] = {{0, 560, 1}, {640, 560, 1}, {640, -80, 1}, {0, -80, 1}};
    for (int i = 0; i < 4; i++) {
        Screen s = project(vol->corner[i]);
        EXPECT_NEAR(s.x, corners[i].x, 1e-2f) << i;
        EXPECT_NEAR(s.y, corners[i].y, 1e-2f) << i;
        Screen b = project(vol->beyond[i]);
        EXPECT_NEAR(b.x, corners[i].x, 1e-2f) << i;
        EXPECT_NEAR(b.q, 0.5f, 1e-4f) << i;
    }
    auto inside_all = [&](Vector p) {
        for (const CameraPlane &pl : vol->planes) {
            Vector d;
            math_vector_subtract(&d, &p, &pl.point);
            if (math_dot(&d, &pl.normal) < 0)
                return false;
        }
        return true;
    };
    EXPECT_TRUE(inside_all({0, 0, 0}));
    Vector behind = {4, 6, 20};
    EXPECT_FALSE(inside_all(behind));
    // Points just inside and outside each plane, at the origin's depth.
    const float edge[][2] = {{1, 240}, {639, 240}, {320, 1}, {320, 479}, {320, -79}, {320, 559}};
    const float past[][2] = {{-1, 240}, {641, 240}, {320, -81}, {320, 561}};
    for (const auto &e : edge)
        EXPECT_TRUE(inside_all(unproject_at_origin_depth(e[0], e[1]))) << e[0] << " " << e[1];
    for (const auto &p : past)
        EXPECT_FALSE(inside_all(unproject_at_origin_depth(p[0], p[1]))) << p[0] << " " << p[1];
}

} // namespace
