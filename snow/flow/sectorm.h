// Sector lists: for every sector of every track, the sectors that can be seen from it, one list
// for each direction (f and b). Read once at start-up from "sectm1.h" .. "sectm20.h".
#pragma once
#include <cstddef>
#include <cstdint>

#define SECTORM_MAX_TRACKS 20
#define MAX_SECTORS 200 // a count and a list stay below it

struct snow_ship_t;

struct sectorm_track_t {
    int32_t count;               // 0 when the file was refused
    int32_t *f[MAX_SECTORS];     // each ends with -1
    int32_t *b[MAX_SECTORS];
    int32_t *values;             // one block holding every list
};

void sectorm_read_sector_files();
// Parses the text of track n (1..20) into its entry; the text needs no terminator. 1 when read,
// 0 when refused (the entry is left empty).
int sectorm_parse_sector_file(int32_t track, const char *text, size_t length);
const sectorm_track_t *sectorm_get_track(int32_t track); // n = 1..20; null outside

void sectorm_system_init(int32_t track); // track index 0..19
void sectorm_set_ship(snow_ship_t *ship);
// The current sled's list: its f list when its list selector is 1, else its b list. After a
// failed check, an empty list.
const int32_t *sectorm_get_inclusion_list();
int sectorm_sector_is_visible(int32_t sector);
