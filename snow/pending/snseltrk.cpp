// Bodies until track select (snseltrk) replaces them: the track's number for its name.
#include "snseltrk.h"

#include <cstdio>

const char *snseltrk_get_name(int32_t track)
{
    static char name[24];
    std::snprintf(name, sizeof name, "TRACK %d", static_cast<int>(track) + 1);
    return name;
}
