// Writes the scene-file fuzz target's generated seeds (the build runs it): the sample track, a
// small file of every chunk kind, and truncated copies and copies with a word corrupted
// anywhere in it, and the sample track with its grids' origins and sizes corrupted.
#include <bit>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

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

// The bytes of each chunk whose words are counts, sizes, offsets or coordinates the resolvers
// check; the rest of a chunk is records. The track's texture names are skipped.
struct chunk_head {
    uint32_t tag;
    size_t head, skip;
};
const chunk_head HEADS[] = {{MIFF_TAG_GEOMETRY, 92, 0},   {MIFF_TAG_PATH, 28, 0},      {MIFF_TAG_TRACK, 56, 8192},
                            {MIFF_TAG_FLOOR_GRID, 48, 0}, {MIFF_TAG_WALL_GRID, 48, 0}, {MIFF_TAG_ZONE, 0, 0}};

struct seeds {
    std::string dir;
    bool ok = true;
    void write(const std::string &name, const mkscene_bytes &bytes)
    {
        ok = mkbank_write_file(dir + "/" + name, bytes) && ok;
    }
    // Copies of the file with the word at `at` replaced by each value.
    void corrupt(const std::string &stem, const mkscene_bytes &file, size_t at, const std::vector<uint32_t> &values)
    {
        for (uint32_t v : values) {
            mkscene_bytes bad = file;
            std::memcpy(&bad[at], &v, 4);
            char name[64];
            std::snprintf(name, sizeof name, "%s_%zu_%08x.mif", stem.c_str(), at, v);
            write(name, bad);
        }
    }
};

uint32_t word_at(const mkscene_bytes &file, size_t at)
{
    uint32_t w;
    std::memcpy(&w, &file[at], 4);
    return w;
}

// Every word of the file header and of each chunk's tag, size and head gets every bad value;
// every third word of the records gets a few.
void corrupt_everywhere(seeds *out, const std::string &stem, const mkscene_bytes &file,
                        const std::vector<uint32_t> &head_values, const std::vector<uint32_t> &record_values)
{
    for (size_t at = 0; at < 12; at += 4) // the header's tag, size and version
        out->corrupt(stem, file, at, head_values);
    for (size_t at = MIFF_HEADER_BYTES; at + 8 <= file.size();) {
        uint32_t tag = word_at(file, at), size = word_at(file, at + 4);
        size_t head = 0, skip = 0;
        for (const chunk_head &h : HEADS)
            if (h.tag == tag)
                head = h.head, skip = h.skip;
        size_t data = at + 8, end = data + size;
        for (size_t w = at; w < data + head && w + 4 <= end; w += 4)
            out->corrupt(stem, file, w, head_values);
        for (size_t w = data + head + skip; w + 4 <= end; w += 12)
            out->corrupt(stem, file, w, record_values);
        at = end;
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: miff_seeds FOLDER\n");
        return 2;
    }
    seeds out{argv[1]};
    mkscene_bytes track = mktrack_build(0, 3); // its first sectors: the copies are many
    mkscene_bytes file = small_file();
    out.write("sample_track.mif", track);
    out.write("small.mif", file);
    out.write("header_only.mif", mkscene_header());
    for (size_t cut : {size_t{100}, size_t{180}, file.size() / 3, file.size() / 2, file.size() - 4})
        out.write("cut_" + std::to_string(cut) + ".mif", mkscene_bytes(file.begin(), file.begin() + cut));
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    std::vector<uint32_t> bad_floats = {std::bit_cast<uint32_t>(-1.0f), std::bit_cast<uint32_t>(-0.0f), std::bit_cast<uint32_t>(0.0f),
                                        std::bit_cast<uint32_t>(nan),   std::bit_cast<uint32_t>(inf),   std::bit_cast<uint32_t>(1e30f)};
    std::vector<uint32_t> bad_words = {0xFFFFFFFF, 0x7FFFFFFF, 0x80000000, 3, 1000};
    std::vector<uint32_t> every = bad_words;
    every.insert(every.end(), bad_floats.begin(), bad_floats.end());
    corrupt_everywhere(&out, "word", file, every, {0xFFFFFFFF, 1000, std::bit_cast<uint32_t>(-1.0f)});
    // The sample track's grids: origins and sizes only, the file is large.
    for (size_t at = MIFF_HEADER_BYTES; at + 8 <= track.size(); at += 8 + word_at(track, at + 4)) {
        uint32_t tag = word_at(track, at);
        size_t first = tag == MIFF_TAG_TRACK ? 32 : 0;
        if (tag == MIFF_TAG_TRACK || tag == MIFF_TAG_FLOOR_GRID || tag == MIFF_TAG_WALL_GRID)
            for (size_t w = at + 8 + first; w < at + 8 + first + 16; w += 4)
                out.corrupt("track", track, w, bad_floats);
    }
    return out.ok ? 0 : 1;
}
