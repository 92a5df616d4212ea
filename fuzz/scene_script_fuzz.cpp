// A scene script of any bytes as the track's script: pass 1 (LOAD a small scene file, nested
// SCRIPT of itself), pass 2 (every keyword, blocks, macros), path point lookups, then the race
// end and unload. Any assertion is a finding: a script must never reach one.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "light.h"
#include "miff.h"
#include "misc.h"
#include "mkscene.h"
#include "os/osfile.h"
#include "pexa/pexa.h"
#include "vemko/vemko_host.h"
#include "scene_fixture.h"
#include "sneas.h"
#include "sneascl.h"
#include "sneasco.h"
#include "tracklib.h"

PexaInterface *pexa_table();
void pexa_reset();

namespace
{

void trap(const char *, const char *, const char *, int) { __builtin_trap(); }

std::string s_folder;

void remove_folder() { std::filesystem::remove_all(s_folder); }

void put(const std::string &name, const void *data, size_t size)
{
    if (!os_write_file((s_folder + "/" + name).c_str(), data, size))
        __builtin_trap();
}

void set_up()
{
    if (!s_folder.empty())
        return;
    std::string pattern = (std::filesystem::temp_directory_path() / "easfuzzXXXXXX").string();
    s_folder = mkdtemp(pattern.data());
    std::atexit(remove_folder);
    vemko_set_game_folder(s_folder.c_str());
    vemko_set_step_mode(true); // the object and light processes
    pexa_reset();
    pexa_interface = pexa_table();
    pexa_host_options_t options{1, 0, 1};
    pexa_interface->open(&options);
    misc_set_assert_handler(trap);
    scene_fixture_init();
    // A rock in two frames and a locator of two triangles for the object and light blocks.
    mkscene_bytes rock = mkscene_header();
    for (const char *name : {"ROCK F1", "ROCK F2"}) {
        mkscene_geometry g;
        g.name = name;
        g.verts = {{0, 0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 0, 0}};
        g.polys = {{{0, 1, 2}, 0, 0, 0}};
        g.bvolume = GEOLIB_BVOLUME_BOX;
        mkscene_add_chunk(&rock, MIFF_TAG_GEOMETRY, mkscene_geometry_chunk(g));
    }
    mkscene_geometry loc;
    loc.name = "LOC";
    loc.verts = {{0, 0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0, 0}, {0, 0, -1, 0, 0, 0, 0}, {5, 0, 0, 0, 0, 0, 0}};
    loc.polys = {{{0, 1, 2}, 0, 0, 0}, {{3, 1, 2}, 0, 0, 0}};
    mkscene_add_chunk(&rock, MIFF_TAG_GEOMETRY, mkscene_geometry_chunk(loc));
    put("ROCK.MIF", rock.data(), rock.size());
    put(SNEAS_GLOBAL_SCRIPT, "DEFINE G 2\n", 11);
    // One triangle of track: the lights' pool is sized by it.
    static mkscene_bytes track;
    mkscene_track t;
    t.textures = {"t0"};
    t.verts = {{0, 0, 0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 1, 0, 0, 0, 0, 0}};
    t.polys = {{0, 0, {0, 1, 2}, 0}};
    t.sectors = {{0}};
    t.cellsX = t.cellsZ = 1;
    track = mkscene_track_chunk(t);
    Tracklib_MiffHandler(MIFF_MODE_ADD, track.data(), static_cast<int>(track.size()));
    Light_SetupTrack();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    set_up();
    put("easlvl1.txt", data, size); // track 0, as power-up leaves the track index
    sneas_load();
    sneas_init();
    EASPathpoint *first, *second;
    for (int32_t point : {-1, 0, 1, 5, 1000})
        for (int32_t group : {1, 2, 3}) {
            sneas_find_EASPathpoint(point, group);
            sneas_find_EASPathpoints(point, group, &first, &second);
            if (second && (!first || first->point >= second->point))
                __builtin_trap();
        }
    sneas_find_first_EASPathpoint(2);
    Vector at = {0, 0, 0};
    void *hits[SNEAS_MAX_HITS];
    for (int32_t asking = 0; asking < 7; asking++)
        sneas_collide_EASObjects(0, &at, asking, nullptr, hits);
    for (int32_t i = 0; i < sneasco_get_count(); i++)
        sneasco_get_object(i)->sector = 0;
    sneas_kill();
    sneas_unload_files();
    if (sneas_get_file_count() != 0 || sneaspp_get_count() != 0 || sneasco_get_count() != 0 ||
        sneascl_get_count() != 0)
        __builtin_trap();
    return 0;
}
