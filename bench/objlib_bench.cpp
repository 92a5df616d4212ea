// Cost of the display objects' walks of the draw list at race sizes: a list of 600 entries,
// 256 of them scene objects that are hidden and shown every frame, and their removal by id.
#include "objlib.h"

#include "pexa/pexa.h"

#include <benchmark/benchmark.h>

#include <vector>

PexaInterface *pexa_table();
void pexa_reset();

namespace
{

constexpr int LIST_ENTRIES = 600;
constexpr int SCENE_OBJECTS = 256;
constexpr int SCENE_ID = 1309;

void draw(void *) {}

// Other users' entries and display objects of other ids around the scene objects.
void fill(std::vector<ObjlibObject> &scene, std::vector<ObjlibObject> &others)
{
    pexa_interface = pexa_table();
    pexa_reset();
    Objlib_RemoveAll();
    scene.assign(SCENE_OBJECTS, ObjlibObject{});
    others.assign(LIST_ENTRIES - SCENE_OBJECTS, ObjlibObject{});
    for (size_t i = 0; i < others.size(); i++) {
        Objlib_InitObject(&others[i]);
        if (i % 2)
            pexa_add_draw_object("sled", 1306, 0, static_cast<int>(i), &others[i], draw);
        else
            Objlib_AddObject(&others[i], "pup", 1307, static_cast<int>(i), nullptr, draw);
    }
    for (int i = 0; i < SCENE_OBJECTS; i++) {
        Objlib_InitObject(&scene[i]);
        Objlib_AddObject(&scene[i], "eas", SCENE_ID, 100 + i, nullptr, draw);
    }
}

// Every scene object's visibility set once: one frame of the scene-object update.
void BM_HideShowFrame(benchmark::State &state)
{
    std::vector<ObjlibObject> scene, others;
    fill(scene, others);
    int frame = 0;
    for (auto _ : state) {
        for (int i = 0; i < SCENE_OBJECTS; i++)
            benchmark::DoNotOptimize((i + frame) % 3 ? Objlib_ShowObject(&scene[i]) : Objlib_HideObject(&scene[i]));
        frame++;
    }
    pexa_reset();
    Objlib_RemoveAll();
}
BENCHMARK(BM_HideShowFrame);

void BM_RemoveById(benchmark::State &state)
{
    std::vector<ObjlibObject> scene, others;
    for (auto _ : state) {
        state.PauseTiming();
        fill(scene, others);
        state.ResumeTiming();
        Objlib_RemoveObjectsById(SCENE_ID);
    }
    pexa_reset();
    Objlib_RemoveAll();
}
BENCHMARK(BM_RemoveById);

} // namespace
BENCHMARK_MAIN();
