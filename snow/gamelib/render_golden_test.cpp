// The camera, draw states and clipped batches drawn by the rasterizer and compared with golden
// frames exactly.
#include "camera.h"
#include "drstate.h"
#include "glide.h"
#include "mathlib.h"
#include "render_fakes.h"
#include "render_golden.h"
#include "triangle.h"
#include "test_paths.h"

#include <gtest/gtest.h>

namespace
{

TriVertex to_screen(const Vector &p, uint32_t argb)
{
    float out[4];
    math_matrix_transform_homogeneous(out, camera_get_camera_matrix(), &p);
    float q = 1.0f / out[3];
    return {out[0] * q, out[1] * q, q, 0, 0, argb};
}

// A quad of world corners, counter-clockwise seen from its front.
void draw_quad(const Vector c[4], uint32_t argb0, uint32_t argb1)
{
    TriVertex v[4];
    for (int i = 0; i < 4; i++)
        v[i] = to_screen(c[i], i < 2 ? argb0 : argb1);
    Triangle_DrawClipped(&v[0], &v[1], &v[2]);
    Triangle_DrawClipped(&v[0], &v[2], &v[3]);
    // The batch keeps pointers: draw before the vertices go.
    Triangle_EndBatch();
    Triangle_StartBatch();
}

// A checkered ground that runs on behind the eye, a wall beside it and a ramp, seen by a
// rolled camera: every screen edge and the near limit cut something.
TEST(RenderGolden, ClippedGroundWallAndRamp)
{
    grGlideInit();
    ASSERT_TRUE(
        grSstWinOpen(0, GR_RESOLUTION_640x480, GR_REFRESH_60Hz, GR_COLORFORMAT_ARGB, GR_ORIGIN_LOWER_LEFT, 2, 1));
    fake_pexa_install();
    GameDrawState_Reset();
    grBufferClear(0xFF203040, 0, GR_WDEPTHVALUE_FARTHEST);

    GameDrawState *vertexColoured = GameDrawState_New();
    vertexColoured->words[GDS_COLOR_FUNCTION] = GR_COMBINE_FUNCTION_LOCAL;
    vertexColoured->words[GDS_COLOR_LOCAL] = GR_COMBINE_LOCAL_ITERATED;
    vertexColoured->words[GDS_FOG_MODE] = GR_FOG_DISABLE;
    vertexColoured->words[GDS_VERTEX_FORMAT] = 2;
    GameDrawState_Set(vertexColoured);

    camera_reset();
    CameraInfo *cam = camera_get_camera();
    cam->position = {2, 3, 6};
    cam->target = {0, 0, -10};
    cam->angle[0] = 0.2f;
    camera_compute_camera_matrix();

    Triangle_StartBatch();
    for (int i = -10; i < 10; i++)
        for (int k = -20; k < 5; k++) {
            float x = (float)i * 2, z = (float)k * 2;
            Vector c[4] = {{x, 0, z + 2}, {x + 2, 0, z + 2}, {x + 2, 0, z}, {x, 0, z}};
            uint32_t argb = ((i + k) & 1) ? 0xFFF0F0FF : 0xFFA0B0D0;
            draw_quad(c, argb, argb);
        }
    for (int k = -20; k < 5; k++) {
        float z = (float)k * 2;
        Vector wall[4] = {{-6, 0, z + 2}, {-6, 0, z}, {-6, 2, z}, {-6, 2, z + 2}};
        draw_quad(wall, 0xFF806040, 0xFFC0A080);
    }
    Vector ramp[4] = {{1, 0, -4}, {4, 0, -4}, {4, 1.5f, -10}, {1, 1.5f, -10}};
    draw_quad(ramp, 0xFFFFFFFF, 0xFF60A0FF);
    Triangle_EndBatch();

    grBufferSwap(0);
    render_expect_golden(test_golden_dir, "clipped_ground_wall_ramp");
}

} // namespace
