// The sample track "LVL1": terrain quads 10 units square over 4 sectors of 100 units, a ramp
// across the third sector, walls along both sides. It is laid out along d = -z with u = -x
// across, so that the start grid (z -15 to -45, facing -z) stands on the first sector.
#include "mktrack.h"
#include "mkvrk.h"

#include <cmath>
#include <cstdio>

#include "miff.h"
#include "mkbank.h"

namespace
{

constexpr float STEP = 10.0f;
constexpr int COLUMNS = static_cast<int>(2 * MKTRACK_HALF_WIDTH / STEP);
constexpr int ROWS = static_cast<int>(MKTRACK_SECTORS * MKTRACK_SECTOR_LENGTH / STEP);
constexpr float WALL_HEIGHT = 6.0f;
constexpr float RAMP_START = 240.0f, RAMP_TOP = 270.0f, RAMP_HEIGHT = 8.0f;
constexpr uint32_t SURFACE_SNOW = 0, SURFACE_RAMP = 4, SURFACE_WALL = 1;
// Stored texture coordinates are the drawing's own: 0..256 across the texture's longer side.
constexpr float TEXTURE_SPAN = 256.0f;
const char *const TEXTURES[] = {"snow_t0.vrk", "nramp_t0.vrk", "wall_t0.vrk", "ice_t0.vrk"};
constexpr uint32_t ICE_TEXTURE = 3;
// A sheet of ice lies a little above the snow ahead of the start grid: the track's translucent
// patch (track only, the sleds ride the snow under it).
constexpr float ICE_U0 = -10.0f, ICE_U1 = 10.0f, ICE_D0 = 60.0f, ICE_D1 = 90.0f, ICE_LIFT = 0.3f;

// Track space (u across, d along) to the world.
Vector world(float u, float y, float d) { return {-u, y, -d}; }

float along_height(float u, float d)
{
    float h = 2.0f * std::sin(d * 0.05f) + 0.5f * std::cos(u * 0.2f);
    if (d >= RAMP_START && d < RAMP_TOP)
        h += RAMP_HEIGHT * (d - RAMP_START) / (RAMP_TOP - RAMP_START);
    return h;
}

int sector_of(float z)
{
    int s = static_cast<int>(z / MKTRACK_SECTOR_LENGTH);
    return s < 0 ? 0 : s >= MKTRACK_SECTORS ? MKTRACK_SECTORS - 1 : s;
}

uint32_t snow_color(float y)
{
    uint32_t v = static_cast<uint32_t>(200 + std::fmod(std::fabs(y) * 7.0f, 55.0f));
    return v << 16 | v << 8 | 255;
}

void add_track_quad(mkscene_track *t, const Vector c[4], uint32_t surface, uint32_t texture)
{
    int32_t base = static_cast<int32_t>(t->verts.size());
    const float st[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int k = 0; k < 4; k++)
        t->verts.push_back({c[k].x, c[k].y, c[k].z, st[k][0] * TEXTURE_SPAN, st[k][1] * TEXTURE_SPAN,
                            snow_color(c[k].y), 0, 0});
    const int tris[2][3] = {{0, 1, 2}, {0, 2, 3}};
    for (const auto &tri : tris) {
        t->polys.push_back({0, surface, {base + tri[0], base + tri[1], base + tri[2]}, texture});
        float zmid = -(c[tri[0]].z + c[tri[1]].z + c[tri[2]].z) / 3;
        t->sectors[sector_of(zmid)].push_back(static_cast<int32_t>(t->polys.size() - 1));
    }
}

void add_quad(mkscene_track *t, mkscene_grid *grid, const Vector c[4], uint32_t surface, uint32_t texture)
{
    add_track_quad(t, c, surface, texture);
    const int tris[2][3] = {{0, 1, 2}, {0, 2, 3}};
    for (const auto &tri : tris)
        grid->polys.push_back(mkscene_grid_triangle(c[tri[0]], c[tri[1]], c[tri[2]], 0xFFFFFF, surface));
}

void add_ice(mkscene_track *t)
{
    for (float d = ICE_D0; d < ICE_D1; d += STEP)
        for (float u = ICE_U0; u < ICE_U1; u += STEP) {
            float u1 = u + STEP, d1 = d + STEP;
            Vector c[4] = {world(u, along_height(u, d) + ICE_LIFT, d), world(u, along_height(u, d1) + ICE_LIFT, d1),
                           world(u1, along_height(u1, d1) + ICE_LIFT, d1),
                           world(u1, along_height(u1, d) + ICE_LIFT, d)};
            add_track_quad(t, c, SURFACE_SNOW, ICE_TEXTURE);
        }
}

std::vector<uint8_t> vrk_texture(uint16_t base)
{
    return mkvrk_image(64, 64, 0xA /* 16-bit 5-6-5 */, [base](int x, int y) {
        return static_cast<uint16_t>(base - (((x ^ y) & 8) ? 0x0861 : 0));
    });
}

// Pale blue ice, half see-through, with streaks a little denser.
std::vector<uint8_t> ice_texture()
{
    return mkvrk_image(64, 64, 0xC /* 4-4-4-4 with alpha */, [](int x, int y) {
        uint16_t alpha = ((x + 2 * y) & 15) < 3 ? 0xB : 0x7;
        return static_cast<uint16_t>(alpha << 12 | 0x0ADF);
    });
}

} // namespace

float mktrack_height(float x, float z) { return along_height(-x, -z); }

mkscene_bytes mktrack_build()
{
    mkscene_track t;
    t.textures.assign(std::begin(TEXTURES), std::end(TEXTURES));
    t.sectors.resize(MKTRACK_SECTORS);
    float length = MKTRACK_SECTORS * MKTRACK_SECTOR_LENGTH;
    t.originX = -MKTRACK_HALF_WIDTH;
    t.originZ = -length;
    t.cellX = t.cellZ = 20.0f;
    t.cellsX = 2;
    t.cellsZ = ROWS / 2;
    mkscene_grid floor, walls;
    floor.originX = walls.originX = -MKTRACK_HALF_WIDTH - STEP;
    floor.originZ = walls.originZ = -length;
    floor.spotX = floor.spotZ = walls.spotX = walls.spotZ = STEP;
    floor.squaresX = walls.squaresX = COLUMNS + 2;
    floor.squaresZ = walls.squaresZ = ROWS;
    for (int row = 0; row < ROWS; row++) {
        float z0 = row * STEP, z1 = z0 + STEP;
        bool ramp = z0 >= RAMP_START && z0 < RAMP_TOP;
        for (int col = 0; col < COLUMNS; col++) {
            float x0 = -MKTRACK_HALF_WIDTH + col * STEP, x1 = x0 + STEP;
            // Corners in the order that makes the floor's normal point up.
            Vector c[4] = {world(x0, along_height(x0, z0), z0), world(x0, along_height(x0, z1), z1),
                           world(x1, along_height(x1, z1), z1), world(x1, along_height(x1, z0), z0)};
            add_quad(&t, &floor, c, ramp ? SURFACE_RAMP : SURFACE_SNOW, ramp ? 1 : 0);
        }
        // Both walls face the track: front faces are the ones the drawing does not cull.
        for (float x : {-MKTRACK_HALF_WIDTH, MKTRACK_HALF_WIDTH}) {
            float za = x < 0 ? z0 : z1, zb = x < 0 ? z1 : z0;
            Vector c[4] = {world(x, along_height(x, za), za), world(x, along_height(x, za) + WALL_HEIGHT, za),
                           world(x, along_height(x, zb) + WALL_HEIGHT, zb), world(x, along_height(x, zb), zb)};
            add_quad(&t, &walls, c, SURFACE_WALL, 2);
        }
    }
    add_ice(&t);
    mkscene_grid_bin(&floor);
    mkscene_grid_bin(&walls);

    mkscene_path path;
    path.name = "lvl1pth";
    path.seglength = length / MKTRACK_PATH_VERTS;
    for (int i = 0; i < MKTRACK_PATH_VERTS; i++) {
        float z = (i + 0.5f) * path.seglength;
        float x = 6.0f * std::sin(z * 0.02f);
        Vector p = world(x, along_height(x, z) + 1.0f, z);
        path.verts.push_back({p.x, p.y, p.z, sector_of(z), 0});
    }

    mkscene_geometry tree;
    tree.name = "LVL1_TREE01";
    tree.verts = {{-29, 0, -150, 0, 0, 0x206020, 0},
                  {-31, 0, -150, TEXTURE_SPAN, 0, 0x206020, 0},
                  {-30, 8, -150, TEXTURE_SPAN / 2, TEXTURE_SPAN, 0x40A040, 0}};
    tree.polys = {{{0, 1, 2}, 0, 0, 0}};
    tree.textures = {"wall_t0.vrk"};
    tree.bvolume = GEOLIB_BVOLUME_BOX;

    Zone zone{};
    zone.words[0] = 1;

    mkscene_bytes file = mkscene_header();
    mkscene_add_chunk(&file, MIFF_TAG_FLOOR_GRID, mkscene_grid_chunk(floor));
    mkscene_add_chunk(&file, MIFF_TAG_WALL_GRID, mkscene_grid_chunk(walls));
    mkscene_add_chunk(&file, MIFF_TAG_GEOMETRY, mkscene_geometry_chunk(tree));
    mkscene_add_chunk(&file, MIFF_TAG_ZONE, mkscene_zone_chunk(zone));
    mkscene_add_chunk(&file, MIFF_TAG_PATH, mkscene_path_chunk(path));
    mkscene_add_chunk(&file, MIFF_TAG_TRACK, mkscene_track_chunk(t));
    return file;
}

bool mktrack_write_all(const std::string &game_folder)
{
    bool ok = mkbank_write_file(game_folder + "/LVL1.MIF", mktrack_build());
    const uint16_t colors[] = {0xFFFF, 0xC618, 0x8410};
    for (int i = 0; i < 3; i++)
        ok = mkbank_write_file(game_folder + "/" + TEXTURES[i], vrk_texture(colors[i])) && ok;
    ok = mkbank_write_file(game_folder + "/" + TEXTURES[ICE_TEXTURE], ice_texture()) && ok;
    if (!ok)
        std::fprintf(stderr, "mktrack: could not write the sample track\n");
    return ok;
}
