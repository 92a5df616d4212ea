// Buffers and the software mixer of the sound stand-in.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "sound/sound.h"
#include "sound_internal.h"

namespace {

// One slot of the fixed table; a snd_buffer_t is its index. Duplicates hold the same sample vector
// through the shared pointer, so the samples live until the last of them is released.
struct SndBuffer {
    bool used;
    std::shared_ptr<const std::vector<int16_t>> samples;  // interleaved when stereo
    uint32_t frames;
    uint16_t channels;
    uint32_t rate;
    long volume, pan;
    uint32_t frequency;  // 0: the sample's own rate
    uint64_t position;   // frames, 16 fraction bits
    // Advance per output frame in the same fixed point as position; update_step must follow a
    // change of rate or frequency.
    uint64_t step;
    // Derived from volume, pan and the primary volume by update_gains, so that mixing needs no
    // powers.
    float gain_left, gain_right;
    bool playing, looping;
    snd_end_fn end_fn;
    void *end_user;
};

// Guards everything below, since the device output renders on a thread of its own. The public
// functions take it and the helpers here expect it held; it is not recursive, so a helper must not
// call a public function.
std::mutex mix_lock;
std::array<SndBuffer, SND_MAX_BUFFERS> buffers;
// The first playing_count entries are the slots being mixed, in no particular order. A slot is
// listed here exactly while its playing flag is set, and the two must change together.
std::array<int, SND_MAX_PLAYING> playing;
int playing_count;
long primary_volume;
std::vector<float> mix_left, mix_right;

// Hundredths of a decibel to an amplitude factor: -600 gives 10^-0.3, about 0.5. At the silent
// limit the result is a true zero and not the small factor the formula would give.
float db_gain(long hundredths) { return hundredths <= SND_VOLUME_SILENT ? 0.0f : std::pow(10.0f, hundredths / 2000.0f); }

// Checks the slot and not its history: after a release the same number can be handed out again, so
// callers must drop a released handle.
bool valid(snd_buffer_t b) { return b >= 0 && b < SND_MAX_BUFFERS && buffers[b].used; }

// Pan lowers the opposite side and leaves the near one alone. Volume -600 with pan 2000 gives
// about 0.05 on the left and 0.5 on the right.
void update_gains(SndBuffer &buf)
{
    float gain = db_gain(buf.volume) * db_gain(primary_volume);
    buf.gain_left = gain * (buf.pan > 0 ? db_gain(-buf.pan) : 1.0f);
    buf.gain_right = gain * (buf.pan < 0 ? db_gain(buf.pan) : 1.0f);
}

// 65536 means one sample frame per output frame, so 62500 Hz gives 131072. The shift is done in 64
// bits because rates from 65536 Hz up would overflow 32.
void update_step(SndBuffer &buf)
{
    uint32_t hz = buf.frequency ? buf.frequency : buf.rate;
    buf.step = (static_cast<uint64_t>(hz) << 16) / SND_RATE;
}

void remove_playing(snd_buffer_t b)
{
    for (int i = 0; i < playing_count; i++)
        if (playing[i] == b) {
            // The last entry fills the gap, which is why the order of the list means nothing.
            playing[i] = playing[--playing_count];
            return;
        }
}

// Finds the lowest free slot but does not claim it; the caller must set used before letting go of
// the lock.
snd_buffer_t take_slot()
{
    for (int i = 0; i < SND_MAX_BUFFERS; i++)
        if (!buffers[i].used)
            return i;
    return -1;
}

// The slot's rate must be set before this runs, because update_step falls back to it when
// frequency is 0.
void reset_settings(SndBuffer &buf)
{
    buf.volume = 0;
    buf.pan = 0;
    buf.frequency = 0;
    buf.position = 0;
    buf.playing = false;
    buf.looping = false;
    buf.end_fn = nullptr;
    buf.end_user = nullptr;
    update_gains(buf);
    update_step(buf);
}

// Adds one buffer's next frames to the mix; false when it stopped on the way.
bool mix_buffer(SndBuffer &buf, int frames)
{
    const int16_t *data = buf.samples->data();
    uint64_t end = static_cast<uint64_t>(buf.frames) << 16;
    bool stereo = buf.channels == 2;
    // At the output rate positions move by whole frames, so mono samples are taken as they are.
    // Stereo takes the frame at or before the position at every rate.
    bool interpolate = buf.step != (1u << 16);
    for (int i = 0; i < frames; i++) {
        uint32_t frame = static_cast<uint32_t>(buf.position >> 16);
        float left, right;
        if (stereo) {
            left = data[2 * frame];
            right = data[2 * frame + 1];
        } else {
            left = data[frame];
            if (interpolate) {
                float frac = static_cast<float>(buf.position & 0xFFFF) / 65536.0f;
                // Past the last frame a loop blends towards its first sample and a single play
                // holds the last one, so nothing is read beyond the data.
                int16_t next = data[frame + 1 < buf.frames ? frame + 1 : (buf.looping ? 0 : frame)];
                // Samples 100 and 200 played at half speed come out as 100, 150, 200.
                left += (next - left) * frac;
            }
            right = left;
        }
        mix_left[i] += left * buf.gain_left;
        mix_right[i] += right * buf.gain_right;
        buf.position += buf.step;
        if (buf.position < end)
            continue;
        if (!buf.looping) {
            // Rewinding here makes the next play start from the beginning, whereas snd_buffer_stop
            // leaves the position alone.
            buf.position = 0;
            buf.playing = false;
            return false;
        }
        // The overshoot is kept, so loops do not drift: in a 100-frame buffer, 100.5 becomes 0.5.
        // The modulo also copes with a step longer than the whole buffer.
        buf.position %= end;
        if (buf.end_fn && buf.end_fn(buf.end_user)) {
            buf.position = 0;
            buf.playing = false;
            return false;
        }
    }
    return true;
}

}  // namespace

// The other fields of a slot stay stale here; snd_buffer_create or snd_buffer_duplicate sets them
// anew when the slot is taken.
void snd_mix_reset()
{
    std::lock_guard<std::mutex> guard(mix_lock);
    for (auto &buf : buffers) {
        buf.used = false;
        buf.samples.reset();
    }
    playing_count = 0;
    primary_volume = 0;
}

void snd_render(int16_t *out, int frames)
{
    std::lock_guard<std::mutex> guard(mix_lock);
    // The scratch vectors only grow, so memory is allocated just when a request exceeds the
    // largest one before it.
    if (static_cast<int>(mix_left.size()) < frames) {
        mix_left.resize(frames);
        mix_right.resize(frames);
    }
    std::fill_n(mix_left.begin(), frames, 0.0f);
    std::fill_n(mix_right.begin(), frames, 0.0f);
    // When a buffer ends, the last entry moves into its place and i stays put, as that entry has
    // not been mixed yet.
    for (int i = 0; i < playing_count;) {
        if (mix_buffer(buffers[playing[i]], frames))
            i++;
        else
            playing[i] = playing[--playing_count];
    }
    for (int i = 0; i < frames; i++) {
        // Sums can leave the 16-bit range, 30000 + 30000 for example, and are clipped before the
        // cast, which is undefined for values that do not fit.
        out[2 * i] = static_cast<int16_t>(std::clamp(mix_left[i], -32768.0f, 32767.0f));
        out[2 * i + 1] = static_cast<int16_t>(std::clamp(mix_right[i], -32768.0f, 32767.0f));
    }
}

snd_buffer_t snd_buffer_create(const snd_format *format, const void *data, uint32_t bytes)
{
    if (!format || (format->channels != 1 && format->channels != 2) || (format->bits != 8 && format->bits != 16) ||
        format->rate == 0 || (bytes && !data))
        return -1;
    uint32_t frame_bytes = format->channels * format->bits / 8;
    // A trailing partial frame is dropped: 10 bytes of 16-bit stereo make 2 frames.
    uint32_t frames = bytes / frame_bytes;
    if (frames == 0)
        return -1;
    auto samples = std::make_shared<std::vector<int16_t>>(static_cast<size_t>(frames) * format->channels);
    const auto *src = static_cast<const uint8_t *>(data);
    for (size_t i = 0; i < samples->size(); i++) {
        // 8-bit samples are unsigned around 128: 0 becomes -32768, 128 becomes 0 and 255 becomes
        // 32512.
        if (format->bits == 8)
            (*samples)[i] = static_cast<int16_t>((src[i] - 128) << 8);
        else
            (*samples)[i] = static_cast<int16_t>(src[2 * i] | (src[2 * i + 1] << 8));
    }
    // Taken after the conversion, so a long sample does not hold up the mixer.
    std::lock_guard<std::mutex> guard(mix_lock);
    snd_buffer_t b = take_slot();
    if (b < 0)
        return -1;
    SndBuffer &buf = buffers[b];
    buf.used = true;
    buf.samples = std::move(samples);
    buf.frames = frames;
    buf.channels = format->channels;
    buf.rate = format->rate;
    reset_settings(buf);
    return b;
}

snd_buffer_t snd_buffer_duplicate(snd_buffer_t original)
{
    std::lock_guard<std::mutex> guard(mix_lock);
    if (!valid(original))
        return -1;
    snd_buffer_t b = take_slot();
    if (b < 0)
        return -1;
    SndBuffer &buf = buffers[b];
    // Copies the original's playing flag and position too. The reset must follow under the same
    // lock, or the copy would count as playing without being in the list.
    buf = buffers[original];
    reset_settings(buf);
    return b;
}

void snd_buffer_release(snd_buffer_t b)
{
    std::lock_guard<std::mutex> guard(mix_lock);
    if (!valid(b))
        return;
    // The slot must leave the list before its samples go, because the mixer follows the pointer of
    // every listed slot.
    remove_playing(b);
    buffers[b].used = false;
    buffers[b].samples.reset();
}

bool snd_buffer_play(snd_buffer_t b, bool looping)
{
    std::lock_guard<std::mutex> guard(mix_lock);
    if (!valid(b))
        return false;
    SndBuffer &buf = buffers[b];
    // Set before the early return, so playing a buffer that already sounds switches its looping
    // without restarting it.
    buf.looping = looping;
    if (buf.playing)
        return true;
    if (playing_count == SND_MAX_PLAYING)
        return false;
    buf.playing = true;
    playing[playing_count++] = b;
    return true;
}

void snd_buffer_stop(snd_buffer_t b)
{
    std::lock_guard<std::mutex> guard(mix_lock);
    if (!valid(b) || !buffers[b].playing)
        return;
    buffers[b].playing = false;
    remove_playing(b);
}

bool snd_buffer_playing(snd_buffer_t b)
{
    std::lock_guard<std::mutex> guard(mix_lock);
    return valid(b) && buffers[b].playing;
}

void snd_buffer_set_volume(snd_buffer_t b, long volume)
{
    std::lock_guard<std::mutex> guard(mix_lock);
    if (!valid(b))
        return;
    buffers[b].volume = std::clamp(volume, SND_VOLUME_SILENT, 0L);
    update_gains(buffers[b]);
}

void snd_buffer_set_pan(snd_buffer_t b, long pan)
{
    std::lock_guard<std::mutex> guard(mix_lock);
    if (!valid(b))
        return;
    buffers[b].pan = std::clamp(pan, SND_PAN_LEFT, SND_PAN_RIGHT);
    update_gains(buffers[b]);
}

void snd_buffer_set_frequency(snd_buffer_t b, uint32_t hz)
{
    std::lock_guard<std::mutex> guard(mix_lock);
    if (!valid(b))
        return;
    // Capped at four times the output rate, 125000 Hz; 0 passes through and selects the sample's
    // own rate.
    buffers[b].frequency = std::min<uint32_t>(hz, 4 * SND_RATE);
    update_step(buffers[b]);
}

long snd_buffer_volume(snd_buffer_t b)
{
    std::lock_guard<std::mutex> guard(mix_lock);
    return valid(b) ? buffers[b].volume : SND_VOLUME_SILENT;
}

long snd_buffer_pan(snd_buffer_t b)
{
    std::lock_guard<std::mutex> guard(mix_lock);
    return valid(b) ? buffers[b].pan : 0;
}

uint32_t snd_buffer_frequency(snd_buffer_t b)
{
    std::lock_guard<std::mutex> guard(mix_lock);
    if (!valid(b))
        return 0;
    return buffers[b].frequency ? buffers[b].frequency : buffers[b].rate;
}

void snd_buffer_set_end_notify(snd_buffer_t b, snd_end_fn fn, void *user)
{
    std::lock_guard<std::mutex> guard(mix_lock);
    if (!valid(b))
        return;
    buffers[b].end_fn = fn;
    buffers[b].end_user = user;
}

void snd_set_primary_volume(long volume)
{
    std::lock_guard<std::mutex> guard(mix_lock);
    primary_volume = std::clamp(volume, SND_VOLUME_SILENT, 0L);
    // The primary volume is part of each stored gain, so buffers already playing need theirs
    // recomputed too.
    for (auto &buf : buffers)
        if (buf.used)
            update_gains(buf);
}

int snd_buffers_in_use()
{
    std::lock_guard<std::mutex> guard(mix_lock);
    return static_cast<int>(std::count_if(buffers.begin(), buffers.end(), [](const SndBuffer &b) { return b.used; }));
}
