// Do-nothing bodies until the module snsatk replaces them.
#include "snsatk.h"

void snsatk_init() {}
void snsatk_exit() {}
