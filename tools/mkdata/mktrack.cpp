// The twenty sample tracks from one generator. A track is laid out in track space (u across,
// d along its centre line) and carried into the world by the centre line, which starts at the
// origin heading toward -z (u toward -x there). Each track's seed draws its curves, hills,
// banking, ramps and textures; its length follows the drone AI's target time for it. The outer
// column of each side rises toward its wall, so that a sled drifting off the line rides up and
// turns back instead of hitting the wall, which stops a player's sled.
#include "mktrack.h"
#include "mkvrk.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "miff.h"
#include "mkbank.h"
#include "os/osrand.h"

namespace
{

constexpr float ROW = 20.0f; // terrain quads are one row long
constexpr int COLUMNS = 4;
constexpr float COLUMN = 2 * MKTRACK_HALF_WIDTH / COLUMNS;
constexpr int SECTOR_ROWS = static_cast<int>(MKTRACK_SECTOR_LENGTH / ROW);
constexpr float STRAIGHT = 150.0f;  // the start grid stands on a straight
constexpr float WALL_HEIGHT = 6.0f;
constexpr float EDGE_RISE = 10.0f; // over the outer column, up to the wall
constexpr float RAMP_LENGTH = 2 * ROW, RAMP_HEIGHT = 8.0f;
constexpr uint32_t SURFACE_SNOW = 0, SURFACE_WALL = 1, SURFACE_RAMP = 4;
constexpr float TEXTURE_SPAN = 256.0f; // stored texture coordinates are the drawing's own
constexpr float GRID_SPOT = 20.0f, TRACK_CELL = 40.0f;
constexpr int VIEW_BEHIND = 1, VIEW_AHEAD = 5; // sectors in each list
// Close enough that a drone between two lines can take either (the AI switches only to a line
// whose vertex lies within about 4.5 units of its own distance).
constexpr float DRONE_OFFSETS[MKTRACK_DRONE_PATHS] = {-4.0f, 0.0f, 4.0f};
constexpr int DRONE_PATH_VERTS = 500;
constexpr float PI = 3.14159265f;

// The drone AI's target times in seconds, track by track.
constexpr int TARGET_TIME[MKTRACK_COUNT] = {122, 126, 122, 113, 110, 110, 113, 113, 110, 110,
                                            110, 110, 110, 110, 110, 110, 110, 110, 110, 110};

// The textures of every track; each track takes one snow and one wall texture.
const char *const SNOW_TEXTURES[] = {"snow_t0.vrk", "snow_t1.vrk", "snow_t2.vrk"};
const char *const WALL_TEXTURES[] = {"wall_t0.vrk", "wall_t1.vrk"};
const uint16_t SNOW_COLORS[] = {0xFFFF, 0xE73F, 0xF7BE}; // 5-6-5
const uint16_t WALL_COLORS[] = {0x8410, 0x6B6D};
const char *const RAMP_TEXTURES[] = {"nramp_t0.vrk", "nramp_t1.vrk", "nramp_t2.vrk",
                                     "nramp_t3.vrk", "nramp_t4.vrk", "nramp_t5.vrk"};
enum { TEXTURE_SNOW, TEXTURE_RAMP, TEXTURE_WALL, TEXTURE_ICE }; // a track file's own texture list
// Track 0 has a sheet of ice a little above the snow ahead of the start grid: its translucent
// patch (track only: the sleds ride the snow under it).
const char *const ICE_TEXTURE = "ice_t0.vrk";
constexpr float ICE_D0 = 60.0f, ICE_D1 = 100.0f, ICE_LIFT = 0.3f;

struct Wave {
    float amplitude, omega;
};

// What the seed draws, and the centre line at every row boundary.
struct Layout {
    int track;
    int rows;
    float length;
    Wave turns[3], hills[2];
    float descent, bank;
    std::vector<int> ramp_rows;
    int snow, wall;
    std::vector<float> cx, cz;
};

float uniform(float lo, float hi) { return lo + (hi - lo) * static_cast<float>(os_rand()) / OS_RAND_MAX; }

int rows_of(int track)
{
    float wanted = TARGET_TIME[track] * MKTRACK_RACE_SPEED;
    return SECTOR_ROWS * static_cast<int>(std::ceil(wanted / MKTRACK_SECTOR_LENGTH));
}

// Distance past the straight, where curves and hills begin smoothly (1 - cos starts flat).
float past_straight(float d) { return std::max(0.0f, d - STRAIGHT); }

float heading(const Layout &l, float d)
{
    float h = 0;
    for (const Wave &w : l.turns)
        h += w.amplitude * (1 - std::cos(w.omega * past_straight(d)));
    return h;
}

float curvature(const Layout &l, float d)
{
    float k = 0;
    for (const Wave &w : l.turns)
        k += w.amplitude * w.omega * std::sin(w.omega * past_straight(d));
    return k;
}

Layout make_layout(int track, int sectors = 0)
{
    Layout l;
    l.track = track;
    l.rows = rows_of(track);
    l.length = l.rows * ROW;
    os_srand(0x5EED0000u + static_cast<uint32_t>(track) * 7919u);
    // The swings add up to at most 1.1 radians, so the track never turns back on itself.
    float swing = uniform(0.5f, 1.1f) / 2;
    float share[3] = {uniform(0.2f, 1), uniform(0.2f, 1), uniform(0.2f, 1)};
    float total = share[0] + share[1] + share[2];
    for (int k = 0; k < 3; k++) {
        float sign = os_rand() & 1 ? 1.0f : -1.0f;
        int waves = 2 + os_rand() % (5 + 4 * k);
        l.turns[k] = {sign * swing * share[k] / total, 2 * PI * waves / l.length};
    }
    for (Wave &h : l.hills)
        h = {uniform(-12, 12), 2 * PI * (3 + os_rand() % 12) / l.length};
    l.descent = uniform(0.01f, 0.05f);
    l.bank = uniform(30, 70);
    int ramps = 2 + os_rand() % 4;
    // One ramp somewhere in each of `ramps` equal stretches after the start.
    int first = static_cast<int>((STRAIGHT + 250) / ROW), stretch = (l.rows - first - 20) / ramps;
    for (int r = 0; r < ramps; r++)
        l.ramp_rows.push_back(first + r * stretch + os_rand() % (stretch - 4));
    l.snow = os_rand() % 3;
    l.wall = os_rand() % 2;
    // A cut track is the start of the whole one.
    if (sectors > 0) {
        l.rows = std::min(l.rows, sectors * SECTOR_ROWS);
        l.length = l.rows * ROW;
    }
    l.cx.assign(l.rows + 1, 0);
    l.cz.assign(l.rows + 1, 0);
    for (int i = 0; i < l.rows; i++) {
        float h = heading(l, (i + 0.5f) * ROW);
        l.cx[i + 1] = l.cx[i] - ROW * std::sin(h);
        l.cz[i + 1] = l.cz[i] - ROW * std::cos(h);
    }
    return l;
}

// Track space to the world: the centre line, then u along the across direction.
Vector world(const Layout &l, float u, float y, float d)
{
    float at = std::clamp(d / ROW, 0.0f, static_cast<float>(l.rows));
    int i = std::min(static_cast<int>(at), l.rows - 1);
    float f = at - i;
    float h = heading(l, d);
    float x = l.cx[i] + f * (l.cx[i + 1] - l.cx[i]), z = l.cz[i] + f * (l.cz[i + 1] - l.cz[i]);
    return {x - u * std::cos(h), y, z + u * std::sin(h)};
}

// The ramp that row `row` belongs to, or -1.
int ramp_of(const Layout &l, int row)
{
    for (int r : l.ramp_rows)
        if (row >= r && row < r + static_cast<int>(RAMP_LENGTH / ROW))
            return r;
    return -1;
}

// Height of the snow at (u, d) as seen from row `row`: a ramp's lip belongs to its last row,
// the drop after it to the next.
float height(const Layout &l, float u, float d, int row)
{
    float y = -l.descent * d;
    for (const Wave &h : l.hills)
        y += h.amplitude * (1 - std::cos(h.omega * past_straight(d)));
    y -= u * curvature(l, d) * l.bank; // the outside of a curve stands higher
    y += 0.5f * std::cos(u * 0.2f);
    const float bank = std::clamp((std::fabs(u) - (MKTRACK_HALF_WIDTH - COLUMN)) / COLUMN, 0.0f, 1.0f);
    y += EDGE_RISE * bank;
    // A ramp flattens out over the bank, so its lip ends at the foot of the wall: a sled that
    // takes off beside the wall meets the wall's full height after it.
    int r = ramp_of(l, row);
    if (r >= 0)
        y += RAMP_HEIGHT * (1.0f - bank) * (d - r * ROW) / RAMP_LENGTH;
    return y;
}

int sector_of(const Layout &l, float d)
{
    int s = static_cast<int>(d / MKTRACK_SECTOR_LENGTH);
    return std::clamp(s, 0, l.rows / SECTOR_ROWS - 1);
}

uint32_t snow_color(float y)
{
    uint32_t v = static_cast<uint32_t>(200 + std::fmod(std::fabs(y) * 7.0f, 55.0f));
    return v << 16 | v << 8 | 255;
}

struct Builder {
    const Layout &l;
    mkscene_track t;
    mkscene_grid floor, walls;

    void add_track_quad(const Vector c[4], float d, uint32_t surface, uint32_t texture)
    {
        int32_t base = static_cast<int32_t>(t.verts.size());
        const float st[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (int k = 0; k < 4; k++)
            t.verts.push_back({c[k].x, c[k].y, c[k].z, st[k][0] * TEXTURE_SPAN, st[k][1] * TEXTURE_SPAN,
                               snow_color(c[k].y), 0, 0});
        const int tris[2][3] = {{0, 1, 2}, {0, 2, 3}};
        for (const auto &tri : tris) {
            t.polys.push_back({0, surface, {base + tri[0], base + tri[1], base + tri[2]}, texture});
            t.sectors[sector_of(l, d)].push_back(static_cast<int32_t>(t.polys.size() - 1));
        }
    }

    void add_quad(mkscene_grid *grid, const Vector c[4], float d, uint32_t surface, uint32_t texture)
    {
        add_track_quad(c, d, surface, texture);
        const int tris[2][3] = {{0, 1, 2}, {0, 2, 3}};
        for (const auto &tri : tris)
            grid->polys.push_back(mkscene_grid_triangle(c[tri[0]], c[tri[1]], c[tri[2]], 0xFFFFFF, surface));
    }

    void add_ice()
    {
        for (float d0 = ICE_D0; d0 < ICE_D1; d0 += ROW) {
            int row = static_cast<int>(d0 / ROW);
            float d1 = d0 + ROW;
            auto at = [&](float u, float d) { return world(l, u, height(l, u, d, row) + ICE_LIFT, d); };
            for (float u0 = -COLUMN; u0 < COLUMN; u0 += COLUMN) {
                float u1 = u0 + COLUMN;
                Vector c[4] = {at(u0, d0), at(u0, d1), at(u1, d1), at(u1, d0)};
                add_track_quad(c, d0 + ROW / 2, SURFACE_SNOW, TEXTURE_ICE);
            }
        }
    }

    void add_row(int row)
    {
        float d0 = row * ROW, d1 = d0 + ROW, mid = d0 + ROW / 2;
        bool ramp = ramp_of(l, row) >= 0;
        auto at = [&](float u, float d, float lift) { return world(l, u, height(l, u, d, row) + lift, d); };
        for (int col = 0; col < COLUMNS; col++) {
            float u0 = -MKTRACK_HALF_WIDTH + col * COLUMN, u1 = u0 + COLUMN;
            // Corners in the order that makes the floor's normal point up.
            Vector c[4] = {at(u0, d0, 0), at(u0, d1, 0), at(u1, d1, 0), at(u1, d0, 0)};
            add_quad(&floor, c, mid, ramp ? SURFACE_RAMP : SURFACE_SNOW, ramp ? TEXTURE_RAMP : TEXTURE_SNOW);
        }
        // Both walls face the track: front faces are the ones the drawing does not cull.
        for (float u : {-MKTRACK_HALF_WIDTH, MKTRACK_HALF_WIDTH}) {
            float da = u < 0 ? d0 : d1, db = u < 0 ? d1 : d0;
            Vector c[4] = {at(u, da, 0), at(u, da, WALL_HEIGHT), at(u, db, WALL_HEIGHT), at(u, db, 0)};
            add_quad(&walls, c, mid, SURFACE_WALL, TEXTURE_WALL);
        }
    }
};

// The grid over the box of the track's vertices, with a margin of a spot.
void frame_grid(mkscene_grid *g, float lo_x, float lo_z, float hi_x, float hi_z)
{
    g->originX = lo_x - GRID_SPOT;
    g->originZ = lo_z - GRID_SPOT;
    g->spotX = g->spotZ = GRID_SPOT;
    g->squaresX = static_cast<int>((hi_x - lo_x) / GRID_SPOT) + 3;
    g->squaresZ = static_cast<int>((hi_z - lo_z) / GRID_SPOT) + 3;
    mkscene_grid_bin(g);
}

mkscene_geometry tree(const Layout &l, int n, float u, float d)
{
    Vector p = world(l, u, height(l, u, d, -1), d);
    mkscene_geometry g;
    char name[32];
    std::snprintf(name, sizeof name, "LVL%d_TREE%02d", l.track + 1, n);
    g.name = name;
    g.verts = {{p.x + 1, p.y, p.z, 0, 0, 0x206020, 0},
               {p.x - 1, p.y, p.z, TEXTURE_SPAN, 0, 0x206020, 0},
               {p.x, p.y + 8, p.z, TEXTURE_SPAN / 2, TEXTURE_SPAN, 0x40A040, 0}};
    g.polys = {{{0, 1, 2}, 0, 0, 0}};
    g.textures = {WALL_TEXTURES[l.wall]};
    g.bvolume = GEOLIB_BVOLUME_BOX;
    return g;
}

mkscene_path path_along(const Layout &l, const std::string &name, int count, float offset, float sway)
{
    mkscene_path path;
    path.name = name;
    path.seglength = l.length / count;
    for (int i = 0; i < count; i++) {
        float d = (i + 0.5f) * path.seglength;
        float u = offset + sway * std::sin(d * 0.02f);
        Vector p = world(l, u, height(l, u, d, -1) + 1.0f, d);
        path.verts.push_back({p.x, p.y, p.z, sector_of(l, d), 0});
    }
    return path;
}

std::vector<uint8_t> vrk_texture(uint16_t base)
{
    return mkvrk_image(64, 64, 0xA /* 16-bit 5-6-5 */, [base](int x, int y) {
        return static_cast<uint16_t>(base - (((x ^ y) & 8) ? 0x0861 : 0));
    });
}

// Chevrons that move down the ramp from one texture to the next.
std::vector<uint8_t> ramp_texture(int phase)
{
    return mkvrk_image(64, 64, 0xA, [phase](int x, int y) {
        int v = (y + std::abs(x - 32) / 2 + 64 - phase * 8) & 15;
        return static_cast<uint16_t>(v < 6 ? 0xF800 | 0x0300 : 0xFFDF);
    });
}

// Pale blue ice, half see-through, with denser streaks.
std::vector<uint8_t> ice_texture()
{
    return mkvrk_image(64, 64, 0xC /* 4-4-4-4 with alpha */, [](int x, int y) {
        uint16_t alpha = ((x + 2 * y) & 15) < 3 ? 0xB : 0x7;
        return static_cast<uint16_t>(alpha << 12 | 0x0ADF);
    });
}

bool write(const std::string &folder, const std::string &name, const std::vector<uint8_t> &bytes)
{
    return mkbank_write_file(folder + "/" + name, bytes);
}

mkscene_path racing_path(const Layout &l, int track)
{
    return path_along(l, "lvl" + std::to_string(track + 1) + "pth", MKTRACK_PATH_VERTS, 0, 4);
}

} // namespace

float mktrack_length(int track) { return rows_of(track) * ROW; }
int mktrack_sectors(int track) { return rows_of(track) / SECTOR_ROWS; }

Vector mktrack_point(int track, float across, float along, float lift)
{
    Layout l = make_layout(track);
    return world(l, across, height(l, across, along, -1) + lift, along);
}

float mktrack_path_distance(int track, int index) { return (index + 0.5f) * mktrack_length(track) / MKTRACK_PATH_VERTS; }

mkscene_bytes mktrack_build(int track, int sectors)
{
    Layout l = make_layout(track, sectors);
    Builder b{l, {}, {}, {}};
    b.t.textures = {SNOW_TEXTURES[l.snow], RAMP_TEXTURES[0], WALL_TEXTURES[l.wall]};
    b.t.sectors.resize(l.rows / SECTOR_ROWS);
    for (int row = 0; row < l.rows; row++)
        b.add_row(row);
    if (track == 0) {
        b.t.textures.push_back(ICE_TEXTURE);
        b.add_ice();
    }

    float lo_x = 1e30f, lo_z = 1e30f, hi_x = -1e30f, hi_z = -1e30f;
    for (const TrackVert &v : b.t.verts) {
        lo_x = std::min(lo_x, v.x), hi_x = std::max(hi_x, v.x);
        lo_z = std::min(lo_z, v.z), hi_z = std::max(hi_z, v.z);
    }
    b.t.originX = lo_x;
    b.t.originZ = lo_z;
    b.t.cellX = b.t.cellZ = TRACK_CELL;
    b.t.cellsX = static_cast<int>((hi_x - lo_x) / TRACK_CELL) + 1;
    b.t.cellsZ = static_cast<int>((hi_z - lo_z) / TRACK_CELL) + 1;
    frame_grid(&b.floor, lo_x, lo_z, hi_x, hi_z);
    frame_grid(&b.walls, lo_x, lo_z, hi_x, hi_z);

    Zone zone{};
    zone.words[0] = 1;

    mkscene_bytes file = mkscene_header();
    mkscene_add_chunk(&file, MIFF_TAG_FLOOR_GRID, mkscene_grid_chunk(b.floor));
    mkscene_add_chunk(&file, MIFF_TAG_WALL_GRID, mkscene_grid_chunk(b.walls));
    // A tree beside every sector after the first, on alternate sides.
    for (int s = 1; s < l.rows / SECTOR_ROWS; s++) {
        float side = s & 1 ? 1.0f : -1.0f;
        mkscene_add_chunk(&file, MIFF_TAG_GEOMETRY,
                          mkscene_geometry_chunk(tree(l, s, side * (MKTRACK_HALF_WIDTH + 8),
                                                      (s + 0.5f) * MKTRACK_SECTOR_LENGTH)));
    }
    mkscene_add_chunk(&file, MIFF_TAG_ZONE, mkscene_zone_chunk(zone));
    mkscene_add_chunk(&file, MIFF_TAG_PATH, mkscene_path_chunk(racing_path(l, track)));
    mkscene_add_chunk(&file, MIFF_TAG_TRACK, mkscene_track_chunk(b.t));
    return file;
}

mkscene_bytes mktrack_build_path(int track)
{
    mkscene_bytes file = mkscene_header();
    mkscene_add_chunk(&file, MIFF_TAG_PATH, mkscene_path_chunk(racing_path(make_layout(track), track)));
    return file;
}

mkscene_bytes mktrack_build_drones(int track)
{
    Layout l = make_layout(track);
    mkscene_bytes file = mkscene_header();
    for (int k = 0; k < MKTRACK_DRONE_PATHS; k++)
        mkscene_add_chunk(&file, MIFF_TAG_PATH,
                          mkscene_path_chunk(path_along(l, "drone_p" + std::to_string(k), DRONE_PATH_VERTS,
                                                        DRONE_OFFSETS[k], 2.0f + k)));
    return file;
}

// Each sector sees the one behind it and five ahead, going either way. Lists come in both of
// the styles the reader takes: braces and commas, or numbers and blanks over lines.
std::string mktrack_sector_text(int track)
{
    int n = track + 1, count = mktrack_sectors(track);
    std::string text = "/* Visible sectors of track " + std::to_string(n) +
                       ", going forward (f) and back (b). */\n#define SECTORM_EOL (-1)\n#define SECTORM_TRACK" +
                       std::to_string(n) + "_COUNT " + std::to_string(count) + "\n";
    for (char letter : {'f', 'b'})
        for (int s = 0; s < count; s++) {
            bool blanks = (track + s) % 3 == 0;
            text += "\nint t" + std::to_string(n) + "ms" + letter + std::to_string(s) + "[] =" +
                    (blanks ? "\n   " : " {");
            for (int v = std::max(0, s - VIEW_BEHIND); v <= std::min(count - 1, s + VIEW_AHEAD); v++)
                text += " " + std::to_string(v) + (blanks ? "" : ",");
            text += blanks ? "\n    SECTORM_EOL;\n" : " SECTORM_EOL };\n";
        }
    return text;
}

bool mktrack_write_sector_files(const std::string &game_folder)
{
    bool ok = true;
    for (int track = 0; track < MKTRACK_COUNT; track++) {
        std::string text = mktrack_sector_text(track);
        ok = write(game_folder, "sectm" + std::to_string(track + 1) + ".h", {text.begin(), text.end()}) && ok;
    }
    return ok;
}

bool mktrack_write_all(const std::string &game_folder)
{
    bool ok = mktrack_write_sector_files(game_folder);
    for (int track = 0; track < MKTRACK_COUNT; track++) {
        std::string n = std::to_string(track + 1);
        ok = write(game_folder, "LVL" + n + ".MIF", mktrack_build(track)) && ok;
        ok = write(game_folder, "AI_LVL" + n + ".MIF", mktrack_build_drones(track)) && ok;
        ok = write(game_folder, "LVL" + n + "PTH.MIF", mktrack_build_path(track)) && ok;
    }
    for (int i = 0; i < 3; i++)
        ok = write(game_folder, SNOW_TEXTURES[i], vrk_texture(SNOW_COLORS[i])) && ok;
    for (int i = 0; i < 2; i++)
        ok = write(game_folder, WALL_TEXTURES[i], vrk_texture(WALL_COLORS[i])) && ok;
    for (int i = 0; i < 6; i++)
        ok = write(game_folder, RAMP_TEXTURES[i], ramp_texture(i)) && ok;
    ok = write(game_folder, ICE_TEXTURE, ice_texture()) && ok;
    if (!ok)
        std::fprintf(stderr, "mktrack: could not write the sample tracks\n");
    return ok;
}
