// Recording stand-in for the game-state machine (sngame): returns, so the root process ends.
#include "sngame.h"

#include "snfakes.h"

void sngame_run() { snfakes_call("sngame_run()"); }
