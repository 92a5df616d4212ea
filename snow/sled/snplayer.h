// Riders: one record per entity, attached to its sled's body.
#pragma once
#include <cstdint>

#include "gamelib_types.h"
#include "snshadow.h"

struct anim_lib_t;
struct hobj_subobj;
struct hobj_t;

struct player_object {
    uint32_t attack_flags;  // swings and hits under way; 0 at rest
    int32_t state;          // 2: the rider is down
    hobj_subobj *sled_body; // the sled piece the rider sits on
    int32_t attack_steps;   // steps left of the swing under way
    int32_t snowballs;      // atomic snowballs, at most 12
    float health;           // 0..100
    int32_t super_attacks;  // super attack requests not yet launched
    snshadow_player_t shadow;
    Matrix matrix;          // the rider's own: where a rider thrown off the sled is
};

#define SNPLAYER_STATE_DOWN 2
#define SNPLAYER_MAX_SNOWBALLS 12
#define SNPLAYER_MAX_HEALTH 100.0f

player_object *snplayer_get_player_object(int32_t entity); // null while there is no rider
// Non-zero while the rider's animation moves the sled, with the pose it gives the sled.
int32_t snplayer_get_sled_anim(int32_t entity, Quaternion *rotation, Vector *scale, Vector *translation);
// A rider model for the select and loading screens; gives its character's animation library.
void snplayer_setup_display_hobj(hobj_t *hobj, int32_t character, anim_lib_t **library);
void snplayer_init_skeletons(); // at power-on
void snplayer_load();           // the rider models and animations, at power-on
void snplayer_jolt(player_object *player, float strength);
// 40 snow particles at the point, each with a random velocity.
void snplayer_spawn_burst(const Vector *point, const Vector *velocity);
void snplayer_tick_speech_cooldown(); // once a frame
// How well the rider's snowballs find their mark, and whom they seek (0..3).
void snplayer_set_missile_accuracy(player_object *player, float accuracy, int32_t target);
// The local rider's race result (0 won, 1 finished, 2 not finished, 3 time up).
void snplayer_set_finish_result(int32_t result);
