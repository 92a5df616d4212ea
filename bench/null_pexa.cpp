/*
 * Builds a function table over one list of texture records and points pexa_interface at it.
 * Loading adds a record or finds the one of that name, and handles index the list.
 */
#include "null_pexa.h"

#include "pexa/pexa.h"

#include <cstring>
#include <deque>

namespace
{

std::deque<pexa_texture_t> s_textures; // a deque: entries stay where they are as it grows

pexa_texture_t *find_texture(const char *name, int)
{
    for (pexa_texture_t &t : s_textures)
        if (std::strcmp(t.name, name) == 0)
            return &t;
    return nullptr;
}

pexa_texture_t *load_texture(const char *name, int id, int, int, int, int, int, int)
{
    if (pexa_texture_t *t = find_texture(name, id))
        return t;
    pexa_texture_t &t = s_textures.emplace_back();
    std::strncpy(t.name, name, sizeof t.name - 1);
    // Taken after the insertion, so the first texture gets handle 1 and sits at index 0.
    t.handle = (uint32_t)s_textures.size();
    return &t;
}

pexa_texture_t *get_texture(uint32_t handle)
{
    // Handle 0 must be refused before the subtraction, which would wrap.
    return handle >= 1 && handle <= s_textures.size() ? &s_textures[handle - 1] : nullptr;
}

} // namespace

void null_pexa_open()
{
    static PexaInterface table;
    // Texture pointers from an earlier opening dangle after this, and handles start again at 1.
    s_textures.clear();
    table.load_texture = load_texture;
    table.get_texture = get_texture;
    table.find_texture = find_texture;
    table.select_texture = [](uint32_t) {};
    table.delete_textures_by_id = [](int, int) {};
    table.add_draw_object = [](const char *, uint16_t, int, int, void *, pexa_draw_func_t) -> PexaHandle {
        return nullptr;
    };
    table.delete_draw_object = [](PexaHandle) {};
    table.delete_draw_object_by_id = [](int) {};
    table.delete_draw_objects_by_id = [](int, int) {};
    table.get_list = [](int) -> void * { return nullptr; };
    pexa_interface = &table;
}
