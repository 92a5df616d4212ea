// Mist, water, lava, oil and light rays: geometry whose texture slides over it, one process
// "mist" per listed object shifting the texture coordinates of all its vertices every frame.
#pragma once
#include <cstdint>

#define SNMIST_CLASS 2061
#define SNMIST_TRACKS 20

enum { SNMIST_S = 0, SNMIST_T = 1, SNMIST_BOTH = 2 };

// A list entry; a list ends with an entry whose name is null.
struct snmist_entry_t {
    const char *name;          // the geometry object
    float speed;               // texels a frame
    int32_t direction;         // SNMIST_S, SNMIST_T or SNMIST_BOTH
    const char *script_object; // whose draw state is made its own; null for none
    int32_t clear_depth_mask;  // in that draw state
};

const snmist_entry_t *snmist_get_list(int32_t track); // null for a track without mist
void snmist_start();                                  // level init: the current track's list
void snmist_animate_proc(intptr_t *args);             // "mist": args[0] is the entry
