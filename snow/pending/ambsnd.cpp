// Do-nothing bodies until the module ambsnd (ambient sounds) replaces them.
#include "ambsnd.h"

int ambsnd_add_block(const ambsnd_desc_t *, int32_t) { return 0; }
uint32_t ambsnd_get_track_mask(const ambsnd_block_t *) { return 0; }
