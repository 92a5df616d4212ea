/*
 * Keeps draw entries in a std::list sorted by `order` and repeats that sequence in their `next`
 * pointers, for code that walks the raw chain. Adding and deleting end by relinking the whole
 * chain. List nodes do not move, so an entry's address serves as its handle until it is deleted.
 */
#include "pexa_list.h"

#include <cstdio>

namespace
{

std::list<pexa_draw_object_t> s_entries; // `next` chains them

void relink()
{
    pexa_draw_object_t *next = nullptr;
    // Walks backwards so that each entry's successor is already known; the last one gets null.
    for (auto e = s_entries.rbegin(); e != s_entries.rend(); ++e) {
        e->next = next;
        next = &*e;
    }
}

} // namespace

PexaHandle pexa_list_add(const char *name, uint16_t id, int word, int order, void *data, pexa_draw_func_t func)
{
    auto at = s_entries.begin();
    // `<=` passes entries of equal order: a new 5 in 3, 5, 7 lands between 5 and 7.
    while (at != s_entries.end() && at->order <= order)
        ++at;
    pexa_draw_object_t &e = *s_entries.emplace(at);
    std::snprintf(e.name, sizeof e.name, "%s", name);
    e.id = id;
    e.word = word;
    e.order = order;
    e.data = data;
    e.func = func;
    e.handle = &e;
    relink();
    return e.handle;
}

void pexa_list_delete(PexaHandle handle)
{
    s_entries.remove_if([handle](const pexa_draw_object_t &e) { return e.handle == handle; });
    relink();
}

void pexa_list_delete_by_id(int id, int mask)
{
    s_entries.remove_if([id, mask](const pexa_draw_object_t &e) { return (e.id & mask) == (id & mask); });
    relink();
}

void pexa_list_delete_first(int id)
{
    // Takes the match earliest in draw order and leaves later ones of the same id.
    for (auto it = s_entries.begin(); it != s_entries.end(); ++it)
        if (it->id == static_cast<uint16_t>(id)) {
            s_entries.erase(it);
            break;
        }
    relink();
}

void *pexa_list_get(int kind)
{
    return kind == PEXA_LIST_DRAW_OBJECTS && !s_entries.empty() ? &s_entries.front() : nullptr;
}

void pexa_list_clear() { s_entries.clear(); }

const std::list<pexa_draw_object_t> &pexa_list_entries() { return s_entries; }
