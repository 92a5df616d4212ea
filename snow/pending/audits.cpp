// Do-nothing bodies until the module audits (the audit pages) replaces them.
#include "audits.h"

uint32_t audits_get(int) { return 0; }
void audits_write_definitions(FILE *) {}
