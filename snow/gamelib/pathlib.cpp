// Path library: the path table, the current path and the nearest-vertex, interpolation,
// direction and sector-range queries.
#include "pathlib.h"

#include <array>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <strings.h>

#include "mathlib.h"
#include "miff.h"
#include "misc.h"

namespace
{

// Vertices searched on each side of a hint. A hint of 50 on a long path covers 30 to 70, which is
// 41 vertices.
constexpr int PATHLIB_HINT_WINDOW = 20;

// Native records; a record is free while its data pointer is null.
std::array<PathInfo, PATHLIB_MAXPATHS> s_pool;
// The loaded paths in load order, packed at the front with null behind them. The pointers lead
// into s_pool, whose records never move, so a PathInfo pointer stays good when another path is
// removed.
std::array<PathInfo *, PATHLIB_MAXPATHS> s_paths;
int p_nPathInfoCount;
// May be null. Whatever removes a path has to clear it here too.
PathInfo *s_current;

// Returns the record without marking it; it counts as used only once Pathlib_ResolveObject has set
// its data pointer.
PathInfo *pathlib_new_record()
{
    for (PathInfo &record : s_pool)
        if (!record.data)
            return &record;
    return nullptr;
}

// Squared, which is enough to compare distances; the search takes a single root at the end.
float pathlib_distance2(const PathVert &v, const Vector *p)
{
    float dx = v.x - p->x, dy = v.y - p->y, dz = v.z - p->z;
    return dx * dx + dy * dy + dz * dz;
}

} // namespace

int Pathlib_Init()
{
    Pathlib_Reset();
    return 0;
}

// Drops all paths without freeing their data. PathInfo pointers kept by callers then refer to
// cleared records.
void Pathlib_Reset()
{
    s_pool = {};
    s_paths = {};
    p_nPathInfoCount = 0;
    s_current = nullptr;
}

// Checks a chunk and points the record into it. The name comes first, seglength is at byte 16, the
// vertex count at byte 20, and the 20-byte vertices follow the head. The size must match exactly:
// three vertices need the head plus 60 bytes. On failure the record is left untouched.
PathInfo *Pathlib_ResolveObject(PathInfo *path, void *data, int size)
{
    auto *bytes = static_cast<uint8_t *>(data);
    int32_t count = -1;
    // A chunk too short for its head keeps the count of -1 and is refused below without being
    // read.
    if (size >= PATHLIB_HEAD_BYTES)
        std::memcpy(&count, bytes + 20, 4);
    // Worked out in 64 bits: a count of 300000000 needs 6000000000 bytes, which would overflow an
    // int and might then match by accident.
    int64_t resolved = PATHLIB_HEAD_BYTES + 20 * static_cast<int64_t>(count < 0 ? 0 : count);
    if (count < 0 || resolved != size) {
        misc_error("Pathlib_ResolveObject(): ERROR resolved size doesn't match chunk size\n"
                   "                        (resolved:%lld chunk:%d)\n",
                   static_cast<long long>(resolved), size);
        return nullptr;
    }
    std::memcpy(path->name, bytes, PATHLIB_NAME_SIZE);
    // The stored name may fill its whole field without a terminator.
    path->name[PATHLIB_NAME_SIZE] = 0;
    std::memcpy(&path->seglength, bytes + 16, 4);
    path->numVerts = count;
    // The vertices are not copied, so the chunk must stay in memory for as long as the path is in
    // use.
    path->verts = reinterpret_cast<PathVert *>(bytes + PATHLIB_HEAD_BYTES);
    path->data = data;
    return path;
}

// Adds a path for a loaded chunk; any other mode is taken as removal. A removal finds its path by
// the data pointer, so it must get the same address as the add.
void Pathlib_MiffHandler(int mode, void *data, int size)
{
    if (mode == MIFF_MODE_ADD) {
        if (p_nPathInfoCount >= PATHLIB_MAXPATHS) {
            misc_assert_failed("Pathlib_MiffHandler(): PATHLIB_MAXPATHS exceeded",
                               "p_nPathInfoCount >= PATHLIB_MAXPATHS", "pathlib", 86);
            Miff_RefuseChunk();
            return;
        }
        PathInfo *path = pathlib_new_record();
        if (!Pathlib_ResolveObject(path, data, size)) {
            Miff_RefuseChunk();
            return;
        }
        // Listed only after the chunk has been accepted, so a refused one leaves its record free
        // and the table unchanged.
        s_paths[p_nPathInfoCount++] = path;
        return;
    }
    for (int i = 0; i < p_nPathInfoCount; i++) {
        PathInfo *path = s_paths[i];
        if (path->data != data)
            continue;
        // A removed path must not stay current: its vertices go with the file.
        if (s_current == path)
            s_current = nullptr;
        *path = PathInfo{};
        // Closes the gap and keeps the load order. Removing index 1 of 4 moves paths 2 and 3 to 1
        // and 2, so indexes held by callers can shift.
        for (int k = i; k < p_nPathInfoCount - 1; k++)
            s_paths[k] = s_paths[k + 1];
        s_paths[--p_nPathInfoCount] = nullptr;
        return;
    }
    misc_assert_failed("Pathlib_MiffHandler(): Unregistered chunk removal", nullptr, "pathlib", 104);
}

// Ignores case; of several paths with one name, the earliest loaded is returned.
PathInfo *Pathlib_FindPath(const char *name)
{
    for (int i = 0; i < p_nPathInfoCount; i++)
        if (strcasecmp(s_paths[i]->name, name) == 0)
            return s_paths[i];
    return nullptr;
}

int Pathlib_GetNumPaths() { return p_nPathInfoCount; }

PathInfo *Pathlib_GetNthPath(int index) { return index >= 0 && index < p_nPathInfoCount ? s_paths[index] : nullptr; }

void Pathlib_SetCurrentPath(PathInfo *path) { s_current = path; }

PathInfo *Pathlib_GetCurrentPath() { return s_current; }

void Pathlib_ClearCurrentPath() { s_current = nullptr; }

// Searches window vertices on each side of a valid hint, cut to the path's ends: hint 95 of 100
// with window 20 covers 75 to 99. A hint outside the path means a search of all vertices. Returns
// -1 for a null argument or an empty path, and then leaves outDistance unwritten.
int Pathlib_FindNearestPathVertInRange(const PathInfo *path, int hint, const Vector *point, int window,
                                       float *outDistance)
{
    if (!path || !point)
        return -1;
    int last = path->numVerts - 1;
    int lo = 0, hi = last, answer = -1;
    if (hint >= 0 && hint <= last) {
        lo = hint - window < 0 ? 0 : hint - window;
        hi = hint + window > last ? last : hint + window;
        // Stands if no comparison below succeeds, as with a NaN coordinate.
        answer = hint;
    }
    float best = FLT_MAX;
    for (int i = lo; i <= hi; i++) {
        float d = pathlib_distance2(path->verts[i], point);
        // On equal distances the higher index wins.
        if (d <= best) {
            best = d;
            answer = i;
        }
    }
    if (outDistance && answer >= 0)
        *outDistance = std::sqrt(best);
    return answer;
}

int Pathlib_FindNearestPathVert(const PathInfo *path, const Vector *point, float *outDistance)
{
    return Pathlib_FindNearestPathVertInRange(path, -1, point, 0, outDistance);
}

// Gives 0 both when vertex 0 is nearest and when there is no current path or it is empty, so the
// result alone does not prove that a vertex exists.
int Pathlib_FindNearestVert(const Vector *point)
{
    int i = Pathlib_FindNearestPathVert(s_current, point, nullptr);
    return i < 0 ? 0 : i;
}

int Pathlib_FindNearestVertFromHint(int hint, const Vector *point)
{
    int i = Pathlib_FindNearestPathVertInRange(s_current, hint, point, PATHLIB_HINT_WINDOW, nullptr);
    return i < 0 ? 0 : i;
}

int Pathlib_GetNearestSector(const Vector *point)
{
    int i = Pathlib_FindNearestPathVert(s_current, point, nullptr);
    // The index is negative when there is no current path, so s_current is not dereferenced in
    // that case.
    return i < 0 ? -1 : s_current->verts[i].sector;
}

// Tells whether the vector points along the path (1) or against it (-1) at a vertex. A right angle
// counts as along, and so does a path too short to have a segment.
int Pathlib_GetDirectionSign(const PathInfo *path, int index, const Vector *vector)
{
    if (path->numVerts < 2)
        return 1;
    // The last vertex starts no segment, so it uses the one before it: with 10 vertices, index 9
    // becomes 8.
    if (index > path->numVerts - 2)
        index = path->numVerts - 2;
    if (index < 0)
        index = 0;
    const PathVert &a = path->verts[index];
    const PathVert &b = path->verts[index + 1];
    Vector dir = {b.x - a.x, b.y - a.y, b.z - a.z};
    math_vector_normalize(&dir);
    float dot = dir.x * vector->x + dir.y * vector->y + dir.z * vector->z;
    return dot < 0.0f ? -1 : 1;
}

Vector *Pathlib_Interpolate(float frame, const PathInfo *path, Vector *out)
{
    int n = path->numVerts;
    // Truncated toward zero, kept in int range before the conversion.
    float whole = std::trunc(frame);
    // Written as a negated comparison so that NaN also ends up as -1.
    int frame_int = whole < 0.0f || !(whole < static_cast<float>(n)) ? -1 : static_cast<int>(whole);
    if (frame_int < 0) {
        misc_assert_failed("Pathlib_Interpolate(): Bad point number",
                           "(frame_int < 0) || (frame_int >= path->numVerts)", "pathlib", 556);
        // An empty path has no vertex to fall back on, so out keeps its old contents.
        if (n == 0)
            return out;
        frame_int = whole >= static_cast<float>(n) ? n - 1 : 0;
    }
    // The path is treated as closed: with 4 vertices, frame 3.25 lies a quarter of the way from
    // vertex 3 back to vertex 0.
    int next = frame_int + 1 < n ? frame_int + 1 : 0;
    const PathVert &a = path->verts[frame_int];
    const PathVert &b = path->verts[next];
    float t = frame - static_cast<float>(frame_int);
    out->x = a.x + (b.x - a.x) * t;
    out->y = a.y + (b.y - a.y) * t;
    out->z = a.z + (b.z - a.z) * t;
    return out;
}

// Needs sector numbers that never decrease along the path, since it uses a binary search. With
// sectors 1, 1, 2, 2, 3, 5, asking for 2 to 3 gives vertices 2 to 4. The first sector must occur
// on the path; otherwise the result is 0 and the outputs are not written.
int Pathlib_FindSectorRange(const PathInfo *path, int sector, int lastSector, int *outFirst, int *outLast)
{
    int lo = 0, hi = path->numVerts - 1, middle = -1;
    while (lo <= hi) {
        int mid = lo + (hi - lo) / 2;
        int s = path->verts[mid].sector;
        if (s == sector) {
            middle = mid;
            break;
        }
        if (s < sector)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    if (middle < 0)
        return 0;
    // The search may hit any vertex of the sector, so step back to its first one.
    int first = middle;
    while (first > 0 && path->verts[first - 1].sector == sector)
        first--;
    int last = middle;
    // The last sector need not occur itself; the range ends before the first vertex with a higher
    // number.
    while (last < path->numVerts - 1 && path->verts[last + 1].sector <= lastSector)
        last++;
    *outFirst = first;
    *outLast = last;
    return 1;
}

void Pathlib_ShowLists()
{
    misc_debug("\npath list - %d loaded\n", p_nPathInfoCount);
    for (int i = 0; i < p_nPathInfoCount; i++)
        misc_debug("#%4d: %16s (%5d verts, seglength=%f)\n", i, s_paths[i]->name, s_paths[i]->numVerts,
                   static_cast<double>(s_paths[i]->seglength));
    misc_debug("\n");
}

void Pathlib_ShowPath(const PathInfo *path)
{
    misc_debug("\nShowing path %s (%5d verts, seglength=%f)\n", path->name, path->numVerts,
               static_cast<double>(path->seglength));
    for (int i = 0; i < path->numVerts; i++) {
        const PathVert &v = path->verts[i];
        misc_debug("#%4d: %5.3f,%5.3f,%5.3f (sector #%d)\n", i, static_cast<double>(v.x), static_cast<double>(v.y),
                   static_cast<double>(v.z), v.sector);
    }
    misc_debug("\n");
}
