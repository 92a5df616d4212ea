// Do-nothing bodies until the module snfan (the blower fan) replaces them.
#include "snfan.h"

void snfan_thread() {}
void snfan_off() {}
