// Sled collisions: each sled's eight collision spheres, the sled-to-sled pair test and response
// that "shipmain" runs once a frame, the per-sled wall test and the path-side test.
#pragma once
#include <cstdint>

#include "col.h"
#include "gamelib_types.h"

struct snow_ship_t;
struct PathInfo;

#define SNCOL_SPHERES 8
#define SNCOL_BASE_RADIUS 0.4f
#define SNCOL_STRETCH 3.25f
#define SNCOL_CONTACT_FRAMES 49
#define SNCOL_WALL_FRAMES 60
#define SNCOL_WALL_COUNTER_MAX 300
#define SNCOL_FLASH_FRAMES 30

struct sncol_t {
    ColSphere spheres[SNCOL_SPHERES]; // offsets turned with the sled, centres in the world
    int32_t contact_timer;            // frames since a sled contact of the local sled
    int32_t wall_sound_timer;
    int32_t wall_timer;
    int32_t wall_counter; // rises by 1 a wall-contact frame up to 300, falls by 3 without
};

void sncol_init_ship(snow_ship_t *ship);
void sncol_update_spheres(snow_ship_t *ship);
int sncol_collide_ships();
int sncol_collide_walls(snow_ship_t *ship);                                        // 1 after a wall contact
int sncol_wall_spin(snow_ship_t *ship, const Vector *normal);                      // the reported side, or 0
int sncol_get_path_side(const Vector *point, const PathInfo *path, int32_t index); // 1 or 2
void sncol_check_pups(snow_ship_t *ship);
// 1 when the two sleds overlap along the line between them; depth is written either way.
int sncol_contact_test(const Vector *pa, const Vector *fa, float ra, float sa, const Vector *pb, const Vector *fb,
                       float rb, float sb, float *depth);
