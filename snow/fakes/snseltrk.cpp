// Recording stand-ins for track select (snseltrk).
#include "snseltrk.h"

#include <cstdio>

#include "snfakes.h"

// "Track <n>" for track n.
const char *snseltrk_get_name(int32_t track)
{
    static char name[24];
    snfakes_call("snseltrk_get_name(%d)", track);
    std::snprintf(name, sizeof name, "Track %d", static_cast<int>(track));
    return name;
}
