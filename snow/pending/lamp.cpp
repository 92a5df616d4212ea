// Do-nothing bodies until the module lamp (the cabinet lamps) replaces them.
#include "lamp.h"

void lamp_tail_thread() {}
void lamp_disable() {}
void lamp_flash(uint8_t) {}
void lamp_stop_flash(uint8_t) {}
void lamp_off(uint8_t) {}
