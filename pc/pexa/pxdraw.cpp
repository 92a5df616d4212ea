// The draw list: named callbacks run once per drawn frame in rising draw order.
#include "pxinternal.h"

#include <array>
#include <cstdio>

namespace {

constexpr uintptr_t SLOT_BITS = 11;  // handles: generation above, slot + 1 below
static_assert(PEXA_MAX_DRAW_OBJECTS < (1 << SLOT_BITS));

std::array<pexa_draw_object_t, PEXA_MAX_DRAW_OBJECTS> objects;
std::array<bool, PEXA_MAX_DRAW_OBJECTS> used;
std::array<uint32_t, PEXA_MAX_DRAW_OBJECTS> generation;
pexa_draw_object_t *head;

// One pass works on the entries that were there when it began, each checked again just
// before its turn, so callbacks may add and delete entries freely.
std::array<PexaHandle, PEXA_MAX_DRAW_OBJECTS> pass;

PexaHandle handle_of(int slot)
{
    return reinterpret_cast<PexaHandle>((static_cast<uintptr_t>(generation[slot]) << SLOT_BITS) | (slot + 1));
}

int slot_of(PexaHandle handle)
{
    uintptr_t value = reinterpret_cast<uintptr_t>(handle);
    uintptr_t slot = (value & ((uintptr_t{1} << SLOT_BITS) - 1)) - 1;
    if (slot >= static_cast<uintptr_t>(PEXA_MAX_DRAW_OBJECTS) || !used[slot] || objects[slot].handle != handle)
        return -1;
    return static_cast<int>(slot);
}

void free_slot(int slot)
{
    pexa_draw_object_t *object = &objects[slot];
    for (pexa_draw_object_t **link = &head; *link; link = &(*link)->next)
        if (*link == object) {
            *link = object->next;
            break;
        }
    used[slot] = false;
    object->handle = nullptr;
}

}  // namespace

void pxdraw_reset()
{
    used.fill(false);
    head = nullptr;
}

PexaHandle pxdraw_add(const char *name, uint16_t id, int word, int order, void *data, pexa_draw_func_t func)
{
    if (!func) {
        px_report("pexa_add_draw_object: %s: no callback\n", name ? name : "?");
        return nullptr;
    }
    int slot = 0;
    while (slot < PEXA_MAX_DRAW_OBJECTS && used[slot])
        slot++;
    if (slot == PEXA_MAX_DRAW_OBJECTS) {
        px_report("pexa_add_draw_object: %s: all %d draw objects in use\n", name ? name : "?", PEXA_MAX_DRAW_OBJECTS);
        return nullptr;
    }
    pexa_draw_object_t *object = &objects[slot];
    *object = pexa_draw_object_t{};
    snprintf(object->name, sizeof object->name, "%s", name ? name : "");
    object->id = id;
    object->word = word;
    object->order = order;
    object->data = data;
    object->func = func;
    generation[slot] = (generation[slot] + 1) & ((1u << 20) - 1);
    object->handle = handle_of(slot);
    used[slot] = true;
    // After every entry of the same or a lower order: ties keep the order they were added in.
    pexa_draw_object_t **link = &head;
    while (*link && (*link)->order <= order)
        link = &(*link)->next;
    object->next = *link;
    *link = object;
    return object->handle;
}

void pxdraw_delete(PexaHandle handle)
{
    int slot = slot_of(handle);
    if (slot >= 0)
        free_slot(slot);
}

void pxdraw_delete_by_id(int id, int mask)
{
    for (int slot = 0; slot < PEXA_MAX_DRAW_OBJECTS; slot++)
        if (used[slot] && px_id_match(objects[slot].id, id, mask))
            free_slot(slot);
}

void pxdraw_run(pexa_draw_hook_t hook)
{
    int count = 0;
    for (pexa_draw_object_t *object = head; object; object = object->next)
        pass[count++] = object->handle;
    for (int i = 0; i < count; i++) {
        int slot = slot_of(pass[i]);
        if (slot < 0 || (objects[slot].word & PEXA_DRAW_HIDDEN))
            continue;
        pexa_draw_object_t *object = &objects[slot];
        if (hook)
            hook(0, object);
        object->func(object->data);
    }
}

pexa_draw_object_t *pxdraw_list() { return head; }
