/*
 * Logs rider calls and lends out twelve static rider records in place of real ones. Code under
 * test gets a record only while the test's answer allows it, whereas snfakes_rider reaches the
 * same records at any time, so a test can prepare or inspect them. The records are static, so what
 * is written to one stays until it is overwritten.
 */
#include "snplayer.h"
#include "snfakes.h"

namespace
{
player_object riders[12];
}

// The index is not checked, so the entity must be 0 to 11.
player_object *snfakes_rider(int32_t entity) { return &riders[entity]; }

// Riders exist once a test answers "snplayer_get_player_object" with 1.
player_object *snplayer_get_player_object(int32_t entity)
{
    // Logged before the checks, so a refused lookup, such as entity 12, still shows in the log.
    snfakes_call("snplayer_get_player_object(%d)", entity);
    if (!snfakes_int("snplayer_get_player_object") || entity < 0 || entity >= 12)
        return nullptr;
    return &riders[entity];
}

void snplayer_init_skeletons() { snfakes_call("snplayer_init_skeletons()"); }
void snplayer_load() { snfakes_call("snplayer_load()"); }

// While "snplayer_get_sled_anim" is set: a quarter turn about y, scale 1 and the translation
// (0, "snplayer.anim_y", 0).
int32_t snplayer_get_sled_anim(int32_t, Quaternion *rotation, Vector *scale, Vector *translation)
{
    // On 0 the three outputs are left untouched, so callers must test the result before reading
    // them.
    if (!snfakes_int("snplayer_get_sled_anim"))
        return 0;
    *rotation = {0.0f, 0.70710677f, 0.0f, 0.70710677f};
    *scale = {1.0f, 1.0f, 1.0f};
    *translation = {0.0f, static_cast<float>(snfakes_value("snplayer.anim_y")), 0.0f};
    return 1;
}

void snplayer_jolt(player_object *player, float strength)
{
    // The rider's number is its distance from the start of the array, so a pointer to riders[3]
    // logs 3 and null logs -1. The pointer must therefore come from this array.
    snfakes_call("snplayer_jolt(%d, %.3f)", player ? static_cast<int>(player - riders) : -1,
                 static_cast<double>(strength));
}

void snplayer_spawn_burst(const Vector *point, const Vector *velocity)
{
    snfakes_call("snplayer_spawn_burst(%.2f %.2f %.2f, %.3f %.3f %.3f)", static_cast<double>(point->x),
                 static_cast<double>(point->y), static_cast<double>(point->z), static_cast<double>(velocity->x),
                 static_cast<double>(velocity->y), static_cast<double>(velocity->z));
}

void snplayer_tick_speech_cooldown() { snfakes_call("snplayer_tick_speech_cooldown()"); }

void snplayer_set_missile_accuracy(player_object *player, float accuracy, int32_t target)
{
    // Same numbering as in snplayer_jolt, while target is logged as given.
    snfakes_call("snplayer_set_missile_accuracy(%d, %.2f, %d)", player ? static_cast<int>(player - riders) : -1,
                 static_cast<double>(accuracy), target);
}

// Builds nothing; the library is null.
void snplayer_setup_display_hobj(hobj_t *, int32_t character, anim_lib_t **library)
{
    // The model pointer is ignored, but library is written to and must not be null.
    snfakes_call("snplayer_setup_display_hobj(%d)", character);
    *library = nullptr;
}
void snplayer_set_finish_result(int32_t result) { snfakes_call("snplayer_set_finish_result(%d)", result); }
