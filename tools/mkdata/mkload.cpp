/*
 * Builds the loading screen's sample data in memory and writes it to the game folder: a snowy
 * backdrop with its camera, a map for each track scene, numbered locator badges and a small white
 * texture. The add_ functions append coloured vertices, and polygons that index them, to a
 * geometry; file_of then turns finished geometries into the bytes of one scene file. Badges are
 * computed texel by texel instead. The build functions touch no files, so their results can be
 * examined without a folder; mkload_write_all does the writing and pairs each result with the file
 * name the game's tables give it.
 */
#include "mkload.h"

#include <algorithm>
#include <cmath>

#include "glide.h"
#include "miff.h"
#include "mkbank.h"
#include "mkshade.h"
#include "mktrack.h"
#include "mkvrk.h"
#include "snload.h"

namespace
{
const char *const WHITE_TEXTURE = "lwhite.vrk"; // the vertex colours carry the scene
constexpr int WHITE_SIZE = 8;

// The snowfield just under the models, the mountains and the sky behind it.
constexpr float GROUND_Y = 4.3f, GROUND_NEAR = 20.0f, GROUND_FAR = -220.0f, GROUND_HALF = 240.0f;
constexpr int GROUND_ROWS = 12, GROUND_COLUMNS = 12;
// Peaks stand up to 15 beyond this, between z -200 and -215, so their feet stay short of the
// ground's far edge at -220 and the sky at -260.
constexpr float MOUNTAIN_Z = -200.0f;
constexpr int PEAKS = 14;
constexpr float SKY_Z = -260.0f, SKY_HALF = 420.0f, SKY_TOP = 320.0f;

// The tracks whose scenes have maps, by scene number.
constexpr int MAP_TRACKS[SNLOAD_TRACK_CNT] = {0, 1, 3, 4, 6, 7};
constexpr int MAP_POINTS = 64;
// MAP_LINE is half the ribbon's width. MAP_LIFT separates the layers: board at 0, ribbon at 0.02,
// start block at 0.04, so no two share a plane.
constexpr float MAP_LINE = 0.035f, MAP_LIFT = 0.02f;

// The locators' badge colours by link node, 4-4-4-4.
constexpr uint16_t BADGE_COLORS[SNLOAD_LOCATORS] = {0xFE22, 0xF2F2, 0xF2C4, 0xFEC2, 0xF8C8, 0xF2CE, 0xFC6E, 0xF888};
constexpr int BADGE_SIZE = 32;
// Digits 1..8 on 3 x 5 cells, top row first.
constexpr const char *DIGITS[SNLOAD_LOCATORS] = {
    ".#.##..#..#.###", "##...#.#.#..###", "##...#.#...###.", "#.##.####..#..#",
    "####..##...###.", ".###..####.####", "###..#.#..#..#.", "####.#####.####",
};

// Gentle drifts, bluer toward the mountains.
void add_ground(mkscene_geometry *g)
{
    const Rgb near = {250, 252, 255}, far = {190, 205, 235};
    // The geometry may already hold other shapes, so the grid's indices count from here.
    int32_t first = static_cast<int32_t>(g->verts.size());
    for (int r = 0; r <= GROUND_ROWS; r++)
        for (int c = 0; c <= GROUND_COLUMNS; c++) {
            float x = -GROUND_HALF + 2.0f * GROUND_HALF * c / GROUND_COLUMNS;
            float t = static_cast<float>(r) / GROUND_ROWS;
            // Squaring t packs the rows at the near edge: the first strip is about 1.7 deep, the
            // last about 38.
            float z = GROUND_NEAR + (GROUND_FAR - GROUND_NEAR) * t * t;
            float drift = r == 0 ? 0.0f : 1.5f * t * std::sin(0.05f * x + 1.3f * r);
            Rgb shade = mkshade_mix(near, far, t);
            if ((r + c) % 3 == 0)
                shade = mkshade_mix(shade, {170, 185, 220}, 0.25f);
            mkshade_vert(g, x, GROUND_Y + drift, z, shade);
        }
    for (int r = 0; r < GROUND_ROWS; r++)
        for (int c = 0; c < GROUND_COLUMNS; c++) {
            // Each row has GROUND_COLUMNS + 1 = 13 vertices: for r = 1, c = 2 the corners are
            // first + 15, 16, 29 and 28, in order around the cell.
            int32_t a = first + r * (GROUND_COLUMNS + 1) + c;
            mkshade_quad(g, a, a + 1, a + GROUND_COLUMNS + 2, a + GROUND_COLUMNS + 1);
        }
}

// A row of peaks: grey rock, white caps.
void add_mountains(mkscene_geometry *g)
{
    const Rgb rock = {95, 110, 140}, cap = {245, 248, 255};
    float step = 2.0f * GROUND_HALF / PEAKS;
    for (int p = 0; p < PEAKS; p++) {
        float x0 = -GROUND_HALF + step * p, x1 = x0 + step, mid = (x0 + x1) * 0.5f;
        float height = 40.0f + 35.0f * std::fabs(std::sin(p * 1.9f)) + 15.0f * std::fabs(std::sin(p * 0.7f));
        float z = MOUNTAIN_Z - 15.0f * std::fabs(std::sin(p * 2.3f));
        // The feet reach 0.4 of a step past the peak's own slot on both sides, so neighbours
        // overlap and leave no gap between them.
        int32_t l = mkshade_vert(g, x0 - step * 0.4f, GROUND_Y, z, rock);
        int32_t r = mkshade_vert(g, x1 + step * 0.4f, GROUND_Y, z, rock);
        int32_t cl = mkshade_vert(g, mid - step * 0.22f, GROUND_Y + height * 0.72f, z, cap);
        int32_t cr = mkshade_vert(g, mid + step * 0.22f, GROUND_Y + height * 0.72f, z, cap);
        int32_t top = mkshade_vert(g, mid, GROUND_Y + height, z, cap);
        mkshade_quad(g, l, r, cr, cl);
        g->polys.push_back({{cl, cr, top}, 0, 0, 0});
    }
}

// Deep blue overhead to a pale horizon.
void add_sky(mkscene_geometry *g)
{
    const Rgb top = {40, 80, 170}, horizon = {205, 220, 245};
    // The lower edge lies 40 below the snow's level, so that no gap opens under the horizon.
    int32_t a = mkshade_vert(g, -SKY_HALF, GROUND_Y - 40.0f, SKY_Z, horizon);
    int32_t b = mkshade_vert(g, SKY_HALF, GROUND_Y - 40.0f, SKY_Z, horizon);
    int32_t c = mkshade_vert(g, SKY_HALF, SKY_TOP, SKY_Z, top);
    int32_t d = mkshade_vert(g, -SKY_HALF, SKY_TOP, SKY_Z, top);
    mkshade_quad(g, a, b, c, d);
}

mkscene_bytes file_of(const std::vector<mkscene_geometry> &objects)
{
    mkscene_bytes file = mkscene_header();
    for (const mkscene_geometry &g : objects)
        mkscene_add_chunk(&file, MIFF_TAG_GEOMETRY, mkscene_geometry_chunk(g));
    return file;
}

// A ribbon along the points, flat in x and z at height y.
void add_ribbon(mkscene_geometry *g, const std::vector<Vector> &points, float y, Rgb color)
{
    for (size_t i = 0; i + 1 < points.size(); i++) {
        const Vector &a = points[i], &b = points[i + 1];
        float dx = b.x - a.x, dz = b.z - a.z, len = std::sqrt(dx * dx + dz * dz);
        // A repeated point has no direction, and the division below would fail on it.
        if (len == 0.0f)
            continue;
        // The offset is perpendicular to the segment: one running along -z gets nx = 0.035 and nz
        // = 0, so it widens in x.
        float nx = -dz / len * MAP_LINE, nz = dx / len * MAP_LINE;
        // C++ leaves the order in which these arguments are evaluated open. Each call returns its
        // own vertex's index, so the quad is right either way, though the vertex numbering may
        // differ.
        mkshade_quad(g, mkshade_vert(g, a.x - nx, y, a.z - nz, color), mkshade_vert(g, a.x + nx, y, a.z + nz, color),
                 mkshade_vert(g, b.x + nx, y, b.z + nz, color), mkshade_vert(g, b.x - nx, y, b.z - nz, color));
    }
}

uint16_t badge_texel(int ord, int x, int y)
{
    float dx = x - 15.5f, dy = y - 15.5f, r = std::sqrt(dx * dx + dy * dy);
    if (r > 15.5f)
        return 0x0000; // clear
    if (r > 13.5f)
        return 0xF111; // dark rim
    // The digit: 3 x 5 cells of 3 x 4 texels, centred.
    int cx = (x - 11) / 3, cy = (y - 6) / 4;
    // Integer division rounds toward zero, so x = 9 or 10 would also give cx = 0; the tests on x
    // and y keep those texels out. For ord 0, texel (14, 6) is cell (1, 0), a '#' in the digit 1,
    // and turns white.
    if (x >= 11 && y >= 6 && cx < 3 && cy < 5 && DIGITS[ord][cy * 3 + cx] == '#')
        return 0xFFFF;
    return BADGE_COLORS[ord];
}
} // namespace

mkscene_bytes mkload_build_backdrop()
{
    mkscene_geometry land;
    land.name = snload_cher_obj_name[SNLOAD_BACKDROP_ENTRY].prefix;
    land.textures = {WHITE_TEXTURE};
    add_sky(&land);
    add_mountains(&land);
    add_ground(&land);
    // The camera travels as an object of its own: its first vertex is the camera's position, and
    // the other two lie 0.1 away so that the triangle has an area.
    mkscene_geometry camera;
    camera.name = snload_cher_obj_name[SNLOAD_BACKDROP_ENTRY].camera;
    camera.textures = {WHITE_TEXTURE};
    const Vector c = MKLOAD_CAMERA;
    camera.verts = {{c.x, c.y, c.z, 0, 0, 0xFFFFFF, 0},
                    {c.x + 0.1f, c.y, c.z, 0, 0, 0xFFFFFF, 0},
                    {c.x, c.y + 0.1f, c.z, 0, 0, 0xFFFFFF, 0}};
    camera.polys = {{{0, 1, 2}, 0, 0, 0}};
    return file_of({land, camera});
}

// `scene` indexes the tables unchecked and must be below SNLOAD_TRACK_CNT. It is not the track
// number: scene 2 shows track 3.
mkscene_bytes mkload_build_map(int scene)
{
    int track = MAP_TRACKS[scene];
    std::vector<Vector> line;
    float length = mktrack_length(track);
    for (int i = 0; i <= MAP_POINTS; i++)
        line.push_back(mktrack_point(track, 0.0f, length * i / MAP_POINTS, 0.0f));
    float lo_x = line[0].x, hi_x = lo_x, lo_z = line[0].z, hi_z = lo_z;
    for (const Vector &p : line) {
        lo_x = std::min(lo_x, p.x), hi_x = std::max(hi_x, p.x);
        lo_z = std::min(lo_z, p.z), hi_z = std::max(hi_z, p.z);
    }
    // Fitted into the board, the start at the bottom (the track runs toward -z).
    float scale = 0.8f * MKLOAD_MAP_SIZE / std::max(hi_x - lo_x, hi_z - lo_z);
    float mid_x = (lo_x + hi_x) * 0.5f, mid_z = (lo_z + hi_z) * 0.5f;
    // One scale for both axes keeps the track's shape. A track 200 by 1000 fills 0.16 by 0.8 of
    // the board, centred, with a tenth free at either end; heights are dropped.
    for (Vector &p : line)
        p = {(p.x - mid_x) * scale, 0.0f, (p.z - mid_z) * scale};
    mkscene_geometry map;
    map.name = snload_map_obj_name[scene];
    map.textures = {WHITE_TEXTURE};
    float half = MKLOAD_MAP_SIZE * 0.5f;
    const Rgb board = {30, 50, 90}, edge = {120, 160, 220};
    mkshade_quad(&map, mkshade_vert(&map, -half, 0.0f, half, edge), mkshade_vert(&map, half, 0.0f, half, edge),
             mkshade_vert(&map, half, 0.0f, -half, board), mkshade_vert(&map, -half, 0.0f, -half, board));
    add_ribbon(&map, line, MAP_LIFT, {255, 60, 40});
    // The start: a white block on the first point.
    const Vector &s = line.front();
    float b = MAP_LINE * 2.5f;
    mkshade_quad(&map, mkshade_vert(&map, s.x - b, 2 * MAP_LIFT, s.z - b, {255, 255, 255}),
             mkshade_vert(&map, s.x + b, 2 * MAP_LIFT, s.z - b, {255, 255, 255}),
             mkshade_vert(&map, s.x + b, 2 * MAP_LIFT, s.z + b, {255, 255, 255}),
             mkshade_vert(&map, s.x - b, 2 * MAP_LIFT, s.z + b, {255, 255, 255}));
    return file_of({map});
}

std::vector<uint8_t> mkload_locator_image(int ord)
{
    return mkvrk_image(BADGE_SIZE, BADGE_SIZE, GR_TEXFMT_ARGB_4444,
                       [ord](int x, int y) { return badge_texel(ord, x, y); });
}

bool mkload_write_all(const std::string &game_folder)
{
    const std::string dir = game_folder + "/";
    bool ok = mkbank_write_file(dir + snload_scene_file_name[SNLOAD_BACKDROP_ENTRY], mkload_build_backdrop());
    // The write stands before `&& ok`, so one failure is remembered but does not keep the
    // remaining files from being written.
    for (int scene = 0; scene < SNLOAD_TRACK_CNT; scene++)
        ok = mkbank_write_file(dir + snload_map_file_name[scene], mkload_build_map(scene)) && ok;
    for (int ord = 0; ord < SNLOAD_LOCATORS; ord++)
        ok = mkbank_write_file(dir + snload_remloc_file_name[ord], mkload_locator_image(ord)) && ok;
    ok = mkbank_write_file(dir + WHITE_TEXTURE, mkvrk_image(WHITE_SIZE, WHITE_SIZE, GR_TEXFMT_RGB_565,
                                                            [](int, int) { return uint16_t{0xFFFF}; })) &&
         ok;
    return ok;
}
