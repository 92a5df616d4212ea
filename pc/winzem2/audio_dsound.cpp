// Output layer of the audio library over the sound stand-in.
#include "audio_dsound.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <mutex>
#include <numbers>
#include <vector>

#include "os/osdebug.h"

namespace {

// Counts the passes of one repeated play. plays_left is atomic because count_pass lowers it on the
// mixing thread without taking output_lock.
struct NotifySlot {
    bool used;
    int handle;
    std::atomic<int> plays_left;
};

struct PlayHandle {
    bool used;
    snd_buffer_t buffer;
    int notify;  // -1 none
};

// Guards the tables and settings below. The helpers that use them expect it to be held already,
// and because std::mutex is not recursive, a function holding it must not call another one here
// that locks.
std::mutex output_lock;
bool started;
std::vector<snd_buffer_t> buffer_table;
std::array<PlayHandle, DSOUND_PLAY_HANDLES> handles;
std::array<NotifySlot, DSOUND_NOTIFY_SLOTS> notify_slots;
int master_volume = 255;
int stereo_mode = 1;

// About 0.549 radians, with a cosine of about 0.853. At index 255 a fade therefore covers 14.7% of
// the way to silence, which is -1470 from full level.
constexpr double FADE_ANGLE = 0.3496503496503497 * std::numbers::pi / 2;

// Built once, on first use; the formulas below need them before the output starts too.
const std::array<long, 256> &pan_table()
{
    static const std::array<long, 256> table = [] {
        std::array<long, 256> t{};
        // Entry 0 is set by hand because the formula would divide by zero. Entry 1 comes to -7994
        // and entry 255 to 0.
        t[0] = DSOUND_SILENT;
        for (int i = 1; i < 256; i++)
            t[i] = static_cast<long>(-1000.0 * std::log2(255.0 / i));
        return t;
    }();
    return table;
}

const std::array<double, 256> &fade_curve()
{
    static const std::array<double, 256> curve = [] {
        std::array<double, 256> c{};
        for (int i = 0; i < 256; i++)
            c[i] = std::cos(i / 255.0 * FADE_ANGLE);
        return c;
    }();
    return curve;
}

bool id_ok(int id) { return id >= 0 && id < static_cast<int>(buffer_table.size()); }
bool handle_ok(int h) { return h >= 0 && h < DSOUND_PLAY_HANDLES && handles[h].used; }

// Counts a counted play's passes; runs on the mixing thread.
bool count_pass(void *user)
{
    auto *slot = static_cast<NotifySlot *>(user);
    // fetch_sub returns the count from before the subtraction, so true marks the last pass: a
    // count of 3 answers false, false, true.
    return slot->plays_left.fetch_sub(1) == 1;
}

void apply_settings(snd_buffer_t b, int volume, int pan, int pitch)
{
    if (volume != DSOUND_KEEP)
        snd_buffer_set_volume(b, dsound_output_volume(volume, master_volume));
    if (pan != DSOUND_KEEP)
        snd_buffer_set_pan(b, dsound_output_pan(pan, stereo_mode));
    if (pitch != DSOUND_KEEP)
        snd_buffer_set_frequency(b, dsound_output_frequency(pitch));
}

// Clears the hook before the slot is marked free; otherwise another play could take the slot while
// this buffer still pointed at it.
void free_notify(PlayHandle &h)
{
    if (h.notify < 0)
        return;
    snd_buffer_set_end_notify(h.buffer, nullptr, nullptr);
    notify_slots[h.notify].used = false;
    h.notify = -1;
}

// A count of 1 is a single pass and 0 loops without a count. Above 1, a play on a handle loops
// with count_pass hooked in; a play without a handle has no slot to count in, so it simply loops.
bool play(PlayHandle *h, snd_buffer_t b, int plays)
{
    if (plays > 1 && h) {
        free_notify(*h);
        for (int i = 0; i < DSOUND_NOTIFY_SLOTS; i++)
            if (!notify_slots[i].used) {
                notify_slots[i].used = true;
                notify_slots[i].handle = static_cast<int>(h - handles.data());
                // The count must be in place before the hook goes in, or count_pass could work on
                // the slot's previous value.
                notify_slots[i].plays_left = plays;
                h->notify = i;
                snd_buffer_set_end_notify(b, count_pass, &notify_slots[i]);
                break;
            }
        if (h->notify < 0)
            plays = 1;  // no slot free: a single pass
    }
    if (snd_buffer_play(b, plays != 1))
        return true;
    os_output_debug_string("IDirectSoundBuffer::Play() Failed\n");
    return false;
}

}  // namespace

int dsound_start(int ids)
{
    std::lock_guard<std::mutex> guard(output_lock);
    if (started)
        return 0;
    if (ids <= 0 || !snd_open())
        return -1;
    snd_set_primary_volume(0);
    // -1 marks an id without a buffer. The table's size also sets the valid ids, 0 to ids - 1,
    // which id_ok checks.
    buffer_table.assign(ids, -1);
    for (auto &h : handles)
        h = PlayHandle{false, -1, -1};
    for (auto &slot : notify_slots)
        slot.used = false;
    master_volume = 255;
    stereo_mode = 1;
    started = true;
    return 0;
}

void dsound_shutdown()
{
    std::lock_guard<std::mutex> guard(output_lock);
    if (!started)
        return;
    started = false;
    snd_close();  // releases every buffer and duplicate
    buffer_table.clear();
}

bool dsound_create_buffer(int id, const snd_format *format, const uint8_t *data, uint32_t size)
{
    std::lock_guard<std::mutex> guard(output_lock);
    // An id that still holds a buffer is refused, so the caller has to release it before loading
    // another sample there.
    if (!started || !id_ok(id) || buffer_table[id] >= 0)
        return false;
    buffer_table[id] = snd_buffer_create(format, data, size);
    return buffer_table[id] >= 0;
}

void dsound_release_buffer(int id)
{
    std::lock_guard<std::mutex> guard(output_lock);
    if (!started || !id_ok(id))
        return;
    snd_buffer_release(buffer_table[id]);
    buffer_table[id] = -1;
}

bool dsound_buffer_exists(int id)
{
    std::lock_guard<std::mutex> guard(output_lock);
    return started && id_ok(id) && buffer_table[id] >= 0;
}

snd_buffer_t dsound_id_buffer(int id)
{
    std::lock_guard<std::mutex> guard(output_lock);
    return started && id_ok(id) ? buffer_table[id] : -1;
}

bool dsound_play_id(int id, int plays)
{
    std::lock_guard<std::mutex> guard(output_lock);
    if (!started || !id_ok(id) || buffer_table[id] < 0)
        return false;
    return play(nullptr, buffer_table[id], plays);
}

void dsound_settings_id(int id, int volume, int pan, int pitch)
{
    std::lock_guard<std::mutex> guard(output_lock);
    if (started && id_ok(id) && buffer_table[id] >= 0)
        apply_settings(buffer_table[id], volume, pan, pitch);
}

// Takes a level already on the output's scale and does not apply master_volume, so the caller must
// have worked it in. Levels under the floor are raised to DSOUND_SILENT.
void dsound_volume_direct_id(int id, long volume)
{
    std::lock_guard<std::mutex> guard(output_lock);
    if (started && id_ok(id) && buffer_table[id] >= 0)
        snd_buffer_set_volume(buffer_table[id], std::max(volume, static_cast<long>(DSOUND_SILENT)));
}

int dsound_handle_take(int id)
{
    std::lock_guard<std::mutex> guard(output_lock);
    if (!started || !id_ok(id) || buffer_table[id] < 0)
        return -1;
    for (int h = 0; h < DSOUND_PLAY_HANDLES; h++)
        if (!handles[h].used) {
            // The handle gets its own duplicate, so its volume, pan and pitch can be set without
            // touching the id's buffer or other plays of the same sample.
            snd_buffer_t dup = snd_buffer_duplicate(buffer_table[id]);
            if (dup < 0)
                return -1;
            handles[h] = PlayHandle{true, dup, -1};
            return h;
        }
    return -1;
}

bool dsound_handle_play(int h, int plays)
{
    std::lock_guard<std::mutex> guard(output_lock);
    return handle_ok(h) && play(&handles[h], handles[h].buffer, plays);
}

void dsound_handle_settings(int h, int volume, int pan, int pitch)
{
    std::lock_guard<std::mutex> guard(output_lock);
    if (handle_ok(h))
        apply_settings(handles[h].buffer, volume, pan, pitch);
}

void dsound_handle_release(int h)
{
    std::lock_guard<std::mutex> guard(output_lock);
    if (!handle_ok(h))
        return;
    // free_notify still needs the buffer to clear its hook, so it has to run before the release,
    // and the entry is reset last.
    snd_buffer_stop(handles[h].buffer);
    free_notify(handles[h]);
    snd_buffer_release(handles[h].buffer);
    handles[h] = PlayHandle{false, -1, -1};
}

bool dsound_handle_playing(int h)
{
    std::lock_guard<std::mutex> guard(output_lock);
    return handle_ok(h) && snd_buffer_playing(handles[h].buffer);
}

snd_buffer_t dsound_handle_buffer(int h)
{
    std::lock_guard<std::mutex> guard(output_lock);
    return handle_ok(h) ? handles[h].buffer : -1;
}

int dsound_handles_in_use()
{
    std::lock_guard<std::mutex> guard(output_lock);
    return static_cast<int>(std::count_if(handles.begin(), handles.end(), [](const PlayHandle &h) { return h.used; }));
}

// Stores the value without touching sounding buffers; they change when their volume is next
// applied, as audio_thunk_SetMasterVolume does for the channels.
void dsound_set_master_volume(int volume)
{
    std::lock_guard<std::mutex> guard(output_lock);
    master_volume = std::clamp(volume, 0, 255);
}

int dsound_get_master_volume()
{
    std::lock_guard<std::mutex> guard(output_lock);
    return master_volume;
}

void dsound_set_stereo_mode(int mode)
{
    std::lock_guard<std::mutex> guard(output_lock);
    stereo_mode = std::clamp(mode, 0, 2);
}

int dsound_get_stereo_mode()
{
    std::lock_guard<std::mutex> guard(output_lock);
    return stereo_mode;
}

// Each step is worth 8, from 0 at 255 down to -2032 at 1, and the two levels add up: 128 with
// master 128 gives -1016 - 1016 = -2032. Zero on either side ends at the silent floor.
long dsound_output_volume(int volume, int master)
{
    auto level = [](int x) { return x <= 0 ? static_cast<long>(DSOUND_SILENT) : 8L * std::min(x, 255) - 2040; };
    return std::max(level(master) + level(volume), static_cast<long>(DSOUND_SILENT));
}

long dsound_pan_table(int i) { return pan_table()[std::clamp(i, 0, 255)]; }

long dsound_output_pan(int pan, int mode)
{
    int q = std::clamp(pan, 0, 255);
    if (mode == 0 || q == 127)
        return 0;
    if (mode == 2)
        q = 255 - q;
    // Swapping turns 128 into 127. Without this second test it would reach the last line with
    // index 511 - 254 = 257, past the table's end.
    if (q == 127)
        return 0;
    // Full right is a case of its own because the formula below would read entry 1 and give 7994
    // instead of the limit.
    if (q == 255)
        return SND_PAN_RIGHT;
    if (q < 127)
        return pan_table()[2 * q];
    // Mirrors the left half: 254 reads entry 3 and gives 6409, while 128 reads entry 255 and gives
    // 0, the same as the centre.
    return -pan_table()[511 - 2 * q];
}

uint32_t dsound_output_frequency(int pitch)
{
    int r = std::clamp(pitch, 0, 255);
    // The two slopes meet at 127 with 15625 Hz. Pitch 0 gives 7812.5, cut to 7812, and 254 gives
    // 31250.
    double hz = r >= 127 ? 15625.0 * (1.0 + (r - 127) / 127.0) : 15625.0 * (0.5 + r / 254.0);
    return static_cast<uint32_t>(hz);
}

long dsound_fade_volume(long b, int i)
{
    // Moves b towards silence by the curve's share: from 0, index 252 gives -1437. A level already
    // at DSOUND_SILENT stays there.
    return static_cast<long>(b + (DSOUND_SILENT - b) * (1.0 - fade_curve()[std::clamp(i, 0, 255)]));
}
