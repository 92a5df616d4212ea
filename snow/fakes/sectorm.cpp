// Recording stand-ins for the sector lists (sectorm).
#include "sectorm.h"

#include <string>

#include "snfakes.h"

void sectorm_read_sector_files()
{
    snfakes_call("sectorm_read_sector_files()");
}

// Not logged: the track draw asks every frame. The list is "sectorm_get_inclusion_list.count"
// answers "sectorm_get_inclusion_list[0]", "[1]", ...; none by default.
const int32_t *sectorm_get_inclusion_list()
{
    constexpr int MAX_ENTRIES = 200;
    static int32_t list[MAX_ENTRIES + 1];
    int count = snfakes_int("sectorm_get_inclusion_list.count");
    int n = 0;
    for (; n < count && n < MAX_ENTRIES; n++)
        list[n] = snfakes_int("sectorm_get_inclusion_list[" + std::to_string(n) + "]");
    list[n] = -1;
    return list;
}
