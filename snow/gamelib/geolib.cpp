// Geometry library: the object and zone tables built from scene-file chunks, and the
// searches by name, prefix and index.
#include "geolib.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "miff.h"
#include "misc.h"
#include "pexa/pexa.h"

namespace
{

// Keeps the tables of loaded geometry objects and zones, whose bulk data stays in the chunk memory
// handed to the handlers. On an add, Geolib_MiffHandler takes a free record from s_pool,
// Geolib_ResolveObject checks the chunk and points the record into it, and Geolib_AddObject
// appends an entry to s_objects; on a removal, the entry is found by its data pointer and the gap
// is closed. Searches and iteration walk s_objects in load order. Geolib_LoadTexturesList goes
// through the same table and tags textures with the current context id, so that closing a context
// can delete them by that id.
struct GeolibEntry {
    char name[GEOLIB_NAME_SIZE];
    uint32_t id; // never set
    GeolibObject *object;
    int size;
    // Zero until Geolib_LoadTexturesList has gone through this entry; it is set even when a
    // texture failed to load.
    int textures_loaded;
};

// Native records of the loaded objects; a record is free while its data pointer is null.
std::array<GeolibObject, GEOLIB_OBJECTS_MAX> s_pool;
// Entries 0 to nGeolib_Count - 1 are packed in load order. A removal shifts the later ones down,
// so an index is not a lasting handle.
std::array<GeolibEntry, GEOLIB_OBJECTS_MAX> s_objects;
int nGeolib_Count;
// Becomes null when that object is removed; it does not fall back to the one before.
GeolibObject *s_last_added;
std::array<Zone *, GEOLIB_OBJECTS_MAX> s_zones;
int Geolib_ZoneCount;
// Index of the entry last returned by Geolib_GetNextObj or found by
// Geolib_GetIndexedObjWithPrefix.
int s_iterator;
// Zero means not set, and contexts can then be neither created nor destroyed.
uint32_t nGeolib_TextureContextBase;
int s_context_depth;
// Zero means that no context is in force, and textures are then loaded under their object's own
// id.
uint32_t nGeolib_CurrentTextureContext;

// Copies the word out, so the offset needs no alignment. It checks no bounds: the caller must know
// that offset + 4 lies inside the chunk.
int32_t geolib_word(const uint8_t *data, int offset)
{
    int32_t word;
    std::memcpy(&word, data + offset, 4);
    return word;
}

// Does not reserve the record. It counts as taken only once Geolib_ResolveObject sets its data
// pointer.
GeolibObject *geolib_new_record()
{
    for (GeolibObject &record : s_pool)
        if (!record.data)
            return &record;
    return nullptr;
}

// Ignores case. A length of 0 matches every entry, so an empty prefix selects the whole table.
bool geolib_prefix_match(const GeolibEntry &entry, const char *prefix, size_t len)
{
    return strncasecmp(entry.name, prefix, len) == 0;
}

bool geolib_size_error(int64_t resolved, int size)
{
    misc_error("Geolib_ResolveObject(): ERROR resolved size does match chunk size\n");
    misc_error("                        (resolved: %lld chunk: %d)\n", static_cast<long long>(resolved), size);
    return false;
}

// Every polygon must name vertices of this object and a texture of its list.
bool geolib_check_polys(const GeolibObject *o)
{
    for (int i = 0; i < o->numPolys; i++) {
        const GeolibPoly &p = o->polys[i];
        // Vertices are named by offset in steps of 7, so vertex 2 is 14. With 3 vertices, 21 is
        // refused because 21 / 7 = 3 is past the end, and 3 because it falls inside a vertex.
        for (int32_t v : p.v)
            if (v < 0 || v % 7 != 0 || v / 7 >= o->numVerts) {
                misc_error("Geolib_ResolveObject(): ERROR %s polygon %d has a bad vertex offset %d\n", o->name, i, v);
                return false;
            }
        // Without textures the index is left unchecked, which is harmless only because
        // Geolib_ResolveTextures returns early for such an object.
        if (o->numTextures > 0 && (p.texture_index < 0 || p.texture_index >= o->numTextures)) {
            misc_error("Geolib_ResolveObject(): ERROR %s polygon %d has a bad texture index %d\n", o->name, i,
                       p.texture_index);
            return false;
        }
    }
    return true;
}

// Lays the native record over the chunk; false (reported) when the chunk does not hold what
// its counts say.
bool Geolib_ResolveObject(GeolibObject *o, uint8_t *data, int size)
{
    if (size < GEOLIB_HEAD_BYTES)
        return geolib_size_error(GEOLIB_HEAD_BYTES, size);
    std::memcpy(o->name, data, GEOLIB_NAME_SIZE);
    // The field may be filled to its last byte, and the name searches need a terminator.
    o->name[GEOLIB_NAME_SIZE - 1] = 0;
    int32_t vertex_word = geolib_word(data, 52);
    int32_t polys = geolib_word(data, 72);
    int32_t textures = geolib_word(data, 80);
    // A negative count would pull the running size down and could still add up to the chunk size,
    // so it is refused before the sums.
    if (vertex_word < 0 || polys < 0 || textures < 0) {
        misc_error("Geolib_ResolveObject(): ERROR %s has a negative count\n", o->name);
        return false;
    }
    o->id = static_cast<uint32_t>(geolib_word(data, 32));
    o->userData = reinterpret_cast<uint32_t *>(data + 36);
    o->flags = static_cast<uint32_t>(geolib_word(data, 40));
    // The word is an offset in steps of 7, not a count: 0 gives 1 vertex, 13 gives 13 / 7 + 1 = 2,
    // and 14 gives 3. An object therefore has at least one vertex.
    o->numVerts = vertex_word / 7 + 1;
    o->numPolys = polys;
    o->numTextures = textures;
    // The layout is summed in 64 bits so that huge counts cannot wrap round to a matching size.
    // With 3 vertices, 1 polygon and 1 texture it comes to 92 + 84 + 24 + 36 = 236.
    int64_t cursor = GEOLIB_HEAD_BYTES;
    int64_t vertex_bytes = static_cast<int64_t>(o->numVerts) * 28;
    cursor += vertex_bytes;
    int64_t verts2_at = 0;
    // A word of -1 marks the part as present; the second vertex set has the size of the first and
    // follows it directly.
    if (geolib_word(data, 60) == -1) {
        verts2_at = cursor;
        cursor += vertex_bytes;
    }
    int64_t polys_at = cursor;
    cursor += static_cast<int64_t>(polys) * 24;
    int64_t textures_at = cursor;
    cursor += static_cast<int64_t>(textures) * 36;
    o->bvolume = nullptr;
    if (geolib_word(data, 88) == -1) {
        // Only the type word must be readable here; the size test below covers the rest of the
        // volume.
        if (cursor + 4 > size)
            return geolib_size_error(cursor + 4, size);
        o->bvolume = reinterpret_cast<GeolibBVolume *>(data + cursor);
        if (o->bvolume->type == GEOLIB_BVOLUME_BOX) {
            cursor += 100;
        } else if (o->bvolume->type == GEOLIB_BVOLUME_SPHERE) {
            cursor += 20;
        } else {
            misc_assert_failed("Geolib_ResolveObject(): Bad bounding volume type", nullptr, "geolib", 310);
            return false;
        }
    }
    // The match must be exact. It is what keeps every pointer set below inside the chunk, so it
    // has to come before them and before the polygon check.
    if (cursor != size)
        return geolib_size_error(cursor, size);
    o->verts = reinterpret_cast<GeolibVertex *>(data + GEOLIB_HEAD_BYTES);
    o->verts2 = verts2_at ? reinterpret_cast<GeolibVertex *>(data + verts2_at) : nullptr;
    o->polys = reinterpret_cast<GeolibPoly *>(data + polys_at);
    o->textures = reinterpret_cast<GeolibTexture *>(data + textures_at);
    if (!geolib_check_polys(o))
        return false;
    // Changes the colours in the chunk itself, and only those of the first vertex set. Coming
    // after the checks, it leaves a refused chunk unaltered.
    if (Miff_GetGreyScale())
        for (int i = 0; i < o->numVerts; i++)
            o->verts[i].color = Miff_GreyColor(o->verts[i].color);
    // Set last because a non-null data pointer marks the record as taken. It is also the key by
    // which the removal finds the object.
    o->data = data;
    o->size = size;
    return true;
}

bool geolib_table_full()
{
    if (nGeolib_Count < GEOLIB_OBJECTS_MAX)
        return false;
    misc_error("Geolib_AddObject(): nGeolib_Count max exceeded\n");
    return true;
}

int geolib_find_entry(const void *data)
{
    for (int i = 0; i < nGeolib_Count; i++)
        if (s_objects[i].object->data == data)
            return i;
    return -1;
}

} // namespace

int Geolib_Init()
{
    s_pool.fill({}); // element by element: a whole-table temporary overflows a process stack
    s_objects.fill({});
    nGeolib_Count = 0;
    s_last_added = nullptr;
    s_zones.fill(nullptr);
    Geolib_ZoneCount = 0;
    // One before the first entry, so that the next Geolib_GetNextObj returns entry 0.
    s_iterator = -1;
    return 0;
}

void Geolib_MiffHandler(int mode, void *data, int size)
{
    if (mode == MIFF_MODE_ADD) {
        // The pool has a record for every table entry: a full table has no free record.
        if (geolib_table_full()) {
            Miff_RefuseChunk();
            return;
        }
        GeolibObject *record = geolib_new_record();
        // The entry copies the name, so the object must be resolved first. If either step fails,
        // the record is cleared and so goes back to the pool.
        if (!Geolib_ResolveObject(record, static_cast<uint8_t *>(data), size) || Geolib_AddObject(record, size) != 0) {
            *record = GeolibObject{};
            Miff_RefuseChunk();
        }
        return;
    }
    int i = geolib_find_entry(data);
    if (i < 0) {
        misc_assert_failed("Geolib_MiffHandler(): Unregistered chunk removal", nullptr, "geolib", 190);
        return;
    }
    GeolibObject *record = s_objects[i].object;
    if (s_last_added == record)
        s_last_added = nullptr;
    *record = GeolibObject{};
    // Shifting, rather than moving the last entry into the gap, keeps the load order that the
    // index and prefix searches rely on.
    for (int k = i; k < nGeolib_Count - 1; k++)
        s_objects[k] = s_objects[k + 1];
    s_objects[--nGeolib_Count] = GeolibEntry{};
}

// Keeps the pointer, not a copy, so the object must outlive its entry. Duplicate names are
// accepted, and Geolib_FindObject then returns the earliest.
int Geolib_AddObject(GeolibObject *object, int size)
{
    if (geolib_table_full())
        return -1;
    GeolibEntry &entry = s_objects[nGeolib_Count++];
    std::memcpy(entry.name, object->name, GEOLIB_NAME_SIZE);
    entry.id = 0;
    entry.object = object;
    entry.size = size;
    entry.textures_loaded = 0;
    s_last_added = object;
    return 0;
}

void Geolib_MiffZoneHandler(int mode, void *data, int size)
{
    if (mode == MIFF_MODE_ADD) {
        if (Geolib_ZoneCount >= GEOLIB_OBJECTS_MAX) {
            misc_assert_failed("Geolib_MiffZoneHandler(): GEOLIB_OBJECTS_MAX exceeded",
                               "Geolib_ZoneCount >= GEOLIB_OBJECTS_MAX", "geolib", 112);
            Miff_RefuseChunk();
            return;
        }
        // The chunk is used in place as a Zone, so a shorter one would be read past its end.
        if (size != static_cast<int>(sizeof(Zone))) {
            misc_assert_failed("Geolib_MiffZoneHandler(): Bad size", "size != sizeof(Zone)", "geolib", 114);
            Miff_RefuseChunk();
            return;
        }
        s_zones[Geolib_ZoneCount++] = static_cast<Zone *>(data);
        return;
    }
    for (int i = 0; i < Geolib_ZoneCount; i++)
        if (s_zones[i] == data) {
            for (int k = i; k < Geolib_ZoneCount - 1; k++)
                s_zones[k] = s_zones[k + 1];
            s_zones[--Geolib_ZoneCount] = nullptr;
            return;
        }
    misc_assert_failed("Geolib_MiffZoneHandler(): Unregistered chunk removal", nullptr, "geolib", 128);
}

Zone *Geolib_GetZone(int num)
{
    if (num < 0 || num >= Geolib_ZoneCount) {
        misc_assert_failed("Geolib_GetZone(): Bad number", "(num < 0) || (num >= Geolib_ZoneCount)", "geolib", 143);
        return nullptr;
    }
    return s_zones[num];
}

int Geolib_GetZoneCount() { return Geolib_ZoneCount; }

// A null name or a zero id drops that test; when both are given, both must match. Names are
// compared whole and without regard to case.
GeolibObject *Geolib_FindObject(const char *name, uint32_t id)
{
    if (!name && !id) {
        misc_error("Geolib_FindObject(): ERROR name, ID, ptr set to ignore\n");
        return nullptr;
    }
    for (int i = 0; i < nGeolib_Count; i++) {
        const GeolibEntry &entry = s_objects[i];
        if ((!name || strcasecmp(entry.name, name) == 0) && (!id || entry.id == id))
            return entry.object;
    }
    return nullptr;
}

int Geolib_GetCount() { return nGeolib_Count; }

GeolibObject *Geolib_GetNth(int which)
{
    if (which < 0 || which >= nGeolib_Count) {
        misc_assert_failed("Geolib_GetNth(): Bad index", "(which < 0) || (which >= nGeolib_Count)", "geolib", 921);
        return nullptr;
    }
    return s_objects[which].object;
}

// At the end it returns null and stays put, so objects loaded later are still reached by further
// calls.
GeolibObject *Geolib_GetNextObj()
{
    if (s_iterator + 1 >= nGeolib_Count)
        return nullptr;
    return s_objects[++s_iterator].object;
}

GeolibObject *Geolib_GetLastAdded() { return s_last_added; }

GeolibVertex *Geolib_GetVertex(GeolibObject *object, int index)
{
    if (!object || index < 0 || index >= object->numVerts)
        return nullptr;
    return &object->verts[index];
}

int Geolib_CountObjsWithPrefix(const char *geomNameRoot)
{
    if (!geomNameRoot) {
        misc_assert_failed("Geolib_CountObjsWithPrefix(): NULL name", "!geomNameRoot", "geolib", 984);
        return 0;
    }
    size_t len = std::strlen(geomNameRoot);
    int count = 0;
    for (int i = 0; i < nGeolib_Count; i++)
        count += geolib_prefix_match(s_objects[i], geomNameRoot, len);
    return count;
}

GeolibObject *Geolib_GetIndexedObjWithPrefix(const char *geomNameRoot, int n)
{
    if (!geomNameRoot) {
        misc_assert_failed("Geolib_GetIndexedObjWithPrefix(): NULL name", "!geomNameRoot", "geolib", 1012);
        return nullptr;
    }
    size_t len = std::strlen(geomNameRoot);
    // The && lets n fall only on a match. With TREE01, rock, Tree02 and prefix "tree", n = 1 drops
    // to 0 at TREE01, is untouched by rock, and selects Tree02.
    for (int i = 0; i < nGeolib_Count; i++)
        if (geolib_prefix_match(s_objects[i], geomNameRoot, len) && n-- == 0) {
            s_iterator = i;
            return s_objects[i].object;
        }
    return nullptr;
}

// Header and pointer array share one block, so the caller releases both with a single std::free.
// Null means no match, a null prefix or a failed allocation. The pointers are good only while the
// objects stay loaded.
GeolibObjectList *Geolib_GetListOfObjsWithPrefix(const char *geomNameRoot)
{
    int count = Geolib_CountObjsWithPrefix(geomNameRoot);
    if (count == 0)
        return nullptr;
    auto *list =
        static_cast<GeolibObjectList *>(std::malloc(sizeof(GeolibObjectList) + count * sizeof(GeolibObject *)));
    if (!list) {
        misc_assert_failed("Geolib_GetListOfObjsWithPrefix(): Can't allocate list", "!list", "geolib", 1048);
        return nullptr;
    }
    list->count = count;
    list->objects = reinterpret_cast<GeolibObject **>(list + 1);
    size_t len = std::strlen(geomNameRoot);
    int k = 0;
    for (int i = 0; i < nGeolib_Count; i++)
        if (geolib_prefix_match(s_objects[i], geomNameRoot, len))
            list->objects[k++] = s_objects[i].object;
    return list;
}

void Geolib_SetTextureContextBase(uint32_t base)
{
    nGeolib_TextureContextBase = base;
    s_context_depth = 0;
}

void Geolib_CreateTextureContext()
{
    if (!nGeolib_TextureContextBase) {
        misc_assert_failed("Geolib_CreateTextureContext(): Base not set", "!nGeolib_TextureContextBase", "geolib", 748);
        return;
    }
    s_context_depth++;
    // Ids follow the depth: with base 100 the first context is 101 and one nested in it is 102.
    nGeolib_CurrentTextureContext = nGeolib_TextureContextBase + static_cast<uint32_t>(s_context_depth);
}

void Geolib_DestroyTextureContext()
{
    if (!nGeolib_TextureContextBase) {
        misc_assert_failed("Geolib_DestroyTextureContext(): Base not set", "!nGeolib_TextureContextBase", "geolib",
                           767);
        return;
    }
    // Checked first: with no context open the current one is 0, and deleting by id 0 would
    // drop the textures loaded outside any context.
    if (s_context_depth <= 0) {
        misc_assert_failed("Geolib_DestroyTextureContext(): Not in context", "nGeolib_CurrentTextureContext < 0",
                           "geolib", 770);
        return;
    }
    // Must run before the current id changes. With base 100 and two contexts open, this deletes
    // 102 and goes back to 101; the next call deletes 101 and goes back to 0.
    pexa_delete_textures_by_id(static_cast<int>(nGeolib_CurrentTextureContext), -1);
    s_context_depth--;
    nGeolib_CurrentTextureContext =
        s_context_depth ? nGeolib_TextureContextBase + static_cast<uint32_t>(s_context_depth) : 0;
}

// Returns the old id so that the caller can put it back. The depth is not touched, so the next
// create or destroy sets the current id from the depth again.
uint32_t Geolib_SetTextureContext(uint32_t context)
{
    uint32_t previous = nGeolib_CurrentTextureContext;
    nGeolib_CurrentTextureContext = context;
    return previous;
}

uint32_t Geolib_GetTextureContext() { return nGeolib_CurrentTextureContext; }

void Geolib_ResolveTextures(GeolibObject *object)
{
    if (object->numTextures == 0)
        return;
    for (int i = 0; i < object->numPolys; i++)
        object->polys[i].texture = object->textures[object->polys[i].texture_index].handle;
}

void Geolib_LoadTexturesList(int all)
{
    for (int i = 0; i < nGeolib_Count; i++) {
        GeolibEntry &entry = s_objects[i];
        if (!all && entry.textures_loaded)
            continue;
        GeolibObject *object = entry.object;
        uint32_t context = nGeolib_CurrentTextureContext ? nGeolib_CurrentTextureContext : object->id;
        // Takes bit 1 of the flags: a value of 2 gives 1.
        int option = (object->flags >> 1) & 1;
        for (int k = 0; k < object->numTextures; k++) {
            GeolibTexture &record = object->textures[k];
            // One byte longer than the field, since a name that fills it has no terminator.
            char name[sizeof record.name + 1];
            std::memcpy(name, record.name, sizeof record.name);
            name[sizeof record.name] = 0;
            misc_check_name(name, object->name);
            pexa_texture_t *texture = pexa_load_texture(name, static_cast<int>(context), 0, 0, option, option, 1, 1);
            if (!texture)
                misc_assert_failed(misc_format_message("Geolib_LoadTexturesList(): Texture %s failed to load", name),
                                   nullptr, "geolib", 879);
            // A failed texture gets handle 0 and the loop goes on with the others.
            record.handle = texture ? texture->handle : 0;
        }
        entry.textures_loaded = 1;
        Geolib_ResolveTextures(object);
    }
}

void Geolib_ShowCounts()
{
    misc_debug("\n");
    misc_debug("Geolib_ShowCounts():\n");
    misc_debug("%d loaded, %d instanced\n", nGeolib_Count, 0);
    misc_debug("\n");
}

void Geolib_ShowMemory()
{
    long total = 0;
    for (int i = 0; i < nGeolib_Count; i++)
        total += s_objects[i].size;
    misc_debug("Geolib_ShowMemory():\n");
    misc_debug("loaded objects: %ld bytes\n", total);
}

void Geolib_ShowLists()
{
    misc_debug("Geolib_ShowLists():\n");
    misc_debug("Loaded Objects\n");
    misc_debug("#   ID       Ptr      Size   Name\n");
    misc_debug("--- -------- -------- ------ ----\n");
    for (int i = 0; i < nGeolib_Count; i++) {
        const GeolibEntry &e = s_objects[i];
        // Only the low 32 bits of the pointer are shown, to fit the eight-digit column.
        misc_debug("%03d %08X %08X %06d %s\n", i, e.id, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(e.object)),
                   e.size, e.name);
    }
}

void Geolib_ShowAll()
{
    Geolib_ShowCounts();
    Geolib_ShowMemory();
    Geolib_ShowLists();
}
