// The select screens' carousel of 3D models over the select scene: mode 0 the sled scene,
// mode 1 the track scene.
#pragma once
#include <cstdint>

void sninterp_load_scene(int32_t mode);
void sninterp_unload_scene();
void sninterp_init(int32_t mode);
void sninterp_free_orbit();
int32_t sninterp_get_orbit_state(); // 0 without a carousel
int32_t sninterp_next_key();        // -1 without a carousel
void sninterp_request_rotate(int32_t request);
void sninterp_set_key(float key);
int32_t sninterp_get_rotation();
void sninterp_set_select_enable(int32_t on);
