// Do-nothing bodies until the module snatomsb replaces them.
#include "snatomsb.h"

void snatomsb_init() {}
void snatomsb_exit() {}
