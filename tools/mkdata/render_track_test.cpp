// The sample track drawn as the game draws it: the scene file loaded into the track database,
// its textures through the graphics-object library loaded by name, the frame hooks and a display
// object whose callback projects with the camera and draws clipped batches per texture, with
// back faces culled.
#include "camera.h"
#include "drstate.h"
#include "glide.h"
#include "mathlib.h"
#include "miff.h"
#include "mktrack.h"
#include "objlib.h"
#include "pathlib.h"
#include "pc/pexa/pexa.h"
#include "pc/vemko/vemko_host.h"
#include "render_golden.h"
#include "tracklib.h"
#include "triangle.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

constexpr uint32_t TRACK_TEXTURE_CONTEXT = 3;

std::vector<TriVertex> s_screen;

// The stored texture coordinates are Glide's already; they only take the perspective divide.
void project_track(const Matrix *view)
{
    s_screen.resize((size_t)Tracklib_GetNumVerts());
    for (int i = 0; i < Tracklib_GetNumVerts(); i++) {
        const TrackVert *v = Tracklib_GetVert(Tracklib_GetVerts(), i);
        Vector p = {v->x, v->y, v->z};
        float out[4];
        math_matrix_transform_homogeneous(out, view, &p);
        float q = 1.0f / out[3];
        s_screen[i] = {out[0] * q, out[1] * q, q, v->s * q, v->t * q, 0xFF000000 | v->color};
    }
}

// One batch per run of polygons on the same texture.
void draw_track(void *data)
{
    const auto *track = static_cast<const ObjlibObject *>(data);
    Matrix view;
    math_matrix_multiply(&view, camera_get_camera_matrix(), track->matrix);
    project_track(&view);
    GameDrawState_Set(track->drawState);
    uint32_t texture = 0;
    for (int sector = 0; sector < Tracklib_GetNumSectors(); sector++) {
        TrackPoly **polys = Tracklib_GetSectorPolys(sector);
        for (int i = 0; i <= Tracklib_GetSectors()[sector].lastPoly; i++) {
            const TrackPoly *poly = polys[i];
            if (poly->texture != texture) {
                if (g_bInBatch)
                    Triangle_EndBatch();
                texture = poly->texture;
                GameDrawState_SetTexture(pexa_get_texture(texture));
                Triangle_StartBatch();
            }
            Triangle_DrawClipped(&s_screen[poly->v[0]], &s_screen[poly->v[1]], &s_screen[poly->v[2]]);
        }
    }
    if (g_bInBatch)
        Triangle_EndBatch();
}

void register_track_handlers()
{
    Miff_Init();
    Miff_InitHandlers();
    Miff_RegisterHandler(MIFF_TAG_TRACK, Tracklib_MiffHandler);
    Tracklib_Init();
}

// A camera just behind the start grid and one above the path further on, for three tracks.
TEST(RenderTrack, SampleTrackFrames)
{
    // Another run of the program may be going on.
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("render_track_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(mktrack_write_all(folder.string()));
    vemko_reset();
    vemko_set_step_mode(true);
    vemko_set_game_folder(folder.c_str());

    pexa_interface = pexa_load_library("pexa.dll", nullptr);
    ASSERT_NE(pexa_interface, nullptr);
    pexa_host_options_t options{1, 0, 1};
    pexa_interface->open(&options);
    pexa_set_background_color(0xFF8098C0);

    register_track_handlers();
    Pathlib_Init();
    Miff_RegisterHandler(MIFF_TAG_PATH, Pathlib_MiffHandler);
    GameDrawState_Init();
    GameDrawState *trackState = GameDrawState_New();
    trackState->words[GDS_COLOR_FUNCTION] = GR_COMBINE_FUNCTION_SCALE_OTHER;
    trackState->words[GDS_COLOR_FACTOR] = GR_COMBINE_FACTOR_LOCAL;
    trackState->words[GDS_COLOR_LOCAL] = GR_COMBINE_LOCAL_ITERATED;
    trackState->words[GDS_COLOR_OTHER] = GR_COMBINE_OTHER_TEXTURE;
    trackState->words[GDS_FOG_MODE] = GR_FOG_DISABLE;
    trackState->words[GDS_VERTEX_FORMAT] = 2; // the default cull stays: back faces are dropped
    ObjlibObject track;
    Objlib_InitObject(&track);
    track.drawState = trackState;
    Objlib_AddObject(&track, "track", 1301, 200, nullptr, draw_track);

    for (int n : {1, 2, 20}) {
        std::string name = "lvl" + std::to_string(n);
        ASSERT_EQ(Miff_LoadFile(name.c_str()), 0);
        Miff_ProcessChunks();
        ASSERT_EQ(Tracklib_LoadTextures(TRACK_TEXTURE_CONTEXT), 1);
        PathInfo *path = Pathlib_FindPath((name + "pth").c_str());
        ASSERT_NE(path, nullptr);

        camera_reset();
        CameraInfo *cam = camera_get_camera();
        cam->position = {0, path->verts[0].y + 10, 15};
        cam->target = {path->verts[20].x, path->verts[20].y, path->verts[20].z};
        camera_compute_camera_matrix();
        pexa_interface->run_frames(1);
        render_expect_golden(RENDER_GOLDEN_DIR, "track" + std::to_string(n) + "_start");

        const PathVert &from = path->verts[400], &to = path->verts[440];
        cam->position = {from.x, from.y + 14, from.z};
        cam->target = {to.x, to.y, to.z};
        camera_compute_camera_matrix();
        pexa_interface->run_frames(1);
        render_expect_golden(RENDER_GOLDEN_DIR, "track" + std::to_string(n) + "_along");
        Miff_FreeAll();
    }

    Objlib_RemoveObject(&track);
    GameDrawState_Shutdown();
    std::filesystem::remove_all(folder);
}

} // namespace
