// Texture memory: the bytes of each texture unit, the download calls, and a cache of sources
// decoded to 32-bit texels so that sampling never decodes (and again widened to 16 bits a
// channel, which the bilinear quads read as they are). A download drops every cached texture
// whose bytes it overlaps.
#include "grinternal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace {

// Keeps the raw bytes of each texture unit and hands out decoded levels of them. Downloads copy
// into tmu_memory, and grTexSource merely records where a texture lies and its shape; decoding
// waits until gr_tex_level asks for a level, so a texture may be downloaded after it was made the
// source. The pointers that gr_tex_level returns lead into the cache and queued triangles may
// still read them. Code that drops cache entries therefore calls gr_draw_finish first and
// forget_last_sources afterwards.
std::array<std::vector<uint8_t>, GR_NUM_TMUS> tmu_memory;
// One palette shared by the texture units, as 0xRRGGBB; decoding ignores the top byte of an entry.
std::array<uint32_t, 256> palette;

// One mipmap as decoded. start and end are the bytes it came from, end exclusive, and decide which
// downloads make it stale. level_offset counts texels, is meaningful just for the levels the
// source has, and serves texels and wide alike. The vectors do not change once decoded, so
// pointers into them hold as long as the entry does.
struct Decoded {
    uint32_t tmu, start, end;
    int format;
    std::vector<uint32_t> texels;  // every level, largest first
    std::vector<uint64_t> wide;    // texels with each channel widened to 16 bits
    std::array<int, GR_MAX_LOD + 1> level_offset;
};

// last_source keeps pointers to entries. That works because an unordered_map does not move its
// elements when it grows; erasing one is what leaves a pointer dangling.
std::unordered_map<uint64_t, Decoded> cache;

// The source each unit sampled last: most triangles use the same one as the triangle before.
struct LastSource {
    uint64_t key;
    const Decoded *decoded;  // null: look it up
};
std::array<LastSource, GR_NUM_TMUS> last_source;

// The null pointer marks a slot as empty, not the key: 0 can be the key of a real source.
void forget_last_sources() { last_source.fill({0, nullptr}); }

// Has to list the same formats as decode_texel, whose default case takes whatever remains to be
// alpha-intensity 88.
bool valid_format(int format)
{
    switch (format) {
    case GR_TEXFMT_RGB_332:
    case GR_TEXFMT_ALPHA_8:
    case GR_TEXFMT_INTENSITY_8:
    case GR_TEXFMT_ALPHA_INTENSITY_44:
    case GR_TEXFMT_P_8:
    case GR_TEXFMT_ARGB_8332:
    case GR_TEXFMT_RGB_565:
    case GR_TEXFMT_ARGB_1555:
    case GR_TEXFMT_ARGB_4444:
    case GR_TEXFMT_ALPHA_INTENSITY_88: return true;
    default: return false;
    }
}

// Relies on the numbering of the formats: the two-byte ones come from ARGB_8332 upwards.
// decode_texel makes the same test.
int texel_bytes(int format) { return format >= GR_TEXFMT_ARGB_8332 ? 2 : 1; }

// `lod` is the logarithm of the longer side, and `aspect` that of width over height. Level 5 with
// aspect 2 is 32 by 8, and with aspect -2 it is 8 by 32. Small levels stop at one texel: level 1
// with aspect 3 is 2 by 1.
void level_size(int lod, int aspect, int *width, int *height)
{
    int w = 1 << lod, h = 1 << lod;
    if (aspect >= 0)
        h = std::max(1, h >> aspect);
    else
        w = std::max(1, w >> -aspect);
    *width = w;
    *height = h;
}

uint32_t level_bytes(int lod, int aspect, int format)
{
    int w, h;
    level_size(lod, aspect, &w, &h);
    return (uint32_t)(w * h * texel_bytes(format));
}

// Offset of level `lod` from the start of a mipmap whose largest level is `large_lod`.
uint32_t level_offset(int lod, int large_lod, int aspect, int format)
{
    // Levels lie largest first without padding, so the offset is the size of the larger ones.
    // Passing the smallest level minus one gives the size of the whole mipmap, even if that is -1:
    // an 8-bit square texture with levels 2 to 0 takes 16 + 4 + 1 = 21 bytes.
    uint32_t offset = 0;
    for (int l = large_lod; l > lod; l--)
        offset += level_bytes(l, aspect, format);
    return offset;
}

// The later code leans on these limits: the shifts in level_size, the index into
// Decoded::level_offset and the bit fields of the cache key.
bool check_mipmap(const char *call, int small_lod, int large_lod, int aspect, int format)
{
    if (small_lod < 0 || large_lod > GR_MAX_LOD || small_lod > large_lod || aspect < -3 || aspect > 3 ||
        !valid_format(format)) {
        gr_error("%s: unknown level (%d .. %d), aspect %d or format %d", call, small_lod, large_lod, aspect, format);
        return false;
    }
    return true;
}

bool check_range(const char *call, GrChipID_t tmu, uint32_t start, uint32_t bytes)
{
    if (tmu < 0 || tmu >= GR_NUM_TMUS) {
        gr_error("%s: no texture unit %d", call, tmu);
        return false;
    }
    // Subtracting instead of adding start and bytes avoids a sum that wraps round 32 bits. The
    // first test makes sure that the subtraction itself cannot go below zero.
    if (start > GR_TMU_MEMORY || bytes > GR_TMU_MEMORY - start) {
        gr_error("%s: %u bytes at 0x%x lie outside the %u bytes of texture unit %d", call, bytes, start,
                 GR_TMU_MEMORY, tmu);
        return false;
    }
    return true;
}

void forget_overlapping(uint32_t tmu, uint32_t start, uint32_t end)
{
    // Both ranges exclude their end, so neighbours do not count as overlapping: a texture in bytes
    // 0 to 99 survives a download that starts at 100.
    std::erase_if(cache, [&](const auto &e) { return e.second.tmu == tmu && e.second.start < end && start < e.second.end; });
    forget_last_sources();
}

// Repeats the top bits in the low ones, so that the range is filled exactly: 0 stays 0, 31 becomes
// 248 + 7 = 255, and 16 becomes 128 + 4 = 132.
inline uint32_t expand5(uint32_t v) { return (v << 3) | (v >> 2); }
inline uint32_t expand6(uint32_t v) { return (v << 2) | (v >> 4); }
inline uint32_t argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return (a << 24) | (r << 16) | (g << 8) | b; }

// Alpha is left 0 for the caller to fill in. Three bits are repeated until they fill eight, so 7
// gives 224 + 28 + 3 = 255; the two blue bits are multiplied by 0x55, so 3 gives 255.
uint32_t rgb332(uint32_t v)
{
    uint32_t r = (v >> 5) & 7, g = (v >> 2) & 7, b = v & 3;
    return argb(0, (r << 5) | (r << 2) | (r >> 1), (g << 5) | (g << 2) | (g >> 1), b * 0x55);
}

uint32_t decode_texel(int format, const uint8_t *p)
{
    // Two-byte texels are stored low byte first. The second byte is read just for those formats,
    // so a one-byte texel at the very end of memory reads nothing beyond it.
    uint32_t v = format >= GR_TEXFMT_ARGB_8332 ? (uint32_t)(p[0] | (p[1] << 8)) : p[0];
    switch (format) {
    case GR_TEXFMT_RGB_332: return 0xFF000000u | rgb332(v);
    case GR_TEXFMT_ALPHA_8: return argb(v, 255, 255, 255);
    case GR_TEXFMT_INTENSITY_8: return argb(255, v, v, v);
    case GR_TEXFMT_ALPHA_INTENSITY_44: {
        // Times 17 repeats the four bits in both halves of the byte: 15 becomes 255 and 8 becomes
        // 136.
        uint32_t i = (v & 15) * 17;
        return argb((v >> 4) * 17, i, i, i);
    }
    // The palette's colour is built into the decoded texel, which is why a new palette makes
    // cached textures of this format stale.
    case GR_TEXFMT_P_8: return 0xFF000000u | (palette[v] & 0xFFFFFF);
    case GR_TEXFMT_ARGB_8332: return ((v >> 8) << 24) | rgb332(v & 0xFF);
    case GR_TEXFMT_RGB_565: return argb(255, expand5(v >> 11), expand6((v >> 5) & 63), expand5(v & 31));
    case GR_TEXFMT_ARGB_1555:
        return argb((v & 0x8000) ? 255 : 0, expand5((v >> 10) & 31), expand5((v >> 5) & 31), expand5(v & 31));
    case GR_TEXFMT_ARGB_4444:
        return argb((v >> 12) * 17, ((v >> 8) & 15) * 17, ((v >> 4) & 15) * 17, (v & 15) * 17);
    default: return argb(v >> 8, v & 0xFF, v & 0xFF, v & 0xFF);  // alpha-intensity 88
    }
}

// B, G, R and A of a texel in 16-bit lanes.
uint64_t widen(uint32_t texel)
{
    // Blue ends in the lowest lane and alpha in the highest: 0x80FF4020 becomes
    // 0x008000FF00400020.
    uint64_t wide = 0;
    for (int c = 0; c < 4; c++)
        wide |= (uint64_t)((texel >> (8 * c)) & 0xFF) << (16 * c);
    return wide;
}

const Decoded &decoded_source(int tmu, const GrTexSourceState &src)
{
    // The fields must not overlap, or two sources would share an entry: 24 bits for the start, 4
    // each for the format and the two levels, 3 for the aspect, which adding 3 brings to 0 .. 6,
    // and the unit on top. A start address or format code too large for its field would break
    // this.
    uint64_t key = (uint64_t)src.start | ((uint64_t)src.format << 24) | ((uint64_t)src.large_lod << 28) |
                   ((uint64_t)src.small_lod << 32) | ((uint64_t)(src.aspect + 3) << 36) | ((uint64_t)tmu << 39);
    LastSource &last = last_source[tmu];
    if (last.decoded && last.key == key)
        return *last.decoded;
    auto found = cache.find(key);
    if (found != cache.end()) {
        last = {key, &found->second};
        return found->second;
    }
    Decoded &d = cache[key];
    last = {key, &d};
    d.tmu = (uint32_t)tmu;
    d.start = src.start;
    d.format = src.format;
    // One pointer runs through the whole mipmap, so this loop must visit levels in the order that
    // level_offset assumes, largest first. grTexSource has already checked that the range lies
    // inside the unit's memory.
    const uint8_t *bytes = tmu_memory[tmu].data() + src.start;
    int bpp = texel_bytes(src.format);
    for (int lod = src.large_lod; lod >= src.small_lod; lod--) {
        int w, h;
        level_size(lod, src.aspect, &w, &h);
        d.level_offset[lod] = (int)d.texels.size();
        for (int i = 0; i < w * h; i++, bytes += bpp)
            d.texels.push_back(decode_texel(src.format, bytes));
    }
    // The end is where decoding stopped, without the rounding to 8 bytes of grTexCalcMemRequired,
    // so a download into the padding does not drop the texture.
    d.end = (uint32_t)(bytes - tmu_memory[tmu].data());
    d.wide.reserve(d.texels.size());
    for (uint32_t t : d.texels)
        d.wide.push_back(widen(t));
    return d;
}

}  // namespace

void gr_tex_reset()
{
    // Queued triangles may still read the cached texels that are freed below.
    gr_draw_finish();
    for (auto &m : tmu_memory)
        m.assign(GR_TMU_MEMORY, 0);
    palette.fill(0);
    cache.clear();
    forget_last_sources();
}

static void ensure_memory()
{
    // Allocates on first use, for a program that gets here without grGlideInit. Testing unit 0 is
    // enough, since gr_tex_reset allocates the units together.
    if (tmu_memory[0].empty())
        gr_tex_reset();
}

FxU32 grTexMinAddress(GrChipID_t) { return 0; }
FxU32 grTexMaxAddress(GrChipID_t) { return GR_TMU_MEMORY; }

FxU32 grTexCalcMemRequired(GrLOD_t small_lod, GrLOD_t large_lod, GrAspectRatio_t aspect, GrTextureFormat_t format)
{
    if (!check_mipmap("grTexCalcMemRequired", small_lod, large_lod, aspect, format))
        return 0;
    // One below the smallest level, so that the smallest is counted too.
    uint32_t bytes = level_offset(small_lod - 1, large_lod, aspect, format);
    // Rounded up to the 8-byte alignment that grGet reports, so textures placed one after another
    // stay aligned: 21 bytes become 24.
    return (bytes + 7) & ~7u;
}

void grTexSource(GrChipID_t tmu, FxU32 start_address, FxU32, GrTexInfo *info)
{
    if (!info) {
        gr_error("grTexSource: no texture info");
        return;
    }
    if (!check_mipmap("grTexSource", info->smallLodLog2, info->largeLodLog2, info->aspectRatioLog2, info->format))
        return;
    uint32_t bytes = grTexCalcMemRequired(info->smallLodLog2, info->largeLodLog2, info->aspectRatioLog2, info->format);
    if (!check_range("grTexSource", tmu, start_address, bytes))
        return;
    // Neither info->data nor texture memory is read here; decoding is left to gr_tex_level.
    gr_state.tmu[tmu].source = {true, start_address, info->smallLodLog2, info->largeLodLog2, info->aspectRatioLog2,
                                info->format};
}

// Copies `bytes` bytes to texture memory after checking the range.
static bool download(const char *call, GrChipID_t tmu, uint32_t address, uint32_t bytes, const void *data)
{
    if (!check_range(call, tmu, address, bytes))
        return false;
    if (!data) {
        gr_error("%s: no texel data", call);
        return false;
    }
    // Has to come before the copy, because on first use it fills the memory with zeros.
    ensure_memory();
    gr_draw_finish();  // the queued triangles may read the texels it drops
    memcpy(tmu_memory[tmu].data() + address, data, bytes);
    // Makes the next gr_tex_level decode the new bytes instead of returning the old texels.
    forget_overlapping((uint32_t)tmu, address, address + bytes);
    return true;
}

void grTexDownloadMipMap(GrChipID_t tmu, FxU32 start_address, FxU32, GrTexInfo *info)
{
    if (!info) {
        gr_error("grTexDownloadMipMap: no texture info");
        return;
    }
    if (!check_mipmap("grTexDownloadMipMap", info->smallLodLog2, info->largeLodLog2, info->aspectRatioLog2,
                      info->format))
        return;
    // The exact size, not the rounded one of grTexCalcMemRequired: the copy must not read past the
    // end of the caller's texels.
    uint32_t bytes =
        level_offset(info->smallLodLog2 - 1, info->largeLodLog2, info->aspectRatioLog2, info->format);
    download("grTexDownloadMipMap", tmu, start_address, bytes, info->data);
}

FxBool grTexDownloadMipMapLevel(GrChipID_t tmu, FxU32 start_address, GrLOD_t this_lod, GrLOD_t large_lod,
                                GrAspectRatio_t aspect, GrTextureFormat_t format, FxU32, void *data)
{
    if (!check_mipmap("grTexDownloadMipMapLevel", this_lod, large_lod, aspect, format))
        return FXFALSE;
    // Computed in 64 bits so that a huge start address cannot wrap round to a small, valid one.
    // The test below then allows the cast to 32 bits, and download checks the end of the level.
    uint64_t address = (uint64_t)start_address + level_offset(this_lod, large_lod, aspect, format);
    if (address > GR_TMU_MEMORY) {
        gr_error("grTexDownloadMipMapLevel: level starts outside texture memory");
        return FXFALSE;
    }
    return download("grTexDownloadMipMapLevel", tmu, (uint32_t)address, level_bytes(this_lod, aspect, format), data);
}

FxBool grTexDownloadMipMapLevelPartial(GrChipID_t tmu, FxU32 start_address, GrLOD_t this_lod, GrLOD_t large_lod,
                                       GrAspectRatio_t aspect, GrTextureFormat_t format, FxU32, void *data,
                                       int start, int end)
{
    const char *call = "grTexDownloadMipMapLevelPartial";
    if (!check_mipmap(call, this_lod, large_lod, aspect, format))
        return FXFALSE;
    int w, h;
    level_size(this_lod, aspect, &w, &h);
    // `end` is the last row itself, not one past it, so it must be below the height. Rows 2 .. 5
    // are four rows, hence the + 1 in the byte count below.
    if (start < 0 || end < start || end >= h) {
        gr_error("%s: rows %d .. %d outside the level's %d rows", call, start, end, h);
        return FXFALSE;
    }
    uint32_t row_bytes = (uint32_t)(w * texel_bytes(format));
    uint64_t address =
        (uint64_t)start_address + level_offset(this_lod, large_lod, aspect, format) + (uint64_t)start * row_bytes;
    if (address > GR_TMU_MEMORY) {
        gr_error("%s: rows start outside texture memory", call);
        return FXFALSE;
    }
    // `data` points to the first row to be copied, not to the start of the level.
    return download(call, tmu, (uint32_t)address, row_bytes * (uint32_t)(end - start + 1), data);
}

void grTexDownloadTable(GrTexTable_t type, void *data)
{
    if (type != GR_TEXTABLE_PALETTE || !data) {
        gr_error("grTexDownloadTable(%d): only a palette (2) with its 256 entries", type);
        return;
    }
    gr_draw_finish();
    memcpy(palette.data(), data, sizeof palette);
    // Just the palette format has palette colours built into its texels, so other cached textures
    // stay.
    std::erase_if(cache, [](const auto &e) { return e.second.format == GR_TEXFMT_P_8; });
    forget_last_sources();
}

void grTexFilterMode(GrChipID_t tmu, GrTextureFilterMode_t min_filter, GrTextureFilterMode_t mag_filter)
{
    if (tmu < 0 || tmu >= GR_NUM_TMUS || min_filter < 0 || min_filter > 1 || mag_filter < 0 || mag_filter > 1) {
        gr_error("grTexFilterMode(%d, %d, %d): unknown unit or filter", tmu, min_filter, mag_filter);
        return;
    }
    gr_state.tmu[tmu].min_filter = min_filter;
    gr_state.tmu[tmu].mag_filter = mag_filter;
}

void grTexClampMode(GrChipID_t tmu, GrTextureClampMode_t s_mode, GrTextureClampMode_t t_mode)
{
    if (tmu < 0 || tmu >= GR_NUM_TMUS || s_mode < 0 || s_mode > 1 || t_mode < 0 || t_mode > 1) {
        gr_error("grTexClampMode(%d, %d, %d): unknown unit or mode", tmu, s_mode, t_mode);
        return;
    }
    gr_state.tmu[tmu].clamp_s = s_mode;
    gr_state.tmu[tmu].clamp_t = t_mode;
}

void grTexMipMapMode(GrChipID_t tmu, GrMipMapMode_t mode, FxBool)
{
    // The flag for blending between levels is ignored: gr_tex_level picks a single level.
    if (tmu < 0 || tmu >= GR_NUM_TMUS || mode < GR_MIPMAP_DISABLE || mode > GR_MIPMAP_NEAREST) {
        gr_error("grTexMipMapMode(%d, %d): unknown unit or mode", tmu, mode);
        return;
    }
    gr_state.tmu[tmu].mipmap = mode;
}

// Without a valid source the result has null pointers and size 0, which the caller has to test
// for. Otherwise the pointers hold until a download, a new palette or a reset drops the entry.
GrTexLevel gr_tex_level(int tmu, float lod)
{
    const GrTmuState &t = gr_state.tmu[tmu];
    GrTexLevel level{nullptr, nullptr, 0, 0};
    if (!t.source.valid)
        return level;
    ensure_memory();
    const Decoded &d = decoded_source(tmu, t.source);
    int l = t.source.large_lod;
    // `lod` counts levels down from the largest, rounded to the nearest and held at the smallest
    // the source has. With levels 8 to 4, a lod of 1.4 gives level 7, and 6.2 would give 2 and so
    // gives 4. The cap of 8 is applied before rounding, so that a huge or infinite lod never
    // reaches the integer conversion; a NaN fails the comparison and keeps the largest level.
    if (t.mipmap == GR_MIPMAP_NEAREST && lod > 0.5f)
        l = std::max(t.source.small_lod, l - (int)std::lround(std::min(lod, 8.0f)));
    level_size(l, t.source.aspect, &level.width, &level.height);
    level.texels = d.texels.data() + d.level_offset[l];
    level.wide = d.wide.data() + d.level_offset[l];
    return level;
}
