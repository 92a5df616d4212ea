// Ambient sounds of places along the track: blocks tied to path points, each with a window
// before and after its point, played by a process of the track code while the local sled is
// inside the window.
#pragma once
#include <cstdint>

#include "pathlib.h"
#include "pc/vemko/vemko.h"

#define AMBSND_SOUNDS_MAX 71
#define AMBSND_NAME_SIZE 12

// What the track code hands to ambsnd_add_block.
struct ambsnd_desc_t {
    char name[AMBSND_NAME_SIZE];
    int32_t mode;       // 0 fixed path point, 1 window rebuilt every frame, 2 volume by path position
    int32_t keep;       // non-zero: the channel is not stopped when the sound ends
    int32_t extent_a;   // path points before the block's point (after it in the mirrored window)
    int32_t extent_b;
    process_entry_t entry; // the block's sound process, given the block as its argument
    int32_t priority;
    int32_t min_volume; // 0..255
    int32_t max_volume;
    float volume_scale;
    int32_t further;
};

struct ambsnd_window_t {
    int32_t start, end; // path points, wrapped into the path
    int32_t extent_before, extent_after;
    float scale_before, scale_after;
};

struct ambsnd_block_t {
    char name[AMBSND_NAME_SIZE];
    int32_t mode;
    int32_t keep;
    process_entry_t entry;
    int32_t playing;    // 1 while its sound plays
    PathVert *vertex;
    int32_t centre;     // path point
    int32_t priority;
    uint32_t slot_id;   // the track slot's id (0x8080) while it plays
    int32_t further;
    ambsnd_window_t window[2];
    int32_t window_in_use;
    int32_t volume;     // current, min_volume..max_volume
    int32_t min_volume, max_volume;
    ambsnd_desc_t desc;
};

int ambsnd_add_block(const ambsnd_desc_t *desc, int32_t path_point); // 0
uint32_t ambsnd_get_track_mask(const ambsnd_block_t *block); // 0 when the block holds no slot
