// Recording stand-ins for the seat shaker (snshake).
#include "snshake.h"

#include "snfakes.h"

void snshake_thread()
{
    snfakes_call("snshake_thread()");
}

void snshake_off()
{
    snfakes_call("snshake_off()");
}
