// Colour and depth buffers: clear, swap, linear frame buffer reads and writes, gamma.
#include "glide/grhost.h"
#include "grinternal.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>

GrBuffers gr_buffers;
bool gr_drawing = true;

static grhost_swap_hook_t swap_hook;

namespace {

// A frame as the presenter shows it: the pixels and the gamma tables that were in force.
struct Frame565 {
    std::array<uint16_t, GR_PIXELS> pixels;
    std::array<uint8_t, GR_GAMMA_ENTRIES> gamma[3];
};

// Frames handed to other threads at the swap. The thread that draws copies the front buffer in
// under the lock (a copy, far cheaper than converting); takers copy it out under the lock and
// convert it on their own thread. Neither ever reaches the buffers being drawn.
struct HandOver {
    std::atomic<bool> on{false};
    std::mutex lock;
    std::unique_ptr<Frame565> latest = std::make_unique<Frame565>();
    uint64_t number = 0;  // of `latest`; 0: nothing handed over
    uint64_t count = 0;   // frames handed over ever, so that a number is never given twice
};

HandOver hand_over;

void to_rgb(const uint16_t *pixels, const std::array<uint8_t, GR_GAMMA_ENTRIES> *gamma, uint8_t *rgb)
{
    for (int i = 0; i < GR_PIXELS; i++) {
        uint16_t p = pixels[i];
        int r = p >> 11, g = (p >> 5) & 63, b = p & 31;
        rgb[3 * i] = gamma[0][(r << 3) | (r >> 2)];
        rgb[3 * i + 1] = gamma[1][(g << 2) | (g >> 4)];
        rgb[3 * i + 2] = gamma[2][(b << 3) | (b >> 2)];
    }
}

// The latest frame into a taker's copy (copied out under the lock, converted outside it) when it
// is not the one numbered `*taken`.
bool take_latest(Frame565 *copy, uint64_t *taken)
{
    std::lock_guard<std::mutex> guard(hand_over.lock);
    if (hand_over.number == 0 || hand_over.number == *taken)
        return false;
    *copy = *hand_over.latest;
    *taken = hand_over.number;
    return true;
}

// A window's frame taken as rows, with the table of 0x00RRGGBB colours of every RGB565 value
// through the gamma tables it was made from: made again only when the gamma changes, a lookup a
// pixel then.
struct TakenRows {
    Frame565 frame;
    std::array<uint8_t, GR_GAMMA_ENTRIES> table_gamma[3];
    bool table_made = false;
    std::array<uint32_t, 65536> xrgb;
};

thread_local std::unique_ptr<TakenRows> taken_rows;

void hand_over_front()
{
    std::lock_guard<std::mutex> guard(hand_over.lock);
    hand_over.latest->pixels = gr_buffers.color[gr_buffers.front];
    std::copy(std::begin(gr_buffers.gamma), std::end(gr_buffers.gamma), hand_over.latest->gamma);
    hand_over.number = ++hand_over.count;
}

}  // namespace

void gr_buffers_reset()
{
    gr_draw_finish();
    for (auto &c : gr_buffers.color)
        c.fill(0);
    gr_buffers.depth.fill(GR_WDEPTHVALUE_FARTHEST);
    gr_buffers.front = 0;
    for (auto &g : gr_buffers.gamma)
        for (int i = 0; i < GR_GAMMA_ENTRIES; i++)
            g[i] = (uint8_t)i;
}

uint16_t *gr_render_target()
{
    int index = gr_state.render_buffer == GR_BUFFER_FRONTBUFFER ? gr_buffers.front : 1 - gr_buffers.front;
    return gr_buffers.color[index].data();
}

static uint16_t pack565(GrColor_t c)
{
    return (uint16_t)((((c >> 19) & 31) << 11) | (((c >> 10) & 63) << 5) | ((c >> 3) & 31));
}

void grBufferClear(GrColor_t color, GrAlpha_t, FxU32 depth)
{
    if (!gr_drawing)
        return;
    gr_draw_finish();
    const GrState &s = gr_state;
    uint16_t *target = gr_render_target();
    uint16_t c = pack565(color);
    bool clear_depth = s.depth_mask && s.depth_mode != GR_DEPTHBUFFER_DISABLE;
    for (int y = s.clip_miny; y < s.clip_maxy; y++) {
        int row = y * GR_WIDTH;
        if (s.color_mask)
            std::fill(target + row + s.clip_minx, target + row + s.clip_maxx, c);
        if (clear_depth)
            std::fill(gr_buffers.depth.begin() + row + s.clip_minx, gr_buffers.depth.begin() + row + s.clip_maxx,
                      (uint16_t)(depth & 0xFFFF));
    }
}

// The frame is complete when the swap returns.
void grBufferSwap(FxU32)
{
    gr_draw_finish();
    gr_buffers.front = 1 - gr_buffers.front;
    if (hand_over.on.load(std::memory_order_relaxed))
        hand_over_front();
    gr_refusals_report();
    if (swap_hook)
        swap_hook();
}

void grhost_set_drawing(bool on) { gr_drawing = on; }

grhost_swap_hook_t grhost_set_swap_hook(grhost_swap_hook_t hook)
{
    grhost_swap_hook_t previous = swap_hook;
    swap_hook = hook;
    return previous;
}

void grRenderBuffer(GrBuffer_t buffer)
{
    if (buffer != GR_BUFFER_FRONTBUFFER && buffer != GR_BUFFER_BACKBUFFER) {
        gr_error("grRenderBuffer(%d): only the front (0) or back (1) buffer", buffer);
        return;
    }
    gr_state.render_buffer = buffer;
}

static uint16_t *color_buffer(const char *call, GrBuffer_t buffer)
{
    if (buffer == GR_BUFFER_FRONTBUFFER)
        return gr_buffers.color[gr_buffers.front].data();
    if (buffer == GR_BUFFER_BACKBUFFER)
        return gr_buffers.color[1 - gr_buffers.front].data();
    gr_error("%s: buffer %d is neither the front (0) nor the back (1) buffer", call, buffer);
    return nullptr;
}

static bool check_region(const char *call, FxU32 x, FxU32 y, FxU32 width, FxU32 height)
{
    if (x > GR_WIDTH || y > GR_HEIGHT || width > GR_WIDTH - x || height > GR_HEIGHT - y) {
        gr_error("%s: region %ux%u at (%u, %u) reaches outside the 640x480 screen", call, width, height, x, y);
        return false;
    }
    return true;
}

FxBool grLfbReadRegion(GrBuffer_t src_buffer, FxU32 src_x, FxU32 src_y, FxU32 src_width, FxU32 src_height,
                       FxU32 dst_stride, void *dst_data)
{
    const char *call = "grLfbReadRegion";
    uint16_t *buffer = color_buffer(call, src_buffer);
    if (!buffer || !check_region(call, src_x, src_y, src_width, src_height))
        return FXFALSE;
    gr_draw_finish();
    if (!dst_data || dst_stride < src_width * 2) {
        gr_error("%s: destination stride %u below the row's %u bytes", call, dst_stride, src_width * 2);
        return FXFALSE;
    }
    // Row i of the data is the caller's row src_y + i, counted in the origin.
    for (FxU32 row = 0; row < src_height; row++)
        memcpy((uint8_t *)dst_data + (size_t)row * dst_stride,
               buffer + gr_frame_row((int)(src_y + row)) * GR_WIDTH + src_x, src_width * 2);
    return FXTRUE;
}

FxBool grLfbWriteRegion(GrBuffer_t dst_buffer, FxU32 dst_x, FxU32 dst_y, GrLfbSrcFmt_t src_format,
                        FxU32 src_width, FxU32 src_height, FxBool pixel_pipeline, FxI32 src_stride, void *src_data)
{
    const char *call = "grLfbWriteRegion";
    uint16_t *buffer = color_buffer(call, dst_buffer);
    if (!buffer || !check_region(call, dst_x, dst_y, src_width, src_height))
        return FXFALSE;
    if (src_format != GR_LFB_SRC_FMT_565 && src_format != GR_LFB_SRC_FMT_1555) {
        gr_error("%s: source format %d: only RGB565 (0) and ARGB1555 (2)", call, src_format);
        return FXFALSE;
    }
    if (pixel_pipeline) {
        gr_error("%s: writes through the pixel pipeline are not supported", call);
        return FXFALSE;
    }
    if (!src_data || src_stride < (FxI32)(src_width * 2)) {
        gr_error("%s: source stride %d below the row's %u bytes", call, src_stride, src_width * 2);
        return FXFALSE;
    }
    if (!gr_drawing)
        return FXTRUE;
    gr_draw_finish();
    for (FxU32 row = 0; row < src_height; row++) {
        const uint8_t *src = (const uint8_t *)src_data + (size_t)row * (size_t)src_stride;
        uint16_t *dst = buffer + gr_frame_row((int)(dst_y + row)) * GR_WIDTH + dst_x;
        for (FxU32 i = 0; i < src_width; i++) {
            uint16_t p = (uint16_t)(src[2 * i] | (src[2 * i + 1] << 8));
            if (src_format == GR_LFB_SRC_FMT_1555)
                p = (uint16_t)(((p & 0x7C00) << 1) | ((p & 0x3E0) << 1) | ((p >> 4) & 0x20) | (p & 31));
            dst[i] = p;
        }
    }
    return FXTRUE;
}

void grLoadGammaTable(FxU32 nentries, FxU32 *red, FxU32 *green, FxU32 *blue)
{
    if (nentries != GR_GAMMA_ENTRIES || !red || !green || !blue) {
        gr_error("grLoadGammaTable(%u): needs the 256 entries of each channel", nentries);
        return;
    }
    FxU32 *tables[3] = {red, green, blue};
    for (int c = 0; c < 3; c++)
        for (int i = 0; i < GR_GAMMA_ENTRIES; i++)
            gr_buffers.gamma[c][i] = (uint8_t)std::min<FxU32>(tables[c][i], 255);
}

void grhost_front_rgb(uint8_t *rgb)
{
    gr_draw_finish();
    to_rgb(gr_buffers.color[gr_buffers.front].data(), gr_buffers.gamma, rgb);
}

void grhost_hand_over_frames(bool on)
{
    if (on) {
        gr_draw_finish();
        hand_over_front();
    } else {
        std::lock_guard<std::mutex> guard(hand_over.lock);
        hand_over.number = 0;
    }
    hand_over.on.store(on);
}

bool grhost_take_frame(uint8_t *rgb, uint64_t *taken)
{
    thread_local std::unique_ptr<Frame565> copy;  // the taker's
    if (!copy)
        copy = std::make_unique<Frame565>();
    if (!take_latest(copy.get(), taken))
        return false;
    to_rgb(copy->pixels.data(), copy->gamma, rgb);
    return true;
}

bool grhost_take_frame_rows(uint64_t *taken)
{
    if (!taken_rows)
        taken_rows = std::make_unique<TakenRows>();
    TakenRows &t = *taken_rows;
    if (!take_latest(&t.frame, taken))
        return false;
    const auto &gamma = t.frame.gamma;
    if (!t.table_made || !std::equal(std::begin(gamma), std::end(gamma), std::begin(t.table_gamma))) {
        for (int p = 0; p < 65536; p++) {
            int r = p >> 11, g = (p >> 5) & 63, b = p & 31;
            t.xrgb[p] = (uint32_t)gamma[0][(r << 3) | (r >> 2)] << 16 | (uint32_t)gamma[1][(g << 2) | (g >> 4)] << 8 |
                        gamma[2][(b << 3) | (b >> 2)];
        }
        std::copy(std::begin(gamma), std::end(gamma), std::begin(t.table_gamma));
        t.table_made = true;
    }
    return true;
}

void grhost_taken_row(int y, uint32_t *xrgb)
{
    const TakenRows &t = *taken_rows;
    const uint16_t *pixels = t.frame.pixels.data() + (size_t)y * GR_WIDTH;
    for (int x = 0; x < GR_WIDTH; x++)
        xrgb[x] = t.xrgb[pixels[x]];
}

static const bool buffers_ready = (gr_buffers_reset(), true);
