/*
 * Picks a detail level for an object from its squared distance to a shared viewpoint. The fill
 * functions write each entry's threshold already squared, so selection needs no square root.
 * lod_set_viewpoint() must be called with the current position before lod_select_by_loc() is used.
 */
#include "lod.h"

#include <cmath>

#include "misc.h"

namespace
{
float view_x, view_y, view_z;

// The entries a table may hold; a count beyond the array is cut to it.
int usable_count(int n) { return n > MAX_LODS ? MAX_LODS : n; }

// Searches from the far end, so thresholds should rise with the index; a distance equal to a
// threshold takes that level. Entry 0 is the fallback and its threshold is never compared, so
// counts of 1, 0 or less give 0.
int select(const LodTable *lod, float d2)
{
    for (int i = usable_count(lod->count) - 1; i >= 1; i--)
        if (lod->entry[i].threshold <= d2)
            return i;
    return 0;
}

// Stores the count and gives how many thresholds to write; 0 for a null table.
int start_fill(LodTable *lod, int n, int line)
{
    if (!lod) {
        misc_assert_failed("lod_set_linear_distance(): NULL lod", "!lod", "lod", line);
        return 0;
    }
    // A negative count is stored as it is, and the callers' loops then write nothing.
    lod->count = usable_count(n);
    return lod->count;
}
} // namespace

void lod_init() {}

void lod_set_viewpoint(float x, float y, float z)
{
    view_x = x;
    view_y = y;
    view_z = z;
}

int lod_select_by_distance2(const LodTable *lod, float d2)
{
    if (!lod) {
        misc_assert_failed("lod_select_by_distance2(): NULL lod", "!lod", "lod", 49);
        return 0;
    }
    return select(lod, d2);
}

int lod_select_by_loc(const LodTable *lod, float x, float y, float z)
{
    if (!lod) {
        misc_assert_failed("lod_select_by_loc(): NULL lod", "!lod", "lod", 75);
        return 0;
    }
    float dx = x - view_x, dy = y - view_y, dz = z - view_z;
    return select(lod, dx * dx + dy * dy + dz * dz);
}

void lod_set_linear_distance(LodTable *lod, int n, float d0, float step)
{
    int count = start_fill(lod, n, 98);
    for (int i = 0; i < count; i++) {
        float d = d0 + static_cast<float>(i) * step;
        lod->entry[i].threshold = d * d;
    }
}

void lod_set_squared_distance(LodTable *lod, int n, float d0, float step)
{
    int count = start_fill(lod, n, 126);
    for (int i = 0; i < count; i++) {
        float s = static_cast<float>(i) * step;
        float d = s * s + d0;
        lod->entry[i].threshold = d * d;
    }
}

// With base 2, step 1, offset 5 and d0 0, entry 3 is 2^8 = 256, stored as 65536.
void lod_set_exponential_distance(LodTable *lod, int n, float d0, float step, float offset, float base)
{
    int count = start_fill(lod, n, 156);
    for (int i = 0; i < count; i++) {
        float d = std::pow(base, static_cast<float>(i) * step + offset) + d0;
        lod->entry[i].threshold = d * d;
    }
}
