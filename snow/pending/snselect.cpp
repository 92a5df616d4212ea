// Do-nothing bodies until the select screens (snselect) replace them: no linked race.
#include "snselect.h"

int32_t snselect_get_linked_race() { return 0; }
