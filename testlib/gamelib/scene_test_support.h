// Test support for the scene-file databases: a temporary game folder, every handler
// registered, and a recording stand-in for the graphics-object library's texture calls.
#pragma once
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "geolib.h"
#include "gridlib.h"
#include "miff.h"
#include "mkscene.h"
#include "pathlib.h"
#include "pexa/pexa.h"
#include "vemko/vemko_host.h"
#include "testlib.h"
#include "tracklib.h"

struct FakeDrawObject {
    std::string name;
    int id, order;
    void *data;
    pexa_draw_func_t func;
};

// The texture calls the libraries make, answered from a small table of loaded textures, and the
// draw list's entries, kept in the order added.
struct FakePexa {
    std::vector<pexa_texture_t> textures = std::vector<pexa_texture_t>(64);
    int count = 0;
    int loads = 0;
    std::vector<std::string> missing;         // names whose load fails
    std::vector<std::pair<int, int>> deleted; // (id, mask) of delete_textures_by_id
    std::vector<FakeDrawObject> draw_objects; // live entries, in the order added
    std::deque<pexa_draw_object_t> entries;   // the same as the library's list records, for its walks
};
FakePexa &fake_pexa();
// Handles carry the install they were made in, so that one kept from an earlier install (by a
// display object's record, say) never reaches a later install's entries.
void fake_pexa_install();
// The entry of a handle of this install, or null.
FakeDrawObject *fake_pexa_draw_object(PexaHandle handle);

class SceneTest : public ::testing::Test
{
  protected:
    std::filesystem::path folder;

    void SetUp() override;
    void TearDown() override;
    void write(const std::string &name, const mkscene_bytes &bytes);
    // Writes a scene file of the given chunks and loads and processes it; gives the load's result.
    int load(const std::string &name, const std::vector<std::pair<uint32_t, mkscene_bytes>> &chunks);
};

mkscene_geometry small_geometry(const std::string &name, int verts = 3);
mkscene_path line_path(const std::string &name, int verts);
