// The audio library's commands, in the manner of a sound board driven by numbered calls.
// Unless said otherwise a command answers 0 for success and 1 for failure.
#pragma once
#include <cstdint>

constexpr int AUDIO_BOARD_STATUS = 0xDC2E;
constexpr int AUDIO_STREAMS = 3;  // stream sounds 0..2: the engine's low, middle and high samples

struct audio_engine_samples {
    const char *low, *middle, *high;
};

int audio_thunk_Init();
int audio_thunk_Shutdown();
int audio_thunk_LoadBank(const char *bank);
int audio_thunk_UnloadBank(const char *bank);
int audio_thunk_SoundCall(const char *bank, uint32_t call, int volume, int pan, uint32_t flags);
int audio_thunk_StopChannels(uint32_t mask);                 // always 0
int audio_thunk_SetChannelsVolume(uint32_t mask, int volume);  // always 0
int audio_thunk_SetMasterVolume(int volume);                 // always 0
int audio_thunk_SetChannelMask(uint32_t mask);               // always 1
int audio_thunk_StopAll();                                   // always 0
int audio_thunk_LoadEngineSamples(const audio_engine_samples *names);
int audio_thunk_SetStream(int type, int level, int volume, int pan);
int audio_thunk_StopStream(int type);
int audio_thunk_GetStatus();  // AUDIO_BOARD_STATUS, touches nothing

// Copies name lower-cased, cut at its last '.', with ext appended; false when the result
// would not fit the 255 characters the library keeps of a name.
bool audio_normalise_name(const char *name, const char *ext, char out[256]);
