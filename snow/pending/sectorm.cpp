// Do-nothing bodies until the module sectorm (the sector lists) replaces them.
#include "sectorm.h"

void sectorm_read_sector_files() {}

const int32_t *sectorm_get_inclusion_list()
{
    static const int32_t empty[] = {-1};
    return empty;
}
