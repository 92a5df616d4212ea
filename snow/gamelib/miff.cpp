// Scene-file reader: the file store, the handler table and the chunk walk.
#include "miff.h"

#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <utility>
#include <vector>

#include "misc.h"
#include "os/osfile.h"
#include "vemko/vemko.h"
#include "vemko/vemko_host.h"

namespace
{

// Owns its block through a plain malloc pointer, so copying or moving an entry does not transfer
// or release it; the code that removes the entry must free it.
struct MiffFileEntry {
    char name[MIFF_ENTRY_NAME_SIZE];
    uint32_t size;
    uint8_t *data;                 // null when the entry is free
    bool header_ok;                // a file whose header failed is kept but never walked
    std::vector<uint32_t> refused; // offsets of chunks a handler refused, skipped at removal
};

struct MiffHandlerPair {
    uint32_t tag;
    MiffHandler handler;
};

// The first s_file_count entries are in use, in load order and without gaps. Removing one shifts
// the later ones down, so a pointer to an entry does not stay valid across a removal.
std::array<MiffFileEntry, MIFF_MAX_FILES> s_files;
int s_file_count;
// When a tag is registered twice the earlier handler wins, because the search runs from the front.
std::array<MiffHandlerPair, MIFF_MAX_HANDLERS> s_handlers;
int s_handler_count;
int s_grey_scale;

// The walk cursor: valid during one load-and-process or one free.
struct MiffCursor {
    uint8_t *block;
    uint32_t offset;
    uint32_t total;
    char name[MIFF_ENTRY_NAME_SIZE];
    bool open;
    MiffFileEntry *entry; // the file being walked
    int mode;
    uint32_t chunk_offset; // of the chunk being handed over
};
MiffCursor s_cursor;

void miff_close_walk() { s_cursor = MiffCursor{}; }

// Leaves the cursor at the start of the file, so the header must be read before the chunks are
// walked.
void miff_open_walk(MiffFileEntry *entry, int mode)
{
    s_cursor.block = entry->data;
    s_cursor.offset = 0;
    s_cursor.total = entry->size;
    std::memcpy(s_cursor.name, entry->name, sizeof s_cursor.name);
    s_cursor.open = true;
    s_cursor.entry = entry;
    s_cursor.mode = mode;
}

// Reads one word in the machine's byte order and moves on. The caller must already know that four
// bytes remain. A misaligned position is reported but still read, which is why the word is copied
// with memcpy.
uint32_t Miff_ReadTag()
{
    const uint8_t *p = s_cursor.block + s_cursor.offset;
    if (reinterpret_cast<uintptr_t>(p) & 3)
        misc_error("\nMiff_ReadTag(): ERROR p_pMiffDataPtr of %p not word aligned!\n\n", static_cast<const void *>(p));
    uint32_t word;
    std::memcpy(&word, p, 4);
    s_cursor.offset += 4;
    return word;
}

bool Miff_ReadHeader()
{
    if (s_cursor.total < MIFF_HEADER_BYTES) {
        misc_error("Miff_ReadHeader(): ERROR file %s has %u bytes, less than its %u-byte header\n", s_cursor.name,
                   s_cursor.total, MIFF_HEADER_BYTES);
        return false;
    }
    uint32_t tag = Miff_ReadTag();
    if (tag != MIFF_HEADER_TAG) {
        misc_error("Miff_ReadHeader(): ERROR bad header type %04X\n", tag);
        return false;
    }
    if (Miff_ReadTag() != MIFF_HEADER_SIZE) {
        misc_error("Miff_ReadHeader(): ERROR bad header size\n");
        return false;
    }
    uint32_t version;
    std::memcpy(&version, s_cursor.block + s_cursor.offset, 4);
    // The version was read without moving the cursor. This step skips everything after the size
    // word in one go and lands on the first chunk.
    s_cursor.offset += MIFF_HEADER_SIZE;
    if (version != MIFF_VERSION) {
        misc_error("Miff_ReadHeader(): ERROR bad version number(%d should be %d) on file %s\n",
                   static_cast<int>(version), MIFF_VERSION, s_cursor.name);
        return false;
    }
    return true;
}

MiffHandler miff_find_handler(uint32_t tag)
{
    for (int i = 0; i < s_handler_count; i++)
        if (s_handlers[i].tag == tag)
            return s_handlers[i].handler;
    return nullptr;
}

bool miff_was_refused(const MiffFileEntry *entry, uint32_t offset)
{
    for (uint32_t o : entry->refused)
        if (o == offset)
            return true;
    return false;
}

// Hands every chunk to its handler. A chunk that would run past the end, or whose size would
// put the next one off its word boundary, ends the walk: nothing after it can be trusted.
void miff_walk_chunks(int mode)
{
    while (s_cursor.offset < s_cursor.total) {
        uint32_t start = s_cursor.offset;
        // Subtracting from the total cannot wrap, since the loop condition keeps start below it.
        // Eight bytes are the tag and the size.
        if (s_cursor.total - start < 8) {
            misc_error("Miff_ProcessChunks(): ERROR chunk at offset %u of file %s is cut short\n", start,
                       s_cursor.name);
            return;
        }
        uint32_t tag = Miff_ReadTag();
        uint32_t size = Miff_ReadTag();
        // The size counts only the payload. In a 40-byte file a chunk at offset 24 has its payload
        // at 32, so a size of 12 ends the walk while 8 is accepted. Comparing with the remainder
        // avoids the overflow that adding a huge size to the offset could cause.
        if (size > s_cursor.total - s_cursor.offset || (size & 3) != 0) {
            misc_error("Miff_ProcessChunks(): ERROR chunk %04X at offset %u of file %s has a bad size of %u bytes\n",
                       tag, start, s_cursor.name, size);
            return;
        }
        MiffHandler handler = miff_find_handler(tag);
        // A tag without a handler is skipped by its size. On removal, refused chunks are passed
        // over too, so a handler is not asked to undo something it never took in.
        if (handler && !(mode == MIFF_MODE_REMOVE && miff_was_refused(s_cursor.entry, start))) {
            // Must be set before the call, because Miff_RefuseChunk reads it while the handler
            // runs.
            s_cursor.chunk_offset = start;
            handler(mode, s_cursor.block + s_cursor.offset, static_cast<int>(size));
        }
        // The cursor rests at the payload during the call. There is only one cursor, so a handler
        // must not load or free files.
        s_cursor.offset += size;
    }
}

// Upper-cases the name and gives it its extension; false (after the assertion) when the name
// would not fit the store's field.
bool miff_make_name(const char *given, char *out, const char *who, int line_long, int line_ext)
{
    size_t len = std::strlen(given);
    if (len > MIFF_NAME_SIZE - 1) {
        misc_assert_failed(misc_format_message("%s(): Filename %s too long", who, given),
                           "(strlen(szFilename) > MIFF_NAME_SIZE - 1)", "miff", line_long);
        return false;
    }
    // Running up to and including len copies the terminator as well.
    for (size_t i = 0; i <= len; i++)
        out[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(given[i])));
    // Names of three characters or fewer get no extension, and the length test also keeps len - 4
    // from going below zero. So "town" and "town.mif" both become "TOWN.MIF", while "abc" stays
    // "ABC".
    if (len > 3 && std::strcmp(out + len - 4, ".MIF") != 0) {
        if (len > MIFF_NAME_SIZE - 5) {
            misc_assert_failed(misc_format_message("%s(): Filename %s too long", who, given),
                               "(strlen(szFilename) > MIFF_NAME_SIZE - 5)", "miff", line_ext);
            return false;
        }
        std::strcat(out, ".MIF");
    }
    return true;
}

} // namespace

// Drops all files without walking them, so handlers receive no remove calls. The handler table is
// kept; Miff_InitHandlers clears it.
void Miff_Init()
{
    for (int i = 0; i < s_file_count; i++)
        std::free(s_files[i].data);
    for (MiffFileEntry &entry : s_files)
        entry = MiffFileEntry{};
    s_file_count = 0;
    miff_close_walk();
}

void Miff_InitHandlers()
{
    s_handlers = {};
    s_handler_count = 0;
}

int Miff_RegisterHandler(uint32_t tag, MiffHandler handler)
{
    if (s_handler_count >= MIFF_MAX_HANDLERS) {
        misc_error("Miff_RegisterHandler(): ERROR too many handlers\n");
        return -1;
    }
    s_handlers[s_handler_count++] = {tag, handler};
    return 0;
}

// Repeats the length rules of miff_make_name without raising its assertions. The extension is
// compared without regard to case because the name has not been upper-cased here.
int Miff_NameFits(const char *name)
{
    size_t len = std::strlen(name);
    if (len > MIFF_NAME_SIZE - 1)
        return 0;
    return len <= 3 || strcasecmp(name + len - 4, ".MIF") == 0 || len <= MIFF_NAME_SIZE - 5;
}

// On success the cursor stays open just past the header, ready for Miff_ProcessChunks. Loading a
// name twice stores two entries, and Miff_FreeFile removes the earlier one first.
int Miff_LoadFile(const char *szFilename)
{
    if (s_file_count >= MIFF_MAX_FILES) {
        misc_error("Miff_LoadFile(): ERROR loading %s, max file count\n", szFilename);
        return -1;
    }
    char name[MIFF_ENTRY_NAME_SIZE];
    if (!miff_make_name(szFilename, name, "Miff_LoadFile", 363, 370))
        return -1;
    os_file_info_t info;
    if (!os_find_file(vemko_game_folder(), name, &info) || info.is_folder) {
        misc_error("Miff_LoadFile(): ERROR Can't find %s\n", szFilename);
        return -1;
    }
    std::memcpy(s_cursor.name, name, sizeof name);
    s_cursor.open = true;
    // Sizes are 32-bit words in the walk; a larger file cannot be a scene file.
    uint8_t *block = info.size <= INT32_MAX ? static_cast<uint8_t *>(std::malloc(info.size ? info.size : 4)) : nullptr;
    if (!block) {
        misc_error("Miff_LoadFile(): ERROR allocating %ld bytes for file %s\n", static_cast<long>(info.size),
                   szFilename);
        miff_close_walk();
        return -1;
    }
    misc_check_name(name, "MIFF");
    // The read takes the address of a pointer, so it gets a separate one and block keeps the
    // address that must be freed.
    void *buffer = block;
    if (dioReadFile(name, &buffer, static_cast<long>(info.size)) != info.size) {
        std::free(block);
        misc_error("Miff_LoadFile(): ERROR reading %ld bytes from file %s\n", static_cast<long>(info.size), name);
        miff_close_walk();
        return -1;
    }
    // The count rises only once the data is complete, so the earlier failures leave the store as
    // it was.
    MiffFileEntry &entry = s_files[s_file_count++];
    std::memcpy(entry.name, name, sizeof name);
    entry.size = static_cast<uint32_t>(info.size);
    entry.data = block;
    entry.refused.clear();
    miff_open_walk(&entry, MIFF_MODE_ADD);
    entry.header_ok = Miff_ReadHeader();
    // The file returns -1 here but stays in the store and still counts. Freeing it later releases
    // the block without calling handlers.
    if (!entry.header_ok) {
        miff_close_walk();
        return -1;
    }
    return 0;
}

// Works only straight after a successful load. It closes the cursor, so a second call does
// nothing.
void Miff_ProcessChunks()
{
    if (s_cursor.open && s_cursor.entry && s_cursor.mode == MIFF_MODE_ADD)
        miff_walk_chunks(MIFF_MODE_ADD);
    miff_close_walk();
}

// Meant to be called from inside a handler during loading; at other times it has no effect.
void Miff_RefuseChunk()
{
    if (s_cursor.open && s_cursor.entry && s_cursor.mode == MIFF_MODE_ADD)
        s_cursor.entry->refused.push_back(s_cursor.chunk_offset);
}

int Miff_FreeFile(const char *szFilename)
{
    char name[MIFF_ENTRY_NAME_SIZE];
    if (!miff_make_name(szFilename, name, "Miff_FreeFile", 224, 231))
        return -1;
    int found = -1;
    for (int i = 0; i < s_file_count && found < 0; i++)
        if (s_files[i].data && strcasecmp(s_files[i].name, name) == 0)
            found = i;
    if (found < 0)
        return -1;
    MiffFileEntry &entry = s_files[found];
    if (entry.header_ok) {
        // The walk comes before the free because handlers receive pointers into the block.
        miff_open_walk(&entry, MIFF_MODE_REMOVE);
        // Needed only to move past the header, which already passed when the file was loaded.
        Miff_ReadHeader();
        miff_walk_chunks(MIFF_MODE_REMOVE);
    }
    miff_close_walk();
    std::free(entry.data);
    for (int i = found; i < s_file_count - 1; i++)
        s_files[i] = std::move(s_files[i + 1]);
    // The shift copied the raw data pointers, so the last slot still holds one that now belongs to
    // its neighbour. Blanking it leaves each block with a single owner.
    s_files[s_file_count - 1] = MiffFileEntry{};
    s_file_count--;
    return 0;
}

int Miff_FreeAll()
{
    while (s_file_count > 0) {
        char name[MIFF_ENTRY_NAME_SIZE];
        // The name is copied because removing the file overwrites the entry it came from, and the
        // failure message still needs it.
        std::memcpy(name, s_files[s_file_count - 1].name, sizeof name);
        if (Miff_FreeFile(name) != 0) {
            misc_assert_failed(misc_format_message("Miff_FreeAll(): %s failed to unload", name), nullptr, "miff", 276);
            return 0;
        }
    }
    return 0;
}

int Miff_GetFileCount() { return s_file_count; }

void Miff_SetGreyScale(int on) { s_grey_scale = on; }

int Miff_GetGreyScale() { return s_grey_scale; }

uint32_t Miff_GreyColor(uint32_t color)
{
    float r = static_cast<float>((color >> 16) & 0xFF);
    float g = static_cast<float>((color >> 8) & 0xFF);
    float b = static_cast<float>(color & 0xFF);
    // The weights add up to 1, so the result stays within a byte, and the fraction is cut off. For
    // 0x80FF0000, 0.30 x 255 = 76.5 becomes 76 (0x4C), giving 0x804C4C4C with the top byte kept.
    uint32_t grey = static_cast<uint32_t>(0.30f * r + 0.59f * g + 0.11f * b) & 0xFF;
    return (color & 0xFF000000u) | grey << 16 | grey << 8 | grey;
}
