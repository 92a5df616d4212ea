// Sector lists of the tracks.
#pragma once

void sectorm_read_sector_files();
