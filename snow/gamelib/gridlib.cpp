// Collision grids: resolves the floor and wall grid chunks (checking every count and index),
// finds a point's square through the row strips, and builds the shared candidate list.
#include "gridlib.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "miff.h"
#include "misc.h"

// Resolves collision grid chunks in place and answers which polygons lie near a point. A chunk is
// checked in full before its GridInfo replaces the set's entry in s_info; the matching GridSet
// holds what is added at run time, namely special areas and fake polygons. A query turns x and z
// into square indexes, searches the strip of that z row for the square, and appends its polygons
// to s_list. Area callbacks run next, then the set's fake polygons are appended. The list is
// shared by all sets and ends in a null pointer, so a later query or clear changes what an earlier
// caller still holds.
static_assert(sizeof(GridPoly) == 156);
// The tables are read straight from the chunk, and grid_check computes with the same literal
// sizes, so a changed struct must stop the build.
static_assert(sizeof(GridSquare) == 136);
static_assert(sizeof(GridStrip) == 12);

namespace
{

struct SpecialArea {
    int32_t firstX, firstZ, lastX, lastZ;
    GridRect rect;
    void *userData;
    GridAreaCallback callback;
};

struct GridSet {
    bool bInitialized;
    void *chunk; // the data the grid was resolved from
    std::array<SpecialArea, MAXSPECIALAREAS> areas;
    int nSpecialAreaCount;
    std::array<GridPoly, GRIDLIB_MAXFAKEPOLYS> fakePolys;
    // Runs parallel to fakePolys: the id at i belongs to the polygon at i.
    std::array<uint32_t, GRIDLIB_MAXFAKEPOLYS> fakeIds;
    int nFakePolyCount;
};

std::array<GridInfo, GRIDLIB_MAX> s_info;
std::array<GridSet, GRIDLIB_MAX> s_sets;
// The extra slot leaves room for the closing null when the list is full.
std::array<GridPoly *, GRIDLIB_MAXPOLYSINSET + 1> s_list;
int s_list_count;

// Returns true for a bad set, so callers leave at once; with assertions set to continue, this
// keeps the index out of the arrays.
bool grid_bad_set(int set, const char *message, int line)
{
    if (set >= 0 && set < GRIDLIB_MAX)
        return false;
    misc_assert_failed(message, "(nGridSet < 0) || (nGridSet >= GRIDLIB_MAX)", "gridlib", line);
    return true;
}

bool grid_error(const char *what, long long value)
{
    misc_error("Gridlib_ResolveObject(): ERROR %s (%lld)\n", what, value);
    return false;
}

// Square index along one axis, or -1 outside: a point below the origin is outside.
int grid_axis_index(float v, float origin, float size, int32_t squares)
{
    // Truncation alone is not enough: with origin 0 and size 10, v = -5 gives -0.5 and truncates
    // to zero, which would pass as square 0. The negated comparisons also turn NaN away before the
    // cast to int.
    float f = std::trunc((v - origin) / size);
    if (!(v - origin >= 0.0f) || !(f >= 0.0f) || !(f < static_cast<float>(squares)))
        return -1;
    return static_cast<int>(f);
}

// A corner index of a special area, clamped into 0..squares.
int32_t grid_clamped_index(float v, float origin, float size, int32_t squares)
{
    float f = size != 0.0f ? std::trunc((v - origin) / size) : 0.0f;
    if (!(f > 0.0f))
        return 0;
    // The upper clamp is one past the last square: with 8 squares of size 10 from origin 0, 95
    // gives 8.
    return f >= static_cast<float>(squares) ? squares : static_cast<int32_t>(f);
}

bool grid_check(const GridInfo &gi, int size)
{
    if (gi.xSquares < 0 || gi.zSquares < 0 || gi.totalPolys < 0 || gi.occupiedSquares < 0 || gi.totalStrips < 0)
        return grid_error("negative count", 0);
    // Summed in 64 bits, so large counts cannot wrap round to the chunk's size.
    int64_t resolved = GRIDLIB_HEAD_BYTES + 156 * static_cast<int64_t>(gi.totalPolys) +
                       136 * static_cast<int64_t>(gi.occupiedSquares) + 12 * static_cast<int64_t>(gi.totalStrips);
    if (resolved != size) {
        misc_error("Gridlib_ResolveObject(): ERROR resolved size does match chunk size\n");
        misc_error("                         (resolved:%lld chunk:%d)\n", static_cast<long long>(resolved), size);
        return false;
    }
    return true;
}

bool grid_check_tables(const GridInfo &gi)
{
    for (int i = 0; i < gi.occupiedSquares; i++) {
        const GridSquare &sq = gi.squares[i];
        if (sq.count < 0 || sq.count > GRIDLIB_MAXSQUAREPOLYS)
            return grid_error("bad square polygon count", i);
        // These indexes are later added to the polygon table without another test, so each must be
        // in range here.
        for (int k = 0; k < sq.count; k++)
            if (sq.polys[k] < 0 || sq.polys[k] >= gi.totalPolys)
                return grid_error("bad square polygon index", i);
    }
    for (int i = 0; i < gi.totalStrips; i++) {
        const GridStrip &st = gi.strips[i];
        // The sum is widened because first + count could overflow 32 bits and look small.
        if (st.count < 0 || st.first < 0 || static_cast<int64_t>(st.first) + st.count > gi.occupiedSquares)
            return grid_error("bad strip range", i);
        // Gridlib_FindSquare starts at the cursor without checking it, so it must already lie
        // inside the strip; an empty strip must have 0.
        if (st.cursor < 0 || (st.count > 0 && st.cursor >= st.count) || (st.count == 0 && st.cursor != 0))
            return grid_error("bad strip cursor", i);
    }
    return true;
}

bool Gridlib_ResolveObject(int nGridSet, void *data, int size)
{
    if (grid_bad_set(nGridSet, "Gridlib_ResolveObject(): Bad grid set", 204))
        return false;
    if (size < GRIDLIB_HEAD_BYTES)
        return grid_error("chunk shorter than the grid head", size);
    auto *bytes = static_cast<uint8_t *>(data);
    GridInfo gi{};
    std::memcpy(&gi.xOrigin, bytes + 0, 4);
    std::memcpy(&gi.zOrigin, bytes + 4, 4);
    std::memcpy(&gi.xSpotSize, bytes + 8, 4);
    std::memcpy(&gi.zSpotSize, bytes + 12, 4);
    std::memcpy(&gi.xSquares, bytes + 16, 4);
    std::memcpy(&gi.zSquares, bytes + 20, 4);
    std::memcpy(&gi.totalPolys, bytes + 24, 4);
    std::memcpy(&gi.occupiedSquares, bytes + 32, 4);
    std::memcpy(&gi.totalStrips, bytes + 40, 4);
    if (!grid_check(gi, size))
        return false;
    // The three tables follow the head without gaps, in this order. The pointers are usable only
    // because grid_check has matched the total to the chunk size.
    gi.polys = reinterpret_cast<GridPoly *>(bytes + GRIDLIB_HEAD_BYTES);
    gi.squares = reinterpret_cast<GridSquare *>(gi.polys + gi.totalPolys);
    gi.strips = reinterpret_cast<GridStrip *>(gi.squares + gi.occupiedSquares);
    if (!grid_check_tables(gi))
        return false;
    // Nothing in the set changes before this point, so a refused chunk leaves an earlier grid in
    // place.
    GridSet &set = s_sets[nGridSet];
    if (set.bInitialized)
        std::fprintf(stderr, "WARNING: Gridlib_ResolveObject() already has grid data for set %d\n", nGridSet);
    set.bInitialized = true;
    set.chunk = data;
    s_info[nGridSet] = gi;
    return true;
}

void grid_handler(int set, int mode, void *data, int size)
{
    if (mode == MIFF_MODE_ADD) {
        if (!Gridlib_ResolveObject(set, data, size))
            Miff_RefuseChunk();
        return;
    }
    // The chunk may have been replaced by a later one for the same set; removing it must not drop
    // the newer grid.
    if (s_sets[set].chunk != data)
        return;
    // The grid goes with its file: nothing may keep pointing into it.
    s_info[set] = GridInfo{};
    s_sets[set].bInitialized = false;
    s_sets[set].chunk = nullptr;
    s_sets[set].nSpecialAreaCount = 0;
    // The list is shared and may point into the departing chunk, so it is emptied whichever set is
    // removed.
    s_list_count = 0;
    s_list[0] = nullptr;
}

// Compares addresses, which is enough because squares refer to one polygon table by index.
bool grid_listed(const GridPoly *poly)
{
    for (int i = 0; i < s_list_count; i++)
        if (s_list[i] == poly)
            return true;
    return false;
}

} // namespace

int Gridlib_Init()
{
    s_info = {};
    for (GridSet &set : s_sets)
        set = GridSet{};
    s_list = {};
    s_list_count = 0;
    return 0;
}

int Gridlib_FreeAll() { return Gridlib_Init(); }

void Gridlib_MiffFloorHandler(int mode, void *data, int size) { grid_handler(GRIDLIB_FLOOR, mode, data, size); }

void Gridlib_MiffWallHandler(int mode, void *data, int size) { grid_handler(GRIDLIB_WALL, mode, data, size); }

// Hands out the live record, not a copy, so its pointers are cleared when the grid's chunk is
// removed.
GridInfo *Gridlib_GetInfoStructure(int nGridSet)
{
    if (grid_bad_set(nGridSet, "Gridlib_GetInfoStructure(): Bad grid set", 0))
        return nullptr;
    return &s_info[nGridSet];
}

int Gridlib_GetGridIndexes(int nGridSet, float x, float z, int *outX, int *outZ)
{
    if (grid_bad_set(nGridSet, "Gridlib_GetGridIndexes(): Bad grid set", 0))
        return 0;
    return Gridlib_GetGridIndexesByInfo(&s_info[nGridSet], x, z, outX, outZ);
}

int Gridlib_GetGridIndexesByInfo(const GridInfo *psGI, float x, float z, int *outX, int *outZ)
{
    if (!psGI) {
        misc_assert_failed("Gridlib_GetGridIndexes(): NULL grid info", "!psGI", "gridlib", 332);
        return 0;
    }
    // Covers a set with no grid, whose cleared sizes would otherwise be divisors.
    if (psGI->xSpotSize == 0.0f || psGI->zSpotSize == 0.0f)
        return 0;
    int ix = grid_axis_index(x, psGI->xOrigin, psGI->xSpotSize, psGI->xSquares);
    int iz = grid_axis_index(z, psGI->zOrigin, psGI->zSpotSize, psGI->zSquares);
    // There is one strip for each z row, so the row must exist in the strip table too, not just in
    // the square count. On failure the outputs are left untouched.
    if (ix < 0 || iz < 0 || iz >= psGI->totalStrips)
        return 0;
    *outX = ix;
    *outZ = iz;
    return 1;
}

// Relies on the squares of a strip being sorted by rising x. The walk starts where the last one
// ended, which keeps searches for a slowly moving point short. With squares at x 2, 5 and 9 and
// the cursor on 2, looking for 7 steps to 5, then 9, and returns null with the cursor left on 9.
GridSquare *Gridlib_FindSquare(GridInfo *info, float x, float z)
{
    int ix, iz;
    if (!Gridlib_GetGridIndexesByInfo(info, x, z, &ix, &iz))
        return nullptr;
    GridStrip &strip = info->strips[iz];
    if (strip.count == 0)
        return nullptr;
    int k = strip.cursor;
    int direction = 0;
    for (;;) {
        GridSquare *square = &info->squares[strip.first + k];
        if (square->x == ix)
            return square;
        if (square->x > ix) {
            // Having come up from a smaller x, meeting a larger one means that the wanted square
            // is absent. Without the direction test the walk would swing between the two for ever.
            if (k == 0 || direction > 0)
                return nullptr;
            strip.cursor = --k;
            direction = -1;
        } else {
            if (k == strip.count - 1 || direction < 0)
                return nullptr;
            strip.cursor = ++k;
            direction = 1;
        }
    }
}

GridSquare *Gridlib_GetGrid(int nGridSet, float x, float, float z)
{
    if (grid_bad_set(nGridSet, "Gridlib_GetGrid(): Bad grid set", 473))
        return nullptr;
    return Gridlib_FindSquare(&s_info[nGridSet], x, z);
}

// Appends to whatever the list already holds, so several points can be gathered into one list;
// Gridlib_ClearAndAddToPolyList starts afresh.
void Gridlib_AddToPolyList(int nGridSet, float x, float y, float z)
{
    if (grid_bad_set(nGridSet, "Gridlib_AddToPolyList(): Bad grid set", 521))
        return;
    GridInfo &gi = s_info[nGridSet];
    GridSet &set = s_sets[nGridSet];
    if (const GridSquare *square = Gridlib_FindSquare(&gi, x, z)) {
        for (int k = 0; k < square->count; k++) {
            GridPoly *poly = gi.polys + square->polys[k];
            // A polygon can be named by several squares, and earlier calls may have added it
            // already.
            if (grid_listed(poly))
                continue;
            // A full list ends the whole call: neither the area callbacks nor the fake polygons
            // are reached.
            if (s_list_count >= GRIDLIB_MAXPOLYSINSET) {
                misc_warning("Gridlib_AddToPolyList(): WARNING - GRIDLIB_MAXPOLYSINSET exceeded\n");
                s_list[s_list_count] = nullptr;
                return;
            }
            s_list[s_list_count++] = poly;
        }
    }
    // Closed before the callbacks run, so that they see a properly ended list.
    s_list[s_list_count] = nullptr;
    for (int i = 0; i < set.nSpecialAreaCount; i++) {
        const SpecialArea &area = set.areas[i];
        // The upper edges are excluded, so a point on the border of two adjoining areas belongs to
        // just one. A callback may add fake polygons, and those for this set join the list below
        // in the same call.
        if (area.rect.minX <= x && x < area.rect.maxX && area.rect.minZ <= z && z < area.rect.maxZ)
            area.callback(nGridSet, area.userData, x, y, z);
    }
    // One fewer than the list's limit once fake polygons come in.
    if (s_list_count + set.nFakePolyCount > GRIDLIB_MAXPOLYSINSET - 1) {
        // The fake polygons go in together or not at all; the list is already ended with null at
        // this point.
        misc_warning("Gridlib_AddToPolyList(): WARNING - GRIDLIB_MAXPOLYSINSET exceeded (from fake polys)\n");
        return;
    }
    for (int i = 0; i < set.nFakePolyCount; i++)
        s_list[s_list_count++] = &set.fakePolys[i];
    s_list[s_list_count] = nullptr;
}

// Clearing also drops the fake polygons of every set, so those wanted in this list must come from
// an area callback during the call.
void Gridlib_ClearAndAddToPolyList(int nGridSet, float x, float y, float z)
{
    Gridlib_ClearPolyList();
    Gridlib_AddToPolyList(nGridSet, x, y, z);
}

GridPoly **Gridlib_GetPolyList(int *count)
{
    if (count)
        *count = s_list_count;
    return s_list.data();
}

void Gridlib_ClearPolyList()
{
    s_list_count = 0;
    s_list[0] = nullptr;
    Gridlib_ClearFakePolys();
}

// Resets only the counts; the stored polygons stay until they are overwritten.
int Gridlib_ClearFakePolys()
{
    for (GridSet &set : s_sets)
        set.nFakePolyCount = 0;
    return 0;
}

int Gridlib_AddSpecialArea(int nGridSet, const GridRect *rect, GridAreaCallback callback, void *userData)
{
    if (grid_bad_set(nGridSet, "Gridlib_AddSpecialArea(): Bad grid set", 661))
        return -1;
    GridSet *xi = &s_sets[nGridSet];
    // The square indexes are worked out from the loaded grid, and areas are dropped when that grid
    // goes, so they must be added again after a reload.
    if (!xi->bInitialized) {
        misc_assert_failed("Gridlib_AddSpecialArea(): grid set not initialized", "!xi->bInitialized", "gridlib", 663);
        return -1;
    }
    if (xi->nSpecialAreaCount >= MAXSPECIALAREAS) {
        misc_assert_failed("Gridlib_AddSpecialArea(): MAXSPECIALAREAS exceeded",
                           "xi->nSpecialAreaCount >= MAXSPECIALAREAS", "gridlib", 666);
        return -1;
    }
    // A null callback would be called by the next query inside the area.
    if (!callback) {
        misc_assert_failed("Gridlib_AddSpecialArea(): NULL callback", "!pvCallback", "gridlib", 690);
        return -1;
    }
    const GridInfo &gi = s_info[nGridSet];
    SpecialArea &area = xi->areas[xi->nSpecialAreaCount++];
    // The rectangle is copied, but userData is kept as a bare pointer and must stay valid while
    // the area is registered.
    area.rect = *rect;
    area.firstX = grid_clamped_index(rect->minX, gi.xOrigin, gi.xSpotSize, gi.xSquares);
    area.firstZ = grid_clamped_index(rect->minZ, gi.zOrigin, gi.zSpotSize, gi.zSquares);
    area.lastX = grid_clamped_index(rect->maxX, gi.xOrigin, gi.xSpotSize, gi.xSquares);
    area.lastZ = grid_clamped_index(rect->maxZ, gi.zOrigin, gi.zSpotSize, gi.zSquares);
    area.userData = userData;
    area.callback = callback;
    return 0;
}

int Gridlib_AddFakePoly(int nGridSet, const GridPoly *poly, uint32_t id)
{
    if (grid_bad_set(nGridSet, "Gridlib_AddFakePoly(): Bad grid set", 709))
        return -1;
    GridSet *xi = &s_sets[nGridSet];
    // A known id is overwritten in place, so a list that already points at this slot sees the new
    // polygon. Searching before the limit test allows updates even when the table is full.
    for (int i = 0; i < xi->nFakePolyCount; i++)
        if (xi->fakeIds[i] == id) {
            xi->fakePolys[i] = *poly;
            return 0;
        }
    if (xi->nFakePolyCount >= GRIDLIB_MAXFAKEPOLYS) {
        misc_assert_failed("Gridlib_AddFakePoly(): GRIDLIB_MAXFAKEPOLYS exceeded",
                           "xi->nFakePolyCount >= GRIDLIB_MAXFAKEPOLYS", "gridlib", 723);
        return -1;
    }
    xi->fakePolys[xi->nFakePolyCount] = *poly;
    xi->fakeIds[xi->nFakePolyCount++] = id;
    return 0;
}

void Gridlib_ShowStructure(int nGridSet)
{
    if (grid_bad_set(nGridSet, "Gridlib_ShowStructure(): Bad grid set", 0))
        return;
    const GridInfo &gi = s_info[nGridSet];
    misc_debug("collision grid\n");
    misc_debug("x origin: %f\n", static_cast<double>(gi.xOrigin));
    misc_debug("z origin: %f\n", static_cast<double>(gi.zOrigin));
    misc_debug("x grid spot size: %f\n", static_cast<double>(gi.xSpotSize));
    misc_debug("z grid spot size: %f\n", static_cast<double>(gi.zSpotSize));
    misc_debug("x grid squares: %d\n", gi.xSquares);
    misc_debug("z grid squares: %d\n", gi.zSquares);
    misc_debug("total polygons: %d\n", gi.totalPolys);
    // Multiplied in 64 bits because the product of two 32-bit counts can overflow.
    misc_debug("total grid squares: %d\n", static_cast<int>(static_cast<int64_t>(gi.xSquares) * gi.zSquares));
    misc_debug("occupied grid squares: %d\n", gi.occupiedSquares);
    misc_debug("total grid strips: %d\n", gi.totalStrips);
}
