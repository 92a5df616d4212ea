// Display objects on the graphics-object library's draw list. Other modules add entries of their
// own to that list with data that is not a display object (or none), so an entry counts as ours
// only when the registry holds its handle with the same record: its data is never read otherwise.
#include "objlib.h"

#include "mathlib.h"
#include "misc.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace
{

constexpr const char *OBJLIB_SOURCE = "objlib";

// The records on the draw list, each with the handle of its entry; at most one per record.
struct Registered {
    ObjlibObject *object;
    PexaHandle handle;
};
std::array<Registered, OBJLIB_MAX_OBJECTS> s_registry;
int s_registered;

pexa_draw_object_t *first_entry() { return static_cast<pexa_draw_object_t *>(pexa_get_list(PEXA_LIST_DRAW_OBJECTS)); }

int find_object(const ObjlibObject *object)
{
    for (int i = 0; i < s_registered; i++)
        if (s_registry[i].object == object)
            return i;
    return -1;
}

int find_entry(const pexa_draw_object_t *entry)
{
    if (!entry->data)
        return -1;
    for (int i = 0; i < s_registered; i++)
        if (s_registry[i].handle == entry->handle && s_registry[i].object == entry->data)
            return i;
    return -1;
}

bool on_list(const Registered &r)
{
    for (const pexa_draw_object_t *entry = first_entry(); entry; entry = entry->next)
        if (entry->handle == r.handle && entry->data == r.object)
            return true;
    return false;
}

// Deletes a registered entry; the record itself is left as it is.
void drop(int index)
{
    pexa_delete_draw_object(s_registry[index].handle);
    s_registry[index] = s_registry[--s_registered];
}

// Entries that the library deleted by itself (by id, say) stay registered until their record is
// used again; when the registry is full they are forgotten. Since the registry is as large as the
// draw list and the new entry is already on it, that always makes room.
void register_entry(ObjlibObject *object, PexaHandle handle)
{
    if (s_registered == OBJLIB_MAX_OBJECTS) {
        int kept = 0;
        for (int i = 0; i < s_registered; i++)
            if (on_list(s_registry[i]))
                s_registry[kept++] = s_registry[i];
        s_registered = kept;
    }
    s_registry[s_registered++] = {object, handle};
}

void clear_record(ObjlibObject *object, uint32_t magic)
{
    std::memset(object, 0, sizeof *object);
    object->magic = magic;
}

void remove_registered(int index)
{
    ObjlibObject *object = s_registry[index].object;
    drop(index);
    clear_record(object, OBJLIB_MAGIC_FREED);
}

bool same_name(const char *a, const char *b) { return strncasecmp(a, b, PEXA_DRAW_NAME_SIZE - 1) == 0; }

pexa_draw_object_t *entry_of(const ObjlibObject *object)
{
    if (!object->drawObject)
        return nullptr;
    for (pexa_draw_object_t *entry = first_entry(); entry; entry = entry->next)
        if (entry->handle == object->drawObject)
            return entry;
    return nullptr;
}

} // namespace

void Objlib_InitObject(ObjlibObject *object)
{
    int index = find_object(object);
    if (index >= 0)
        drop(index);
    clear_record(object, OBJLIB_MAGIC_LIVE);
    object->drawState = &g_sDefaultDrawState;
    object->matrix = &object->ownMatrix;
    object->ownMatrix = math_identity_matrix;
}

void Objlib_AddObject(ObjlibObject *object, const char *name, int id, int drawOrder, GeolibObject *geometry,
                      pexa_draw_func_t drawFunc)
{
    if (!drawFunc) {
        misc_assert_failed("Objlib_AddObject(): NULL drawFunc", "!drawFunc", OBJLIB_SOURCE, 98);
        return;
    }
    int index = find_object(object);
    if (index >= 0)
        drop(index);
    object->geometry = geometry;
    object->drawObject = pexa_add_draw_object(name, static_cast<uint16_t>(id), 0, drawOrder, object, drawFunc);
    if (object->drawObject)
        register_entry(object, object->drawObject);
}

GeolibObject *Objlib_AddGeomObject(ObjlibObject *object, const char *name, int id, int drawOrder,
                                   const char *geometryName, pexa_draw_func_t drawFunc)
{
    GeolibObject *geometry = Geolib_FindObject(geometryName, 0);
    if (geometry)
        Objlib_AddObject(object, name, id, drawOrder, geometry, drawFunc);
    return geometry;
}

ObjlibObject *Objlib_AddMultipleGeomObjects(int recordSize, const char *name, int id, int drawOrder,
                                            const char *prefix, pexa_draw_func_t drawFunc, int *outCount)
{
    if (outCount)
        *outCount = 0;
    // Records that overlap or sit off their alignment would be corrupted by the first add.
    if (recordSize < static_cast<int>(sizeof(ObjlibObject)) || recordSize % alignof(ObjlibObject) != 0) {
        misc_error("Objlib_AddMultipleGeomObjects(): Bad record size %d\n", recordSize);
        return nullptr;
    }
    int count = Geolib_CountObjsWithPrefix(prefix);
    if (count <= 0)
        return nullptr;
    auto *records = static_cast<uint8_t *>(std::calloc(static_cast<size_t>(count), static_cast<size_t>(recordSize)));
    if (!records)
        return nullptr;
    for (int i = 0; i < count; i++) {
        auto *object = reinterpret_cast<ObjlibObject *>(records + static_cast<size_t>(i) * recordSize);
        GeolibObject *geometry = Geolib_GetIndexedObjWithPrefix(prefix, i);
        Objlib_InitObject(object);
        if (!geometry) {
            misc_assert_failed("Objlib_AddMultipleGeomObjects(): Failed to get indexed geometry", "!geom",
                               OBJLIB_SOURCE, 170);
            continue;
        }
        Objlib_AddObject(object, name, id, drawOrder, geometry, drawFunc);
    }
    if (outCount)
        *outCount = count;
    return reinterpret_cast<ObjlibObject *>(records);
}

int Objlib_RemoveObject(ObjlibObject *object)
{
    int index = find_object(object);
    if (index >= 0)
        drop(index);
    clear_record(object, OBJLIB_MAGIC_FREED);
    return 0;
}

void Objlib_RemoveObjectsById(int id)
{
    pexa_draw_object_t *next;
    for (pexa_draw_object_t *entry = first_entry(); entry; entry = next) {
        next = entry->next; // before the entry is deleted
        if (entry->id != static_cast<uint16_t>(id))
            continue;
        int index = find_entry(entry);
        if (index >= 0)
            remove_registered(index);
    }
}

void Objlib_RemoveAll()
{
    pexa_draw_object_t *next;
    for (pexa_draw_object_t *entry = first_entry(); entry; entry = next) {
        next = entry->next;
        int index = find_entry(entry);
        if (index >= 0)
            remove_registered(index);
    }
    // What is left was deleted by the library itself; its records are not touched.
    s_registered = 0;
}

ObjlibObject *Objlib_FindObjectByName(const char *name)
{
    for (pexa_draw_object_t *entry = first_entry(); entry; entry = entry->next)
        if (same_name(entry->name, name) && find_entry(entry) >= 0)
            return static_cast<ObjlibObject *>(entry->data);
    return nullptr;
}

ObjlibObject *Objlib_FindObjectById(int id)
{
    for (pexa_draw_object_t *entry = first_entry(); entry; entry = entry->next)
        if (entry->id == static_cast<uint16_t>(id) && find_entry(entry) >= 0)
            return static_cast<ObjlibObject *>(entry->data);
    return nullptr;
}

void Objlib_SetMatrix(ObjlibObject *object, Matrix *matrix) { object->matrix = matrix ? matrix : &object->ownMatrix; }

pexa_draw_object_t *Objlib_HideObject(ObjlibObject *object)
{
    pexa_draw_object_t *entry = entry_of(object);
    if (entry)
        entry->word |= PEXA_DRAW_HIDDEN;
    return entry;
}

pexa_draw_object_t *Objlib_ShowObject(ObjlibObject *object)
{
    pexa_draw_object_t *entry = entry_of(object);
    if (entry)
        entry->word &= ~PEXA_DRAW_HIDDEN;
    return entry;
}

pexa_draw_object_t *Objlib_SetEntryWord9(ObjlibObject *object, uint32_t value)
{
    pexa_draw_object_t *entry = entry_of(object);
    if (entry)
        entry->word9 = value;
    return entry;
}

pexa_draw_object_t *Objlib_SetEntryWord8(ObjlibObject *object, uint32_t value)
{
    pexa_draw_object_t *entry = entry_of(object);
    if (entry)
        entry->word8 = value;
    return entry;
}

ObjlibObject *Objlib_ReturnObject(ObjlibObject *object) { return object; }
