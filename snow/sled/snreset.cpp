// Sled resets onto the nearest path.
#include "snreset.h"

#include <algorithm>
#include <cfloat>

#include "pathlib.h"
#include "snai.h"
#include "snphysic.h"
#include "snship.h"

namespace
{

constexpr float PROBE_HEIGHT = 10000.0f;

Vector vertex(const PathInfo *path, int i) { return {path->verts[i].x, path->verts[i].y, path->verts[i].z}; }

// The target vertex or the first of the next ones with ground under it, never past the last;
// -1 when none has.
int grounded_vertex(const PathInfo *path, int target, Vector *at)
{
    // Up to SNRESET_SEARCH later vertices are tried, cut short at the path's last one: target 101
    // on a long path tries 101 to 121. *at is overwritten on each try, so it counts only when the
    // result is not -1.
    int last = std::min(target + SNRESET_SEARCH, path->numVerts - 1);
    for (int i = target; i <= last; i++) {
        *at = vertex(path, i);
        int32_t kind = 0;
        Vector normal = {0.0f, 1.0f, 0.0f};
        if (snphysic_probe_ground(at, &kind, &normal, at->y + PROBE_HEIGHT))
            return i;
    }
    return -1;
}

// Along the path at vertex i; the last vertex has no next one, so it takes the segment before it.
Vector path_direction(const PathInfo *path, int i)
{
    // With 1000 vertices, vertex 999 uses the segment from 998 to 999. The path must have at least
    // two vertices, which snreset_reset_ship checks first.
    int from = std::min(i, path->numVerts - 2);
    Vector a = vertex(path, from), b = vertex(path, from + 1);
    return {b.x - a.x, 0.0f, b.z - a.z};
}

} // namespace

PathInfo *snreset_nearest_drone_path(const snow_ship_t *ship, int32_t *index)
{
    // The current path and the sled's own index are the fallback. Their distance is not measured,
    // so they stand only when no drone path yields a vertex.
    PathInfo *best = Pathlib_GetCurrentPath();
    *index = ship->path_index;
    float best_distance = FLT_MAX;
    for (int n = 0; n < SNRESET_DRONE_PATHS; n++) {
        PathInfo *path = snai_get_path(n);
        if (!path)
            continue;
        float distance = FLT_MAX;
        int i = Pathlib_FindNearestPathVert(path, &ship->position, &distance);
        if (i >= 0 && distance < best_distance) {
            best_distance = distance;
            best = path;
            *index = i;
        }
    }
    return best;
}

int32_t snreset_near_path_end(const snow_ship_t *ship)
{
    const PathInfo *path = Pathlib_GetCurrentPath();
    if (!path || ship->path_index == -1)
        return 0;
    // With 1000 vertices, index 950 gives 0 and 951 gives 1.
    return ship->path_index > path->numVerts - SNRESET_PATH_END ? 1 : 0;
}

void snreset_reset_ship(snow_ship_t *ship, int32_t ahead, int32_t clear_speed)
{
    int32_t index = -1;
    PathInfo *path = snreset_nearest_drone_path(ship, &index);
    if (!path || index == -1 || path->numVerts < 2)
        return;
    int n = path->numVerts;
    // With 1000 vertices and 15 ahead, index 934 moves on to 949, but 935 would reach 950 and so
    // stays.
    int target = index + ahead < n - SNRESET_PATH_END ? index + ahead : index;
    target = std::clamp(target, 0, n - 2);
    Vector at;
    int placed = grounded_vertex(path, target, &at);
    if (placed < 0)
        return;
    // Nothing on the sled is written before this point, so the early returns leave it untouched.
    ship->position = ship->prev_position = at;
    Vector direction = path_direction(path, placed);
    ship->heading = snphysic_heading(&direction, ship->heading);
    ship->yaw_rate = 0.0f;
    // The chosen vertex may belong to a drone path, whose numbering differs, so the index is
    // looked up again on the current path.
    if (const PathInfo *current = Pathlib_GetCurrentPath())
        ship->path_index = Pathlib_FindNearestPathVert(current, &ship->position, nullptr);
    snphysic_clear_impulses(ship);
    snphysic_reset(ship, at.y);
    if (clear_speed)
        ship->speed = ship->drive_speed = 0.0f;
}
