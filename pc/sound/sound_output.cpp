// Outputs of the sound stand-in: the audio device through SDL2, a WAV file, or nothing.
#include <SDL.h>
#include <alsa/asoundlib.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sound/sound.h"
#include "sound_internal.h"

namespace {

constexpr int PUMP_FRAMES = 1024;  // frames mixed per piece when pumping

std::string chosen;
bool opened;
snd_output_kind output_kind;
SDL_AudioDeviceID device;
FILE *wav_file;
uint32_t wav_frames;
// Lives as long as the process, so reopening the output does not repeat the message.
std::atomic<bool> told_no_device;

// Writes the lowest byte first whatever the byte order of the machine, as WAV headers require.
void put_le(uint8_t *p, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; i++)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Rewrites the 44 bytes at the start and returns to the end, so the next samples are appended. A
// frame is 4 bytes: 1000 frames give a data size of 4000 and a RIFF size of 4036, which leaves out
// the first 8 bytes of the file.
void write_wav_header(uint32_t frames)
{
    std::array<uint8_t, 44> h{};
    uint32_t data_bytes = frames * 4;
    std::memcpy(&h[0], "RIFF", 4);
    put_le(&h[4], 36 + data_bytes, 4);
    std::memcpy(&h[8], "WAVEfmt ", 8);
    put_le(&h[16], 16, 4);
    put_le(&h[20], 1, 2);
    put_le(&h[22], 2, 2);
    put_le(&h[24], SND_RATE, 4);
    put_le(&h[28], SND_RATE * 4, 4);
    put_le(&h[32], 4, 2);
    put_le(&h[34], 16, 2);
    std::memcpy(&h[36], "data", 4);
    put_le(&h[40], data_bytes, 4);
    std::fseek(wav_file, 0, SEEK_SET);
    std::fwrite(h.data(), 1, h.size(), wav_file);
    std::fseek(wav_file, 0, SEEK_END);
}

// SDL calls this on its audio thread; the mixer's lock is what keeps it apart from the buffer
// functions. The byte count is divided by 4 for 16-bit stereo.
void device_callback(void *, Uint8 *stream, int bytes) { snd_render(reinterpret_cast<int16_t *>(stream), bytes / 4); }

void ignore_alsa(const char *, int, const char *, int, const char *, ...) {}

void say_no_device(const char *why)
{
    if (!told_no_device.exchange(true))
        std::fprintf(stderr, "sound: no audio device (%s); sound goes to the null output\n", why);
}

bool open_device()
{
    snd_quiet_alsa();  // SDL's probe goes through libasound
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        say_no_device(SDL_GetError());
        return false;
    }
    SDL_AudioSpec want{}, have{};
    want.freq = SND_RATE;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 512;
    want.callback = device_callback;
    // The final 0 allows no changes to the wanted format, so SDL converts where the hardware
    // differs and the callback can rely on 16-bit stereo at SND_RATE.
    device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!device) {
        say_no_device(SDL_GetError());
        // Balances the successful init above; snd_close will not do it, as the output becomes the
        // null one.
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    // SDL opens devices paused, and the callback starts running from here on.
    SDL_PauseAudioDevice(device, 0);
    return true;
}

}  // namespace

void snd_quiet_alsa() { snd_lib_error_set_handler(ignore_alsa); }

void snd_choose_output(const char *choice) { chosen = choice ? choice : ""; }

// The explicit choice wins over the environment, which wins over the device. While an output is
// open this returns true and a new choice waits for the next open.
bool snd_open()
{
    if (opened)
        return true;
    std::string spec = chosen;
    if (spec.empty() && std::getenv("SNOW_SOUND"))
        spec = std::getenv("SNOW_SOUND");
    if (spec.empty())
        spec = "device";
    // Must come before the device is opened, as its callback may render at once and needs a clean
    // table.
    snd_mix_reset();
    if (spec == "null") {
        output_kind = SND_OUTPUT_NULL;
    } else if (spec.rfind("wav:", 0) == 0) {
        wav_file = std::fopen(spec.c_str() + 4, "wb");
        if (!wav_file) {
            std::fprintf(stderr, "sound: cannot write %s\n", spec.c_str() + 4);
            return false;
        }
        wav_frames = 0;
        // An empty header reserves the first 44 bytes, so the samples start behind it.
        write_wav_header(0);
        output_kind = SND_OUTPUT_WAV;
    } else if (spec == "device") {
        // Failing to get a device still counts as opened; snd_output tells which of the two it
        // became.
        output_kind = open_device() ? SND_OUTPUT_DEVICE : SND_OUTPUT_NULL;
    } else {
        std::fprintf(stderr, "sound: unknown output \"%s\" (device, null or wav:PATH)\n", spec.c_str());
        return false;
    }
    opened = true;
    return true;
}

void snd_close()
{
    if (!opened)
        return;
    if (output_kind == SND_OUTPUT_DEVICE) {
        // Closing the device ends the callbacks before the buffers are released.
        SDL_CloseAudioDevice(device);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        device = 0;
    } else if (output_kind == SND_OUTPUT_WAV) {
        write_wav_header(wav_frames);
        std::fclose(wav_file);
        wav_file = nullptr;
    }
    snd_mix_reset();
    opened = false;
}

snd_output_kind snd_output() { return output_kind; }

void snd_pump(int frames)
{
    if (!opened || output_kind == SND_OUTPUT_DEVICE)
        return;
    std::array<int16_t, 2 * PUMP_FRAMES> piece;
    while (frames > 0) {
        // Longer requests go in pieces: 3000 frames are mixed as 1024, 1024 and 952.
        int n = frames < PUMP_FRAMES ? frames : PUMP_FRAMES;
        snd_render(piece.data(), n);
        if (output_kind == SND_OUTPUT_WAV) {
            std::fwrite(piece.data(), 4, n, wav_file);
            wav_frames += n;
            write_wav_header(wav_frames); // the file stays whole when the program ends without closing it
        }
        frames -= n;
    }
}
