// Behaviour callbacks shared by the tracks: breakable scenery that bursts into 3D debris (its
// pieces loaded by a geometry prefix), and the generic smoke, haze and bounce callbacks.
// Each callback is called as callback(message, object) by the script objects (see sneascb.h).
#pragma once
#include <cstdint>

#include "explod3d.h"
#include "gamelib_types.h"
#include "geolib.h"
#include "sneasco.h"

#define SNCB_NAME_SIZE 32
#define SNCB_SOUND_LIMIT 2500.0f // squared distance within which a burst is heard
#define SNCB_MAX_CENTRES 512     // piece geometries recentred in one level
#define SNCB_MAX_SHARED 16       // breakable types with shared pieces
#define SNCB_USER_SIZE SNEASCO_USER_SIZE

struct snow_ship_t;

// One piece: its geometry, moved so that its own origin is its centre, and that centre.
struct sncb_piece_t {
    GeolibObject *geometry;
    Vector centre;
};

// The pieces of a breakable type. Shared by a type's objects, or kept in one object's `user`.
struct sncb_pieces_t {
    char prefix[SNCB_NAME_SIZE];
    float limit; // squared distance of the sound
    explod3d_setup_t setup;
    int32_t sound; // -1 none
    uint32_t sound_flags;
    GeolibObjectList *list;
    sncb_piece_t *pieces;
};
static_assert(sizeof(sncb_pieces_t) <= SNCB_USER_SIZE, "the per-object form keeps it in user");

// A breakable type whose objects share one pieces record: loaded by the first object's event 0,
// freed at the last one's event 5. The messages are the global init's own.
struct sncb_shared_t {
    const char *no_pieces;
    const char *no_memory;
    int32_t count;
    sncb_pieces_t pieces;
};

// The track types' explosion set-up: scale 1, no position spread, the track-ground probe, bounce
// 0.25, gravity 0.011, drag 0.999, no frame callback, no vertex colours.
explod3d_setup_t sncb_piece_setup(int32_t min_life, int32_t max_life, float scale_decay, float velocity_spread,
                                  float spin_spread, const char *name);

// A callback that writes its object's matrix on top of the motion's. The motion rebuilds the
// matrix each pass; one it left alone is still the callback's, so the callback starts again from
// the matrix it started from before, and never drifts.
struct sncb_overlay_t {
    Matrix base;    // the motion's matrix
    Matrix written; // what the callback wrote last
};
void sncb_overlay_init(sncb_overlay_t *overlay, const Matrix *current);
const Matrix *sncb_overlay_begin(sncb_overlay_t *overlay, const Matrix *current); // the matrix to start from
void sncb_overlay_end(sncb_overlay_t *overlay, Matrix *current, const Matrix *result);

// The per-object form's set-up: the track types' with gravity 0.03025 and vertex colours.
explod3d_setup_t sncb_object_setup(const char *name);

// Loads the pieces named by the record's prefix; an absent prefix loads nothing and says nothing.
void sncb_explode_global_init(sncb_pieces_t *pieces);
void sncb_explode_global_free(sncb_pieces_t *pieces); // safe on an empty record
// Throws the object's pieces with the hitting sled's velocity x 1.5, and plays the type's sound.
void sncb_explode(EASCallbackObject *cbobj, sncb_pieces_t *pieces);

// The per-object form: the record laid in `user` at event 0 and loaded.
sncb_pieces_t *sncb_object_pieces(EASCallbackObject *cbobj, const char *prefix, const explod3d_setup_t *setup,
                                  int32_t sound, uint32_t flags);

// A per-object breakable: event 0 lays and loads the object's own pieces, event 2 throws them,
// event 5 frees them.
void sncb_object_breakable(int32_t message, EASCallbackObject *cbobj, const char *prefix,
                           const explod3d_setup_t *setup, int32_t sound, uint32_t flags);

// The shared form's event 0 and event 5.
void sncb_shared_create(sncb_shared_t *type);
void sncb_shared_delete(sncb_shared_t *type);
// A shared-form breakable of the tracks: event 0 and 5 as above; event 2 throws the pieces with
// the hitting sled's velocity (forward axis when `along_forward`) x min(speed, 1.5) x 1.5, and
// plays `call` at trunc((1 - d2 / 2500) x 200) with flags 256.
void sncb_shared_breakable(int32_t message, EASCallbackObject *cbobj, sncb_shared_t *type, int32_t call,
                           int32_t along_forward);
// Loads with the type's own messages (the shared form's global inits).
void sncb_shared_load(sncb_shared_t *type);

// What the track types share of the explosion: nothing unless both lists exist and the object's
// sector is visible; otherwise every piece is thrown from its world centre with `velocity`.
// Gives whether it threw.
bool sncb_throw_pieces(EASCallbackObject *cbobj, sncb_pieces_t *pieces, const Vector *velocity);
// The hitting sled of hit kinds 1 to 4, else null.
snow_ship_t *sncb_hitting_sled(const EASCallbackObject *cbobj);
// The local player's sled, and through d2 its squared distance from the object; null if none.
snow_ship_t *sncb_local_sled(const EASCallbackObject *cbobj, float *d2);
// The call at trunc((1 - d2 / limit) x scale) while the local sled is nearer than the limit.
void sncb_play_near(const EASCallbackObject *cbobj, int32_t call, float limit, float scale, uint32_t flags);
Vector sncb_position(const EASCallbackObject *cbobj); // the translation of its matrix
// One of the tracks' sparks: additive, falling, bouncing off the floor at floor_height when
// floor_flag is set.
void sncb_spark(Vector *at, const Vector *velocity, int32_t floor_flag, float floor_height);
// A kind of spark: its emitter values, and the colour of the light of a spark object.
struct sncb_spark_kind_t {
    float size, growth, size_limit;
    int32_t texture, life;
    float gravity, fade;
    Vector colour;
};
extern const sncb_spark_kind_t sncb_yellow_sparks; // the ones sncb_spark throws
void sncb_spark_as(const sncb_spark_kind_t *kind, Vector *at, const Vector *velocity, int32_t floor_flag,
                   float floor_height);
// A spark object: now and then a burst of sparks off the floor below it, and its light flaring
// with the burst's size and dying a tenth a frame.
void sncb_spark_light(int32_t message, EASCallbackObject *cbobj, const sncb_spark_kind_t *kind);

// A sled that ran into a solid thing at `from`: pushed away from it, sprayed with snow toward
// it, its rider jolted.
void sncb_shove(snow_ship_t *sled, const Vector *from);

// A callback's two ambient state words, and the sound it keeps up by the local sled's distance
// within `window` sectors of the object.
struct sncb_ambient_t {
    float radius2, factor;
    int32_t call, volume, window;
    float level;
    int32_t active;
};
// Event 0 starts the level's ambient-sound process and clears the words, event 5 stops it; in a
// race every event sets the sound by the distance.
void sncb_ambient(int32_t message, const EASCallbackObject *cbobj, sncb_ambient_t *a);

// The fog's colour (0 to 255 a channel) and amount.
void sncb_fog(float r, float g, float b, float amount);

// The track-ground probe in the explosions' form.
float sncb_ground(float x, float ground, float z, intptr_t user);

// After the scene scripts stop: frees shared pieces still loaded (with a warning), zeroes the
// counters, forgets the recentred geometries and puts the screen's brightness back.
void sncb_level_exit();

// A callback's own record, laid in its object's user area.
template <typename T> T *sncb_user(EASCallbackObject *cbobj)
{
    static_assert(sizeof(T) <= SNCB_USER_SIZE, "the record lives in user");
    return reinterpret_cast<T *>(cbobj->user);
}

// Level hooks of the race; nothing to do in them.
void snjab_init();
void snjab_exit();

void SMOKE_CB(int32_t message, EASCallbackObject *object);
void HAZE_CB(int32_t message, EASCallbackObject *object);
void BOUNCE_CB(int32_t message, EASCallbackObject *object);
