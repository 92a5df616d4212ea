// The avalanche and blob driver: the blob callbacks of track 19, and the floor polygons of patches.
// Each is called as callback(message, object) by the script objects (see sneascb.h).
#pragma once
#include <cstdint>

struct EASCallbackObject;
void LVL19_BLOB0_CB(int32_t message, EASCallbackObject *object);
void LVL19_BLOB1_CB(int32_t message, EASCallbackObject *object);
void LVL19_BLOB2_CB(int32_t message, EASCallbackObject *object);

// One triangle of a soft-body patch added to the floor grid as a fake polygon: the plane as
// normal x, y, z and d, three vertices, and a value that names it apart from every other.
void snavadrv_add_fake_triangle(const float *normal_xyzd, const float *v1_xyz, const float *v2_xyz,
                                const float *v3_xyz, uint32_t value);

void snavadrv_init(); // race set-up
void snavadrv_exit();
