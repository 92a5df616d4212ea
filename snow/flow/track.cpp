// The track table, the race set-up of each track with its ambient sound zones, and the ramp
// textures that cycle on the ramp polygons.
#include "track.h"

#include <cstdio>
#include <vector>

#include "ambsnd.h"
#include "sndraw.h"
#include "geolib.h"
#include "light.h"
#include "miff.h"
#include "misc.h"
#include "objlib.h"
#include "pathlib.h"
#include "pexa/pexa.h"
#include "vemko/vemko.h"
#include "sectorm.h"
#include "sngame.h"
#include "snsnd.h"
#include "sntimer.h"
#include "tracklib.h"

// Loads and frees a track's scene, sets a race up and tears it down, and animates the ramps.
// Public calls check the track number with valid_track and then use it as a row of track_table.
// track_load_all comes first, because the set-up done by track_create works on the loaded track;
// track_destroy and track_unload_all undo the two in reverse. The sound zones run as processes
// that follow their ambient block. The ramp animation has its own path: track_load_ramp_textures
// fills the shared texture array and polygon list, and ramp_proc then reads both until its process
// is killed.
const char *const track_ramp_textures[TRACK_RAMP_TEXTURES] = {"nramp_t2.vrk", "nramp_t3.vrk", "nramp_t4.vrk",
                                                              "nramp_t5.vrk", "nramp_t0.vrk", "nramp_t1.vrk"};

namespace
{

constexpr int TRACK_DRAW_ORDER = 200;
constexpr int TRACK_DEFERRED_DRAW_ORDER = 504;
constexpr uint32_t RAMP_FLAG = 4;  // in the flag byte of a track polygon
constexpr int RAMP_FRAMES = 10;

// Text for the assert report only; the check itself is in valid_track. The tests compare these
// strings character by character.
const char TRACK_SELECTION_TEST[] = "((track_selection < 0) || (track_selection > MAX_TRACKS))";
const char LEVEL_TEST[] = "((level < 0) || (level > MAX_TRACKS))";

ObjlibObject s_track_object, s_track_deferred_object;
// Only the first s_ramp_texture_count entries are in use; loading stops at the first failure, so
// there are no gaps among them.
pexa_texture_t *s_ramp_textures[TRACK_RAMP_TEXTURES];
int s_ramp_texture_count;
std::vector<TrackPoly *> s_ramp_polys;

// Track 20 would read one row past the table.
bool valid_track(int32_t track, const char *message, const char *expression, int line)
{
    if (track >= 0 && track < MAX_TRACKS)
        return true;
    misc_assert_failed(message, expression, "track", line);
    return false;
}

// args[0] carries the address of the ambient block, so the block has to outlive the process.
// Returning from here ends the process.
void zone_play(intptr_t *args, int32_t call)
{
    const auto *block = reinterpret_cast<const ambsnd_block_t *>(args[0]);
    snsnd_effect_call(static_cast<uint32_t>(call), block->volume, block->slot_id);
    uint32_t mask = ambsnd_get_track_mask(block);
    int32_t volume = block->volume;
    // Anything but 1 in playing ends the loop, and it is tested before the volume. A volume
    // changed together with the stop is therefore not sent.
    while (block->playing == 1) {
        // The audio library is called on a change only: a block going 100, 180, 180, 60 gives two
        // calls after the start, for 180 and 60.
        if (block->volume != volume) {
            volume = block->volume;
            snsnd_audio().SetChannelsVolume(mask, volume);
        }
        // Gives the other processes their turn; without the sleep this loop would hold on to
        // control while the block plays.
        sleep_me(1);
    }
}

} // namespace

// A process entry receives nothing but its arguments, so each of these wrappers fixes one sound
// call number, and the descriptors below point at the wrappers.
void track_gondola_proc(intptr_t *args) { zone_play(args, 70); }
void track_furnicular_proc(intptr_t *args) { zone_play(args, 72); }
void track_water_proc(intptr_t *args) { zone_play(args, 76); }
void track_wind_proc(intptr_t *args) { zone_play(args, 32); }
void track_flare_proc(intptr_t *args) { zone_play(args, 25); }
void track_ghost_proc(intptr_t *args) { zone_play(args, 37); }

namespace
{

// Extents A and B, process, priority, minimum and maximum volume, scale; mode, keep flag and the
// further word are 0.
const ambsnd_desc_t GONDOLA = {"GONDOLA", 0, 0, 25, 25, track_gondola_proc, 10, 40, 220, 2.0f, 0};
const ambsnd_desc_t FURNICULAR = {"FURNICULAR", 0, 0, 15, 15, track_furnicular_proc, 10, 40, 200, 1.25f, 0};
const ambsnd_desc_t WATER1 = {"WATER1", 0, 0, 10, 10, track_water_proc, 10, 40, 250, 1.25f, 0};
const ambsnd_desc_t WATER2 = {"WATER2", 0, 0, 20, 20, track_water_proc, 10, 40, 255, 1.75f, 0};
// The three wind descriptors share name and process but differ in extents and other values. The
// suffix is the track whose row in ZONES uses them.
const ambsnd_desc_t WIND_4 = {"WIND", 0, 0, 55, 55, track_wind_proc, 10, 40, 255, 2.5f, 0};
const ambsnd_desc_t FLARE2 = {"FLARE2", 0, 0, 6, 6, track_flare_proc, 10, 40, 220, 1.5f, 0};
const ambsnd_desc_t GHOST = {"GHOST", 0, 0, 45, 50, track_ghost_proc, 10, 40, 250, 2.5f, 0};
const ambsnd_desc_t WIND_6 = {"WIND", 0, 0, 115, 91, track_wind_proc, 10, 40, 255, 1.5f, 0};
const ambsnd_desc_t WIND_7 = {"WIND", 0, 0, 50, 100, track_wind_proc, 25, 60, 255, 1.5f, 0};

struct zone_placement_t {
    int32_t track;
    const ambsnd_desc_t *desc;
    int32_t path_point;
};

// Rows are added from top to bottom, so their order within a track is the order of its blocks. The
// last number becomes the block's centre on the path.
const zone_placement_t ZONES[] = {
    {1, &GONDOLA, 225},   {1, &FURNICULAR, 300}, {1, &FURNICULAR, 322}, {1, &FURNICULAR, 348},
    {1, &WATER1, 621},    {1, &WATER2, 657},     {1, &WATER1, 685},     {1, &WATER1, 700},
    {1, &WATER1, 720},    {4, &FLARE2, 45},      {4, &FLARE2, 51},      {4, &FLARE2, 68},
    {4, &FLARE2, 76},     {4, &WIND_4, 250},     {4, &GHOST, 356},      {6, &WIND_6, 330},
    {7, &WIND_7, 60},
};

void add_zones(int32_t track)
{
    // A track without a row, such as 0 or 19, simply gets no zones.
    for (const zone_placement_t &z : ZONES)
        if (z.track == track)
            ambsnd_add_block(z.desc, z.path_point);
}

// Every 10 frames the ramp polygons take the next loaded ramp texture.
void ramp_proc(intptr_t *)
{
    // The remainder needs a count above 0, which the caller checks before it starts the process.
    // Six textures make a cycle of 60 frames, two make one of 20.
    for (int next = 0;; next = (next + 1) % s_ramp_texture_count) {
        for (TrackPoly *poly : s_ramp_polys)
            poly->texture = s_ramp_textures[next]->handle;
        sleep_me(RAMP_FRAMES);
    }
}

} // namespace

void track_load_all(int32_t track)
{
    if (!valid_track(track, "track_load_all(): Invalid track number", TRACK_SELECTION_TEST, 96))
        return;
    const track_info_t &t = track_table[track];
    if (Miff_LoadFile(t.scene) != 0) {
        char message[128];
        std::snprintf(message, sizeof message, "track_load_all(): load failure for file %s", t.scene);
        misc_assert_failed(message, "Miff_LoadFile(szFilename) != 0", "track", 102);
        return;
    }
    // The path is defined by a chunk of the scene, so the lookup by name has to come after the
    // chunks are processed.
    Miff_ProcessChunks();
    PathInfo *psPath = Pathlib_FindPath(t.path);
    if (!psPath) {
        char message[128];
        std::snprintf(message, sizeof message, "track_load_all(): Could not find path name - %s\n", t.path);
        misc_assert_failed(message, "!psPath", "track", 111);
        return;
    }
    Pathlib_SetCurrentPath(psPath);
}

void track_unload_all(int32_t track)
{
    if (!valid_track(track, "track_unload_all(): Invalid track number", TRACK_SELECTION_TEST, 120))
        return;
    Miff_FreeFile(track_table[track].scene);
    Pathlib_ClearCurrentPath();
}

void track_create(int32_t track)
{
    if (!valid_track(track, "track_create(): Invalid track number", TRACK_SELECTION_TEST, 128))
        return;
    // Read again for each race; with the variable absent the flag goes back to 0.
    sngame_read_env_flag("GLOBAL_PLAY_THRU", &sngame_global_play_thru, 0);
    track_setup_common(track);
    add_zones(track);
}

// Indexes the table without a check of its own, so callers must pass 0 to 19. It adds no sound
// zones; track_create does that afterwards.
void track_setup_common(int32_t track)
{
    Draw_InitTrackInfoCache();
    sectorm_system_init(track_table[track].sector_index);
    sntimer_set_level_time(track);
    Objlib_InitObject(&s_track_object);
    // Both draw objects carry TRACK_OBJECT_ID, which lets track_destroy remove them with one call.
    // The order values place the deferred pass, 504, after the main one, 200.
    Objlib_AddObject(&s_track_object, "track", TRACK_OBJECT_ID, TRACK_DRAW_ORDER, nullptr, Draw_TrackCallback);
    Objlib_InitObject(&s_track_deferred_object);
    Objlib_AddObject(&s_track_deferred_object, "trackd", TRACK_OBJECT_ID, TRACK_DEFERRED_DRAW_ORDER, nullptr,
                     Draw_TrackDeferredCallback);
    Light_SetupTrack();
}

void track_destroy()
{
    Light_Exit();
    Objlib_RemoveObjectsById(TRACK_OBJECT_ID);
    Draw_FreeTrackInfoCache();
    // Ends the zone class only. The ramp process has a class of its own and keeps running after
    // this call.
    killall(TRACK_ZONE_CLASS, 0xFFFF);
}

int32_t track_get_end_path_point(int32_t track)
{
    if (!valid_track(track, "track_get_end_path_point(): Invalid track number", LEVEL_TEST, 160))
        return 0;
    return track_table[track].end_path_point;
}

void track_load_ramp_textures()
{
    uint32_t context = Geolib_GetTextureContext();
    if (!Tracklib_LoadTextures(context))
        return;
    s_ramp_texture_count = 0;
    // The list order is the order of the animation, starting with t2. If the third name fails, the
    // loop ends with a count of 2 and the ramps alternate between t2 and t3.
    for (int i = 0; i < TRACK_RAMP_TEXTURES; i++) {
        pexa_texture_t *texture =
            pexa_load_texture(track_ramp_textures[i], static_cast<int>(context), 0, 0, 0, 0, 1, 1);
        if (!texture) {
            misc_error("track_load_ramp_textures(): ERROR could not get ptr to -%d- %s\n", i, track_ramp_textures[i]);
            break;
        }
        s_ramp_textures[s_ramp_texture_count++] = texture;
    }
    // The list holds pointers into the track library's polygon array, so it is rebuilt for the
    // track now loaded and must not be used once that track is freed.
    s_ramp_polys.clear();
    TrackPoly *polys = Tracklib_GetPolys();
    for (int i = 0; i < Tracklib_GetNumPolys(); i++)
        if (polys[i].surface & RAMP_FLAG)
            s_ramp_polys.push_back(&polys[i]);
    // With no texture to cycle the process would have nothing to set.
    if (s_ramp_texture_count > 0)
        qcreate("ramp", TRACK_RAMP_CLASS, ramp_proc, 0, 0, 0, 0);
}

void track_unload_visual_textures(int32_t track)
{
    valid_track(track, "track_unload_visual_textures(): Invalid track number", LEVEL_TEST, 196);
}
