// Recording stand-ins for the module snatomsb.
#include "snatomsb.h"
#include "snfakes.h"

void snatomsb_init() { snfakes_call("snatomsb_init()"); }
void snatomsb_exit() { snfakes_call("snatomsb_exit()"); }
