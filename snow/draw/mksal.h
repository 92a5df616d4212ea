// Writer of bone animation libraries (".sal"): bones, animations and their channel blocks, laid
// out with the constants the loader reads.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "anim.h"

typedef std::vector<uint8_t> mksal_bytes;

// A channel block. kind < 0 writes no block (offset 0); the count is written as given, so a
// negative count and a count that disagrees with the values can be made.
struct mksal_block {
    int kind = -1;
    int count = 0;
    std::vector<float> values; // every frame's set in order for kind 1, one set for kind 2
};

struct mksal_entry {
    int32_t bone;
    mksal_block block[ANIM_BLOCKS]; // rotation, scale, translation
};

struct mksal_anim {
    int32_t first_frame = 0;
    int32_t last_frame = 0;
    std::vector<mksal_entry> entries;
};

struct mksal_lib {
    std::vector<std::string> bones;
    std::vector<mksal_anim> anims;
};

mksal_block mksal_constant(std::vector<float> values); // kind 2, count = the values
// Kind 1: one set of `count` values per frame.
mksal_block mksal_frames(int count, std::vector<float> values);
mksal_bytes mksal_file(const mksal_lib &lib);
bool mksal_write(const std::string &path, const mksal_lib &lib); // beside the path, then renamed
