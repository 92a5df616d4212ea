// Sound output stand-in: sample buffers mixed in software into the primary format
// (stereo, 31250 Hz, 16-bit) and played through the audio device, written to a WAV
// file, or dropped (null output). The output is chosen once, when it is opened.
//
// Volumes are hundredths of a decibel (0 full, -10000 silent); pan is hundredths of a
// decibel taken off the other side (-10000 full left, 10000 full right).
#pragma once
#include <cstdint>

constexpr int SND_RATE = 31250;
constexpr int SND_MAX_BUFFERS = 8192;  // buffers and duplicates alive at once
constexpr int SND_MAX_PLAYING = 64;    // buffers sounding at once; more are not heard
constexpr long SND_VOLUME_SILENT = -10000;
constexpr long SND_PAN_LEFT = -10000;
constexpr long SND_PAN_RIGHT = 10000;

enum snd_output_kind { SND_OUTPUT_NULL, SND_OUTPUT_WAV, SND_OUTPUT_DEVICE };

struct snd_format {
    uint32_t rate;
    uint16_t channels;  // 1 or 2
    uint16_t bits;      // 8 or 16
};

// Output for the next snd_open: "device", "null" or "wav:PATH". Without a choice the
// environment's SNOW_SOUND decides, else "device".
void snd_choose_output(const char *choice);
// Opens the chosen output. A missing audio device falls back to the null output (said
// once on stderr); false only when a WAV file cannot be written or the choice is unknown.
bool snd_open();
void snd_close();  // releases every buffer; a WAV file gets its final sizes
// libasound's own error lines (a machine without a sound card gives a screenful on every probe)
// go nowhere: whoever asked for sound or a mixer says in one line of its own what is missing.
void snd_quiet_alsa();
snd_output_kind snd_output();

// Headless outputs: mixes the next frames (to the file, or nowhere). The device output
// pulls its frames itself, so there this does nothing.
void snd_pump(int frames);
// Mixes frames of interleaved stereo into out; the outputs, tests and benchmarks use it.
void snd_render(int16_t *out, int frames);

typedef int snd_buffer_t;  // -1: none
snd_buffer_t snd_buffer_create(const snd_format *format, const void *data, uint32_t bytes);
snd_buffer_t snd_buffer_duplicate(snd_buffer_t buffer);  // shares the samples, settings reset
void snd_buffer_release(snd_buffer_t buffer);
bool snd_buffer_play(snd_buffer_t buffer, bool looping);  // from the start when it had ended
void snd_buffer_stop(snd_buffer_t buffer);               // keeps its position
bool snd_buffer_playing(snd_buffer_t buffer);
void snd_buffer_set_volume(snd_buffer_t buffer, long volume);
void snd_buffer_set_pan(snd_buffer_t buffer, long pan);
void snd_buffer_set_frequency(snd_buffer_t buffer, uint32_t hz);  // 0: the sample's own rate
long snd_buffer_volume(snd_buffer_t buffer);
long snd_buffer_pan(snd_buffer_t buffer);
uint32_t snd_buffer_frequency(snd_buffer_t buffer);

// Called while mixing, each time a looping buffer passes its end; a true answer stops it
// there. It runs under the mixer's lock: it must not call back into this interface.
typedef bool (*snd_end_fn)(void *user);
void snd_buffer_set_end_notify(snd_buffer_t buffer, snd_end_fn fn, void *user);

void snd_set_primary_volume(long volume);
int snd_buffers_in_use();
