// What the window's thread spends on a frame handed over, in windows of three sizes, without the
// X server: the frame taken whole as RGB and drawn by SDL's software renderer (a texture, then a
// scaled blit), against the frame taken as rows and written straight into the window's pixels
// (grwindow_draw_rows). The pixels are a window's surface's: 0x00RRGGBB.
#include "glide.h"
#include "glide/grhost.h"
#include "glide/grwindow.h"

#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>

#include <vector>

namespace {

// A frame of many colours handed over, as the game's swap does.
void hand_over_a_frame()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    grGlideInit();
    grSstWinOpen(0, GR_RESOLUTION_640x480, GR_REFRESH_60Hz, GR_COLORFORMAT_ARGB, GR_ORIGIN_UPPER_LEFT, 2, 1);
    // Shades across the frame with a texture's grain on them, as a drawn frame has.
    std::vector<uint16_t> pixels(GRHOST_WIDTH * GRHOST_HEIGHT);
    for (int y = 0; y < GRHOST_HEIGHT; y++)
        for (int x = 0; x < GRHOST_WIDTH; x++) {
            unsigned grain = ((unsigned)x * 2654435761u ^ (unsigned)y * 40503u) >> 27;
            unsigned r = (x * 32 / GRHOST_WIDTH) ^ (grain & 1), g = (y * 64 / GRHOST_HEIGHT) ^ (grain >> 1 & 3),
                     b = ((x + y) * 32 / (GRHOST_WIDTH + GRHOST_HEIGHT)) ^ (grain >> 3 & 3);
            pixels[(size_t)y * GRHOST_WIDTH + x] = (uint16_t)(r << 11 | g << 5 | b);
        }
    grLfbWriteRegion(GR_BUFFER_BACKBUFFER, 0, 0, GR_LFB_SRC_FMT_565, GRHOST_WIDTH, GRHOST_HEIGHT, FXFALSE,
                     GRHOST_WIDTH * 2, pixels.data());
    grBufferSwap(1);
    grhost_hand_over_frames(true);
}

SDL_Surface *window_pixels(benchmark::State &state)
{
    return SDL_CreateRGBSurfaceWithFormat(0, (int)state.range(0), (int)state.range(1), 32, SDL_PIXELFORMAT_XRGB8888);
}

void BM_TakenWholeThroughTheRenderer(benchmark::State &state)
{
    hand_over_a_frame();
    SDL_Surface *surface = window_pixels(state);
    SDL_Renderer *renderer = SDL_CreateSoftwareRenderer(surface);
    SDL_Texture *texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING,
                                             GRHOST_WIDTH, GRHOST_HEIGHT);
    SDL_RenderSetLogicalSize(renderer, GRHOST_WIDTH, GRHOST_HEIGHT);
    std::vector<uint8_t> rgb(GRHOST_WIDTH * GRHOST_HEIGHT * 3);
    for (auto _ : state) {
        uint64_t taken = 0;
        grhost_take_frame(rgb.data(), &taken);
        SDL_UpdateTexture(texture, nullptr, rgb.data(), GRHOST_WIDTH * 3);
        SDL_RenderClear(renderer);
        SDL_RenderCopy(renderer, texture, nullptr, nullptr);
        SDL_RenderPresent(renderer);
        benchmark::DoNotOptimize(surface->pixels);
    }
    SDL_DestroyTexture(texture);
    SDL_DestroyRenderer(renderer);
    SDL_FreeSurface(surface);
}

void taken_row(const void *, int y, uint32_t *xrgb) { grhost_taken_row(y, xrgb); }

void BM_TakenAsRowsStraightIntoThePixels(benchmark::State &state)
{
    hand_over_a_frame();
    SDL_Surface *surface = window_pixels(state);
    for (auto _ : state) {
        uint64_t taken = 0;
        grhost_take_frame_rows(&taken);
        grwindow_draw_rows(surface, GRHOST_WIDTH, GRHOST_HEIGHT, taken_row, nullptr);
        benchmark::DoNotOptimize(surface->pixels);
    }
    SDL_FreeSurface(surface);
}

void window_sizes(benchmark::internal::Benchmark *b)
{
    b->Args({640, 480})->Args({1280, 960})->Args({1920, 1080})->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_TakenWholeThroughTheRenderer)->Apply(window_sizes);
BENCHMARK(BM_TakenAsRowsStraightIntoThePixels)->Apply(window_sizes);

}  // namespace

BENCHMARK_MAIN();
