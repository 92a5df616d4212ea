// Do-nothing bodies until the module lamp (the cabinet lamps) replaces them.
#include "lamp.h"

void lamp_tail_thread() {}
void lamp_disable() {}
