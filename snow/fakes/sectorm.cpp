// Recording stand-ins for the sector lists (sectorm).
#include "sectorm.h"

#include "snfakes.h"

void sectorm_read_sector_files()
{
    snfakes_call("sectorm_read_sector_files()");
}
