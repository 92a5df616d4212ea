// Remote locators: markers that float over the other racers' sleds, numbered over the players
// of linked cabinets, plain over the drones, fading in once the race runs.
#pragma once
#include <cstdint>

#include "gamelib_types.h"
#include "pexa/pexa.h"

constexpr uint16_t SNREMLOC_CLASS = 2025; // "remloc"
constexpr int SNREMLOC_LOCATORS = 12;
constexpr char SNREMLOC_DRONE_TEXTURE[] = "remlocd.vrk";
// Rows 0..7: the numbered markers of the linked players; rows 8..11 have none.
inline constexpr const char *snremloc_textures[SNREMLOC_LOCATORS] = {
    "remloc1.vrk", "remloc2.vrk", "remloc3.vrk", "remloc4.vrk", "remloc5.vrk", "remloc6.vrk",
    "remloc7.vrk", "remloc8.vrk", "",            "",            "",            "",
};

struct snremloc_t {
    int32_t kind;   // 0 a linked player's numbered marker, 1 a drone's
    int32_t entity; // -1 none
    pexa_sprite_t *sprite;
    sprite_image_t image;
    const Vector *position;
};

void snremloc_load_textures(); // race load
void snremloc_start();
// 1 once the locator of `entity` follows `position`; 0 when not started or it could not be made.
int32_t snremloc_create(int32_t entity, const Vector *position, int32_t kind, int32_t texture);
void snremloc_stop();
void snremloc_proc(intptr_t *args);
const snremloc_t *snremloc_get(int32_t entity);
float snremloc_get_opacity();
