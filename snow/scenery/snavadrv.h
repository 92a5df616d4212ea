// The avalanche and blob driver: the level's avalanches and snow blobs, built at their script
// objects, their surfaces registered on the floor grid, and the floor polygons of patches.
// Each is called as callback(message, object) by the script objects (see sneascb.h).
#pragma once
#include <cstdint>

#include "snblob.h"
#include "snslab.h"

#define SNAVADRV_AVALANCHES 7
#define SNAVADRV_BLOBS 3
#define SNAVADRV_BLOB_EMITTERS 8

struct EASCallbackObject;
void LVL19_BLOB0_CB(int32_t message, EASCallbackObject *object);
void LVL19_BLOB1_CB(int32_t message, EASCallbackObject *object);
void LVL19_BLOB2_CB(int32_t message, EASCallbackObject *object);

// One triangle of a soft-body patch added to the floor grid as a fake polygon: the plane as
// normal x, y, z and d, three vertices, and a value that names it apart from every other.
void snavadrv_add_fake_triangle(const float *normal_xyzd, const float *v1_xyz, const float *v2_xyz,
                                const float *v3_xyz, uint32_t value);

void snavadrv_setup_avalanche_parm(SlabParm *pParm, int32_t avaID, EASCallbackObject *parent,
                                   EASCallbackObject *object);
// A filled slot is refused with a warning: its slab stays, with its area.
void snavadrv_create_avalanche(int32_t avaID, EASCallbackObject *parent, EASCallbackObject *object);
void snavadrv_start_avalanche(int32_t avaID);   // empty slot: nothing
void snavadrv_trigger_avalanche(int32_t avaID); // empty slot: nothing
void snavadrv_stop_avalanche(int32_t avaID);
// The grid's areas name their slot, so a probe after a stop finds it empty and does nothing.
void snavadrv_avalanche_area_cb(int gridSetTID, void *pData, float x, float y, float z);
const AvaImpulseSeq *snavadrv_sequence(int32_t avaID); // what a trigger plays
Slab *snavadrv_avalanche(int32_t avaID);                // the slot

void snavadrv_setup_blob_parm(BlobParm *pParm, EASCallbackObject *entity);
void snavadrv_free_blob_parm(BlobParm *pParm);
int snavadrv_create_blob(int32_t blobID, EASCallbackObject *entity);
void snavadrv_start_blob(int32_t blobID);
int snavadrv_kill_blob(int32_t blobID);
void snavadrv_blob_area_cb(int gridSetTID, void *pData, float x, float y, float z);
Blob *snavadrv_blob(int32_t blobID); // the slot

void snavadrv_init(); // race set-up
void snavadrv_exit();
