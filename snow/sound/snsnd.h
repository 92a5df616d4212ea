// The game's sound layer: the only way the game's units make sound. It starts the audio library
// at boot, loads the banks, plays effects and speech on named channels, plays and fades the
// track's tune, runs the speech queue ("vocals") and the local sled's engine sound ("engsnd").
#pragma once
#include <cstdint>

#include "audio_thunk.h"

constexpr int SNSND_TRACKS = 21;
constexpr int SNSND_TUNE_CLASS = 2024;       // "playtune" and "stoptune"
constexpr int SNSND_QUEUED_SPEECH_CLASS = 2026; // delayed "vocals", ended with the race
constexpr int SNSND_VOCALS_CLASS = 32768;    // the speech queue, alive for the whole run
constexpr int SNSND_INIT_ATTEMPTS = 5;       // library starts a pass
constexpr int SNSND_INIT_PASSES = 5;
constexpr uint32_t SNSND_ERROR_COLOR = 0xFFC00000;

constexpr uint32_t SNSND_NAMED = 0x8000;         // the call names its channel in bits 7-9
constexpr uint32_t SNSND_TUNE_FLAGS = 0x8280;    // channel 5, priority 0
constexpr uint32_t SNSND_VOCALS_FLAGS = 0x8300;  // channel 6
constexpr uint32_t SNSND_TUNE_MASK = 32;         // channel 5
constexpr uint32_t SNSND_CHANNEL0_MASK = 1;
constexpr int SNSND_TUNE_FADE_FRAMES = 120;
constexpr int SNSND_START_TUNE_VOLUME = 120;
constexpr int SNSND_CHANNEL0_VOLUME = 180;
constexpr int SNSND_CENTRE_PAN = 127;

struct snsnd_tune_t {
    const char *bank;
    int32_t volume;
};
extern const snsnd_tune_t tune_table[SNSND_TRACKS];

// One line of a speech table.
struct SpeechEntry {
    int32_t call;
    int32_t volume;
    int32_t hold; // frames that lines of this priority or lower (plus the bias) are refused
    int32_t priority;
};

// The library's commands as this layer calls them; tests put a recording table in its place.
struct snsnd_audio_t {
    int (*Init)();
    int (*LoadBank)(const char *bank);
    int (*UnloadBank)(const char *bank);
    int (*SoundCall)(const char *bank, uint32_t call, int volume, int pan, uint32_t flags);
    int (*StopChannels)(uint32_t mask);
    int (*SetChannelsVolume)(uint32_t mask, int volume);
    int (*SetMasterVolume)(int volume);
    int (*StopAll)();
    int (*LoadEngineSamples)(const audio_engine_samples *names);
    int (*SetStream)(int type, int level, int volume, int pan);
    int (*StopStream)(int type);
    int (*GetStatus)();
    int (*SetChannelMask)(uint32_t mask);
};
extern const snsnd_audio_t snsnd_library;
void snsnd_set_audio(const snsnd_audio_t *audio); // null: the library itself
const snsnd_audio_t &snsnd_audio();

int snsnd_speech_call(uint32_t call, int volume, uint32_t flags);
int snsnd_effect_call(uint32_t call, int volume, uint32_t flags);
int snsnd_effect_call_prio(uint32_t call, int volume, int pan, uint32_t flags);
int32_t snsnd_sound_allowed();

void snsnd_init_sound(); // boot: starts the library, loads the banks; halts the game when it cannot
void snsnd_init_engine();

void snsnd_load_tune();
void snsnd_unload_tune();
void snsnd_play_tune();
void snsnd_play_start_tune();
void snsnd_stop_tune(int frames);
void snsnd_fade_tune_80();
void snsnd_fade_channel0(int frames);

int32_t snsnd_request_speech(const SpeechEntry *table, int32_t count);
int32_t snsnd_queue_speech(const SpeechEntry *table, int32_t count, int32_t delay);
void snsnd_set_speech_bias(int32_t bias);

void snsnd_stop_engine();
void snsnd_engine_proc(intptr_t *args); // "engsnd": the local sled's engine, args[0] its record
