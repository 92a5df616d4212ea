// Recording stand-ins for dynamic track lighting (light). A lighting group is logged as "#n",
// the n-th made since the last reset of the handles; "Light_Create" answered 1 makes creation
// fail.
#include "light.h"

#include "snfakes.h"

namespace
{

// Number of distinct handles; the numbering starts again at #0 after this many groups.
constexpr int GROUPS = 1024;
// Only the addresses of these elements matter, as handles; their values are not used.
int groups[GROUPS];
// Groups made since the last Light_Init, and so the number of the next one until the wrap.
int made;

LightingGroup *make()
{
    // A failed creation returns before made is advanced, so it uses up no number.
    if (snfakes_int("Light_Create"))
        return nullptr;
    // The handle is an int's address in disguise and must never be dereferenced as a
    // LightingGroup. Group 1025 gets the address of #0 again.
    return reinterpret_cast<LightingGroup *>(&groups[made++ % GROUPS]);
}

int number(const LightingGroup *group)
{
    // The distance from the start of the array gives back the number, so the pointer must come
    // from make(). Null gives -1 and is logged as "#-1".
    return group ? static_cast<int>(reinterpret_cast<const int *>(group) - groups) : -1;
}

} // namespace

void Light_Init()
{
    snfakes_call("Light_Init()");
    // Handles from before this call keep their numbers, so new groups share addresses with old
    // ones.
    made = 0;
}

void Light_SetupTrack() { snfakes_call("Light_SetupTrack()"); }
void Light_Exit() { snfakes_call("Light_Exit()"); }

LightingGroup *Light_CreateSphericalWithLinearFalloff(const Vector *p, const Vector *c, float inner, float outer)
{
    // Made before the log line is written, because the line ends with the new number. A failed
    // creation is therefore still logged, as #-1.
    LightingGroup *group = make();
    snfakes_call("Light_CreateSphericalWithLinearFalloff(%g %g %g, %g %g %g, %g, %g) #%d", p->x, p->y, p->z, c->x,
                 c->y, c->z, inner, outer, number(group));
    return group;
}

LightingGroup *Light_CreateSpherical(const Vector *p, const Vector *c, float radius)
{
    LightingGroup *group = make();
    snfakes_call("Light_CreateSpherical(%g %g %g, %g %g %g, %g) #%d", p->x, p->y, p->z, c->x, c->y, c->z, radius,
                 number(group));
    return group;
}

void Light_SetLightingGroupName(LightingGroup *g, const char *name)
{
    snfakes_call("Light_SetLightingGroupName(#%d, %s)", number(g), name);
}

void Light_ActivateLightingGroup(LightingGroup *g) { snfakes_call("Light_ActivateLightingGroup(#%d)", number(g)); }
void Light_InactivateLightingGroup(LightingGroup *g) { snfakes_call("Light_InactivateLightingGroup(#%d)", number(g)); }

void Light_SetLightingGroupLocation(LightingGroup *g, const Vector *p)
{
    snfakes_call("Light_SetLightingGroupLocation(#%d, %g %g %g)", number(g), p->x, p->y, p->z);
}

void Light_SetLightingGroupColor(LightingGroup *g, const Vector *c)
{
    snfakes_call("Light_SetLightingGroupColor(#%d, %g %g %g)", number(g), c->x, c->y, c->z);
}

void Light_SetLightingGroupStrength(LightingGroup *g, float strength)
{
    snfakes_call("Light_SetLightingGroupStrength(#%d, %g)", number(g), strength);
}

// The number is not given back: after removing #0 the next group is still #1.
void Light_RemoveLightingGroup(LightingGroup *g) { snfakes_call("Light_RemoveLightingGroup(#%d)", number(g)); }

// Adds the answer under "Light_ComputeSpotLighting" to each component.
int Light_ComputeSpotLighting(const Vector *point, int32_t flags, Vector *color)
{
    snfakes_call("Light_ComputeSpotLighting(%.2f, %.2f, %.2f, %d)", static_cast<double>(point->x),
                 static_cast<double>(point->y), static_cast<double>(point->z), flags);
    float add = static_cast<float>(snfakes_value("Light_ComputeSpotLighting"));
    // The same amount goes to all three components. An answer of 0.5 turns (0, 0.25, 0.5) into
    // (0.5, 0.75, 1) and returns 1; an answer of 0 leaves the colour alone and returns 0.
    color->x += add;
    color->y += add;
    color->z += add;
    return add != 0.0f;
}
