// The attract camera flown through every demo race of the sample cabinet, in step mode without
// drawing: along the centre of the view, no snow patch (slab, spill or blob) lies nearer than the
// watched sled, and the eye is not in the ground. The race camera through a sled's crashes into a
// wall: the eye is never behind a wall, nor under one, and while the rider is thrown neither is
// the look-at point; while the rider rides, the eye is not in the sled, the sled is on the
// screen whole, by a margin, with no wall before it, and no wall's face fills the picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "camera.h"
#include "control.h"
#include "gridlib.h"
#include "iolib/vboard.h"
#include "mathlib.h"
#include "race_harness.h"
#include "snatt.h"
#include "snavadrv.h"
#include "snblob.h"
#include "sncam.h"
#include "sngame.h"
#include "snphysic.h"
#include "snplayer.h"
#include "snship.h"
#include "snslab.h"

namespace
{
constexpr int DEMO_FRAMES = 2000; // a demo race and the set-up of the next
constexpr float SLED_ROOM = 1.5f; // the sled's own size round its position along the ray
constexpr float EYE_ROOM = 2.0f;  // in front of the eye
constexpr float GROUND_STEP = 0.25f;
constexpr int TO_RACE_FRAMES = 900;         // power-on, the loading screen, the fly-in and the countdown
constexpr int TO_CRASH_FRAMES = 90 * 60;    // the crash comes well within this
constexpr int AFTER_CRASH_FRAMES = 10 * 60; // scraping along the wall, the rider down, the resets
constexpr uint32_t FULL_THROTTLE = 1020, FULL_RIGHT = 1020, FULL_LEFT = 0, LEFT = 200, REST = 510;
constexpr int SECONDS = 60;       // frames
constexpr float SLED_TOP = 1.5f;  // above the sled's position: the rider's back
constexpr float SLED_TAIL = 2.0f; // nearer the sled's position the eye is inside its tail
constexpr float SCREEN_W = 640.0f, SCREEN_H = 480.0f;
constexpr float SCREEN_MARGIN = 8.0f; // pixels a riding sled's box stays inside the picture
constexpr float PUT_BACK = 10.0f;     // further in a frame: the sled was put back on the track
constexpr int CATCH_UP_FRAMES = 45;   // the camera's swing after it (the longest blend)
constexpr float BEHIND_REACH = 30.0f; // further behind a wall lies another stretch of track
// The sample sled with its rider in its own axes: across, back to the tread's end, on to the
// skis' tips.
constexpr float SLED_HALF_WIDTH = 0.75f, SLED_BACK = 1.5f, SLED_FRONT = 2.0f;

struct Ray {
    Vector from, dir; // dir unit
};

Vector along(const Ray &r, float t)
{
    Vector p = r.from;
    math_vector_add_scaled(&p, &r.dir, t);
    return p;
}

// Where the ray meets the triangle, or nothing (Moller-Trumbore, both faces).
std::optional<float> hit_triangle(const Ray &r, const Vector &a, const Vector &b, const Vector &c)
{
    Vector e1, e2, p, s, q;
    math_vector_subtract(&e1, &b, &a);
    math_vector_subtract(&e2, &c, &a);
    math_vector_cross(&p, &r.dir, &e2);
    const float det = math_dot(&e1, &p);
    if (std::fabs(det) < 1e-9f)
        return std::nullopt;
    math_vector_subtract(&s, &r.from, &a);
    const float u = math_dot(&s, &p) / det;
    math_vector_cross(&q, &s, &e1);
    const float v = math_dot(&r.dir, &q) / det;
    if (u < 0.0f || v < 0.0f || u + v > 1.0f)
        return std::nullopt;
    const float t = math_dot(&e2, &q) / det;
    return t > 0.0f ? std::optional<float>(t) : std::nullopt;
}

// The nearest point of a patch on the ray, each cell as two triangles of its corners.
float hit_patch(const Ray &r, const snava_patch_t *patch, float nearest)
{
    if (!patch || !patch->pParticles)
        return nearest;
    auto corner = [&](int32_t col, int32_t row) {
        Vector w;
        math_matrix_transform_point(&w, &patch->modelMatrix, &patch->pParticles[row * patch->width + col].pos);
        return w;
    };
    for (int32_t row = 0; row + 1 < patch->height; row++)
        for (int32_t col = 0; col + 1 < patch->width; col++) {
            const Vector a = corner(col, row), b = corner(col + 1, row), c = corner(col + 1, row + 1),
                         d = corner(col, row + 1);
            for (std::optional<float> t : {hit_triangle(r, a, b, c), hit_triangle(r, a, c, d)})
                if (t && *t < nearest)
                    nearest = *t;
        }
    return nearest;
}

float hit_patches(const Ray &r, float nearest)
{
    for (int32_t id = 0; id < SNAVADRV_AVALANCHES; id++)
        if (const Slab *slab = snavadrv_avalanche(id)) {
            nearest = hit_patch(r, slab->pPatch, nearest);
            if (slab->pPatch && slab->pPatch->pSpill)
                nearest = hit_patch(r, slab->pPatch->pSpill->pPatch, nearest);
        }
    for (int32_t id = 0; id < SNAVADRV_BLOBS; id++)
        if (const Blob *blob = snavadrv_blob(id))
            nearest = hit_patch(r, blob->pPatch, nearest);
    return nearest;
}

// The first point of the ray below the floor (the track and whatever lies on it), by steps, in
// the eye's own room: further out the view may well meet the snow before the sled (a crest, the
// fly-bys' look ahead).
float hit_ground(const Ray &r, float nearest)
{
    for (float t = 0.0f; t < std::min(nearest, EYE_ROOM); t += GROUND_STEP) {
        const Vector p = along(r, t);
        Vector hit;
        snphysic_surface_t surface{};
        if (snphysic_probe_ground(&p, &hit, &surface, p.y + 1000.0f) && hit.y > p.y)
            return t;
    }
    return nearest;
}

// What the frame shows at its centre: the nearest scenery on the view's centre line, where it
// lies nearer than the watched sled, else an empty text.
std::string blocked_centre()
{
    const snow_ship_t *ship = sncam_get_state()->ship;
    Ray r{*camera_get_eye_position(), *camera_get_view_vector()};
    math_vector_scale(&r.dir, -1.0f); // the view vector points back at the eye
    math_vector_normalize(&r.dir);
    Vector to_sled;
    math_vector_subtract(&to_sled, &ship->position, &r.from);
    // The close fly-by passes the sled: then only the eye's own room is checked.
    const float sled = std::max(math_dot(&to_sled, &r.dir) - SLED_ROOM, EYE_ROOM);
    const float patch = hit_patches(r, sled), ground = hit_ground(r, sled);
    if (patch < sled)
        return "a snow patch at " + std::to_string(patch) + ", the sled at " + std::to_string(sled);
    if (ground < sled)
        return "the ground at " + std::to_string(ground) + ", the sled at " + std::to_string(sled);
    return "";
}

// How far the point lies in front of the wall's plane (behind it below 0).
float in_front(const GridPoly &p, const Vector &v)
{
    return p.normal[0] * v.x + p.normal[1] * v.y + p.normal[2] * v.z + p.d;
}

// Whether a point lies across the wall's run and below its top.
bool on_or_under(const GridPoly &p, const Vector &v)
{
    auto run = [&p](float x, float z) { return -p.normal[2] * x + p.normal[0] * z; };
    float lo = run(p.v[0].x, p.v[0].z), hi = lo, top = p.v[0].y;
    for (int k = 1; k < 3; k++) {
        lo = std::min(lo, run(p.v[k].x, p.v[k].z));
        hi = std::max(hi, run(p.v[k].x, p.v[k].z));
        top = std::max(top, p.v[k].y);
    }
    const float at = run(v.x, v.z);
    return at >= lo && at <= hi && v.y <= top;
}

// How far the point stands behind a wall (or under one, where no ground goes on), and which;
// 0 when behind none.
float behind_wall_by(const Vector &point, int32_t *wall = nullptr)
{
    const GridInfo *walls = Gridlib_GetInfoStructure(GRIDLIB_WALL);
    for (int32_t i = 0; walls && i < walls->totalPolys; i++) {
        const float behind = -in_front(walls->polys[i], point);
        if (behind > 0.0f && behind <= BEHIND_REACH && on_or_under(walls->polys[i], point)) {
            if (wall)
                *wall = i;
            return behind;
        }
    }
    return 0.0f;
}

// The wall the point stands behind, else an empty text.
std::string behind_wall(const Vector &point)
{
    int32_t wall = -1;
    const float behind = behind_wall_by(point, &wall);
    return behind > 0.0f ? "behind wall polygon " + std::to_string(wall) + " by " + std::to_string(behind) : "";
}

// The wall the segment passes through (below its top), else an empty text.
std::string through_wall(const Vector &from, const Vector &to)
{
    const GridInfo *walls = Gridlib_GetInfoStructure(GRIDLIB_WALL);
    for (int32_t i = 0; walls && i < walls->totalPolys; i++) {
        const float a = in_front(walls->polys[i], from), b = in_front(walls->polys[i], to);
        if ((a > 0.0f) == (b > 0.0f))
            continue;
        Vector at;
        math_vector_lerp(&at, &from, &to, a / (a - b));
        if (on_or_under(walls->polys[i], at))
            return "through wall polygon " + std::to_string(i);
    }
    return "";
}

bool rider_down(const snow_ship_t *ship) { return ship->player->state == SNPLAYER_STATE_DOWN; }

bool on_wall(const snow_ship_t *ship) { return ship->collision.wall_counter > 0; }

bool rider_past_wall(const snow_ship_t *ship)
{
    Vector rider;
    math_matrix_get_translation(&rider, &ship->player->matrix);
    return rider_down(ship) && !behind_wall(rider).empty();
}

// What the frame shows behind a wall: the eye always; the look-at point while the camera
// follows a thrown rider.
std::string view_behind_wall(bool following)
{
    const std::string eye = behind_wall(*camera_get_eye_position());
    if (!eye.empty())
        return "eye " + eye;
    if (!following)
        return "";
    const std::string target = behind_wall(camera_get_camera()->target);
    if (!target.empty())
        return "look-at " + target;
    const std::string sight = through_wall(*camera_get_eye_position(), camera_get_camera()->target);
    return sight.empty() ? "" : "line of sight " + sight;
}

// Where a riding sled is out of the view: the eye in it, the rider's back off the screen, or a
// wall between the eye and the sled (short of the sled's own size, and not the face of a wall
// the sled scrapes along, standing a little into it); else an empty text.
std::string sled_out_of_view(const snow_ship_t *ship)
{
    if (rider_down(ship))
        return "";
    Vector top = ship->position;
    top.y += SLED_TOP;
    float w[4];
    math_matrix_transform_homogeneous(w, camera_get_camera_matrix(), &top);
    const float x = w[0] / w[3], y = w[1] / w[3];
    if (w[3] <= 0.0f || x < 0.0f || x > SCREEN_W || y < 0.0f || y > SCREEN_H)
        return "the sled off the screen at " + std::to_string(x) + ", " + std::to_string(y);
    const Vector &eye = *camera_get_eye_position();
    const float across = std::hypot(eye.x - ship->position.x, eye.z - ship->position.z);
    if (across < SLED_TAIL)
        return "the eye in the sled, " + std::to_string(across) + " from its centre";
    Vector to_eye;
    math_vector_subtract(&to_eye, &eye, &top);
    const float length = std::sqrt(math_dot(&to_eye, &to_eye));
    if (length <= SLED_ROOM)
        return "";
    math_vector_add_scaled(&top, &to_eye, SLED_ROOM / length);
    const std::string sight = through_wall(eye, top);
    const float into_wall = behind_wall_by(ship->position);
    return sight.empty() || (into_wall > 0.0f && into_wall <= SLED_ROOM) ? "" : "the sled seen " + sight;
}

// The corners of the sled's box with its rider, as the sled is drawn: bit 0 across, bit 1 up,
// bit 2 along.
std::array<Vector, 8> sled_box(const snow_ship_t *ship)
{
    const Matrix *drawn = ship->hobj.placement ? ship->hobj.placement : &ship->matrix;
    std::array<Vector, 8> box;
    for (int k = 0; k < 8; k++) {
        const Vector at = {k & 1 ? SLED_HALF_WIDTH : -SLED_HALF_WIDTH, k & 2 ? SLED_TOP : 0.0f,
                           k & 4 ? SLED_FRONT : -SLED_BACK};
        math_matrix_transform_point(&box[k], drawn, &at);
    }
    return box;
}

bool riding(const snow_ship_t *ship)
{
    return !rider_down(ship) && ship->no_ground == 0 && ship->ride_state != SNPHYSIC_AIR;
}

// Where the box of a sled and its rider, as drawn in the frame, stands out of the picture: a
// corner off the screen; else an empty text.
std::string sled_cut(const std::array<Vector, 8> &box)
{
    for (const Vector &corner : box) {
        float w[4];
        math_matrix_transform_homogeneous(w, camera_get_camera_matrix(), &corner);
        const float sx = w[0] / w[3], sy = w[1] / w[3];
        if (w[3] <= 0.0f || sx < SCREEN_MARGIN || sx > SCREEN_W - SCREEN_MARGIN || sy < SCREEN_MARGIN ||
            sy > SCREEN_H - SCREEN_MARGIN)
            return "a corner of the sled off the screen at " + std::to_string(sx) + ", " + std::to_string(sy);
    }
    return "";
}

// The share of the picture the walls' faces cover: rays through a grid of the screen's points,
// each taking the nearest wall or floor collision polygon it meets (the floor hides the walls
// past a crest), or the sled's box (the sled hides the wall it scrapes).
constexpr int COVER_COLUMNS = 32, COVER_ROWS = 24;
constexpr float COVER_REACH = 150.0f; // further the fog has it
// The walls' faces cover at most half the picture while the sled rides on; a view that stays
// on the sled without swinging off the wall gives 0.8 and more.
constexpr float WALL_SHARE_MAX = 0.5f;

struct Facet {
    Vector a, b, c;
    bool wall;
    float lo_x = 0.0f, hi_x = 0.0f, lo_y = 0.0f, hi_y = 0.0f; // where it lies on the screen
};

// The screen's box round the part of a facet before the eye (the facet clipped where it
// passes behind the eye): a ray through a point outside it misses the facet.
void place_on_screen(const Matrix *m, Facet *f)
{
    constexpr float NEAR_W = 1e-2f;
    float h[3][4];
    const Vector *v[3] = {&f->a, &f->b, &f->c};
    for (int k = 0; k < 3; k++)
        math_matrix_transform_homogeneous(h[k], m, v[k]);
    float lo_x = FLT_MAX, hi_x = -FLT_MAX, lo_y = FLT_MAX, hi_y = -FLT_MAX;
    auto take = [&](float x, float y, float w) {
        lo_x = std::min(lo_x, x / w), hi_x = std::max(hi_x, x / w);
        lo_y = std::min(lo_y, y / w), hi_y = std::max(hi_y, y / w);
    };
    for (int k = 0; k < 3; k++) {
        const float *p = h[k], *q = h[(k + 1) % 3];
        if (p[3] > NEAR_W)
            take(p[0], p[1], p[3]);
        if ((p[3] > NEAR_W) != (q[3] > NEAR_W)) {
            const float t = (NEAR_W - p[3]) / (q[3] - p[3]);
            take(p[0] + t * (q[0] - p[0]), p[1] + t * (q[1] - p[1]), NEAR_W);
        }
    }
    f->lo_x = lo_x, f->hi_x = hi_x, f->lo_y = lo_y, f->hi_y = hi_y;
}

// The collision polygons of a set that a ray from the eye may meet within the reach.
void near_facets(int32_t set, const Vector &eye, std::vector<Facet> *out)
{
    const GridInfo *info = Gridlib_GetInfoStructure(set);
    for (int32_t i = 0; info && i < info->totalPolys; i++) {
        const GridPoly &p = info->polys[i];
        const Facet f{{p.v[0].x, p.v[0].y, p.v[0].z}, {p.v[1].x, p.v[1].y, p.v[1].z}, {p.v[2].x, p.v[2].y, p.v[2].z},
                      set == GRIDLIB_WALL};
        const float size = std::max(math_vector_distance(&f.a, &f.b), math_vector_distance(&f.a, &f.c));
        if (std::fabs(in_front(p, eye)) < COVER_REACH && math_vector_distance(&f.a, &eye) < COVER_REACH + size)
            out->push_back(f);
    }
}

// The first and last of `count` rays across a screen `size` wide whose points lie from lo to hi.
std::pair<int, int> ray_span(float lo, float hi, int count, float size)
{
    const float n = static_cast<float>(count);
    const float first = std::ceil(std::clamp(lo * n / size - 0.5f, -1.0f, n));
    const float last = std::floor(std::clamp(hi * n / size - 0.5f, -1.0f, n));
    return {std::max(0, static_cast<int>(first)), std::min(count - 1, static_cast<int>(last))};
}

// The box's six faces, two triangles each.
void box_facets(const std::array<Vector, 8> &box, std::vector<Facet> *out)
{
    constexpr int FACES[6][4] = {{0, 1, 3, 2}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 3, 7, 5}};
    for (const auto &f : FACES) {
        out->push_back({box[f[0]], box[f[1]], box[f[2]], false});
        out->push_back({box[f[0]], box[f[2]], box[f[3]], false});
    }
}

float wall_share(const std::array<Vector, 8> &sled)
{
    const Matrix *m = camera_get_camera_matrix();
    const Vector &eye = *camera_get_eye_position();
    std::vector<Facet> facets;
    near_facets(GRIDLIB_FLOOR, eye, &facets);
    near_facets(GRIDLIB_WALL, eye, &facets);
    box_facets(sled, &facets);
    // Each ray's facets: those whose box on the screen holds the ray's point.
    std::vector<std::vector<const Facet *>> by_ray(COVER_COLUMNS * COVER_ROWS);
    for (Facet &f : facets) {
        place_on_screen(m, &f);
        const auto [i0, i1] = ray_span(f.lo_x, f.hi_x, COVER_COLUMNS, SCREEN_W);
        const auto [j0, j1] = ray_span(f.lo_y, f.hi_y, COVER_ROWS, SCREEN_H);
        for (int j = j0; j <= j1; j++)
            for (int i = i0; i <= i1; i++)
                by_ray[j * COVER_COLUMNS + i].push_back(&f);
    }
    auto row = [m](int r) { return Vector{m->m[r * 4], m->m[r * 4 + 1], m->m[r * 4 + 2]}; };
    const Vector w = row(3);
    int walls = 0;
    for (int j = 0; j < COVER_ROWS; j++)
        for (int i = 0; i < COVER_COLUMNS; i++) {
            // The ray is where the planes of screen x and of screen y through the eye meet.
            const float sx = (i + 0.5f) * SCREEN_W / COVER_COLUMNS, sy = (j + 0.5f) * SCREEN_H / COVER_ROWS;
            Vector a = row(0), b = row(1), dir;
            math_vector_add_scaled(&a, &w, -sx);
            math_vector_add_scaled(&b, &w, -sy);
            math_vector_cross(&dir, &a, &b);
            if (math_dot(&dir, &w) < 0.0f)
                math_vector_scale(&dir, -1.0f);
            math_vector_normalize(&dir);
            const Ray r{eye, dir};
            float nearest = COVER_REACH;
            bool wall = false;
            for (const Facet *f : by_ray[j * COVER_COLUMNS + i])
                if (const std::optional<float> t = hit_triangle(r, f->a, f->b, f->c); t && *t < nearest) {
                    nearest = *t;
                    wall = f->wall;
                }
            walls += wall;
        }
    return static_cast<float>(walls) / (COVER_COLUMNS * COVER_ROWS);
}

bool sled_past_wall(const snow_ship_t *ship) { return !rider_down(ship) && behind_wall_by(ship->position) > SLED_ROOM; }

struct WallCrash {
    const char *what;
    const char *track;   // counted from 1
    int straight_frames; // at the wheel's rest before it turns
    uint32_t steering;
    int swing_frames; // then turned the other way as often, else 0
    bool (*crashed)(const snow_ship_t *ship);
};

// The later steers meet the banks where ramps run out to the walls, right and left; the swings
// throw the sled up a bank and along its wall, over the top, and from bank to bank.
const WallCrash WALL_CRASHES[] = {
    {"wheel hard right: the sled runs into the right wall and along it", "1", 0, FULL_RIGHT, 0, on_wall},
    {"wheel left: the rider is thrown past a wall", "4", 0, LEFT, 0, rider_past_wall},
    {"10 s straight, then hard right", "1", 10 * SECONDS, FULL_RIGHT, 0, on_wall},
    {"20 s straight, then hard left", "1", 20 * SECONDS, FULL_LEFT, 0, on_wall},
    {"hard right and left by turns: the sled leaves over a wall", "4", 0, FULL_RIGHT, 400, sled_past_wall},
};

uint32_t wheel(const WallCrash &c, int frame)
{
    if (frame < c.straight_frames)
        return REST;
    const bool swung = c.swing_frames > 0 && (frame - c.straight_frames) / c.swing_frames % 2 == 1;
    return swung ? 2 * REST - c.steering : c.steering;
}
} // namespace

// Full throttle into the walls; the race camera's eye stays on the track's side of every wall
// all the while, and so does the look-at point while it follows a thrown rider; a riding sled
// stays in view, even past a wall.
TEST(SncamRace, WallCrashesKeepTheViewOnTheTrackSide)
{
    for (const WallCrash &c : WALL_CRASHES) {
        SCOPED_TRACE(c.what);
        RaceHarness game;
        vboard_set_analog(CONTROL_CHANNEL_STEERING, REST);
        vboard_set_analog(CONTROL_CHANNEL_THROTTLE, FULL_THROTTLE);
        game.set_env("GAME_FAST_START", "1");
        game.set_env("SELECT_SKIP", "1");
        game.set_env("SELECT_TRACK", c.track);
        game.start();
        ASSERT_TRUE(game.run_to(GS_RACE, TO_RACE_FRAMES));
        const snow_ship_t *ship = snship_get_ship(snship_get_local_ship());
        int crash = -1, through = 0, unseen = 0, cut_off = 0, walled = 0, put_back = -CATCH_UP_FRAMES;
        for (int frame = 0; frame < (crash < 0 ? TO_CRASH_FRAMES : crash + AFTER_CRASH_FRAMES); frame++) {
            vboard_set_analog(CONTROL_CHANNEL_STEERING, wheel(c, frame));
            const Vector was = ship->position;
            // The camera places a frame before the rider takes its step: it follows a rider
            // down when the frame begins, from the frame after the throw to the one it gets up in.
            const bool following = rider_down(ship);
            // The sleds' drawn matrices are taken before they move in the frame.
            const bool rode = riding(ship);
            const std::array<Vector, 8> drawn = sled_box(ship);
            game.frames(1);
            if (crash < 0 && c.crashed(ship))
                crash = frame;
            const std::string what = view_behind_wall(following);
            if (!what.empty() && through++ < 5)
                ADD_FAILURE() << "frame " << frame << " view " << sncam_get_view_index() << ": " << what;
            if (math_vector_distance(&was, &ship->position) > PUT_BACK)
                put_back = frame;
            const std::string lost = frame - put_back < CATCH_UP_FRAMES ? "" : sled_out_of_view(ship);
            if (!lost.empty() && unseen++ < 5)
                ADD_FAILURE() << "frame " << frame << " view " << sncam_get_view_index() << ": " << lost;
            const std::string cut = !rode || frame - put_back < CATCH_UP_FRAMES ? "" : sled_cut(drawn);
            if (!cut.empty() && cut_off++ < 5)
                ADD_FAILURE() << "frame " << frame << " view " << sncam_get_view_index() << ": " << cut;
            const float share = following ? 0.0f : wall_share(drawn);
            if (share > WALL_SHARE_MAX && walled++ < 5)
                ADD_FAILURE() << "frame " << frame << " view " << sncam_get_view_index() << ": the walls cover "
                              << share << " of the picture";
        }
        EXPECT_GE(crash, 0) << "the crash never came";
        EXPECT_EQ(through, 0);
        EXPECT_EQ(unseen, 0);
        EXPECT_EQ(cut_off, 0);
        EXPECT_EQ(walled, 0);
    }
}

// Every demo race from its first frame to its end, in every view the shot lists give.
TEST(SncamAttract, DemoViewsSeeTheSledPastTheScenery)
{
    RaceHarness game;
    game.set_env("ATTRACT_GAME_ONLY", "1");
    game.start();
    std::set<int32_t> flown;
    for (int demo = 0; demo < SNATT_DEMO_TRACKS; demo++) {
        ASSERT_TRUE(game.run_to(GS_RACE, DEMO_FRAMES));
        const int32_t track = sngame_get_track_index();
        flown.insert(track);
        int blocked = 0;
        for (int frame = 0; sngame_get_raw_game_state() == GS_RACE; frame++) {
            const std::string what = blocked_centre();
            if (!what.empty() && blocked++ < 5)
                ADD_FAILURE() << "track " << track << " frame " << frame << " view " << sncam_get_view_index() << ": "
                              << what;
            game.frames(1);
        }
        EXPECT_EQ(blocked, 0) << "track " << track;
    }
    EXPECT_EQ(flown, std::set<int32_t>(SNATT_DEMO_TRACK, SNATT_DEMO_TRACK + SNATT_DEMO_TRACKS));
}
