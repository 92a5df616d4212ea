// Recording stand-ins for the module snsatk.
#include "snsatk.h"
#include "snfakes.h"

void snsatk_init() { snfakes_call("snsatk_init()"); }
void snsatk_exit() { snfakes_call("snsatk_exit()"); }
