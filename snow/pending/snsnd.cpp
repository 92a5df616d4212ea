// Do-nothing bodies until the module snsnd (the game sound layer) replaces them.
#include "snsnd.h"

void snsnd_init_sound() {}
