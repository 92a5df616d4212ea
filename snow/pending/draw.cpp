// Do-nothing bodies until the module draw (track and object drawing) replaces them.
#include "draw.h"

void Draw_InitDrawStates() {}
