// Do-nothing bodies until the module snlink (the link protocol) replaces them.
#include "snlink.h"

void snlink_init() {}
