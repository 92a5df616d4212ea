// Recording stand-ins for the module snjab.
#include "snjab.h"
#include "snfakes.h"

void snjab_init() { snfakes_call("snjab_init()"); }
void snjab_exit() { snfakes_call("snjab_exit()"); }
