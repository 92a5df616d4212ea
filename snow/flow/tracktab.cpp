// The track table on its own, so that the sample writer can place each track's checkpoints by
// its end path point without the race set-up coming along.
#include "track.h"

const track_info_t track_table[MAX_TRACKS] = {
    {"lvl1", "lvl1pth", 0, 988, 55000},      {"lvl2", "lvl2pth", 1, 982, 55000},
    {"lvl3", "lvl3pth", 2, 956, 900000},     {"lvl4", "lvl4pth", 3, 976, 55000},
    {"lvl5", "lvl5pth", 4, 985, 55000},      {"lvl6", "lvl6pth", 5, 983, 900000},
    {"lvl7", "lvl7pth", 6, 988, 55000},      {"lvl8", "lvl8pth", 7, 973, 55000},
    {"lvl9", "lvl9pth", 8, 994, 900000},     {"lvl10", "lvl10pth", 9, 994, 900000},
    {"lvl11", "lvl11pth", 10, 994, 900000},  {"lvl12", "lvl12pth", 11, 994, 900000},
    {"lvl13", "lvl13pth", 12, 994, 900000},  {"lvl14", "lvl14pth", 13, 994, 900000},
    {"lvl15", "lvl15pth", 14, 994, 900000},  {"lvl16", "lvl16pth", 15, 994, 900000},
    {"lvl17", "lvl17pth", 16, 994, 900000},  {"lvl18", "lvl18pth", 17, 994, 900000},
    {"lvl19", "lvl19pth", 18, 994, 900000},  {"lvl20", "lvl20pth", 19, 994, 900000},
};
