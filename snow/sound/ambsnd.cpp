/*
 * Plays ambient sounds tied to places on the path as the local sled passes them. Each block holds
 * a centre point and two windows around it, one for each direction of travel. A watch process
 * compares the sled's path point with every block each frame, starts a block's sound process on
 * entry, updates its volume inside and releases it on leaving. All blocks compete by priority for
 * a single track slot. ambsnd_init must come before any block is added, because it resets the
 * count, and ambsnd_stop ends the processes and drops the blocks.
 */
#include "ambsnd.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "misc.h"
#include "pathlib.h"
#include "snatt.h"
#include "sngame.h"
#include "snship.h"
#include "snsnd.h"

namespace
{
struct track_slot_t {
    uint32_t id;
    uint32_t mask;
    int32_t priority; // 0 while free
    ambsnd_block_t *block;
};

ambsnd_block_t blocks[AMBSND_SOUNDS_MAX];
int32_t block_count;
bool enabled;
track_slot_t slot;

// The second modulo is needed because % keeps the sign in C++. On a path of 100 points, -5 becomes
// 95 and 103 becomes 3.
int32_t wrap(int32_t point, int32_t points) { return ((point % points) + points) % points; }

// Both extents must be at least 1, which acceptable() ensures, as they divide the range. The
// scales are volume per path point: a range of 100 over 10 points at scale 1 gives 10.
ambsnd_window_t make_window(const ambsnd_block_t &b, int32_t before, int32_t after, float scale, int32_t points)
{
    // Float division: whole numbers would miss the maximum at the centre.
    auto range = static_cast<float>(b.maximum - b.minimum);
    return {wrap(b.centre - before, points),
            wrap(b.centre + after, points),
            before,
            after,
            range / static_cast<float>(before) * scale,
            range / static_cast<float>(after) * scale};
}

// Window 0 serves forward travel and window 1 backward travel. Swapping the extents keeps extent_a
// on the side the sled approaches from and extent_b on the side it leaves by.
void build_windows(ambsnd_block_t &b, int32_t points)
{
    b.window[0] = make_window(b, b.desc.extent_a, b.desc.extent_b, b.desc.volume_scale, points);
    b.window[1] = make_window(b, b.desc.extent_b, b.desc.extent_a, b.desc.volume_scale, points);
}

// Both ends count as outside. On a path of 100 points with a window from 95 to 5, point 98 moves
// the end to 105 and point 2 moves the start to -5, so both are inside. Point 50 moves neither and
// is outside.
bool inside(const ambsnd_window_t &w, int32_t p, int32_t points)
{
    int32_t s = w.start, e = w.end;
    if (e < s) { // the window wraps past point 0
        if (p < s && p < e)
            s -= points;
        else if (p > s && p > e)
            e += points;
    }
    return s < p && p < e;
}

int32_t block_volume(const ambsnd_block_t &b, int32_t p, int32_t direction, int32_t points)
{
    const ambsnd_window_t &w = b.window[b.window_in_use];
    int32_t m = b.minimum, top = b.maximum;
    // This mode works from the path point itself, not the distance to the centre. With volumes 0
    // to 100 and a scale of 10, point 3 gives 70, and from point 10 on the volume is 0.
    if (b.mode == AMBSND_MODE_POSITION) {
        int32_t v = std::clamp(static_cast<int32_t>(static_cast<float>(p) * w.scale_before), m, top);
        return std::clamp(std::abs(top - v), m, top);
    }
    // Distances to the centre each way round the path, of which the shorter counts. With 100
    // points, centre 5 and sled at 98, they are 93 and 7, so the sled is 7 points before the
    // centre. With an extent of 10 and a scale of 10 that adds (10 - 7) * 10 = 30 to the minimum.
    int32_t f = (p - b.centre + points) % points;
    int32_t back = (b.centre - p + points) % points;
    int32_t d = std::min(f, back);
    // The direction only settles a tie, which occurs at the centre itself or exactly halfway round
    // the path.
    bool before_side = direction < 1 ? f >= back : f > back;
    float part = before_side ? static_cast<float>(w.before - d) * w.scale_before
                             : static_cast<float>(w.after - d) * w.scale_after;
    return std::clamp(m + static_cast<int32_t>(part), m, top);
}

// The id and mask stay, since ambsnd_init sets them once for every later user of the slot.
void free_slot()
{
    slot.priority = 0;
    slot.block = nullptr;
}

void leave_block(ambsnd_block_t &b)
{
    b.playing = 0;
    if (slot.id != b.slot_id) {
        misc_debug("ambsnd_watch_proc() - WARNING: Could not find track to clear when sound ended\n");
        return;
    }
    // A block marked keep gives up the slot but leaves its channels sounding.
    if (!b.keep)
        snsnd_audio().StopChannels(slot.mask);
    free_slot();
}

void enter_block(ambsnd_block_t &b, int32_t p, int32_t direction, int32_t points)
{
    // An equal priority does not displace the holder. The refused block stays marked as not
    // playing, so it tries again every frame while the sled is inside its window.
    if (slot.block && slot.priority >= b.priority)
        return;
    if (snatt_attract_game_running())
        return;
    if (slot.block) {
        // Displacement stops the channels even if the old block is marked keep. With its playing
        // mark cleared, that block can enter again later.
        snsnd_audio().StopChannels(slot.mask);
        slot.block->playing = 0;
    }
    b.slot_id = slot.id;
    b.playing = 1;
    slot.priority = b.priority;
    slot.block = &b;
    // Set before the process is created, so the sound process finds a current volume when it first
    // runs.
    b.volume = block_volume(b, p, direction, points);
    qcreate("AMBSND_2", AMBSND_SOUND_CLASS, b.process, reinterpret_cast<intptr_t>(&b), 0, 0, 0);
}

// The local sled's path point, or -1 when there is no local sled on the current path.
int32_t local_path_point(const snow_ship_t **ship, int32_t *points)
{
    const PathInfo *path = Pathlib_GetCurrentPath();
    // The index is checked before the sled is fetched with it.
    int32_t local = snship_get_local_ship();
    if (!path || path->numVerts < 1 || local < 0 || local >= MAX_ENTITIES)
        return -1;
    *ship = snship_get_ship(local);
    if (!((*ship)->flags & SNSHIP_FLAG_LOCAL))
        return -1;
    *points = path->numVerts;
    int32_t p = (*ship)->path_index;
    return p >= 0 && p < *points ? p : -1;
}

void watch_frame()
{
    const snow_ship_t *ship = nullptr;
    int32_t points = 0;
    int32_t p = local_path_point(&ship, &points);
    if (p < 0)
        return;
    int32_t direction = ship->path_direction;
    // Blocks are handled in the order they were added. A slot released by a later block is
    // therefore not open to an earlier one until the next frame.
    for (int32_t i = 0; i < block_count; i++) {
        ambsnd_block_t &b = blocks[i];
        // Only this mode recomputes its windows every frame; the others keep those built when they
        // were added.
        if (b.mode == AMBSND_MODE_REBUILT)
            build_windows(b, points);
        b.window_in_use = direction < 1 ? 1 : 0;
        bool in = inside(b.window[b.window_in_use], p, points);
        if (b.playing && in)
            b.volume = block_volume(b, p, direction, points);
        else if (b.playing)
            leave_block(b);
        else if (in)
            enter_block(b, p, direction, points);
    }
}

// "AMBSND_1": follows the local sled every frame, idle in attract.
void watch_proc(intptr_t *)
{
    for (;;) {
        if (enabled && sngame_get_game_state() != SNGAME_OUT_ATTRACT)
            watch_frame();
        sleep_me(1);
    }
}

// Always returns false, so a check can report and fail in one statement. The precision limits how
// much of the name is read.
bool refuse(const char *why, const ambsnd_desc_t *desc)
{
    misc_error("ERROR - ambsnd_add_common() - %.*s refused: %s\n", AMBSND_NAME_SIZE, desc ? desc->name : "(none)",
               why);
    return false;
}

// A block that would divide by zero or point past the path is refused.
bool acceptable(const ambsnd_desc_t *desc, const PathInfo *path)
{
    if (!desc)
        return refuse("no descriptor", desc);
    if (block_count >= AMBSND_SOUNDS_MAX)
        return refuse("no block left", desc);
    if (!path || path->numVerts < 1)
        return refuse("no current path with points", desc);
    if (desc->extent_a < 1 || desc->extent_b < 1)
        return refuse("an extent below 1 point", desc);
    if (!desc->process)
        return refuse("no sound process", desc);
    return true;
}
} // namespace

void ambsnd_init()
{
    block_count = 0;
    enabled = true;
    qcreate("AMBSND_1", AMBSND_WATCH_CLASS, watch_proc, 0, 0, 0, 0);
    slot = {AMBSND_SLOT_ID, AMBSND_SLOT_MASK, 0, nullptr};
}

void ambsnd_add_block(const ambsnd_desc_t *desc, int32_t point)
{
    const PathInfo *path = Pathlib_GetCurrentPath();
    if (!acceptable(desc, path))
        return;
    if (point < 0 || point >= path->numVerts) {
        refuse("its path point is outside the path", desc);
        return;
    }
    const PathVert &v = path->verts[point];
    // Left in the next free block, where ambsnd_add_common picks it up. The two must agree on that
    // index, so nothing may be added in between.
    blocks[block_count].vertex = {v.x, v.y, v.z};
    ambsnd_add_common(desc);
}

void ambsnd_add_common(const ambsnd_desc_t *desc)
{
    const PathInfo *path = Pathlib_GetCurrentPath();
    if (!acceptable(desc, path))
        return;
    ambsnd_block_t &b = blocks[block_count];
    // Saved across the clearing of the block, which would otherwise wipe the position stored there
    // beforehand.
    Vector vertex = b.vertex;
    b = {};
    b.desc = *desc;
    // One byte less than the field, so the last byte keeps its zero from the clearing and the name
    // is always terminated.
    std::memcpy(b.name, desc->name, AMBSND_NAME_SIZE - 1);
    b.mode = desc->mode;
    b.keep = desc->keep;
    b.process = desc->process;
    b.vertex = vertex;
    b.priority = desc->priority;
    b.further = desc->further;
    b.minimum = desc->minimum;
    b.maximum = desc->maximum;
    b.centre = Pathlib_FindNearestVert(&b.vertex);
    build_windows(b, path->numVerts);
    // Counted only once it is filled in, so a refused descriptor leaves the list as it was.
    block_count++;
    // Reported when the last block is taken. That block is still valid; the next add is the one
    // refused.
    if (block_count == AMBSND_SOUNDS_MAX) {
        misc_debug("ERROR - ambsnd_add_common() - Out of pre-defined Ambient sound blocks\n");
        misc_debug("        Change AMBSND_SOUNDS_MAX to a larger value (ambsnd.h)\n");
    }
}

void ambsnd_stop()
{
    enabled = false;
    // The processes go first, so that none of them can start a sound after the channels are
    // stopped.
    killall(AMBSND_WATCH_CLASS, 0xFFFF);
    killall(AMBSND_SOUND_CLASS, 0xFFFF);
    snsnd_audio().StopChannels(slot.mask);
    free_slot();
    block_count = 0;
}

uint32_t ambsnd_get_track_mask(const ambsnd_block_t *block)
{
    // Compares ids, not the current holder, so a block that has lost the slot still gets the mask.
    if (block && slot.id == block->slot_id)
        return slot.mask;
    misc_debug("ambsnd_watch_proc() - WARNING: Could not find track mask\n");
    return 0;
}

int32_t ambsnd_get_block_count() { return block_count; }

// An index out of range gives nullptr. The pointer leads into the fixed array, whose entries are
// filled anew after a stop or init.
ambsnd_block_t *ambsnd_get_block(int32_t index)
{
    return index >= 0 && index < block_count ? &blocks[index] : nullptr;
}
