// Breakable scenery and the generic behaviour callbacks (smoke, haze, bounce).
#include "sncbmisc.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "camera.h"
#include "drstate.h"
#include "light.h"
#include "mathlib.h"
#include "misc.h"
#include "os/osrand.h"
#include "sectorm.h"
#include "sncb_l2.h"
#include "sncb_l5.h"
#include "sncb_l4.h"
#include "sneasco.h"
#include "snfog.h"
#include "sngame.h"
#include "snfx.h"
#include "snmisc.h"
#include "snphysic.h"
#include "snplayer.h"
#include "snship.h"
#include "snsnd.h"


namespace
{

// Piece geometries are shared by every object of a type and by a type loaded twice in a level:
// each is recentred once, and its centre kept here until the level ends.
struct Centre {
    // Compared by pointer alone, so an entry means something only as long as this geometry stays
    // loaded.
    const GeolibObject *geometry;
    Vector centre;
};
Centre centres[SNCB_MAX_CENTRES];
int32_t centre_count;

sncb_shared_t *loaded_types[SNCB_MAX_SHARED]; // shared types that loaded this level
int32_t loaded_type_count;

// The mean of the vertex positions; the vertices are then moved by minus it. Once per geometry.
Vector recentre(GeolibObject *g)
{
    // A second pass over the same geometry would find its vertices already about zero and return a
    // centre near zero, putting the piece at the object's origin. The stored centre keeps the real
    // offset.
    for (int32_t i = 0; i < centre_count; i++)
        if (centres[i].geometry == g)
            return centres[i].centre;
    Vector c = {0.0f, 0.0f, 0.0f};
    for (int i = 0; i < g->numVerts; i++)
        c = {c.x + g->verts[i].x, c.y + g->verts[i].y, c.z + g->verts[i].z};
    // A geometry without vertices keeps the zero centre instead of dividing by zero.
    if (g->numVerts > 0)
        math_vector_scale(&c, 1.0f / static_cast<float>(g->numVerts));
    // The table is checked before any vertex moves. When it is full, the untouched vertices go
    // with a zero centre, which still puts the piece in its right place.
    if (centre_count >= SNCB_MAX_CENTRES) {
        misc_warning("sncb_explode_global_init WARNING : piece %s not recentred\n", g->name);
        return {0.0f, 0.0f, 0.0f};
    }
    for (int i = 0; i < g->numVerts; i++) {
        g->verts[i].x -= c.x;
        g->verts[i].y -= c.y;
        g->verts[i].z -= c.z;
    }
    centres[centre_count++] = {g, c};
    return c;
}

// Fills p->list and p->pieces from p->prefix, which the caller must have set. Both are cleared
// first and the list is stored last, so after any early return the two are null and
// sncb_throw_pieces turns the set down.
void load_pieces(sncb_pieces_t *p, const char *no_pieces, const char *no_memory)
{
    p->list = nullptr;
    p->pieces = nullptr;
    GeolibObjectList *list = Geolib_GetListOfObjsWithPrefix(p->prefix);
    if (!list)
        return;
    // An empty list is still an allocation, so it is freed here as well as on the failed calloc
    // below.
    if (list->count <= 0) {
        misc_error("%s", no_pieces);
        std::free(list);
        return;
    }
    p->pieces = static_cast<sncb_piece_t *>(std::calloc(list->count, sizeof(sncb_piece_t)));
    if (!p->pieces) {
        misc_error("%s", no_memory);
        std::free(list);
        return;
    }
    // pieces[i] belongs to list->objects[i]; sncb_throw_pieces counts with the list and reads from
    // pieces, so the two must keep the same length and order.
    for (int i = 0; i < list->count; i++)
        p->pieces[i] = {list->objects[i], recentre(list->objects[i])};
    p->list = list;
}

// A type whose count falls to 0 and rises again is loaded more than once in a level. The scan
// keeps it to one entry, so sncb_level_exit deals with it once.
void remember_loaded(sncb_shared_t *type)
{
    for (int32_t i = 0; i < loaded_type_count; i++)
        if (loaded_types[i] == type)
            return;
    if (loaded_type_count < SNCB_MAX_SHARED)
        loaded_types[loaded_type_count++] = type;
}

// ---- Smoke ---------------------------------------------------------------------------------------

struct Smoke {
    Vector position;
    Vector direction;
    // Lower and upper bounds; each particle draws its own speed and size between them.
    float speed[2], size[2];
    // The spread is added to each velocity component, plus or minus, after the direction has been
    // scaled by the speed.
    float growth, size_limit, opacity, fade, spread, spin_range;
    // Smoke comes on one frame in `chance`, with 1 to `burst` particles at a time.
    int32_t texture, life, chance, burst;
};

// Zero in the object's data means "not set", so a level cannot ask for a real 0: an opacity of 0
// becomes 1.0. The type of the fallback picks the overload, and with it the array: given(o, 0, 5)
// reads int_data[0], while given(o, 3, 0.1f) reads float_data[3]. Dropping the f from a fallback
// would change which data is read.
float given(const EASObject *o, int i, float fallback) { return o->float_data[i] != 0.0f ? o->float_data[i] : fallback; }
int32_t given(const EASObject *o, int i, int32_t fallback) { return o->int_data[i] != 0 ? o->int_data[i] : fallback; }

// Reads the object's data once. The position is copied too, so smoke keeps rising from the place
// where the object stood at EAS_CB_INIT, even if it moves later.
void smoke_init(Smoke *s, const EASCallbackObject *cbobj)
{
    const EASObject *o = cbobj->object;
    s->position = sncb_position(cbobj);
    s->direction = {0.0f, 1.0f, 0.0f};
    // Straight up is the default. The test keeps a zero vector away from the normalise, and any
    // length will do for a given direction since speed is set separately.
    if (o->float_data[0] != 0.0f || o->float_data[1] != 0.0f || o->float_data[2] != 0.0f) {
        s->direction = {o->float_data[0], o->float_data[1], o->float_data[2]};
        math_vector_normalize(&s->direction);
    }
    s->speed[0] = given(o, 3, 0.1f);
    s->speed[1] = given(o, 4, 0.2f);
    s->size[0] = given(o, 5, 0.1f);
    s->size[1] = given(o, 6, 0.2f);
    s->growth = given(o, 7, 1.0f);
    s->size_limit = given(o, 8, 1.1f);
    s->opacity = given(o, 9, 1.0f);
    s->fade = given(o, 10, 0.9f);
    s->spread = given(o, 11, 0.1f);
    s->spin_range = given(o, 12, 5.0f);
    s->texture = given(o, 0, 5);
    s->life = given(o, 1, 30);
    s->chance = given(o, 2, 1);
    s->burst = given(o, 3, 2);
}

void smoke_frame(Smoke *s)
{
    // given() has already replaced a chance or burst of 0, so neither modulo divides by zero. With
    // the default chance of 1 the remainder is 0 every time and smoke comes on each visible frame.
    if (os_rand() % s->chance != 0)
        return;
    // The remainder runs from 0 to burst - 1, so the default burst of 2 makes one or two
    // particles.
    for (int n = os_rand() % s->burst + 1; n > 0; n--) {
        float speed = math_rand_float(s->speed[0], s->speed[1]);
        Vector v = {s->direction.x * speed, s->direction.y * speed, s->direction.z * speed};
        // With the defaults, speed 0.1 to 0.2 straight up and spread 0.1, x and z end up between
        // -0.1 and 0.1 and y between 0 and 0.3.
        v.x += math_rand_float(-s->spread, s->spread);
        v.y += math_rand_float(-s->spread, s->spread);
        v.z += math_rand_float(-s->spread, s->spread);
        float size = math_rand_float(s->size[0], s->size[1]);
        snfx_create_track_emitter(&s->position, &v, nullptr, size, s->growth, s->size_limit, s->texture, 0, s->life,
                                  0.0f, s->opacity, s->fade, 0, 0, 0.0f, s->spin_range != 0.0f, s->spin_range);
    }
}

// ---- Haze ----------------------------------------------------------------------------------------

struct Haze {
    int32_t count;
    Vector position;
    int32_t texture;
    // The names ending in 2 hold squared distances, to be compared with a squared distance without
    // taking a root.
    float alpha_far2, alpha_near2, alpha_max;
    float size_far2, size_near2, size_far, size_near;
    float fade;
};

// Where d2 lies between near and far, 0 to 1; a band of no width counts as near.
float band(float d2, float near2, float far2) { return far2 > near2 ? (d2 - near2) / (far2 - near2) : 0.0f; }

// The object's data gives plain distances; the four band limits are squared here, once, while the
// sizes at either end of the band stay as given.
void haze_init(Haze *h, const EASCallbackObject *cbobj)
{
    const EASObject *o = cbobj->object;
    auto squared = [](float d) { return d * d; };
    h->position = sncb_position(cbobj);
    h->texture = given(o, 0, 2);
    h->alpha_far2 = squared(given(o, 0, 199.0f));
    h->alpha_near2 = squared(given(o, 1, 5.0f));
    h->alpha_max = given(o, 2, 0.5f);
    h->size_far2 = squared(given(o, 3, 200.0f));
    h->size_near2 = squared(given(o, 4, 5.0f));
    h->size_far = given(o, 5, 20.0f);
    h->size_near = given(o, 6, 4.0f);
    h->fade = 1.0f;
}

// Both blends run linearly over the squared distance, not the distance, so they change slowly near
// the eye and faster further out. With the defaults at distance 100, d2 is 10000: alpha is 0.5 *
// (1 - 9975 / 39576), about 0.37, and size is 4 + 9975 / 39975 * 16, about 8.
void haze_frame(Haze *h)
{
    float d2 = math_vector_distance2(&h->position, camera_get_eye_position());
    float alpha = 0.0f, size = 0.0f;
    // Alpha reaches 0 at its far limit and stays there. With the defaults that is at 199, before
    // the size drops from 20 to 0 beyond 200, so the jump in size happens at zero alpha.
    if (d2 <= h->alpha_far2)
        alpha = d2 < h->alpha_near2 ? h->alpha_max : h->alpha_max * (1.0f - band(d2, h->alpha_near2, h->alpha_far2));
    if (d2 <= h->size_far2)
        size = d2 < h->size_near2 ? h->size_near
                                  : h->size_near + band(d2, h->size_near2, h->size_far2) * (h->size_far - h->size_near);
    snfx_create_haze_particle(&h->position, size, alpha, &h->fade, h->texture);
}

// ---- Bounce --------------------------------------------------------------------------------------

struct Bounce {
    // Channels 0 to 2 move the object along x, y and z; channels 3 to 5 turn it about x, y and z,
    // with the amplitude in degrees.
    float channel[6][3]; // amplitude, speed (degrees a frame), phase (degrees)
    sncb_overlay_t overlay;
};

void bounce_init(Bounce *b, const EASCallbackObject *cbobj)
{
    const EASObject *o = cbobj->object;
    for (int c = 0; c < 6; c++) {
        // The twelve floats are amplitude and speed pairs in channel order, so the turn about x,
        // channel 3, reads float_data[6] and [7].
        b->channel[c][0] = o->float_data[c * 2];
        b->channel[c][1] = o->float_data[c * 2 + 1];
        // A nonzero int_data[0] gives each channel its own random start, so that objects with the
        // same data do not swing in step. Otherwise they all start at phase 0, in the resting
        // pose.
        b->channel[c][2] = o->int_data[0] ? math_rand_float(0.0f, 360.0f) : 0.0f;
    }
    sncb_overlay_init(&b->overlay, &cbobj->dobj->ownMatrix);
}

// Builds each frame's pose afresh from the overlay's base matrix rather than from the last pose,
// so the swings do not add up and the object does not drift.
void bounce_frame(Bounce *b, EASCallbackObject *cbobj)
{
    Matrix out = *sncb_overlay_begin(&b->overlay, &cbobj->dobj->ownMatrix);
    Vector t;
    // The translation is worked out apart from the matrix and put back after the turns, so the
    // position does not depend on what the multiplications do to it.
    math_matrix_get_translation(&t, &out);
    t.x += b->channel[0][0] * std::sin(math_degrees_to_radians(b->channel[0][2]));
    t.y += b->channel[1][0] * std::sin(math_degrees_to_radians(b->channel[1][2]));
    t.z += b->channel[2][0] * std::sin(math_degrees_to_radians(b->channel[2][2]));
    void (*const turns[3])(Matrix *, const Matrix *, float) = {math_matrix_rotate_x, math_matrix_rotate_y,
                                                              math_matrix_rotate_z};
    for (int axis = 0; axis < 3; axis++) {
        const float *c = b->channel[3 + axis];
        Matrix r, turned;
        // The turn is itself a sine swing: an amplitude of 10 at phase 90 gives 10 degrees, and at
        // phase 270 gives -10. The axes are applied in the order x, y, z, and another order would
        // give another pose.
        turns[axis](&r, &math_identity_matrix, math_degrees_to_radians(c[0] * std::sin(math_degrees_to_radians(c[2]))));
        math_matrix_multiply(&turned, &out, &r);
        out = turned;
    }
    math_matrix_set_translation(&out, &t);
    // Phases advance after use, so the first frame shows the starting phase. At a speed of 3 a
    // full swing takes 120 frames. Wrapping keeps the phase small, so a float does not lose
    // precision over a long run.
    for (float *c : b->channel)
        if (c[0] != 0.0f)
            c[2] = math_wrap_degrees(c[2] + c[1]);
    sncb_overlay_end(&b->overlay, &cbobj->dobj->ownMatrix, &out);
}

// ---- Sparks --------------------------------------------------------------------------------------

struct Spark {
    int32_t previous; // brightness of the last frame, tenths
    Vector position;
    Vector direction;
    // Ground found once at init; every spark from this object uses the same flag and height, with
    // height 0 when there is none.
    int32_t floor_flag;
    float floor_height;
    int32_t brightness; // tenths, so that it falls to 0 exactly
    // May be null, in which case sparks still fly but no light is driven.
    LightingGroup *light;
};

// Picks one random direction that all later bursts of this object share, probes the ground, and
// makes the light switched off until the first burst.
void spark_init(Spark *s, const EASCallbackObject *cbobj, const Vector *colour)
{
    s->position = sncb_position(cbobj);
    float x = math_rand_float(-1.0f, 1.0f);
    float y = math_rand_float(-1.0f, 1.0f);
    float z = math_rand_float(-1.0f, 1.0f);
    s->direction = {x, y, z};
    math_vector_normalize(&s->direction);
    Vector hit;
    snphysic_surface_t surface;
    s->floor_flag = snphysic_probe_ground(&s->position, &hit, &surface, s->position.y + 3.0f) ? 1 : 0;
    s->floor_height = s->floor_flag ? hit.y : 0.0f;
    s->previous = s->brightness = 0;
    s->light = Light_CreateSphericalWithLinearFalloff(&s->position, colour, 10.0f, 20.0f);
    if (s->light) {
        Light_SetLightingGroupStrength(s->light, 1.0f);
        Light_InactivateLightingGroup(s->light);
    }
}

// Starts a burst on about one visible frame in 50 and then fades the light by a tenth a frame. The
// fade sits outside the visibility test, so a light that is lit goes on fading when the object
// goes out of view.
void spark_frame(Spark *s, const EASCallbackObject *cbobj, const sncb_spark_kind_t *kind)
{
    s->previous = s->brightness;
    if (cbobj->object->visible && os_rand() % 50 == 0) {
        // The count is 0 to 11; at 0 no spark flies and the light stays as it was.
        int32_t count = os_rand() % 12;
        for (int n = 0; n < count; n++) {
            float speed = math_rand_float(0.3f, 0.4f);
            float dx = math_rand_float(-0.2f, 0.2f);
            float dy = math_rand_float(0.0f, 0.15f);
            float dz = math_rand_float(-0.2f, 0.2f);
            Vector v = {s->direction.x * speed + dx, s->direction.y * speed + dy, s->direction.z * speed + dz};
            sncb_spark_as(kind, &s->position, &v, s->floor_flag, s->floor_height);
        }
        // A burst lights up only a dark lamp; one that comes during a fade adds sparks but leaves
        // the brightness alone. Ten tenths is the cap, so a count of 11 is as bright as 10.
        if (s->previous == 0)
            s->brightness = std::min(count, 10);
    }
    if (!s->light)
        return;
    if (s->previous == 0 && s->brightness > 0)
        Light_ActivateLightingGroup(s->light);
    // For a burst of 7 the strength is 0.7 on that frame, 0.6 on the next and 0.1 on the seventh,
    // which leaves brightness at 0. The eighth frame then switches the light off, unless a new
    // burst relights it.
    if (s->brightness > 0) {
        Light_SetLightingGroupStrength(s->light, static_cast<float>(s->brightness) * 0.1f);
        s->brightness--;
    } else if (s->light->isActive) {
        Light_InactivateLightingGroup(s->light); // the frame after its last tenth
    }
}

// The two messages that run a callback's per-frame work. EAS_CB_REACTION_EDGE is not among them;
// the breakables act on that one.
bool frame_event(int32_t message) { return message == EAS_CB_NORMAL || message == EAS_CB_REACTION; }

} // namespace

// Setting both copies makes the first sncb_overlay_begin see an unchanged matrix and keep this one
// as the base.
void sncb_overlay_init(sncb_overlay_t *overlay, const Matrix *current) { overlay->base = overlay->written = *current; }

// Gives the matrix to animate from. If the current one differs from what sncb_overlay_end last
// wrote, something else has set it, and it becomes the new base; if not, the old base stands and
// last frame's animation is dropped. The pointer leads into the overlay, so callers copy the
// matrix before changing it.
const Matrix *sncb_overlay_begin(sncb_overlay_t *overlay, const Matrix *current)
{
    // Compares bytes, not values, so the test holds only for an exact copy of what was written;
    // even a change from 0.0 to -0.0 counts as a new base.
    if (std::memcmp(current, &overlay->written, sizeof *current) != 0)
        overlay->base = *current;
    return &overlay->base;
}

// Must close each pass that changes the matrix. Writing the object's matrix without recording it
// here would make the next begin take the animated pose for the base, and the motion would pile
// up.
void sncb_overlay_end(sncb_overlay_t *overlay, Matrix *current, const Matrix *result)
{
    *current = overlay->written = *result;
}

// ---- Pieces --------------------------------------------------------------------------------------

explod3d_setup_t sncb_piece_setup(int32_t min_life, int32_t max_life, float scale_decay, float velocity_spread,
                                  float spin_spread, const char *name)
{
    // Filled by position, so the values must follow the field order of explod3d_setup_t.
    // Orientation, base velocity and centre are set again by sncb_throw_pieces at each throw.
    return {min_life, max_life, 1.0f, scale_decay, {0, 0, 0}, 0.0f,    {0, 0, 0}, velocity_spread, spin_spread, 0.0f,
            sncb_ground, 0,      0.25f, 0.011f,    nullptr,   0.999f, nullptr,   0,               0,           name};
}

explod3d_setup_t sncb_object_setup(const char *name)
{
    explod3d_setup_t setup = sncb_piece_setup(100, 140, 0.99975f, 0.25f, 0.1f, name);
    setup.gravity = 0.03025f;
    setup.vertex_colors = 1;
    return setup;
}

// The prefix must be in place before this call. Failure leaves an empty set, which breaks without
// pieces or sound.
void sncb_explode_global_init(sncb_pieces_t *pieces)
{
    load_pieces(pieces, "sncb_explode_global_init ERROR : No pieces in geometry\n",
                "sncb_explode_global_init ERROR : Could not allocate pieces\n");
}

// Frees the list and the array of centres but not the geometries they point to. Nulling both
// pointers makes a second call harmless, and the prefix and setup stay for another load.
void sncb_explode_global_free(sncb_pieces_t *pieces)
{
    std::free(pieces->list);
    std::free(pieces->pieces);
    pieces->list = nullptr;
    pieces->pieces = nullptr;
}

Vector sncb_position(const EASCallbackObject *cbobj)
{
    Vector at;
    math_matrix_get_translation(&at, &cbobj->dobj->ownMatrix);
    return at;
}

// The colour goes to the light in sncb_spark_light; sncb_spark_as does not hand it to the emitter,
// whose look comes from the texture.
const sncb_spark_kind_t sncb_yellow_sparks = {0.9f, 1.0f, 1.0f, SNFX_TEX_SPARK1, 60, -0.02f, 0.98f, {255.0f, 255.0f, 0.0f}};

void sncb_spark_as(const sncb_spark_kind_t *kind, Vector *at, const Vector *velocity, int32_t floor_flag,
                   float floor_height)
{
    snfx_create_track_emitter(at, velocity, nullptr, kind->size, kind->growth, kind->size_limit, kind->texture, 1,
                              kind->life, kind->gravity, 1.0f, kind->fade, 0, floor_flag, floor_height, 1, 25.0f);
}

void sncb_spark(Vector *at, const Vector *velocity, int32_t floor_flag, float floor_height)
{
    sncb_spark_as(&sncb_yellow_sparks, at, velocity, floor_flag, floor_height);
}

// Keeps its Spark in the object's user memory, which EAS_CB_INIT fills, so that message has to
// come before any other.
void sncb_spark_light(int32_t message, EASCallbackObject *cbobj, const sncb_spark_kind_t *kind)
{
    Spark *s = sncb_user<Spark>(cbobj);
    if (message == EAS_CB_INIT) {
        spark_init(s, cbobj, &kind->colour);
    } else if (frame_event(message)) {
        spark_frame(s, cbobj, kind);
    } else if (message == EAS_CB_EXIT && s->light) {
        // Clearing the pointer after the removal keeps a repeated exit from removing the light
        // twice.
        Light_RemoveLightingGroup(s->light);
        s->light = nullptr;
    }
}

void sncb_shove(snow_ship_t *sled, const Vector *from)
{
    // The push points from `from` towards the sled and is normalised below, so its strength does
    // not depend on the distance.
    snphysic_impulse_t impulse = {SNPHYSIC_PUSH, 0, {sled->position.x - from->x, sled->position.y - from->y,
                                                     sled->position.z - from->z}, 0.25f, 0.009f};
    math_vector_normalize(&impulse.direction);
    snphysic_add_impulse(sled, &impulse);
    // The burst goes the other way, back towards `from`, and is not normalised: at 3 units apart
    // its speed is 0.06.
    Vector burst = {0.02f * (from->x - sled->position.x), 0.02f * (from->y - sled->position.y),
                    0.02f * (from->z - sled->position.z)};
    snplayer_spawn_burst(&sled->position, &burst);
    if (sled->player)
        snplayer_jolt(sled->player, 0.75f);
}

// The caller sets the radius, factor, call, volume and window in `a`; level and active are running
// state, reset at init and updated by each distance pass.
void sncb_ambient(int32_t message, const EASCallbackObject *cbobj, sncb_ambient_t *a)
{
    if (message == EAS_CB_INIT) {
        snmisc_ambsnd_start();
        a->level = 0.0f;
        a->active = 0;
    } else if (message == EAS_CB_EXIT) {
        snmisc_ambsnd_stop();
    }
    // The level follows the distance in this game state alone; in others it is left as it stands.
    if (sngame_get_game_state() != SNGAME_OUT_GAME)
        return;
    Vector at = sncb_position(cbobj);
    snmisc_ambient_by_distance(a->radius2, a->factor, &a->level, &a->active, &at, a->call, a->volume, *cbobj->sector,
                               a->window);
}

void sncb_fog(float r, float g, float b, float amount)
{
    const float rgb[3] = {r, g, b};
    snfog_set_fog_color(GameDrawState_PackColor(rgb));
    snfog_set_fog(amount);
}

// Fits snmisc_ground_callback to the signature that the explosion setup wants; the last argument
// is ignored.
float sncb_ground(float x, float ground, float z, intptr_t) { return snmisc_ground_callback(x, ground, z, nullptr); }

// The hitter is an untyped pointer, and kinds 1 to 4 are the ones for which it is taken as a sled.
// For other kinds the result is null, and the breakables then throw their pieces with no added
// velocity.
snow_ship_t *sncb_hitting_sled(const EASCallbackObject *cbobj)
{
    int32_t kind = *cbobj->hit_kind;
    return kind >= 1 && kind <= 4 ? static_cast<snow_ship_t *>(*cbobj->hitter) : nullptr;
}

// d2 is optional and is written only when a sled is returned, so callers must test the result
// before reading it.
snow_ship_t *sncb_local_sled(const EASCallbackObject *cbobj, float *d2)
{
    snow_ship_t *ship = snship_get_ship(snship_get_local_ship());
    if (!ship || ship->type == SNSHIP_NONE)
        return nullptr;
    if (d2) {
        Vector at = sncb_position(cbobj);
        *d2 = math_vector_distance2(&at, &ship->position);
    }
    return ship;
}

// The limit is a squared distance, and volume falls linearly with the squared distance. With limit
// 400 and scale 200, a sled 10 units away has d2 100 and hears 0.75 * 200 = 150. At or beyond the
// limit no call is made.
void sncb_play_near(const EASCallbackObject *cbobj, int32_t call, float limit, float scale, uint32_t flags)
{
    float d2;
    if (sncb_local_sled(cbobj, &d2) && d2 < limit)
        snsnd_effect_call(call, static_cast<int>((1.0f - d2 / limit) * scale), flags);
}

// Returns true when the pieces were handed to explod3d; callers play the break sound on that
// alone, so an object in an unseen sector breaks silently.
bool sncb_throw_pieces(EASCallbackObject *cbobj, sncb_pieces_t *pieces, const Vector *velocity)
{
    if (!pieces->list || !pieces->pieces || !sectorm_sector_is_visible(*cbobj->sector))
        return false;
    const Matrix *m = &cbobj->dobj->ownMatrix;
    Vector origin = sncb_position(cbobj);
    // Keeps a pointer to this object's matrix, not a copy. A shared type uses one setup for all
    // its objects, so it must be set again at every throw.
    pieces->setup.orientation = m;
    pieces->setup.base_velocity = *velocity;
    for (int i = 0; i < pieces->list->count; i++) {
        Vector turned;
        // The vertices were moved to lie about zero, so each centre is turned with the object and
        // added back to its position. For an unturned object at (10, 0, 5), a piece with centre
        // (1, 2, 0) starts at (11, 2, 5).
        math_matrix_transform_direction(&turned, m, &pieces->pieces[i].centre);
        pieces->setup.center = {turned.x + origin.x, turned.y + origin.y, turned.z + origin.z};
        explod3d_create(&pieces->setup, pieces->pieces[i].geometry, nullptr);
    }
    return true;
}

// Pieces fly off at one and a half times the velocity of the sled that hit the object. A sound of
// -1 means none.
void sncb_explode(EASCallbackObject *cbobj, sncb_pieces_t *pieces)
{
    Vector velocity = {0.0f, 0.0f, 0.0f};
    if (const snow_ship_t *sled = sncb_hitting_sled(cbobj))
        math_vector_scale_copy(&velocity, &sled->velocity, 1.5f);
    if (sncb_throw_pieces(cbobj, pieces, &velocity) && pieces->sound != -1)
        sncb_play_near(cbobj, pieces->sound, pieces->limit, 255.0f, pieces->sound_flags);
}

// For objects that hold their own piece set in user memory. The prefix, setup, sound and flags are
// read at init alone; the break and the exit work from the stored copy.
void sncb_object_breakable(int32_t message, EASCallbackObject *cbobj, const char *prefix,
                           const explod3d_setup_t *setup, int32_t sound, uint32_t flags)
{
    if (message == EAS_CB_INIT)
        sncb_object_pieces(cbobj, prefix, setup, sound, flags);
    else if (message == EAS_CB_REACTION_EDGE)
        sncb_explode(cbobj, sncb_user<sncb_pieces_t>(cbobj));
    else if (message == EAS_CB_EXIT)
        sncb_explode_global_free(sncb_user<sncb_pieces_t>(cbobj));
}

sncb_pieces_t *sncb_object_pieces(EASCallbackObject *cbobj, const char *prefix, const explod3d_setup_t *setup,
                                  int32_t sound, uint32_t flags)
{
    sncb_pieces_t *p = sncb_user<sncb_pieces_t>(cbobj);
    // The clearing also supplies the terminator that strncpy leaves out when a long prefix fills
    // all but the last byte.
    std::memset(static_cast<void *>(p), 0, sizeof *p);
    std::strncpy(p->prefix, prefix, sizeof p->prefix - 1);
    p->limit = SNCB_SOUND_LIMIT;
    p->setup = *setup;
    p->sound = sound;
    p->sound_flags = flags;
    sncb_explode_global_init(p);
    return p;
}

// Loads without counting a user; sncb_shared_create does the counting.
void sncb_shared_load(sncb_shared_t *type)
{
    load_pieces(&type->pieces, type->no_pieces, type->no_memory);
    remember_loaded(type);
}

// The first object of a type loads the pieces and the rest just raise the count. The count goes up
// even if loading failed, so that creates and deletes stay matched.
void sncb_shared_create(sncb_shared_t *type)
{
    if (type->count == 0)
        sncb_shared_load(type);
    type->count++;
}

void sncb_shared_delete(sncb_shared_t *type)
{
    if (type->count <= 0)
        return; // never created: an event 5 without its event 0
    // Tests the count before the decrement: with three objects the first two deletes take it to 2
    // and 1, and the third frees the pieces.
    if (type->count-- == 1)
        sncb_explode_global_free(&type->pieces);
}

void sncb_shared_breakable(int32_t message, EASCallbackObject *cbobj, sncb_shared_t *type, int32_t call,
                           int32_t along_forward)
{
    if (message == EAS_CB_INIT) {
        sncb_shared_create(type);
    } else if (message == EAS_CB_EXIT) {
        sncb_shared_delete(type);
    } else if (message == EAS_CB_REACTION_EDGE) {
        Vector velocity = {0.0f, 0.0f, 0.0f};
        // The factor grows with speed up to a cap: at speed 1 it is 1.5, and from 1.5 upwards it
        // stays at 2.25. along_forward chooses the way the sled faces over the way it moves.
        if (const snow_ship_t *sled = sncb_hitting_sled(cbobj))
            math_vector_scale_copy(&velocity, along_forward ? &sled->forward : &sled->velocity,
                                   std::min(sled->speed, 1.5f) * 1.5f);
        if (sncb_throw_pieces(cbobj, &type->pieces, &velocity))
            sncb_play_near(cbobj, call, SNCB_SOUND_LIMIT, 200.0f, 256);
    }
}

// Forces every recorded type back to empty, with a warning for those still counted or loaded, so
// that the next level's first create loads afresh.
void sncb_level_exit()
{
    for (int32_t i = 0; i < loaded_type_count; i++) {
        sncb_shared_t *type = loaded_types[i];
        if (type->count != 0 || type->pieces.list || type->pieces.pieces)
            misc_warning("sncb_level_exit WARNING : %s pieces still loaded\n", type->pieces.prefix);
        sncb_explode_global_free(&type->pieces);
        type->count = 0;
    }
    loaded_type_count = 0;
    // Has to be cleared with the level: a new geometry at an old address would otherwise pass for
    // one already recentred and get the wrong centre.
    centre_count = 0;
    lvl2_level_exit();
    lvl4_level_exit();
    lvl5_level_exit();
}

void snjab_init() {}
void snjab_exit() {}

// ---- Generic callbacks ------------------------------------------------------------------------------

void SMOKE_CB(int32_t message, EASCallbackObject *object)
{
    Smoke *s = sncb_user<Smoke>(object);
    if (message == EAS_CB_INIT)
        smoke_init(s, object);
    else if (frame_event(message) && object->object->visible)
        smoke_frame(s);
}

void HAZE_CB(int32_t message, EASCallbackObject *object)
{
    Haze *h = sncb_user<Haze>(object);
    h->count++;
    if (message == EAS_CB_INIT)
        haze_init(h, object);
    else if (frame_event(message) && object->object->visible)
        haze_frame(h);
}

void BOUNCE_CB(int32_t message, EASCallbackObject *object)
{
    // Phases advance inside bounce_frame, so an object out of view stops its swing and takes it up
    // again from the same point.
    Bounce *b = sncb_user<Bounce>(object);
    if (message == EAS_CB_INIT)
        bounce_init(b, object);
    else if (frame_event(message) && object->object->visible)
        bounce_frame(b, object);
}
