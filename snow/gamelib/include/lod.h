// Levels of detail: a table maps a squared distance to a detail index, 0 being the finest.
#pragma once
#include <cstdint>

#define MAX_LODS 8

struct LodEntry {
    float threshold; // squared distance from which this level applies; entry 0's is never read
    void *data;      // the caller's, e.g. the model of that level
};

struct LodTable {
    int32_t count;
    LodEntry entry[MAX_LODS];
};

void lod_init();
void lod_set_viewpoint(float x, float y, float z);
// The highest level whose threshold is not above d2; 0 when none is (or for a null table).
int lod_select_by_distance2(const LodTable *lod, float d2);
int lod_select_by_loc(const LodTable *lod, float x, float y, float z);
// Fillers: set count n (at most MAX_LODS are kept) and the thresholds, leaving the data words.
// Linear: (d0 + i step)^2. Squared: ((i step)^2 + d0)^2. Exponential: (base^(i step + offset) + d0)^2.
void lod_set_linear_distance(LodTable *lod, int n, float d0, float step);
void lod_set_squared_distance(LodTable *lod, int n, float d0, float step);
void lod_set_exponential_distance(LodTable *lod, int n, float d0, float step, float offset, float base);
