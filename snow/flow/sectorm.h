// Sector lists of the tracks.
#pragma once
#include <cstdint>

void sectorm_read_sector_files();
// The sectors seen from the current sled's sector, ended by -1.
const int32_t *sectorm_get_inclusion_list();
