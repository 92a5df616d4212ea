// Script path points: numbered records of the CREATE_PATHPOINT blocks (fog, checkpoints,
// weather, headlights), gathered while the scripts are read and looked up by number and group.
#pragma once
#include <cstdint>

#define SNEASPP_VALUES 8
#define SNEASPP_NODE_RECORDS 8

// Word 0 the group (the kind of point), word 1 the number, ints from word 2, floats from word 10.
struct EASPathpoint {
    int32_t group;
    int32_t point;
    int32_t ints[SNEASPP_VALUES];
    float floats[SNEASPP_VALUES];
};
static_assert(sizeof(EASPathpoint) == 72);

struct EASScriptBlock;
int32_t sneaspp_kind(int32_t call, EASScriptBlock *block); // the CREATE_PATHPOINT kind

void sneaspp_init();
void sneaspp_patch_EASPathpoint(); // builds the table, sorted by (point, group)
void sneaspp_kill();
int32_t sneaspp_get_count();

EASPathpoint *sneas_find_EASPathpoint(int32_t point, int32_t group);
// The point itself in first; else the group's points on both sides of it; else none in both.
void sneas_find_EASPathpoints(int32_t point, int32_t group, EASPathpoint **first, EASPathpoint **second);
EASPathpoint *sneas_find_first_EASPathpoint(int32_t group);
