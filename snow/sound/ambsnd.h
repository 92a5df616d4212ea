// Sounds of places along the track (a gondola, water, wind): the track set-up adds blocks tied to
// points of the current path, and a watch process starts a block's own sound process while the
// local sled is inside its window, keeping its volume by the distance to its point. One ambient
// sound plays at a time; a block of higher priority takes over.
#pragma once
#include <cstdint>

#include "gamelib_types.h"
#include "vemko/vemko.h"

constexpr int AMBSND_SOUNDS_MAX = 71;
constexpr int AMBSND_NAME_SIZE = 12;
constexpr int AMBSND_WATCH_CLASS = 2062; // "AMBSND_1"
constexpr int AMBSND_SOUND_CLASS = 2067; // "AMBSND_2", the block's own sound process
constexpr uint32_t AMBSND_SLOT_ID = 0x8080; // the library flags that name channel 1
constexpr uint32_t AMBSND_SLOT_MASK = 2;

enum {
    AMBSND_MODE_FIXED = 0,   // tied to a fixed path point
    AMBSND_MODE_REBUILT = 1, // windows worked out again every frame
    AMBSND_MODE_POSITION = 2, // volume follows the absolute path position
};

// What the track code hands in for a block.
struct ambsnd_desc_t {
    char name[AMBSND_NAME_SIZE];
    int32_t mode;
    int32_t keep; // non-zero: the channel is left playing when the sound ends
    int32_t extent_a, extent_b; // path points before and after the block's point
    process_entry_t process;    // started with the block as its argument
    int32_t priority;           // above 0
    int32_t minimum, maximum;   // volume 0..255
    float volume_scale;
    int32_t further;
};

struct ambsnd_window_t {
    int32_t start, end; // path points, wrapped into 0..L-1
    int32_t before, after;
    float scale_before, scale_after;
};

struct ambsnd_block_t {
    char name[AMBSND_NAME_SIZE];
    int32_t mode;
    int32_t keep;
    process_entry_t process;
    int32_t playing;
    Vector vertex;  // the path vertex the block is tied to
    int32_t centre; // path point nearest to it
    int32_t priority;
    uint32_t slot_id; // the track slot's id while it plays; the sound process plays with it as flags
    int32_t further;
    ambsnd_window_t window[2]; // [0] A before and B after the centre, [1] its mirror
    int32_t window_in_use;
    int32_t volume; // the block's current volume
    int32_t minimum, maximum;
    ambsnd_desc_t desc;
};

void ambsnd_init();
void ambsnd_add_block(const ambsnd_desc_t *desc, int32_t point);
void ambsnd_add_common(const ambsnd_desc_t *desc);
void ambsnd_stop();
uint32_t ambsnd_get_track_mask(const ambsnd_block_t *block);

int32_t ambsnd_get_block_count();
ambsnd_block_t *ambsnd_get_block(int32_t index); // null outside the blocks added
