// The audio library's commands over the engine and the output.
#include "audio_thunk.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "audio_dsound.h"
#include "audio_winzem2.h"

namespace {

bool started;

// One bit for each channel; the shift stays in range as long as WZ_CHANNELS is below 32.
constexpr uint32_t CHANNEL_BITS = (1u << WZ_CHANNELS) - 1;

// Keeps the headless outputs in step with the engine: one tick's worth of frames.
void audio_tick(double seconds) { snd_pump(static_cast<int>(seconds * SND_RATE + 0.5)); }

void release_streams()
{
    // Runs over all stream ids, loaded or not, so it also clears up after a load that failed
    // halfway.
    for (int id = 0; id < AUDIO_STREAMS; id++)
        dsound_release_buffer(id);
}

bool load_stream(int id, const char *name)
{
    char file[256];
    std::vector<uint8_t> bytes;
    wz_bank_sample sample;
    if (!name || !audio_normalise_name(name, ".WAV", file) || !winzem2_read_file(file, &bytes) ||
        !winzem2_read_wave_header(bytes.data(), bytes.size(), &sample))
        return false;
    snd_format format{sample.rate, sample.channels, sample.bits};
    if (!dsound_create_buffer(id, &format, bytes.data() + sample.data, sample.size))
        return false;
    // The sample starts looping at once but silent, centred and at 15625 Hz. audio_thunk_SetStream
    // then just changes settings and does not restart it.
    dsound_settings_id(id, 0, 127, 127);
    return dsound_play_id(id, 0);
}

// The stream level of the cross-fades, in the output's scale.
long stream_level(int v)
{
    // The master is worked in here because dsound_volume_direct_id does not apply it. For v 200
    // and master 128, n is 100 and the level is 800 - 2040 = -1240.
    int n = v * dsound_get_master_volume() / 255;
    return n == 0 ? DSOUND_SILENT : 8L * n - 2040;
}

// d runs from 0 to 252 over a band. At 0 the leaving sample is at full level and the entering one
// 1470 below it; at the end the roles are nearly reversed.
void crossfade(int entering, int leaving, long level, int d)
{
    dsound_volume_direct_id(entering, dsound_fade_volume(level, 255 - d));
    dsound_volume_direct_id(leaving, dsound_fade_volume(level, d));
}

}  // namespace

bool audio_normalise_name(const char *name, const char *ext, char out[256])
{
    // A name with folders (a host path) keeps their case: only the file's own name is
    // case-blind, and only its own dot starts the extension.
    size_t length = std::strlen(name), base = length;
    while (base > 0 && name[base - 1] != '/' && name[base - 1] != '\\')
        base--;
    // The search starts at the file's own name, so a dot in a folder such as "My.Cab" does not cut
    // the path.
    const char *dot = std::strrchr(name + base, '.');
    if (dot)
        length = static_cast<size_t>(dot - name);
    // Checked before anything is written to out; on failure the buffer is left untouched.
    if (length + std::strlen(ext) > WZ_NAME_MAX)
        return false;
    // The cast to unsigned char matters for bytes above 127, since std::tolower is undefined for
    // negative values other than EOF.
    for (size_t i = 0; i < length; i++)
        out[i] = i < base ? name[i] : static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])));
    std::strcpy(out + length, ext);
    return true;
}

int audio_thunk_Init()
{
    if (started)
        return 0;
    // The output opens before the engine starts, because the engine is given audio_tick, which
    // pumps that output.
    if (dsound_start(DSOUND_BUFFER_IDS) != 0)
        return 1;
    winzem2_start(audio_tick);
    dsound_set_master_volume(255);
    started = true;
    return 0;
}

int audio_thunk_Shutdown()
{
    if (!started)
        return 1;
    // StopAll has to run while started is still true, or it would return without stopping
    // anything. The engine stops before the output it plays through is closed.
    audio_thunk_StopAll();
    release_streams();
    winzem2_stop();
    dsound_shutdown();
    started = false;
    return 0;
}

int audio_thunk_LoadBank(const char *bank)
{
    char name[256];
    if (!started || !bank || !audio_normalise_name(bank, ".bnk", name))
        return 1;
    return winzem2_bank_load(name) ? 0 : 1;
}

int audio_thunk_UnloadBank(const char *bank)
{
    char name[256];
    if (!started || !bank || !audio_normalise_name(bank, ".bnk", name))
        return 1;
    return winzem2_bank_unload(name) ? 0 : 1;
}

int audio_thunk_SoundCall(const char *bank, uint32_t call, int volume, int pan, uint32_t flags)
{
    char name[256];
    if (!started || !bank || !audio_normalise_name(bank, ".bnk", name))
        return 1;
    winzem2_lock();
    int result = winzem2_sound_call(name, call, volume, pan, flags);
    winzem2_unlock();
    return result;
}

int audio_thunk_StopChannels(uint32_t mask)
{
    if (!started)
        return 0;
    // The lock is taken anew for each channel, so the channels of one mask need not change in the
    // same tick. Bits above the last channel are ignored.
    for (int n = 0; n < WZ_CHANNELS; n++)
        if (mask & (1u << n)) {
            winzem2_lock();
            winzem2_stop_channel(n);
            winzem2_unlock();
        }
    return 0;
}

int audio_thunk_SetChannelsVolume(uint32_t mask, int volume)
{
    if (!started)
        return 0;
    for (int n = 0; n < WZ_CHANNELS; n++)
        if (mask & (1u << n)) {
            winzem2_lock();
            winzem2_set_channel_volume(n, volume);
            winzem2_unlock();
        }
    return 0;
}

int audio_thunk_SetMasterVolume(int volume)
{
    if (!started)
        return 0;
    // The new master is stored first, then each channel's volume is applied again so that sounding
    // buffers follow. Streams take it up at their next audio_thunk_SetStream.
    dsound_set_master_volume(volume);
    winzem2_lock();
    for (int n = 0; n < WZ_CHANNELS; n++)
        winzem2_apply_channel_volume(n);
    winzem2_unlock();
    return 0;
}

int audio_thunk_SetChannelMask(uint32_t mask)
{
    winzem2_lock();
    winzem2_set_reserved_mask(mask);
    winzem2_unlock();
    return 1;
}

int audio_thunk_StopAll() { return audio_thunk_StopChannels(CHANNEL_BITS); }

int audio_thunk_LoadEngineSamples(const audio_engine_samples *names)
{
    if (!started || !names)
        return 1;
    // Samples already loaded are kept and the new names are not looked at.
    if (dsound_buffer_exists(0))
        return 0;
    if (load_stream(0, names->low) && load_stream(1, names->middle) && load_stream(2, names->high))
        return 0;
    release_streams();
    return 1;
}

int audio_thunk_SetStream(int type, int level, int volume, int pan)
{
    if (!started || type != 0 || !dsound_buffer_exists(0))
        return 1;  // only the engine sound has samples
    // The volume is doubled and capped: 100 becomes 200, and 128 or more becomes 255.
    int v = std::min(2 * std::clamp(volume, 0, 255), 255);
    int p = std::clamp(pan, 0, 255);
    int l = std::clamp(level, 0, 255);
    long b = stream_level(v);
    // Four bands: low alone, low to middle, middle to high, high alone. A sample's pitch carries
    // on across the borders, for example the middle one reaches 126 at level 126 and 127 at level
    // 127.
    if (l < 63) {
        dsound_settings_id(0, v, p, 2 * l);
        dsound_settings_id(1, 0, p, l);
        dsound_settings_id(2, 0, p, l);
    } else if (l < 127) {
        // DSOUND_KEEP leaves the volume alone because crossfade sets it for both samples of the
        // band.
        dsound_settings_id(0, DSOUND_KEEP, p, 2 * (l - 63) + 127);
        dsound_settings_id(1, DSOUND_KEEP, p, 2 * (l - 63));
        crossfade(1, 0, b, 4 * (l - 63));
        dsound_settings_id(2, 0, p, l);
    } else if (l < 191) {
        dsound_settings_id(0, 0, p, l);
        dsound_settings_id(1, DSOUND_KEEP, p, 2 * l - 127);
        dsound_settings_id(2, DSOUND_KEEP, p, 2 * (l - 127));
        crossfade(2, 1, b, 4 * (l - 127));
    } else {
        dsound_settings_id(0, 0, p, l);
        dsound_settings_id(1, 0, p, l);
        dsound_settings_id(2, v, p, 2 * l - 255);
    }
    return 0;
}

int audio_thunk_StopStream(int type)
{
    if (!started)
        return 1;
    // Stops by silencing: with volume 0 all three samples drop to DSOUND_SILENT but keep looping,
    // so a later audio_thunk_SetStream can bring them back.
    return audio_thunk_SetStream(type, 127, 0, 127);
}

int audio_thunk_GetStatus() { return AUDIO_BOARD_STATUS; }
