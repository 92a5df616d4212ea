// The soft-body patches of a race frame on a null Glide: six thrown 20x5 slabs playing a
// sequence (a full pass every second frame), six 20x20 spills (quick passes) and three 12x16
// blobs with their eight travelling emitters, each simulated and drawn; and the parts alone.
// Aim: the frame well below 0.5 ms.
#include "camera.h"
#include "drstate.h"
#include "mathlib.h"
#include "pexa/pexa.h"
#include "snava.h"
#include "snavadrv.h"
#include "snblob.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

namespace
{

constexpr float PARAMS[12] = {0.6f, 5.0f, 1.0f, 1.0f, 0.6f, 4.0f, 1.0f, 1.0f, 2.4f, 10.8f, 2.0f, 2.0f};
constexpr uint32_t SLAB_FLAGS = 0x203BA, SPILL_FLAGS = 0x24180;
constexpr int PATCHES = 6, BLOBS = 3;

pexa_texture_t s_texture;
AvaImpulseEntry s_entries[70];
AvaImpulseSeq s_sequence = {0, 3, 70, s_entries};

struct Scene {
    std::vector<snava_patch_t *> patches; // the blobs' too
    std::vector<Blob *> blobs;
    std::vector<int> toggles;
};

void select_texture(uint32_t) {}

Matrix placed(float x)
{
    Matrix m = math_identity_matrix;
    math_matrix_rotate_x(&m, &m, -1.2f);
    m.m[3] = x;
    m.m[7] = -3.0f;
    m.m[11] = -25.0f;
    return m;
}

snava_patch_t *make(int w, int h, uint32_t flags, float x)
{
    Matrix m = placed(x);
    Vector gravity = {0, -1.8f, 0}, light = {0.4f, 1.0f, 0.6f}, user = {0, 0, 0};
    snava_patch_t *p = nullptr;
    snava_new_patch(&p);
    p->build(p, w, h, flags, 0.4f, PARAMS, &m, &gravity, &light, &user, &user, 1.0f, 0.4f);
    p->pTexture = &s_texture;
    return p;
}

Scene open_scene()
{
    static PexaInterface table;
    table.select_texture = select_texture;
    pexa_interface = &table;
    GameDrawState_Reset();
    camera_reset();
    camera_get_camera()->position = {0, 10, 20};
    camera_get_camera()->target = {0, 0, -25};
    camera_compute_camera_matrix();
    for (int i = 0; i < 70; i++)
        s_entries[i] = {(i * 7) % 60, {0, 0, 40.0f}};
    Scene scene;
    for (int i = 0; i < PATCHES; i++) {
        snava_patch_t *slab = make(20, 5, SLAB_FLAGS, -30.0f + 12.0f * (float)i);
        slab->pSeq = static_cast<AvaImpulseSeq *>(std::malloc(sizeof(AvaImpulseSeq)));
        *slab->pSeq = s_sequence;
        scene.patches.push_back(slab);
        scene.patches.push_back(make(20, 20, SPILL_FLAGS, -30.0f + 12.0f * (float)i));
    }
    // The track's blobs as the driver sets them up, side by side, swelling from the first frame.
    for (int i = 0; i < BLOBS; i++) {
        BlobParm parm;
        snavadrv_setup_blob_parm(&parm, nullptr);
        parm.matrix = placed(-20.0f + 20.0f * (float)i);
        Blob *blob = snblob_create(&parm);
        snavadrv_free_blob_parm(&parm);
        blob->pPatch->pTexture = &s_texture;
        blob->running = 1;
        scene.blobs.push_back(blob);
        scene.patches.push_back(blob->pPatch);
    }
    scene.toggles.assign(scene.patches.size(), 1);
    return scene;
}

void close_scene(Scene &scene)
{
    for (Blob *blob : scene.blobs)
        blob->free(blob); // with its patch
    for (size_t i = 0; i < scene.patches.size() - scene.blobs.size(); i++)
        scene.patches[i]->destroy(scene.patches[i]);
    GameDrawState_Reset();
}

// A thrown slab plays its sequence over and over; the blobs' emitters push their patches.
void simulate(Scene &scene)
{
    for (Blob *blob : scene.blobs)
        snblob_step(blob);
    for (size_t i = 0; i < scene.patches.size(); i++) {
        snava_patch_t *p = scene.patches[i];
        snava_step_patch(p, &scene.toggles[i]);
        p->active = 1;
    }
}

void draw(Scene &scene)
{
    for (snava_patch_t *p : scene.patches)
        snava_draw_patch(p);
}

void BM_PatchFrame(benchmark::State &state)
{
    Scene scene = open_scene();
    for (auto _ : state) {
        simulate(scene);
        draw(scene);
    }
    close_scene(scene);
}
BENCHMARK(BM_PatchFrame)->Unit(benchmark::kMicrosecond);

void BM_SpringStep(benchmark::State &state)
{
    Scene scene = open_scene();
    int springs = 0;
    for (snava_patch_t *p : scene.patches)
        springs += p->nSprings;
    for (auto _ : state)
        simulate(scene);
    state.SetItemsProcessed(state.iterations() * springs);
    close_scene(scene);
}
BENCHMARK(BM_SpringStep)->Unit(benchmark::kMicrosecond);

// Every patch relit (full pass) or only projected (quick pass).
void BM_Pass(benchmark::State &state)
{
    Scene scene = open_scene();
    simulate(scene);
    for (auto _ : state) {
        for (snava_patch_t *p : scene.patches)
            p->dirty = (int)state.range(0);
        draw(scene);
    }
    close_scene(scene);
}
BENCHMARK(BM_Pass)->Arg(1)->Arg(0)->ArgName("full")->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
