// Do-nothing bodies until the module orvel (the camera-path viewer) replaces them.
#include "orvel.h"

void Orvel_StartViewer() {}
