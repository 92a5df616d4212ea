// Test support for the scene-file databases.
#include "scene_test_support.h"
#include "scene_fixture.h"

#include "os/osfile.h"

#include <cstring>
#include <iterator>
#include <unistd.h>

namespace
{

// The state behind all the fakes here; fake_pexa() hands tests this same object, to set up
// failures and read what was recorded.
FakePexa s_fake;
PexaInterface s_table;

pexa_texture_t *fake_find(const char *name, int id)
{
    // Only the first `count` slots hold loaded textures. Names match without regard to case, but
    // the id must be equal.
    for (int i = 0; i < s_fake.count; i++)
        if (strcasecmp(s_fake.textures[i].name, name) == 0 && s_fake.textures[i].id == id)
            return &s_fake.textures[i];
    return nullptr;
}

pexa_texture_t *fake_load(const char *name, int id, int, int, int clamp_s, int clamp_t, int, int)
{
    // Counted before the check for missing names, so failed loads are included.
    s_fake.loads++;
    for (const std::string &m : s_fake.missing)
        if (strcasecmp(m.c_str(), name) == 0)
            return nullptr;
    // The table keeps its 64 slots, so returned pointers stay valid until the next install; `at`
    // throws when a load would need a 65th.
    pexa_texture_t &t = s_fake.textures.at(s_fake.count++);
    t = pexa_texture_t{};
    std::snprintf(t.name, sizeof t.name, "%s", name);
    t.id = static_cast<uint16_t>(id);
    // `count` has already gone up, so the first texture gets 0x101 and the second 0x102.
    t.handle = 0x100u + static_cast<uint32_t>(s_fake.count);
    t.clamp_s = clamp_s;
    t.clamp_t = clamp_t;
    return &t;
}

// Only notes the request; the textures stay in the table and can still be found.
void fake_delete_by_id(int id, int mask) { s_fake.deleted.push_back({id, mask}); }

// Sprites (the remote locators of the sleds): records that live until the next install.
pexa_sprite_t s_sprites[64];
int s_sprite_count;
pexa_sprite_t *fake_create_sprite(const sprite_image_t *image, float x, float y, float z, int id)
{
    // Deleting a sprite frees no slot, so after 64 creations each further one gives null until the
    // next install.
    if (s_sprite_count == static_cast<int>(std::size(s_sprites)))
        return nullptr;
    pexa_sprite_t &s = s_sprites[s_sprite_count++];
    s = pexa_sprite_t{};
    s.x = x, s.y = y, s.z = z, s.id = id, s.image = *image;
    s.x_scale = s.y_scale = 1.0f;
    std::snprintf(s.name, sizeof s.name, "%s", image->texture_name);
    return &s;
}
void fake_sprite_call(pexa_sprite_t *) {}

pexa_draw_object_t *s_head;
intptr_t s_install; // handles are install << 20 | index + 1
constexpr int INSTALL_SHIFT = 20;

// The index of a handle of this install, or -1.
intptr_t index_of(PexaHandle handle)
{
    // In install 2 the third entry has handle 2 << 20 | 3, or 0x200003: the high part gives 2 and
    // the low 20 bits give 3, hence index 2. Storing index + 1 lets a null handle come out as -1
    // and be refused.
    auto h = reinterpret_cast<intptr_t>(handle);
    intptr_t index = (h & ((intptr_t{1} << INSTALL_SHIFT) - 1)) - 1;
    if (h >> INSTALL_SHIFT != s_install || index < 0 || static_cast<size_t>(index) >= s_fake.draw_objects.size())
        return -1;
    return index;
}

// The live entries chained in the order added, as the library's list walks see them.
void relink()
{
    // Rebuilds the chain from scratch, skipping slots with an empty name, which marks a removed
    // entry; a live entry therefore needs a name. `order` plays no part in the sequence.
    s_head = nullptr;
    pexa_draw_object_t **tail = &s_head;
    for (size_t i = 0; i < s_fake.entries.size(); i++)
        if (!s_fake.draw_objects[i].name.empty()) {
            *tail = &s_fake.entries[i];
            tail = &s_fake.entries[i].next;
        }
    *tail = nullptr;
}

// Clears the same index in both containers, which must stay in step. The entry's `next` is lost
// with it, so the caller has to relink afterwards.
void erase(size_t index)
{
    s_fake.draw_objects[index] = FakeDrawObject{};
    s_fake.entries[index] = pexa_draw_object_t{};
}

// Removed entries keep their place, emptied, so handles stay indices.
PexaHandle fake_add_draw_object(const char *name, uint16_t id, int word, int order, void *data, pexa_draw_func_t func)
{
    // Pushed before the handle is made, so that size() is already this entry's index + 1.
    s_fake.draw_objects.push_back({name, id, order, data, func});
    auto handle =
        reinterpret_cast<PexaHandle>(s_install << INSTALL_SHIFT | static_cast<intptr_t>(s_fake.draw_objects.size()));
    // The records sit in a deque because the chain points at them, and growing a deque at its end
    // does not move them.
    pexa_draw_object_t &e = s_fake.entries.emplace_back();
    std::snprintf(e.name, sizeof e.name, "%s", name);
    e.id = id;
    e.word = word;
    e.order = order;
    e.data = data;
    e.func = func;
    e.handle = handle;
    relink();
    return handle;
}

void fake_delete_draw_object(PexaHandle handle)
{
    intptr_t index = index_of(handle);
    // A handle from an earlier install gives -1 here and deletes nothing.
    if (index >= 0)
        erase(static_cast<size_t>(index));
    relink();
}

// Entries of the id go (mask 0xFFFF or -1 compare the whole id).
void fake_delete_draw_objects_by_id(int id, int mask)
{
    for (size_t i = 0; i < s_fake.draw_objects.size(); i++)
        if (!s_fake.draw_objects[i].name.empty() && (s_fake.draw_objects[i].id & mask) == (id & mask))
            erase(i);
    relink();
}

void *fake_get_list(int kind) { return kind == PEXA_LIST_DRAW_OBJECTS ? s_head : nullptr; }

} // namespace

FakePexa &fake_pexa() { return s_fake; }

FakeDrawObject *fake_pexa_draw_object(PexaHandle handle)
{
    // The result points into a vector, so it holds only until the next entry is added. A deleted
    // entry's handle still leads to its emptied slot, which an empty name gives away.
    intptr_t index = index_of(handle);
    return index < 0 ? nullptr : &s_fake.draw_objects[static_cast<size_t>(index)];
}

void fake_pexa_install()
{
    s_fake = FakePexa{};
    s_head = nullptr;
    // A new number for each install makes index_of refuse the handles given out before it.
    s_install++;
    s_table = PexaInterface{};
    s_table.find_texture = fake_find;
    s_table.load_texture = fake_load;
    s_table.delete_textures_by_id = fake_delete_by_id;
    s_table.add_draw_object = fake_add_draw_object;
    s_table.delete_draw_object = fake_delete_draw_object;
    s_table.delete_draw_objects_by_id = fake_delete_draw_objects_by_id;
    // With mask -1 every bit of the id counts, so this removes exact matches only.
    s_table.delete_draw_object_by_id = [](int id) { fake_delete_draw_objects_by_id(id, -1); };
    s_table.get_list = fake_get_list;
    s_sprite_count = 0;
    s_table.create_sprite = fake_create_sprite;
    // These calls do nothing, so a sprite's record keeps the values it was made with unless the
    // code under test writes to it.
    s_table.delete_sprite = s_table.hide_sprite = s_table.unhide_sprite = s_table.change_sprite = fake_sprite_call;
    pexa_interface = &s_table;
}

void SceneTest::SetUp()
{
    // A writable array, because mkdtemp replaces the X's in place with the name it made.
    char tmpl[] = "/tmp/scenetestXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    folder = tmpl;
    vemko_set_game_folder(folder.c_str());
    scene_fixture_init();
    fake_pexa_install();
}

void SceneTest::TearDown()
{
    testlib_throw_on_assert();
    Miff_FreeAll();
    Tracklib_FreeAll();
    Gridlib_FreeAll();
    Miff_SetGreyScale(0);
    // The game folder is pointed elsewhere before the temporary one is removed.
    vemko_set_game_folder(".");
    std::filesystem::remove_all(folder);
}

void SceneTest::write(const std::string &name, const mkscene_bytes &bytes)
{
    ASSERT_TRUE(os_write_file((folder / name).c_str(), bytes.data(), bytes.size()));
}

int SceneTest::load(const std::string &name, const std::vector<std::pair<uint32_t, mkscene_bytes>> &chunks)
{
    // The file is the header followed by the chunks in the order given, so a test controls the
    // order in which they are stored.
    mkscene_bytes file = mkscene_header();
    for (const auto &[tag, data] : chunks)
        mkscene_add_chunk(&file, tag, data);
    write(name, file);
    int result = Miff_LoadFile(name.c_str());
    // Chunks are processed only after a load that gave 0; any other result goes back to the test
    // with nothing processed.
    if (result == 0)
        Miff_ProcessChunks();
    return result;
}

mkscene_geometry small_geometry(const std::string &name, int verts)
{
    mkscene_geometry g;
    g.name = name;
    // The points follow a parabola, (0,0), (1,1), (2,4), so no three of them lie on one line.
    for (int i = 0; i < verts; i++)
        g.verts.push_back({static_cast<float>(i), static_cast<float>(i * i), 1.0f, 0, 0, 0x336699, 0});
    // One polygon over the first three vertices; an index that would not exist falls back to 0, so
    // two vertices give 0, 1, 0.
    g.polys = {{{0, verts > 1 ? 1 : 0, verts > 2 ? 2 : 0}, 0, 0, 0}};
    g.textures = {"tex_a.vrk"};
    return g;
}

mkscene_path line_path(const std::string &name, int verts)
{
    mkscene_path p;
    p.name = name;
    // Vertices stand one unit apart along the third coordinate. The integer division gives four in
    // a row the same value: 0 for vertices 0 to 3, 1 for 4 to 7.
    for (int i = 0; i < verts; i++)
        p.verts.push_back({0, 0, static_cast<float>(i), i / 4, 0});
    return p;
}
