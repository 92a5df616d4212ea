/*
 * Puts a by-name texture table and a real draw list behind the graphics interface, and reads back
 * what the effects did with them. Setup empties the scheduler, the list and the recording, then
 * points the interface at the functions here, which log a load, an added entry or a deletion by id
 * before acting on it. The query functions filter that recording, so a test clears it first to
 * look at one frame alone.
 */
#include "sfxfixture.h"

#include "camera.h"
#include "drstate.h"
#include "glide.h"
#include "pexa_list.h"
#include "vemko/vemko_host.h"
#include "testlib.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>

std::vector<std::string> sfx_failing_textures;
std::vector<std::string> sfx_texture_loads;

namespace
{

// A deque, because callers keep pointers to its elements: adding at the end leaves them valid,
// where a vector could move them.
std::deque<pexa_texture_t> s_textures;

pexa_texture_t *load_texture(const char *name, int id, int tmu, int reserved, int cs, int ct, int min, int mag)
{
    char text[160];
    std::snprintf(text, sizeof text, "load %s %d %d %d %d %d %d %d", name, id, tmu, reserved, cs, ct, min, mag);
    sfx_texture_loads.push_back(text);
    if (std::find(sfx_failing_textures.begin(), sfx_failing_textures.end(), name) != sfx_failing_textures.end())
        return nullptr;
    // A name loaded before gives the same entry back, still with the id of its first load.
    for (pexa_texture_t &t : s_textures)
        if (std::strcmp(t.name, name) == 0)
            return &t;
    pexa_texture_t &t = s_textures.emplace_back();
    std::snprintf(t.name, sizeof t.name, "%s", name);
    t.id = (uint16_t)id;
    t.handle = sfx_texture_handle(name);
    return &t;
}

pexa_texture_t *get_texture(uint32_t handle)
{
    for (pexa_texture_t &t : s_textures)
        if (t.handle == handle)
            return &t;
    return nullptr;
}

PexaHandle add_draw_object(const char *name, uint16_t id, int word, int order, void *data, pexa_draw_func_t func)
{
    rec_call("pexa_add_draw_object(%s, %d, %d, %d)", name, id, word, order);
    return pexa_list_add(name, id, word, order, data, func);
}

void delete_draw_objects_by_id(int id, int mask)
{
    rec_call("pexa_delete_draw_objects_by_id(%d, %d)", id, mask);
    pexa_list_delete_by_id(id, mask);
}

void delete_draw_object_by_id(int id)
{
    rec_call("pexa_delete_draw_object_by_id(%d)", id);
    pexa_list_delete_first(id);
}

} // namespace

uint32_t sfx_texture_handle(const std::string &name)
{
    // An FNV-1a hash of the name, so a test can work out a handle without loading. The low bit is
    // forced on because 0 is the handle of a failed load.
    uint32_t h = 2166136261u;
    for (char c : name)
        h = (h ^ (uint8_t)c) * 16777619u;
    return h | 1;
}

void sfx_fixture_setup()
{
    vemko_reset();
    vemko_set_step_mode(true);
    pexa_list_clear();
    s_textures.clear();
    sfx_failing_textures.clear();
    sfx_texture_loads.clear();
    // Installed before the assignments below, so that they are what remains in the interface.
    fake_pexa_install();
    pexa_interface->load_texture = load_texture;
    pexa_interface->get_texture = get_texture;
    pexa_interface->add_draw_object = add_draw_object;
    pexa_interface->delete_draw_object = pexa_list_delete;
    pexa_interface->delete_draw_object_by_id = delete_draw_object_by_id;
    pexa_interface->delete_draw_objects_by_id = delete_draw_objects_by_id;
    pexa_interface->get_list = pexa_list_get;
    GameDrawState_Reset();
    *camera_get_camera_matrix() = Matrix{{32, 0, 320, 0, 0, 32, 240, 0, 0, 0, 0, 1, 0, 0, 1, 0}};
    *camera_get_orientation_matrix() = Matrix{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    *camera_get_right_vector() = {1, 0, 0};
    testlib_throw_on_assert();
    rec_clear();
}

void sfx_fixture_teardown()
{
    vemko_reset();
    pexa_list_clear();
    rec_clear();
    GameDrawState_Reset();
}

std::vector<pexa_draw_object_t> sfx_draw_entries(int id)
{
    std::vector<pexa_draw_object_t> out;
    for (const pexa_draw_object_t &e : pexa_list_entries())
        if (e.id == id)
            out.push_back(e);
    return out;
}

void sfx_draw_frame()
{
    // Works on a copy, since a callback may add or delete entries while the frame runs; one added
    // now waits for the next frame.
    std::vector<pexa_draw_object_t> entries(pexa_list_entries().begin(), pexa_list_entries().end());
    for (const pexa_draw_object_t &e : entries)
        e.func(e.data);
}

std::vector<std::string> sfx_calls(const std::vector<std::string> &prefixes)
{
    std::vector<std::string> out;
    for (const std::string &t : rec_texts())
        for (const std::string &p : prefixes)
            if (t.rfind(p, 0) == 0) {
                out.push_back(t);
                // One match is enough: a text that fits two prefixes is still listed once.
                break;
            }
    return out;
}

std::vector<RecVertex> sfx_triangle_vertices()
{
    std::vector<RecVertex> out;
    for (const RecCall &c : rec_calls())
        if (c.text == "grDrawTriangle")
            out.insert(out.end(), c.verts.begin(), c.verts.end());
    return out;
}

std::vector<uint32_t> sfx_triangle_colors()
{
    std::vector<uint32_t> out;
    // Carried from text to text: sscanf leaves it alone unless the text is a colour call, so each
    // draw gets the last colour set before it, or 0 if there was none.
    unsigned color = 0;
    for (const std::string &t : rec_texts()) {
        std::sscanf(t.c_str(), "grConstantColorValue(0x%x)", &color);
        if (t.rfind("grDraw", 0) == 0)
            out.push_back(color);
    }
    return out;
}
