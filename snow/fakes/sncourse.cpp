// Recording stand-ins for the race modules the sled processes call on the way: fog, particles.
#include "snfakes.h"
#include "snfog.h"
#include "snfx.h"

void snfog_set_from_pathpoint(int32_t index) { snfakes_call("snfog_set_from_pathpoint(%d)", index); }
void snfog_start() { snfakes_call("snfog_start()"); }
void snfog_set_fog(float level) { snfakes_call("snfog_set_fog(%.3f)", static_cast<double>(level)); }
float snfog_get_density() { return static_cast<float>(snfakes_value("snfog_get_density")); }

// The colour from the answers "snfog_get_color.r", ".g" and ".b".
const float *snfog_get_color()
{
    static float rgb[3];
    rgb[0] = static_cast<float>(snfakes_value("snfog_get_color.r"));
    rgb[1] = static_cast<float>(snfakes_value("snfog_get_color.g"));
    rgb[2] = static_cast<float>(snfakes_value("snfog_get_color.b"));
    return rgb;
}

void snfx_create_particle(const Vector *position, const Vector *velocity, float, float, int32_t)
{
    snfakes_call("snfx_create_particle(%.2f, %.2f, %.2f, %.3f, %.3f, %.3f)", static_cast<double>(position->x),
                 static_cast<double>(position->y), static_cast<double>(position->z), static_cast<double>(velocity->x),
                 static_cast<double>(velocity->y), static_cast<double>(velocity->z));
}
