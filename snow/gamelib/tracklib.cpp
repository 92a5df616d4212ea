// Track library: resolves the track chunk (checking every count and index against the chunk),
// keeps the vertex copy, answers the cell look-ups and loads the track's textures.
#include "tracklib.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "miff.h"
#include "misc.h"
#include "pexa/pexa.h"

// The chunk's bytes are read in place through these structs, so a changed size would shift every
// section after it.
static_assert(sizeof(TrackHeader) == 8248);
static_assert(sizeof(TrackSector) == 108);
static_assert(sizeof(TrackPoly) == 24);
static_assert(sizeof(TrackVert) == 32);

TrackHeader g_sTrackHeader;

namespace
{

// The pointers refer into the chunk's own memory, except verts, which points into the separate
// copy. The chunk must therefore outlive its use here.
struct TrackState {
    uint8_t *data; // the resolved chunk, null when no track
    TrackSector *sectors;
    // Polygon indices of the sectors, one sector's run after another.
    int32_t *sectorLists;
    TrackPoly *polys;
    TrackVert *verts; // the page-aligned copy
    // Two words per cell: where its vertex list starts and where its polygon list starts, with 0
    // for no list.
    int32_t *cellTable;
    // Lists of indices laid end to end. The last entry of a list is negative and holds -1 - index.
    int32_t *cellVerts;
    int32_t *cellPolys;
    std::vector<TrackPoly *> sectorPolys;  // the sector lists as polygon pointers
    // Tracklib_LoadTextures overwrites the index in the polygon with a handle, so the index has to
    // survive here.
    std::vector<int32_t> textureIndex;     // each polygon's texture index, kept for reloads
    uint32_t textures[TRACK_MAX_TEXTURES]; // handles
};

TrackState s_track;
void *s_vert_buffer; // the copy's allocation; stays until Tracklib_FreeAll
// Owned by the caller and polled during texture loading; null means loading is not interrupted.
const volatile int *s_stop_flag;

// Returns false so that a failed check can report and leave in one statement.
bool track_error(const char *what, long long value)
{
    misc_error("Tracklib_ResolveData(): ERROR %s (%lld)\n", what, value);
    return false;
}

// The cell look-up divides by the sizes: each must be a positive number, and the grid's far
// corner must stay a number too.
bool track_check_grid(const TrackHeader &h)
{
    const struct {
        const char *what;
        float origin, size;
        int32_t cells;
    } axes[] = {{"x", h.gridOriginX, h.cellSizeX, h.cellsX}, {"z", h.gridOriginZ, h.cellSizeZ, h.cellsZ}};
    for (const auto &a : axes) {
        // Written as a negated comparison so that NaN is refused along with zero and negative
        // sizes.
        if (!(a.size > 0.0f) || !std::isfinite(a.size)) {
            misc_error("Tracklib_ResolveData(): ERROR bad cell size %s (%g)\n", a.what, static_cast<double>(a.size));
            return false;
        }
        // Worked out in double, so a far corner too large for a float is seen and refused instead
        // of becoming infinite.
        double end = static_cast<double>(a.origin) + static_cast<double>(a.cells) * a.size;
        if (!std::isfinite(a.origin) || !(std::fabs(end) <= FLT_MAX)) {
            misc_error("Tracklib_ResolveData(): ERROR grid %s out of range (origin %g, end %g)\n", a.what,
                       static_cast<double>(a.origin), end);
            return false;
        }
    }
    return true;
}

// Checks a cell list once: ok[i] is true when an entry i..terminator is a good list.
void track_check_cell_list(const int32_t *list, int64_t words, int32_t limit, std::vector<bool> &ok)
{
    // The spare slot past the end stays false, which fails a list that runs off the end without a
    // terminator.
    ok.assign(static_cast<size_t>(words) + 1, false);
    // Going backwards means the answer for the next entry is already known, so overlapping lists
    // cost a single pass. Word 0 is skipped because offset 0 stands for no list.
    for (int64_t i = words - 1; i >= 1; i--) {
        int32_t e = list[i];
        // Undoes the terminator's coding: -1 means index 0 and -6 means index 5.
        int64_t index = e < 0 ? -1 - static_cast<int64_t>(e) : e;
        // With limit 10, the words 4, 7, -3 form a good list: -3 is index 2 and ends it, and 7 and
        // 4 then pass in turn. An entry of 12 would spoil itself and the entries leading into it.
        ok[i] = index < limit && (e < 0 || ok[i + 1]);
    }
}

// Marks the good starting points in both list areas first, then tests each cell's two offsets
// against the marks. The areas are one word longer than their counts because of the unused word 0.
bool track_check_cells(const TrackHeader &h, const int32_t *table, const int32_t *verts, const int32_t *polys)
{
    std::vector<bool> vert_ok, poly_ok;
    track_check_cell_list(verts, static_cast<int64_t>(h.numberVerts) + 1, h.numberVerts, vert_ok);
    track_check_cell_list(polys, static_cast<int64_t>(h.cellPolyListLength) + 1, h.numberPolys, poly_ok);
    int64_t cells = static_cast<int64_t>(h.cellsX) * h.cellsZ;
    for (int64_t c = 0; c < cells; c++) {
        int32_t v = table[2 * c], p = table[2 * c + 1];
        if (v < 0 || v >= static_cast<int64_t>(vert_ok.size()) || (v && !vert_ok[v]))
            return track_error("bad cell vertex list", c);
        if (p < 0 || p >= static_cast<int64_t>(poly_ok.size()) || (p && !poly_ok[p]))
            return track_error("bad cell polygon list", c);
    }
    return true;
}

// Checks the whole chunk before touching the current track, so a refused chunk or a failed
// allocation leaves the old track in place. On success the state points into data, and the
// sectors' polyList fields are rewritten there.
bool Tracklib_ResolveData(uint8_t *data, int size)
{
    if (size < static_cast<int>(sizeof(TrackHeader)))
        return track_error("chunk shorter than the track header", size);
    TrackHeader h;
    std::memcpy(&h, data, sizeof h);
    if (h.alwaysZero != 0 || h.trackFormatNumber != TRACK_CURRENT_FORMAT_NUMBER) {
        misc_assert_failed("Tracklib_ResolveData(): Wrong track format",
                           "(psHeader->alwaysZero != 0) || (psHeader->trackFormatNumber != "
                           "TRACK_CURRENT_FORMAT_NUMBER)",
                           "tracklib", 216);
        return false;
    }
    if (h.numberSectors < 0 || h.numberPolys < 0 || h.numberVerts < 0 || h.cellPolyListLength < 0 || h.cellsX < 0 ||
        h.cellsZ < 0)
        return track_error("negative count", 0);
    if (h.numberTextures < 0 || h.numberTextures > TRACK_MAX_TEXTURES)
        return track_error("bad texture count", h.numberTextures);
    if (!track_check_grid(h))
        return false;
    // Walks the sections in their stored order: header, sectors, sector lists, polygons, vertices,
    // cell table, cell vertex lists, cell polygon lists. The 64-bit cursor keeps large counts from
    // wrapping round.
    int64_t cursor = sizeof h;
    int64_t sectors_at = cursor;
    cursor += static_cast<int64_t>(h.numberSectors) * sizeof(TrackSector);
    // Has to come before the loop below, which already reads the sectors.
    if (cursor > size)
        return track_error("sectors past the chunk", cursor);
    auto *sectors = reinterpret_cast<TrackSector *>(data + sectors_at);
    int64_t list_words = 0;
    for (int i = 0; i < h.numberSectors; i++) {
        // lastPoly is the index of the last entry, so 3 means four polygons and -1 an empty
        // sector.
        if (sectors[i].lastPoly < -1)
            return track_error("bad sector polygon count", i);
        list_words += static_cast<int64_t>(sectors[i].lastPoly) + 1;
    }
    int64_t lists_at = cursor;
    cursor += list_words * 4;
    int64_t polys_at = cursor;
    cursor += static_cast<int64_t>(h.numberPolys) * sizeof(TrackPoly);
    int64_t verts_at = cursor;
    cursor += static_cast<int64_t>(h.numberVerts) * sizeof(TrackVert);
    int64_t table_at = cursor;
    int64_t cells = static_cast<int64_t>(h.cellsX) * h.cellsZ;
    // Two large cell counts can multiply to nearly 2^62, and the factor 8 below would then
    // overflow.
    if (cells > size)
        return track_error("cell table past the chunk", cells);
    cursor += cells * 8;
    int64_t cell_verts_at = cursor;
    cursor += (static_cast<int64_t>(h.numberVerts) + 1) * 4;
    int64_t cell_polys_at = cursor;
    cursor += (static_cast<int64_t>(h.cellPolyListLength) + 1) * 4;
    // From here on the sections are known to fit the chunk exactly, so the checks that follow may
    // read them.
    if (cursor != size) {
        misc_error("Tracklib_ResolveObject(): ERROR resolved size does match chunk size\n"
                   "                          (resolved:%lld chunk:%d)\n",
                   static_cast<long long>(cursor), size);
        return false;
    }
    auto *lists = reinterpret_cast<int32_t *>(data + lists_at);
    for (int64_t i = 0; i < list_words; i++)
        if (lists[i] < 0 || lists[i] >= h.numberPolys)
            return track_error("bad sector list entry", i);
    auto *polys = reinterpret_cast<TrackPoly *>(data + polys_at);
    // A track without textures still lets its polygons use index 0, whose handle stays 0.
    int32_t texture_limit = h.numberTextures > 0 ? h.numberTextures : 1;
    for (int i = 0; i < h.numberPolys; i++) {
        for (int32_t v : polys[i].v)
            if (v < 0 || v >= h.numberVerts)
                return track_error("bad polygon vertex index", i);
        if (polys[i].texture >= static_cast<uint32_t>(texture_limit))
            return track_error("bad polygon texture index", i);
    }
    auto *table = reinterpret_cast<int32_t *>(data + table_at);
    auto *cell_verts = reinterpret_cast<int32_t *>(data + cell_verts_at);
    auto *cell_polys = reinterpret_cast<int32_t *>(data + cell_polys_at);
    if (!track_check_cells(h, table, cell_verts, cell_polys))
        return false;

    // Everything checked: take the track over.
    void *buffer = std::malloc(static_cast<size_t>(h.numberVerts) * sizeof(TrackVert) + TRACK_VERT_ALIGN);
    // The allocation has one alignment unit to spare, which the rounding below uses up.
    if (!buffer) {
        misc_assert_failed("Tracklib_ResolveData(): Couldn't duplicate track verts", "!pVertBuffer", "tracklib", 304);
        return false;
    }
    std::free(s_vert_buffer); // a track resolved again must not lose the previous copy
    s_vert_buffer = buffer;
    // Rounds down and then adds a full unit, so the copy starts after the buffer even when that is
    // already aligned. With a unit of 4096, 0x5010 and 0x5000 both give 0x6000. The mask needs a
    // power of two.
    uintptr_t page =
        (reinterpret_cast<uintptr_t>(buffer) & ~static_cast<uintptr_t>(TRACK_VERT_ALIGN - 1)) + TRACK_VERT_ALIGN;
    // Also drops the old texture handles, so textures must be loaded again for the new track.
    s_track = TrackState{};
    g_sTrackHeader = h;
    s_track.data = data;
    s_track.sectors = sectors;
    s_track.sectorLists = lists;
    s_track.polys = polys;
    s_track.verts = reinterpret_cast<TrackVert *>(page);
    if (h.numberVerts > 0)
        std::memcpy(s_track.verts, data + verts_at, static_cast<size_t>(h.numberVerts) * sizeof(TrackVert));
    s_track.cellTable = table;
    s_track.cellVerts = cell_verts;
    s_track.cellPolys = cell_polys;
    s_track.sectorPolys.resize(static_cast<size_t>(list_words));
    int32_t offset = 0;
    for (int i = 0; i < h.numberSectors; i++) {
        // Becomes the start of the sector's run in sectorPolys. Sectors with lastPoly 2, -1 and 1
        // start at 0, 3 and 3.
        sectors[i].polyList = offset;
        for (int k = 0; k <= sectors[i].lastPoly; k++, offset++)
            s_track.sectorPolys[offset] = &polys[lists[offset]];
    }
    s_track.textureIndex.resize(static_cast<size_t>(h.numberPolys));
    for (int i = 0; i < h.numberPolys; i++)
        s_track.textureIndex[i] = static_cast<int32_t>(polys[i].texture);
    // Greys the copy and leaves the chunk's own vertex colours as loaded.
    if (Miff_GetGreyScale())
        for (int i = 0; i < h.numberVerts; i++)
            s_track.verts[i].color = Miff_GreyColor(s_track.verts[i].color);
    return true;
}

// Forgets the track but keeps the vertex buffer allocated.
void track_clear()
{
    s_track = TrackState{};
    std::memset(&g_sTrackHeader, 0, sizeof g_sTrackHeader);
}

// Finds the pair of list offsets for the cell under a point, or null without a track or outside
// the grid. With origin 0, cell size 10 and 4 cells in x, the point (25, 12) is cell 2, 1, and its
// pair starts at word 2 * (2 + 4 * 1) = 12.
const int32_t *track_cell_entry(float x, float z)
{
    if (!s_track.data)
        return nullptr;
    const TrackHeader &h = g_sTrackHeader;
    float dx = x - h.gridOriginX;
    float dz = z - h.gridOriginZ;
    // Tested before truncating, which would otherwise pull a point just outside, at -0.5 of a
    // cell, into cell 0. The negated form turns NaN away as well.
    if (!(dx >= 0.0f) || !(dz >= 0.0f))
        return nullptr;
    float fx = std::trunc(dx / h.cellSizeX);
    float fz = std::trunc(dz / h.cellSizeZ);
    // The range is tested as floats because converting an oversized float to an integer is
    // undefined.
    if (!(fx >= 0.0f) || !(fz >= 0.0f) || !(fx < static_cast<float>(h.cellsX)) || !(fz < static_cast<float>(h.cellsZ)))
        return nullptr;
    int64_t ix = static_cast<int64_t>(fx), iz = static_cast<int64_t>(fz);
    // A cell count above 2^24 can round up when made a float, so the exact integers are compared
    // again.
    if (ix >= h.cellsX || iz >= h.cellsZ)
        return nullptr;
    return &s_track.cellTable[2 * (ix + static_cast<int64_t>(h.cellsX) * iz)];
}

} // namespace

void Tracklib_Init() { track_clear(); }

// A refused add is passed on to the loader. Removing a chunk that is not the current track changes
// nothing here, so an older chunk can go after a newer one has taken over.
void Tracklib_MiffHandler(int mode, void *data, int size)
{
    if (mode == MIFF_MODE_ADD) {
        if (!Tracklib_ResolveData(static_cast<uint8_t *>(data), size))
            Miff_RefuseChunk();
        return;
    }
    // The vertex copy stays until Tracklib_FreeAll: the drawing may still hold it.
    if (data == s_track.data)
        track_clear();
}

// Pointers from Tracklib_GetVerts dangle after this, so drawing must have finished with them.
void Tracklib_FreeAll()
{
    std::free(s_vert_buffer);
    s_vert_buffer = nullptr;
    Tracklib_Init();
}

TrackHeader *Tracklib_GetHeader() { return &g_sTrackHeader; }

int Tracklib_GetNumSectors() { return g_sTrackHeader.numberSectors; }

int Tracklib_GetNumPolys() { return g_sTrackHeader.numberPolys; }

int Tracklib_GetNumVerts() { return g_sTrackHeader.numberVerts; }

TrackSector *Tracklib_GetSectors() { return s_track.sectors; }

TrackPoly *Tracklib_GetPolys() { return s_track.polys; }

TrackVert *Tracklib_GetVerts() { return s_track.verts; }

// Checks the index against the current track's vertex count but takes the address in the caller's
// array, which must be at least that long.
TrackVert *Tracklib_GetVert(TrackVert *verts, int nVertexIndex)
{
    if (nVertexIndex < 0 || nVertexIndex >= g_sTrackHeader.numberVerts) {
        misc_assert_failed("Tracklib_GetVert(): Bad vert index",
                           "(nVertexIndex < 0) || (nVertexIndex >= g_sTrackHeader.numberVerts)", "tracklib", 520);
        return nullptr;
    }
    return &verts[nVertexIndex];
}

// The run holds lastPoly + 1 pointers with no terminator, so the caller takes the length from the
// sector.
TrackPoly **Tracklib_GetSectorPolys(int sector)
{
    if (!s_track.data || sector < 0 || sector >= g_sTrackHeader.numberSectors)
        return nullptr;
    return s_track.sectorPolys.data() + s_track.sectors[sector].polyList;
}

// Does no checking: the polygon must belong to the current track, whose vertex indices were
// verified when it was resolved.
TrackVert *Tracklib_GetPolyVert(const TrackPoly *poly, int corner) { return &s_track.verts[poly->v[corner]]; }

// Height is ignored. The caller reads entries up to and including the first negative one, which is
// itself a vertex coded as -1 - index.
const int32_t *Tracklib_GetCellVerts(float x, float, float z)
{
    const int32_t *entry = track_cell_entry(x, z);
    return entry && entry[0] ? s_track.cellVerts + entry[0] : nullptr;
}

const int32_t *Tracklib_GetCellPolys(float x, float, float z)
{
    const int32_t *entry = track_cell_entry(x, z);
    return entry && entry[1] ? s_track.cellPolys + entry[1] : nullptr;
}

void Tracklib_SetStopFlag(const volatile int *flag) { s_stop_flag = flag; }

// Collects a handle for each named texture, then swaps the polygons' indices for handles. It may
// run again for the same track, since the indices are kept apart. Returns 0 when the stop flag cut
// it short.
int Tracklib_LoadTextures(uint32_t context)
{
    const TrackHeader &h = g_sTrackHeader;
    for (int i = 0; i < h.numberTextures; i++) {
        char name[TRACK_TEXTURE_NAME_SIZE + 1];
        std::memcpy(name, h.textureNames[i], TRACK_TEXTURE_NAME_SIZE);
        // A stored name may fill its field with no terminator.
        name[TRACK_TEXTURE_NAME_SIZE] = 0;
        // An unnamed or unloadable texture keeps handle 0, and loading carries on with the next.
        s_track.textures[i] = 0;
        if (name[0]) {
            pexa_texture_t *texture = pexa_find_texture(name, static_cast<int>(context));
            if (!texture)
                texture = pexa_load_texture(name, static_cast<int>(context), 0, 0, 0, 0, 1, 1);
            if (texture)
                s_track.textures[i] = texture->handle;
            else
                misc_error("Tracklib_LoadTextures(): Texture %s not loaded\n", name);
        }
        // Looked at after each texture, so stopping waits for one load at most. Leaving here keeps
        // the polygons' texture fields as they were.
        if (s_stop_flag && *s_stop_flag)
            return 0;
    }
    // Goes through the saved index because the field may already hold a handle from an earlier
    // load.
    for (int i = 0; i < h.numberPolys; i++)
        s_track.polys[i].texture = s_track.textures[s_track.textureIndex[i]];
    return 1;
}

void Tracklib_ShowTextures()
{
    misc_debug("\n%d track textures:\n", g_sTrackHeader.numberTextures);
    // The precision in the format limits the read, as the name may lack a terminator.
    for (int i = 0; i < g_sTrackHeader.numberTextures; i++)
        misc_debug("%02d: %.32s\n", i, g_sTrackHeader.textureNames[i]);
    misc_debug("\n");
}

void Tracklib_ShowSectors()
{
    misc_debug("\n%d sectors:\n", g_sTrackHeader.numberSectors);
    // Adding 1 turns the last index into a count, so an empty sector prints 0.
    for (int i = 0; i < g_sTrackHeader.numberSectors; i++)
        misc_debug("%02d: %d polygons\n", i, s_track.sectors[i].lastPoly + 1);
    misc_debug("\n");
}
