// Do-nothing bodies until the sled effects (snow spray) module replaces them.
#include "spew.h"

void Spew_SideSpewCreate(spew_t *) {}
void Spew_TrailSpewCreate(spew_t *, int, float, int) {}
void Spew_SideSpewDelete(spew_t *) {}
void Spew_TrailSpewDelete(spew_t *) {}
