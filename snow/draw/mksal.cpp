/*
 * Builds a bone animation library as one growing byte vector: header, bone names, a table of
 * animation offsets, then each animation with its entries followed by their channel blocks.
 * Offsets count from the start of the file. Each part is reserved first and its offset patched
 * into a slot reserved earlier, so code here keeps offsets and not pointers, which growth could
 * invalidate.
 */
#include "mksal.h"

#include <cstring>

#include "os/osfile.h"

namespace
{

void put32(mksal_bytes *out, size_t at, uint32_t word) { std::memcpy(out->data() + at, &word, 4); }

// Returns where the new bytes begin. They are zero, so fields left unwritten read as 0.
size_t grow(mksal_bytes *out, size_t bytes)
{
    size_t at = out->size();
    out->resize(at + bytes);
    return at;
}

uint32_t put_block(mksal_bytes *out, const mksal_block &b)
{
    // Offset 0 is the file header, so it can never be a real block.
    if (b.kind < 0)
        return 0;
    size_t at = grow(out, SAL_BLOCK_HEAD + 4 * b.values.size());
    (*out)[at] = static_cast<uint8_t>(b.kind);
    (*out)[at + 1] = static_cast<uint8_t>(static_cast<int8_t>(b.count));
    if (!b.values.empty())
        std::memcpy(out->data() + at + SAL_BLOCK_HEAD, b.values.data(), 4 * b.values.size());
    return static_cast<uint32_t>(at);
}

void put_anim(mksal_bytes *out, size_t table_slot, const mksal_anim &a)
{
    // Reserves all entries at once to keep them contiguous; put_block then appends behind them.
    size_t at = grow(out, SAL_ANIM_BYTES + SAL_ENTRY_BYTES * a.entries.size());
    put32(out, table_slot, static_cast<uint32_t>(at));
    put32(out, at + 16, static_cast<uint32_t>(a.entries.size()));
    put32(out, at + 20, static_cast<uint32_t>(a.first_frame));
    put32(out, at + 24, static_cast<uint32_t>(a.last_frame));
    for (size_t e = 0; e < a.entries.size(); e++) {
        size_t entry = at + SAL_ANIM_BYTES + SAL_ENTRY_BYTES * e;
        put32(out, entry, static_cast<uint32_t>(a.entries[e].bone));
        for (int b = 0; b < ANIM_BLOCKS; b++) {
            uint32_t offset = put_block(out, a.entries[e].block[b]);
            put32(out, entry + 4 + 4 * b, offset);
        }
    }
}

} // namespace

mksal_block mksal_constant(std::vector<float> values)
{
    // Read before the move empties the vector.
    int count = static_cast<int>(values.size());
    return {SAL_KIND_CONSTANT, count, std::move(values)};
}

mksal_block mksal_frames(int count, std::vector<float> values) { return {SAL_KIND_FRAMES, count, std::move(values)}; }

mksal_bytes mksal_file(const mksal_lib &lib)
{
    mksal_bytes out(SAL_HEADER_BYTES);
    // Four bytes, the terminating zero included.
    std::memcpy(out.data(), "SAL", 4);
    put32(&out, 4, SAL_VERSION);
    put32(&out, 8, static_cast<uint32_t>(lib.bones.size()));
    size_t bones = grow(&out, SAL_BONE_BYTES * lib.bones.size());
    put32(&out, 12, static_cast<uint32_t>(bones));
    // The last byte of each slot stays zero, so a longer name is cut but still terminated.
    for (size_t b = 0; b < lib.bones.size(); b++)
        std::strncpy(reinterpret_cast<char *>(out.data() + bones + SAL_BONE_BYTES * b), lib.bones[b].c_str(),
                     SAL_BONE_BYTES - 1);
    put32(&out, 16, static_cast<uint32_t>(lib.anims.size()));
    size_t table = grow(&out, 4 * lib.anims.size());
    put32(&out, 20, static_cast<uint32_t>(table));
    for (size_t a = 0; a < lib.anims.size(); a++)
        put_anim(&out, table + 4 * a, lib.anims[a]);
    return out;
}

bool mksal_write(const std::string &path, const mksal_lib &lib)
{
    mksal_bytes bytes = mksal_file(lib);
    return os_write_file(path.c_str(), bytes.data(), bytes.size());
}
