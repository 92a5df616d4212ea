// Do-nothing bodies until the module snjab replaces them.
#include "snjab.h"

void snjab_init() {}
void snjab_exit() {}
