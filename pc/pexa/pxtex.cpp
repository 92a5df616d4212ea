// Textures: a fixed pool of entries, each in its own range of one texture unit's memory.
#include "pxinternal.h"

#include "glide.h"
#include "os/osfile.h"
#include "vemko/vemko_host.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

namespace {

constexpr long MAX_FILE_SIZE = 1 << 20;  // a 256x256 16-bit image is 128 KB
constexpr uint32_t SLOT_BITS = 11;       // slots 1..PEXA_MAX_TEXTURES
static_assert(PEXA_MAX_TEXTURES < (1 << SLOT_BITS));

std::array<pexa_texture_t, PEXA_MAX_TEXTURES> textures;
std::array<bool, PEXA_MAX_TEXTURES> used;
// Raised each time a slot is filled and kept by pxtex_reset, so a handle from before a deletion or
// reset does not fit the slot's next texture.
std::array<uint32_t, PEXA_MAX_TEXTURES> generation;
pexa_texture_t *head;

int slot_of(const pexa_texture_t *texture)
{
    if (texture < textures.data() || texture >= textures.data() + PEXA_MAX_TEXTURES)
        return -1;
    int slot = static_cast<int>(texture - textures.data());
    return used[slot] ? slot : -1;
}

void unlink(pexa_texture_t *texture)
{
    for (pexa_texture_t **link = &head; *link; link = &(*link)->next)
        if (*link == texture) {
            *link = texture->next;
            return;
        }
}

// First gap of texture memory on `tmu` that holds `size` bytes, aligned to 8.
bool allocate(int tmu, uint32_t size, uint32_t *start)
{
    // The live list is the only record of which memory is taken, so unlinking a texture is enough
    // to free its range.
    std::vector<std::pair<uint32_t, uint32_t>> ranges;
    for (pexa_texture_t *t = head; t; t = t->next)
        if (t->tmu == tmu)
            ranges.push_back({t->start_address, t->size});
    std::sort(ranges.begin(), ranges.end());
    uint32_t at = (grTexMinAddress(tmu) + 7) & ~7u, end = grTexMaxAddress(tmu);
    for (const auto &[range_start, range_size] : ranges) {
        // With at 0 and a range of 100 bytes at 0, at moves to 104. If the next range starts at
        // 256 the gap is 152: 64 bytes fit there, 200 have to go past it. Testing range_start
        // against at first keeps the unsigned subtraction from wrapping.
        if (range_start >= at && range_start - at >= size)
            break;
        at = std::max(at, (range_start + range_size + 7) & ~7u);
    }
    if (at > end || end - at < size)
        return false;
    *start = at;
    return true;
}

GrTexInfo info_of(const pexa_texture_t *t, void *data)
{
    return GrTexInfo{t->small_lod, t->large_lod, t->aspect, t->format, data};
}

bool read_file(const char *name, std::vector<uint8_t> *bytes)
{
    os_file_info_t info;
    if (!os_find_file(vemko_game_folder(), name, &info) || info.is_folder) {
        px_report("pexa_load_texture: texture file %s not found\n", name);
        return false;
    }
    if (info.size > MAX_FILE_SIZE) {
        px_report("pexa_load_texture: %s: file too large (%lld bytes)\n", name, static_cast<long long>(info.size));
        return false;
    }
    FILE *file = fopen(info.path, "rb");
    if (!file) {
        px_report("pexa_load_texture: cannot open %s\n", info.path);
        return false;
    }
    bytes->resize(static_cast<size_t>(info.size));
    // An empty file counts as read, with no bytes, and is left for pxvrk_parse to judge.
    size_t got = bytes->empty() ? 0 : fread(bytes->data(), 1, bytes->size(), file);
    fclose(file);
    if (got != bytes->size()) {
        px_report("pexa_load_texture: %s: read %zu of %zu bytes\n", name, got, bytes->size());
        return false;
    }
    return true;
}

}  // namespace

void pxtex_reset()
{
    used.fill(false);
    head = nullptr;
}

pexa_texture_t *pxtex_get(uint32_t handle)
{
    // The low 11 bits hold the slot plus one, the rest the generation: slot 0 in generation 1 is
    // handle 2049. Handle 0 wraps to the largest unsigned value here and fails the range test, so
    // it can stand for no texture. Comparing the whole handle rejects one from an earlier
    // generation.
    uint32_t slot = (handle & ((1u << SLOT_BITS) - 1)) - 1;
    if (slot >= static_cast<uint32_t>(PEXA_MAX_TEXTURES) || !used[slot] || textures[slot].handle != handle)
        return nullptr;
    return &textures[slot];
}

void pxtex_select(uint32_t handle)
{
    const pexa_texture_t *t = pxtex_get(handle);
    if (!t) {
        px_report("pexa_select_texture: no texture of handle %08x\n", handle);
        return;
    }
    GrTexInfo info = info_of(t, nullptr);
    grTexSource(t->tmu, t->start_address, GR_MIPMAPLEVELMASK_BOTH, &info);
    grTexClampMode(t->tmu, t->clamp_s ? GR_TEXTURECLAMP_CLAMP : GR_TEXTURECLAMP_WRAP,
                   t->clamp_t ? GR_TEXTURECLAMP_CLAMP : GR_TEXTURECLAMP_WRAP);
    GrTextureFilterMode_t filter = t->bilinear ? GR_TEXTUREFILTER_BILINEAR : GR_TEXTUREFILTER_POINT_SAMPLED;
    grTexFilterMode(t->tmu, filter, filter);
}

pexa_texture_t *pxtex_find(const char *name, int id)
{
    if (!name)
        return nullptr;
    // The id is cut to 16 bits like the stored one, so -1 is found as 65535. Names match without
    // regard to case.
    for (pexa_texture_t *t = head; t; t = t->next)
        if (t->id == static_cast<uint16_t>(id) && strcasecmp(t->name, name) == 0)
            return t;
    return nullptr;
}

pexa_texture_t *pxtex_create(const char *name, int id, int tmu, const pxvrk_image_t &image, int clamp, int bilinear)
{
    int slot = 0;
    while (slot < PEXA_MAX_TEXTURES && used[slot])
        slot++;
    if (slot == PEXA_MAX_TEXTURES) {
        px_report("pexa_load_texture: %s: all %d textures in use\n", name, PEXA_MAX_TEXTURES);
        return nullptr;
    }
    uint32_t size = grTexCalcMemRequired(image.lod, image.lod, image.aspect, image.format), start = 0;
    // A tmu other than 1 means unit 0. The unit asked for is only a preference: if it has no gap
    // the other one is tried, so t->tmu must be read to learn where the texture went.
    int unit = tmu == 1 ? 1 : 0;
    if (!allocate(unit, size, &start)) {
        unit = 1 - unit;
        if (!allocate(unit, size, &start)) {
            px_report("pexa_load_texture: %s: out of texture memory (%u bytes)\n", name, size);
            return nullptr;
        }
    }
    pexa_texture_t *t = &textures[slot];
    *t = pexa_texture_t{};
    snprintf(t->name, sizeof t->name, "%s", name);
    t->id = static_cast<uint16_t>(id);
    t->count = 1;
    t->size = size;
    // The generation is kept to the 21 bits left above the slot and wraps to 0; the handle is
    // still not 0 then, because slot + 1 is at least 1.
    generation[slot] = (generation[slot] + 1) & ((1u << (32 - SLOT_BITS)) - 1);
    t->handle = (generation[slot] << SLOT_BITS) | static_cast<uint32_t>(slot + 1);
    t->format = image.format;
    t->tmu = unit;
    t->start_address = start;
    t->large_lod = t->small_lod = image.lod;
    t->aspect = image.aspect;
    t->width = static_cast<int32_t>(image.width);
    t->height = static_cast<int32_t>(image.height);
    t->clamp_s = t->clamp_t = clamp != 0;
    t->bilinear = bilinear != 0;
    GrTexInfo info = info_of(t, const_cast<uint8_t *>(image.texels));
    grTexDownloadMipMap(unit, start, GR_MIPMAPLEVELMASK_BOTH, &info);
    used[slot] = true;
    t->next = head;
    head = t;
    return t;
}

pexa_texture_t *pxtex_load(const char *name, int id, int tmu, int reserved, int clamp_s, int clamp_t,
                           int bilinear_min, int bilinear_mag)
{
    (void)reserved;
    if (!name || !*name || strlen(name) >= PEXA_TEXTURE_NAME_SIZE) {
        px_report("pexa_load_texture: bad texture name\n");
        return nullptr;
    }
    // A texture already loaded under this name and id is shared: it gains a use, and the tmu,
    // clamp and filter arguments have no effect on it.
    if (pexa_texture_t *loaded = pxtex_find(name, id)) {
        pxtex_add_use(loaded);
        return loaded;
    }
    std::vector<uint8_t> bytes;
    if (!read_file(name, &bytes))
        return nullptr;
    pxvrk_image_t image;
    char error[160];
    if (!pxvrk_parse(bytes.data(), bytes.size(), &image, error, sizeof error)) {
        px_report("pexa_load_texture: %s: %s\n", name, error);
        return nullptr;
    }
    pexa_texture_t *t = pxtex_create(name, id, tmu, image, 0, bilinear_min || bilinear_mag);
    if (t) {
        // pxtex_create takes one clamp for both axes, so they are set apart here. That is in time,
        // because pxtex_select reads them at each selection.
        t->clamp_s = clamp_s != 0;
        t->clamp_t = clamp_t != 0;
    }
    return t;
}

void pxtex_add_use(pexa_texture_t *texture)
{
    // The count stops at 32767 instead of overflowing.
    if (slot_of(texture) >= 0 && texture->count < INT16_MAX)
        texture->count++;
}

void pxtex_release(pexa_texture_t *texture)
{
    // Creation counts as the first use, so a texture loaded once and shared once goes from 2 to 1
    // to 0 and is deleted at the second release.
    if (slot_of(texture) >= 0 && --texture->count <= 0)
        pxtex_delete(texture);
}

// Deletes whatever the count says. Sprites that still hold the texture notice through their saved
// handle, which no longer resolves, and are not drawn.
void pxtex_delete(pexa_texture_t *texture)
{
    int slot = slot_of(texture);
    if (slot < 0)
        return;
    unlink(texture);
    used[slot] = false;
    texture->handle = 0;
}

void pxtex_delete_by_id(int id, int mask)
{
    for (int slot = 0; slot < PEXA_MAX_TEXTURES; slot++)
        if (used[slot] && px_id_match(textures[slot].id, id, mask))
            pxtex_delete(&textures[slot]);
}

void pxtex_memory(int tmu, uint32_t *used_bytes, uint32_t *total)
{
    uint32_t sum = 0;
    // Sums the texture sizes without the alignment gaps between them. Free memory may also be
    // split, so a texture as large as total minus used need not fit.
    for (pexa_texture_t *t = head; t; t = t->next)
        if (t->tmu == tmu)
            sum += t->size;
    *used_bytes = sum;
    *total = grTexMaxAddress(tmu) - grTexMinAddress(tmu);
}

pexa_texture_t *pxtex_list() { return head; }
