// Recording stand-ins for the ambient sounds (ambsnd).
#include "ambsnd.h"

#include "snfakes.h"

int ambsnd_add_block(const ambsnd_desc_t *d, int32_t path_point)
{
    // The entry callback is logged only as present or absent, since its address would differ
    // between builds. The block name is printed directly, so it must be a valid string.
    snfakes_call("ambsnd_add_block(%s, %d, %d, %d, %d, %s, %d, %d, %d, %.2f, %d, %d)", d->name, d->mode, d->keep,
                 d->extent_a, d->extent_b, d->entry ? "entry" : "none", d->priority, d->min_volume, d->max_volume,
                 d->volume_scale, d->further, path_point);
    return 0;
}

uint32_t ambsnd_get_track_mask(const ambsnd_block_t *block)
{
    snfakes_call("ambsnd_get_track_mask(%s)", block->name);
    // The mask is the answer set for this name, whichever block is asked about.
    return static_cast<uint32_t>(snfakes_int("ambsnd_get_track_mask"));
}
