// The speaker and link tests and their burn-ins are not built yet: their menu items are there
// and do nothing.
#include "kelbrin.h"

int link_test(void *) { return 0; }
int link_burnin(void *) { return 0; }
int speaker_right_test(void *) { return 0; }
int speaker_left_test(void *) { return 0; }
int speaker_1khz_test(void *) { return 0; }
int speaker_100hz_test(void *) { return 0; }
int speaker_tune_test(void *) { return 0; }
int speaker_return(void *) { return 1; }  // goes back, as do_back
int speaker_burnin(void *) { return 0; }
