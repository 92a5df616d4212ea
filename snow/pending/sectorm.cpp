// Do-nothing bodies until the module sectorm (the sector lists) replaces them.
#include "sectorm.h"

void sectorm_read_sector_files() {}
