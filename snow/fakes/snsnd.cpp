// Recording stand-ins for the game sound layer (snsnd).
#include "snsnd.h"

#include "snfakes.h"

void snsnd_init_sound()
{
    snfakes_call("snsnd_init_sound()");
}
