// Scene files: a 172-byte header and tagged chunks of 32-bit little-endian words, loaded whole
// and handed chunk by chunk, in place, to the handlers the databases register for their tags.
#pragma once
#include <cstdint>

#define MIFF_NAME_SIZE 13       // 12 characters and the terminator
#define MIFF_ENTRY_NAME_SIZE 16 // the stored name: upper case, with ".MIF"
#define MIFF_MAX_FILES 256
#define MIFF_MAX_HANDLERS 11

#define MIFF_HEADER_TAG 0xCCC0u
#define MIFF_HEADER_SIZE 164u // the header word's size: the 172 bytes less the tag and size words
#define MIFF_HEADER_BYTES 172u
#define MIFF_VERSION 7u

#define MIFF_TAG_GEOMETRY 0xCCC1u
#define MIFF_TAG_PATH 0xCCC3u
#define MIFF_TAG_FLOOR_GRID 0xCCC5u
#define MIFF_TAG_WALL_GRID 0xCCC6u
#define MIFF_TAG_TRACK 0xCCC9u
#define MIFF_TAG_ZONE 0xCCCAu

#define MIFF_MODE_REMOVE 0
#define MIFF_MODE_ADD 1

// mode 1 adds the chunk to the handler's database, mode 0 takes it out again. `data` is the
// chunk's data inside the loaded block, 4-byte aligned; `size` its byte count.
typedef void (*MiffHandler)(int mode, void *data, int size);

void Miff_Init();
void Miff_InitHandlers();
int Miff_RegisterHandler(uint32_t tag, MiffHandler handler);
int Miff_LoadFile(const char *name);
// 1 when the name makes a stored name: at most 12 characters, at most 8 when ".MIF" is added.
// Callers with names from data check first, since a name that does not fit is an assertion.
int Miff_NameFits(const char *name);
void Miff_ProcessChunks();
int Miff_FreeFile(const char *name);
int Miff_FreeAll();

// A handler that refuses a chunk it was given to add calls this, so that the chunk is not
// handed to it again when its file is freed.
void Miff_RefuseChunk();

int Miff_GetFileCount();
void Miff_SetGreyScale(int on);
int Miff_GetGreyScale();
// 0.30 r + 0.59 g + 0.11 b in all three channels, each truncated to a byte; the top byte kept.
uint32_t Miff_GreyColor(uint32_t color);
