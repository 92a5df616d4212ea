// The graphics-object library calls the draw states make; with the recording Glide they are
// recorded, with the rasterizer they go nowhere.
#include "render_fakes.h"

#include <cstring>

std::vector<pexa_texture_t> fake_textures;

namespace
{

PexaHandle fake_add_draw_object(const char *name, uint16_t id, int word, int order, void *, pexa_draw_func_t)
{
    rec_call("pexa_add_draw_object(%s, %d, %d, %d)", name, id, word, order);
    // Never reset, so handles start at 1 and do not repeat across installs.
    static int handles;
    return reinterpret_cast<PexaHandle>((intptr_t)++handles);
}

void fake_delete_draw_object(PexaHandle) { rec_call("pexa_delete_draw_object"); }
void fake_select_texture(uint32_t handle) { rec_call("pexa_select_texture(%u)", handle); }
void fake_set_draw_state(int flags, int value) { rec_call("pexa_set_draw_state(%d, %d)", flags, value); }

pexa_texture_t *fake_find_texture(const char *name, int id)
{
    // Both the name, case included, and the id must match. The result points into `fake_textures`,
    // so growing that vector can invalidate it.
    for (pexa_texture_t &t : fake_textures)
        if (std::strcmp(t.name, name) == 0 && t.id == id)
            return &t;
    return nullptr;
}

} // namespace

void fake_pexa_install()
{
    // Static, because `pexa_interface` keeps pointing at it after the return. Installing again
    // clears neither `fake_textures` nor the recorded calls.
    static PexaInterface table;
    table.add_draw_object = fake_add_draw_object;
    table.delete_draw_object = fake_delete_draw_object;
    table.select_texture = fake_select_texture;
    table.find_texture = fake_find_texture;
    table.set_draw_state = fake_set_draw_state;
    pexa_interface = &table;
}
