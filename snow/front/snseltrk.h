// Track select: the names the other screens print.
#pragma once
#include <cstdint>

const char *snseltrk_get_name(int32_t track); // the track's display name
