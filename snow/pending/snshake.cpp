// Do-nothing bodies until the module snshake (the seat shaker) replaces them.
#include "snshake.h"

void snshake_thread() {}
void snshake_off() {}
