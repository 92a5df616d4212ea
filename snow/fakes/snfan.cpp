// Recording stand-ins for the blower fan (snfan).
#include "snfan.h"

#include "snfakes.h"

void snfan_thread()
{
    snfakes_call("snfan_thread()");
}

void snfan_off()
{
    snfakes_call("snfan_off()");
}
