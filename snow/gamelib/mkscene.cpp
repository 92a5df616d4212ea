// Writer of scene files.
#include "mkscene.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "miff.h"

namespace
{

// An axis-aligned box that grows to hold the points added. It starts inside out, so the first
// point sets both ends; with no points it keeps its infinities, which callers must not write out.
struct Box {
    float lo[3] = {INFINITY, INFINITY, INFINITY};
    float hi[3] = {-INFINITY, -INFINITY, -INFINITY};
    void add(float x, float y, float z)
    {
        const float p[3] = {x, y, z};
        for (int i = 0; i < 3; i++) {
            lo[i] = std::min(lo[i], p[i]);
            hi[i] = std::max(hi[i], p[i]);
        }
    }
    // Each bit of k picks the high end of one axis, x then y then z: k = 5 is high x, low y, high
    // z.
    Vector corner(int k) const { return {k & 1 ? hi[0] : lo[0], k & 2 ? hi[1] : lo[1], k & 4 ? hi[2] : lo[2]}; }
};

// Copies the records byte for byte as they lie in memory, so the struct layout and the machine's
// byte order become the file's. T must be plain data without pointers.
template <typename T> void put_records(mkscene_bytes *out, const std::vector<T> &records)
{
    const auto *p = reinterpret_cast<const uint8_t *>(records.data());
    out->insert(out->end(), p, p + records.size() * sizeof(T));
}

void put_vector(mkscene_bytes *out, const Vector &v)
{
    mkscene_putf(out, v.x);
    mkscene_putf(out, v.y);
    mkscene_putf(out, v.z);
}

// Index of the cell holding v, with values outside the grid pulled to its edge: with origin 0,
// size 10 and 4 cells, 25 gives 2, 40 gives 3 and -5 gives 0. A grid of no cells also gives 0, so
// callers must check for that before using the index.
int cell_of(float v, float origin, float size, int cells)
{
    int i = static_cast<int>(std::floor((v - origin) / size));
    return std::clamp(i, 0, std::max(cells - 1, 0));
}

// Appends one cell list (word offsets from the list start); 0 for an empty cell.
int32_t put_cell_list(std::vector<int32_t> *list, const std::vector<int32_t> &entries)
{
    if (entries.empty())
        return 0;
    // Lists start with a spare word, so a real cell list never begins at 0 and that value is free
    // to mean empty.
    int32_t at = static_cast<int32_t>(list->size());
    list->insert(list->end(), entries.begin(), entries.end() - 1);
    // The last entry is stored as -1 - n, and its negative sign ends the list: 3, 5, 9 becomes 3,
    // 5, -10. Subtracting the 1 lets entry 0 end a list too, as -1.
    list->push_back(-1 - entries.back());
    return at;
}

} // namespace

void mkscene_put32(mkscene_bytes *out, uint32_t word)
{
    // Low byte first whatever the machine: 0x01020304 goes out as 04 03 02 01.
    for (int i = 0; i < 4; i++)
        out->push_back(static_cast<uint8_t>(word >> (8 * i)));
}

void mkscene_putf(mkscene_bytes *out, float value)
{
    uint32_t word;
    // Takes the float's bit pattern, not its rounded value: 1.0 becomes 0x3F800000.
    std::memcpy(&word, &value, 4);
    mkscene_put32(out, word);
}

void mkscene_put_name(mkscene_bytes *out, const std::string &name, size_t field)
{
    // Leaves room for at least one zero at the end: in a field of 8, "longname12" becomes seven
    // characters and a zero. The field must be at least 1, or the subtraction wraps round.
    std::string cut = name.substr(0, field - 1);
    out->insert(out->end(), cut.begin(), cut.end());
    out->insert(out->end(), field - cut.size(), 0);
}

mkscene_bytes mkscene_header()
{
    mkscene_bytes out;
    mkscene_put32(&out, MIFF_HEADER_TAG);
    mkscene_put32(&out, MIFF_HEADER_SIZE);
    mkscene_put32(&out, MIFF_VERSION);
    // Fills the rest of the fixed-size header with zeros, so the first chunk starts at a constant
    // offset.
    out.resize(MIFF_HEADER_BYTES, 0);
    return out;
}

void mkscene_add_chunk(mkscene_bytes *file, uint32_t tag, const mkscene_bytes &data)
{
    mkscene_put32(file, tag);
    // The size counts the data alone, without the eight bytes of tag and size before it.
    mkscene_put32(file, static_cast<uint32_t>(data.size()));
    file->insert(file->end(), data.begin(), data.end());
}

// Writes the fixed words first, then the variable parts in a set order: vertices, second vertices,
// polygons, texture names and bounding volume. Counts and present-or-not words in the fixed part
// must agree with what follows.
mkscene_bytes mkscene_geometry_chunk(const mkscene_geometry &g)
{
    mkscene_bytes out;
    mkscene_put_name(&out, g.name, GEOLIB_NAME_SIZE);
    mkscene_put32(&out, g.id);
    mkscene_put32(&out, g.userData);
    mkscene_put32(&out, g.flags);
    mkscene_put32(&out, 0);
    mkscene_put32(&out, 0);
    // Offset of the last vertex, counted in floats at 7 to a vertex: 4 vertices give 21.
    mkscene_put32(&out, static_cast<uint32_t>((static_cast<int>(g.verts.size()) - 1) * 7));
    mkscene_put32(&out, 0);
    // All ones says that a second vertex set follows, zero that there is none; the bounding
    // volume's word below works the same way.
    mkscene_put32(&out, g.verts2.empty() ? 0 : 0xFFFFFFFFu);
    mkscene_put32(&out, 0);
    mkscene_put32(&out, 0);
    mkscene_put32(&out, static_cast<uint32_t>(g.polys.size()));
    mkscene_put32(&out, 0);
    mkscene_put32(&out, static_cast<uint32_t>(g.textures.size()));
    mkscene_put32(&out, 0);
    mkscene_put32(&out, g.bvolume < 0 ? 0 : 0xFFFFFFFFu);
    put_records(&out, g.verts);
    put_records(&out, g.verts2);
    // Each polygon is taken by value, so scaling its indices leaves the caller's geometry alone.
    // Vertex index 2 is written as float offset 14.
    for (GeolibPoly p : g.polys) {
        for (int32_t &v : p.v)
            v *= 7;
        p.texture = 0;
        put_records(&out, std::vector<GeolibPoly>{p});
    }
    for (const std::string &name : g.textures) {
        mkscene_put_name(&out, name, 32);
        mkscene_put32(&out, 0);
    }
    if (g.bvolume >= 0) {
        // Measured over the first vertex set only, which must not be empty when a volume is asked
        // for.
        Box box;
        for (const GeolibVertex &v : g.verts)
            box.add(v.x, v.y, v.z);
        mkscene_put32(&out, static_cast<uint32_t>(g.bvolume));
        if (g.bvolume == GEOLIB_BVOLUME_BOX) {
            for (int k = 0; k < 8; k++)
                put_vector(&out, box.corner(k));
        } else {
            // The sphere sits at the middle of the box and reaches the farthest vertex. It holds
            // every vertex but need not be the smallest sphere that does.
            Vector c = {(box.lo[0] + box.hi[0]) / 2, (box.lo[1] + box.hi[1]) / 2, (box.lo[2] + box.hi[2]) / 2};
            float r = 0;
            for (const GeolibVertex &v : g.verts)
                r = std::max(r, std::hypot(v.x - c.x, v.y - c.y, v.z - c.z));
            put_vector(&out, c);
            mkscene_putf(&out, r);
        }
    }
    return out;
}

mkscene_bytes mkscene_zone_chunk(const Zone &zone)
{
    mkscene_bytes out;
    for (uint32_t w : zone.words)
        mkscene_put32(&out, w);
    return out;
}

// The vertex count goes out ahead of the records.
mkscene_bytes mkscene_path_chunk(const mkscene_path &p)
{
    mkscene_bytes out;
    mkscene_put_name(&out, p.name, PATHLIB_NAME_SIZE);
    mkscene_putf(&out, p.seglength);
    mkscene_put32(&out, static_cast<uint32_t>(p.verts.size()));
    mkscene_put32(&out, 0);
    put_records(&out, p.verts);
    return out;
}

// Bins vertices and polygons into cells first, because the header written after that needs the
// length of the finished polygon list. The sections then follow in fixed order: header, texture
// names, sectors, sector polygon lists, polygons, vertices, cell table, vertex list and polygon
// list.
mkscene_bytes mkscene_track_chunk(const mkscene_track &t)
{
    int cells = t.cellsX * t.cellsZ;
    std::vector<std::vector<int32_t>> cell_verts(cells), cell_polys(cells);
    for (size_t i = 0; i < t.verts.size(); i++) {
        int cx = cell_of(t.verts[i].x, t.originX, t.cellX, t.cellsX);
        int cz = cell_of(t.verts[i].z, t.originZ, t.cellZ, t.cellsZ);
        // With no grid there are no cell lists to add to, though cell_of still answers 0.
        if (cells)
            cell_verts[cx + t.cellsX * cz].push_back(static_cast<int32_t>(i));
    }
    for (size_t i = 0; i < t.polys.size() && cells; i++) {
        Box box;
        // Height is passed as 0 because cells divide only x and z.
        for (int32_t v : t.polys[i].v)
            box.add(t.verts[v].x, 0, t.verts[v].z);
        int x0 = cell_of(box.lo[0], t.originX, t.cellX, t.cellsX),
            x1 = cell_of(box.hi[0], t.originX, t.cellX, t.cellsX);
        int z0 = cell_of(box.lo[2], t.originZ, t.cellZ, t.cellsZ),
            z1 = cell_of(box.hi[2], t.originZ, t.cellZ, t.cellsZ);
        // Covers the whole box, so a cell may list a polygon whose slanted edge misses it. With
        // cells of 10 from 0, a box from x 5 to 25 enters columns 0 to 2.
        for (int z = z0; z <= z1; z++)
            for (int x = x0; x <= x1; x++)
                cell_polys[x + t.cellsX * z].push_back(static_cast<int32_t>(i));
    }
    std::vector<int32_t> table, vert_list = {0}, poly_list = {0}; // word 0 of each list is spare
    // Two table words a cell, the vertex list offset and then the polygon list offset, row by row
    // with x changing fastest.
    for (int c = 0; c < cells; c++) {
        table.push_back(put_cell_list(&vert_list, cell_verts[c]));
        table.push_back(put_cell_list(&poly_list, cell_polys[c]));
    }

    mkscene_bytes out;
    mkscene_put32(&out, 0);
    mkscene_put32(&out, TRACK_CURRENT_FORMAT_NUMBER);
    mkscene_put32(&out, static_cast<uint32_t>(t.sectors.size()));
    mkscene_put32(&out, static_cast<uint32_t>(t.textures.size()));
    mkscene_put32(&out, static_cast<uint32_t>(t.polys.size()));
    mkscene_put32(&out, static_cast<uint32_t>(t.verts.size()));
    mkscene_put32(&out, 0);
    // Leaves out the spare word at the front of the list.
    mkscene_put32(&out, static_cast<uint32_t>(poly_list.size() - 1));
    mkscene_putf(&out, t.originX);
    mkscene_putf(&out, t.originZ);
    mkscene_putf(&out, t.cellX);
    mkscene_putf(&out, t.cellZ);
    mkscene_put32(&out, static_cast<uint32_t>(t.cellsX));
    mkscene_put32(&out, static_cast<uint32_t>(t.cellsZ));
    // Every name slot is written, blank past the last texture, so the sectors start at the same
    // offset however many textures there are.
    for (int i = 0; i < TRACK_MAX_TEXTURES; i++)
        mkscene_put_name(&out, i < static_cast<int>(t.textures.size()) ? t.textures[i] : "", TRACK_TEXTURE_NAME_SIZE);
    // Where the sector's polygons begin in the joined list written after this loop: sectors of 3
    // and 2 polygons start at 0 and 3. Both loops must take the sectors in the same order.
    int32_t list_at = 0;
    for (size_t s = 0; s < t.sectors.size(); s++) {
        Box box;
        for (int32_t p : t.sectors[s])
            for (int32_t v : t.polys[p].v)
                box.add(t.verts[v].x, t.verts[v].y, t.verts[v].z);
        // An empty sector has a box of infinities, so zeros are written in its place.
        for (int k = 0; k < 8; k++)
            put_vector(&out, t.sectors[s].empty() ? Vector{0, 0, 0} : box.corner(k));
        mkscene_put32(&out, static_cast<uint32_t>(s));
        // Stores the last index, not the count: 3 polygons give 2, and an empty sector gives all
        // ones, which is -1 when read as signed.
        mkscene_put32(&out, static_cast<uint32_t>(t.sectors[s].size() - 1));
        mkscene_put32(&out, static_cast<uint32_t>(list_at));
        list_at += static_cast<int32_t>(t.sectors[s].size());
    }
    for (const std::vector<int32_t> &list : t.sectors)
        for (int32_t p : list)
            mkscene_put32(&out, static_cast<uint32_t>(p));
    put_records(&out, t.polys);
    put_records(&out, t.verts);
    for (int32_t w : table)
        mkscene_put32(&out, static_cast<uint32_t>(w));
    // Each vertex is in exactly one cell, so with a grid the list already has this length; without
    // one, this pads it with zeros to the same size.
    vert_list.resize(t.verts.size() + 1, 0);
    for (int32_t w : vert_list)
        mkscene_put32(&out, static_cast<uint32_t>(w));
    for (int32_t w : poly_list)
        mkscene_put32(&out, static_cast<uint32_t>(w));
    return out;
}

GridPoly mkscene_grid_triangle(const Vector &a, const Vector &b, const Vector &c, uint32_t color, uint32_t flags)
{
    GridPoly p{};
    p.kind = GRIDLIB_POLY_TRIANGLE;
    const Vector *corners[3] = {&a, &b, &c};
    for (int k = 0; k < 3; k++)
        p.v[k] = GridVert{corners[k]->x, corners[k]->y, corners[k]->z, 0, 0, color, 0, 0};
    // The normal is the cross product of edges a-b and a-c, so the order of corners decides which
    // side it faces: (0,0,0), (0,0,1), (1,0,0) gives (0,1,0), and swapping the last two turns it
    // down.
    float ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z;
    float vx = c.x - a.x, vy = c.y - a.y, vz = c.z - a.z;
    float n[3] = {uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx};
    float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // Corners in one line or one point have no direction; they get a zero normal instead of a
    // division by zero.
    for (int k = 0; k < 3; k++)
        p.normal[k] = len > 0 ? n[k] / len : 0;
    // Chosen so that normal · point + d is 0 on the plane: a level triangle at height 2 facing up
    // has d = -2.
    p.d = -(p.normal[0] * a.x + p.normal[1] * a.y + p.normal[2] * a.z);
    p.flags = flags;
    return p;
}

void mkscene_grid_bin(mkscene_grid *g)
{
    // Keyed with z first, so walking the map gives squares row by row in ascending x, and squares
    // no polygon touches are never made.
    std::map<std::pair<int, int>, std::vector<int32_t>> squares; // (z, x)
    for (size_t i = 0; i < g->polys.size(); i++) {
        Box box;
        for (int k = 0; k < 3; k++)
            box.add(g->polys[i].v[k].x, 0, g->polys[i].v[k].z);
        int x0 = cell_of(box.lo[0], g->originX, g->spotX, g->squaresX);
        int x1 = cell_of(box.hi[0], g->originX, g->spotX, g->squaresX);
        int z0 = cell_of(box.lo[2], g->originZ, g->spotZ, g->squaresZ);
        int z1 = cell_of(box.hi[2], g->originZ, g->spotZ, g->squaresZ);
        for (int z = z0; z <= z1; z++)
            for (int x = x0; x <= x1; x++) {
                std::vector<int32_t> &list = squares[{z, x}];
                // Once a square is full, later polygons are left out of it, so those earlier in
                // the grid's list take precedence.
                if (list.size() < GRIDLIB_MAXSQUAREPOLYS)
                    list.push_back(static_cast<int32_t>(i));
            }
    }
    // Replaces squares from an earlier call, so it can be run again after the polygons change.
    g->squares.clear();
    for (auto &[key, list] : squares)
        g->squares.push_back({key.second, key.first, list});
}

mkscene_bytes mkscene_grid_chunk(const mkscene_grid &g)
{
    std::vector<mkscene_square> squares = g.squares;
    // The row table at the end finds each row as one unbroken run, which holds only in this order.
    // A copy is sorted, so the caller's grid is unchanged.
    std::sort(squares.begin(), squares.end(),
              [](const mkscene_square &a, const mkscene_square &b) { return a.z != b.z ? a.z < b.z : a.x < b.x; });
    mkscene_bytes out;
    mkscene_putf(&out, g.originX);
    mkscene_putf(&out, g.originZ);
    mkscene_putf(&out, g.spotX);
    mkscene_putf(&out, g.spotZ);
    mkscene_put32(&out, static_cast<uint32_t>(g.squaresX));
    mkscene_put32(&out, static_cast<uint32_t>(g.squaresZ));
    mkscene_put32(&out, static_cast<uint32_t>(g.polys.size()));
    mkscene_put32(&out, 0);
    mkscene_put32(&out, static_cast<uint32_t>(squares.size()));
    mkscene_put32(&out, 0);
    mkscene_put32(&out, static_cast<uint32_t>(g.squaresZ));
    mkscene_put32(&out, 0);
    put_records(&out, g.polys);
    for (const mkscene_square &sq : squares) {
        mkscene_put32(&out, static_cast<uint32_t>(sq.x));
        mkscene_put32(&out, static_cast<uint32_t>(sq.polys.size()));
        // Every square record has the same length, with unused places set to 0; the count before
        // them tells how many are real.
        for (int k = 0; k < GRIDLIB_MAXSQUAREPOLYS; k++)
            mkscene_put32(&out, k < static_cast<int>(sq.polys.size()) ? static_cast<uint32_t>(sq.polys[k]) : 0);
    }
    size_t at = 0;
    // One entry for each row, empty ones included: squares in rows 0, 0 and 2 give counts 2, 0, 1
    // and first squares 0, 2, 2. Each square's z must lie from 0 to squaresZ - 1 for the walk to
    // reach it.
    for (int z = 0; z < g.squaresZ; z++) {
        size_t first = at;
        while (at < squares.size() && squares[at].z == z)
            at++;
        mkscene_put32(&out, static_cast<uint32_t>(at - first));
        mkscene_put32(&out, 0);
        mkscene_put32(&out, static_cast<uint32_t>(first));
    }
    return out;
}
