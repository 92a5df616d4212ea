// Until the module sngame (the game-state machine) replaces it: the root process idles.
#include "sngame.h"

#include "pc/vemko/vemko.h"

void sngame_run()
{
    for (;;)
        sleep_me(1);
}
