// Writes the scene-file fuzz target's seed corpus: the sample track, a small file of every
// chunk kind, and truncated and corrupted copies of it.
#include <cstdio>
#include <cstring>
#include <string>

#include "miff.h"
#include "mkbank.h"
#include "mkscene.h"
#include "mktrack.h"

namespace
{

mkscene_bytes small_file()
{
    mkscene_geometry g;
    g.name = "OBJ";
    g.verts = {{0, 0, 0, 0, 0, 0xFFFFFF, 0}, {1, 0, 0, 1, 0, 0xFFFFFF, 0}, {0, 1, 0, 0, 1, 0xFFFFFF, 0}};
    g.verts2 = g.verts;
    g.polys = {{{0, 1, 2}, 0, 0, 0}};
    g.textures = {"tex.vrk"};
    g.bvolume = GEOLIB_BVOLUME_SPHERE;
    mkscene_path p;
    p.name = "path";
    for (int i = 0; i < 6; i++)
        p.verts.push_back({0, 0, static_cast<float>(i), i / 2, 0});
    mkscene_track t;
    t.textures = {"a.vrk"};
    for (int i = 0; i < 4; i++)
        t.verts.push_back({(i % 2) * 4.0f, 0, (i / 2) * 4.0f, 0, 0, 0xFFFFFF, 0, 0});
    t.polys = {{0, 0, {0, 1, 2}, 0}, {0, 0, {1, 3, 2}, 0}};
    t.sectors = {{0}, {1}};
    t.cellX = t.cellZ = 2;
    t.cellsX = t.cellsZ = 2;
    mkscene_grid grid;
    grid.squaresX = grid.squaresZ = 3;
    grid.polys = {mkscene_grid_triangle({0, 0, 0}, {0, 0, 2}, {2, 0, 0}, 0xFFFFFF, 0),
                  mkscene_grid_triangle({1, 0, 1}, {1, 0, 3}, {3, 0, 1}, 0xFFFFFF, 4)};
    mkscene_grid_bin(&grid);
    mkscene_bytes file = mkscene_header();
    mkscene_add_chunk(&file, MIFF_TAG_GEOMETRY, mkscene_geometry_chunk(g));
    mkscene_add_chunk(&file, MIFF_TAG_ZONE, mkscene_zone_chunk(Zone{}));
    mkscene_add_chunk(&file, MIFF_TAG_PATH, mkscene_path_chunk(p));
    mkscene_add_chunk(&file, MIFF_TAG_TRACK, mkscene_track_chunk(t));
    mkscene_add_chunk(&file, MIFF_TAG_FLOOR_GRID, mkscene_grid_chunk(grid));
    mkscene_add_chunk(&file, MIFF_TAG_WALL_GRID, mkscene_grid_chunk(grid));
    return file;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: miff_seeds FOLDER\n");
        return 2;
    }
    std::string dir = argv[1];
    bool ok = mkbank_write_file(dir + "/sample_track.mif", mktrack_build(0));
    mkscene_bytes file = small_file();
    ok = mkbank_write_file(dir + "/small.mif", file) && ok;
    ok = mkbank_write_file(dir + "/header_only.mif", mkscene_header()) && ok;
    for (size_t cut : {size_t{100}, size_t{180}, file.size() / 3, file.size() / 2, file.size() - 4})
        ok = mkbank_write_file(dir + "/cut_" + std::to_string(cut) + ".mif",
                               mkscene_bytes(file.begin(), file.begin() + cut)) &&
             ok;
    // Count and size words of the chunks turned huge, negative or odd.
    const uint32_t values[] = {0xFFFFFFFF, 0x7FFFFFFF, 3, 1000};
    for (size_t at = 172; at + 8 <= file.size() && at < 2000; at += 88)
        for (uint32_t v : values) {
            mkscene_bytes bad = file;
            std::memcpy(&bad[at], &v, 4);
            ok = mkbank_write_file(dir + "/word_" + std::to_string(at) + "_" + std::to_string(v) + ".mif", bad) && ok;
        }
    return ok ? 0 : 1;
}
