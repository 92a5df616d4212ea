// Do-nothing bodies until the race camera replaces them.
#include "sncam.h"

void sncam_snap() {}
void sncam_blend_over(int32_t) {}
float sncam_get_shake_amplitude(int32_t) { return 0.0f; }
void sncam_start_shake(int32_t, float, float, float, float, int32_t) {}
int32_t sncam_get_view_index() { return 0; }
