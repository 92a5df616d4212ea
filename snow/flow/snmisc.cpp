// Geometry helpers and the level's ambient sound.
#include "snmisc.h"

#include <cfloat>
#include <cmath>

#include "col.h"
#include "gridlib.h"
#include "mathlib.h"
#include "vemko/vemko.h"
#include "ambsnd.h"
#include "snatt.h"
#include "snfback.h"
#include "snphysic.h"
#include "snship.h"
#include "snsnd.h"

namespace
{

// Shared by the request function and the process below. The level lasts one frame and is the mark
// a later request must beat, while `playing` carries over from frame to frame.
struct Ambient {
    float level; // the loudest asked for this frame
    int32_t call;
    int32_t volume;
    int32_t playing; // the call started, -1 for none
};

Ambient ambient = {0.0f, -1, 0, -1};

// Forgetting the call matters as much as the silence: the next request for it then starts the
// sound again instead of only setting a volume.
void stop_channel()
{
    snsnd_audio().SetChannelsVolume(SNMISC_AMBIENT_MASK, 0);
    snsnd_audio().StopChannels(SNMISC_AMBIENT_MASK);
    ambient.playing = -1;
}

} // namespace

void snmisc_bbox_corners(const float *vertices, int32_t count, int32_t stride, float *out, int32_t out_stride)
{
    // The bounds start inside out, so the first point replaces both ends.
    float lo[3] = {FLT_MAX, FLT_MAX, FLT_MAX}, hi[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    for (int32_t i = 0; i < count; i++)
        for (int k = 0; k < 3; k++) {
            lo[k] = std::fmin(lo[k], vertices[i * stride + k]);
            hi[k] = std::fmax(hi[k], vertices[i * stride + k]);
        }
    if (count <= 0)
        lo[0] = lo[1] = lo[2] = hi[0] = hi[1] = hi[2] = 0.0f;
    // Corner 5 is binary 101, so it takes the high x, the low y and the high z.
    for (int c = 0; c < 8; c++)
        for (int k = 0; k < 3; k++)
            out[c * out_stride + k] = c & (1 << k) ? hi[k] : lo[k];
}

int32_t snmisc_spheres_overlap(const Vector *a, float ra, const Vector *b, float rb, float *overlap)
{
    *overlap = ra + rb - math_vector_distance(a, b);
    return *overlap > 0.0f;
}

void snmisc_ambient_by_distance(float radius2, float factor, float *level, int32_t *active, const Vector *position,
                                int32_t call, int32_t volume, int32_t sector, int32_t window)
{
    *level = 0.0f;
    *active = 0;
    if (snatt_attract_game_running())
        return;
    snow_ship_t *ship = snship_get_ship(snship_get_local_ship());
    if (!ship || ship->sector < sector - window || ship->sector > sector + window)
        return;
    float d = math_vector_distance2(&ship->position, position);
    // The strict test leaves the edge itself out and, as d is not negative, keeps radius2 above 0
    // for the division below. With radius2 1000, d = 250 gives level 0.75.
    if (!(d <= radius2 + SNMISC_AMBIENT_SLACK && d < radius2))
        return;
    *level = 1.0f - d / radius2;
    *active = 1;
    // Rumble needs the sled's own y axis to point upward, and falls off with the square: level
    // 0.75 and factor 2 give 1.125. It does not depend on this request winning the frame.
    if (ship->type == SNSHIP_LOCAL && ship->matrix.m[5] > 0.0f)
        snfback_rumble(*level * *level * factor);
    snmisc_set_ambient_level(call, volume, *level);
}

void snmisc_set_ambient_level(int32_t call, int32_t volume, float level)
{
    level = level < 0.0f ? 0.0f : level > 1.0f ? 1.0f : level;
    // Of two equal requests the first stays, and a level of 0 never starts a sound, since the mark
    // is at least 0.
    if (level <= ambient.level)
        return;
    ambient.level = level;
    ambient.call = call;
    ambient.volume = volume;
    int loudness = static_cast<int>(static_cast<float>(volume) * level);
    // A call already playing only changes volume; calling it again would start it over in each
    // frame.
    if (call == ambient.playing) {
        snsnd_audio().SetChannelsVolume(SNMISC_AMBIENT_MASK, loudness);
    } else {
        snsnd_effect_call(static_cast<uint32_t>(call), loudness, SNMISC_AMBIENT_FLAGS);
        ambient.playing = call;
    }
}

void snmisc_ambsnd_start()
{
    if (!existp(SNMISC_AMBSND_CLASS, 0xFFFF))
        qcreate("ambsnd", SNMISC_AMBSND_CLASS, snmisc_ambsnd_proc, 0, 0, 0, 0);
}

void snmisc_ambsnd_stop()
{
    // The process goes first. The channel is then stopped even if no call is recorded as playing.
    killall(SNMISC_AMBSND_CLASS, 0xFFFF);
    ambient = {0.0f, -1, 0, -1};
    stop_channel();
}

void snmisc_ambsnd_proc(intptr_t *)
{
    for (;;) {
        // Requests must arrive during the sleep. A level still at 0 on waking means nobody asked
        // in that frame.
        ambient.level = 0.0f;
        sleep_me(1);
        // The track's own ambient sounds share the channel while their process lives.
        if (ambient.level == 0.0f && ambient.playing >= 0 && !existp(AMBSND_SOUND_CLASS, 0xFFFF))
            stop_channel();
    }
}

int32_t snmisc_ambient_call() { return ambient.playing; }
float snmisc_ambient_level() { return ambient.level; }

float snmisc_ground_callback(float x, float ground, float z, void *)
{
    Vector p = {x, ground, z}, normal = {0.0f, 1.0f, 0.0f};
    int32_t kind = 0;
    return snphysic_probe_ground(&p, &kind, &normal, ground) ? p.y : ground;
}

// Only the velocity is changed, and only by the first triangle touched; the position is read, not
// moved.
int32_t snmisc_wall_deflect(float *x, float y, float *z, Vector *velocity, float radius)
{
    Vector at = {*x, y, *z}, none = {0.0f, 0.0f, 0.0f};
    ColSphere sphere;
    col_init_sphere(&sphere, radius, &at, &none, nullptr);
    Gridlib_ClearPolyList();
    Gridlib_AddToPolyList(GRIDLIB_WALL, *x, y, *z);
    int count = 0;
    GridPoly **polys = Gridlib_GetPolyList(&count);
    for (int i = 0; i < count; i++) {
        const GridPoly *poly = polys[i];
        snphysic_poly_triangle_t tri;
        snphysic_poly_triangle(poly, &tri);
        ColContact contact;
        if (!col_sphere_triangle(&sphere, &tri.tri, &contact))
            continue;
        // The ground-plane direction turns off the wall; the ground-plane speed stays.
        float speed = std::sqrt(velocity->x * velocity->x + velocity->z * velocity->z);
        Vector d = {velocity->x, 0.0f, velocity->z}, n = {tri.normal.x, 0.0f, tri.normal.z}, out;
        // Without a ground-plane speed or normal there is nothing to turn, so the contact is
        // reported with the velocity as it was.
        if (speed == 0.0f || math_vector_normalize(&n) == 0.0f)
            return 1;
        math_vector_normalize(&d);
        snphysic_reflect_vector(&d, &n, &out);
        velocity->x = out.x * speed;
        velocity->z = out.z * speed;
        return 1;
    }
    return 0;
}

// The sign tells the handedness: for the identity, x cross z is (0, -1, 0), and its dot with y is
// -1.
float snmisc_handedness(const Matrix *m)
{
    Vector x = {m->m[0], m->m[4], m->m[8]}, y = {m->m[1], m->m[5], m->m[9]}, z = {m->m[2], m->m[6], m->m[10]}, c;
    math_vector_cross(&c, &x, &z);
    return math_dot(&c, &y);
}
