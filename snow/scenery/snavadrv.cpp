// The avalanche and blob driver. So far: the floor polygons that the soft-body patches add under
// the sleds.
#include "snavadrv.h"

#include "gridlib.h"
#include "misc.h"

namespace
{

bool snavadrv_failed(bool failed, const char *expression, int line)
{
    if (failed)
        misc_assert_failed("snava assert \n", expression, "snavadrv", line);
    return failed;
}

} // namespace

void snavadrv_add_fake_triangle(const float *normal_xyzd, const float *v1_xyz, const float *v2_xyz,
                                const float *v3_xyz, uint32_t value)
{
    if (snavadrv_failed(!normal_xyzd, "!(normal_xyzd != ((void *)0))", 1110) ||
        snavadrv_failed(!v1_xyz, "!(v1_xyz != ((void *)0))", 1111) ||
        snavadrv_failed(!v2_xyz, "!(v2_xyz != ((void *)0))", 1112) ||
        snavadrv_failed(!v3_xyz, "!(v3_xyz != ((void *)0))", 1113))
        return;
    GridPoly poly{};
    poly.kind = GRIDLIB_POLY_TRIANGLE;
    const float *v[3] = {v1_xyz, v2_xyz, v3_xyz};
    for (int i = 0; i < 3; i++) {
        poly.v[i].x = v[i][0];
        poly.v[i].y = v[i][1];
        poly.v[i].z = v[i][2];
        poly.v[i].color = 0xFFFFFF;
    }
    poly.d = normal_xyzd[3];
    poly.normal[0] = normal_xyzd[0];
    poly.normal[1] = normal_xyzd[1];
    poly.normal[2] = normal_xyzd[2];
    poly.flags = 16;
    Gridlib_AddFakePoly(GRIDLIB_FLOOR, &poly, value);
}
