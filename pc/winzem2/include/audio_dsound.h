// Output layer of the audio library: every sample is a sound buffer addressed by an id;
// sounds play through duplicates held in a few play handles; volume, pan and pitch are
// given in the library's 0..255 scales and mapped here to the output's scales.
#pragma once
#include <cstdint>

#include "sound/sound.h"

constexpr int DSOUND_BUFFER_IDS = 4096;  // ids the library starts the output with
constexpr int DSOUND_PLAY_HANDLES = 15;
constexpr int DSOUND_NOTIFY_SLOTS = 10;  // counted plays at once
constexpr int DSOUND_KEEP = -1;          // a setting left as it is
constexpr int DSOUND_SILENT = -10000;

int dsound_start(int ids);  // 0 started, negative on failure
void dsound_shutdown();

// Buffers by id. Creating on a used id, or outside the table, fails.
bool dsound_create_buffer(int id, const snd_format *format, const uint8_t *data, uint32_t size);
void dsound_release_buffer(int id);
bool dsound_buffer_exists(int id);
bool dsound_play_id(int id, int plays);  // plays: 1 once, 0 for ever, n > 1 counted passes
void dsound_settings_id(int id, int volume, int pan, int pitch);
void dsound_volume_direct_id(int id, long volume);  // already in the output's scale

// Play handles: a duplicate of an id's buffer. -1 when the id is empty or all are taken.
int dsound_handle_take(int id);
bool dsound_handle_play(int handle, int plays);
void dsound_handle_settings(int handle, int volume, int pan, int pitch);
void dsound_handle_release(int handle);
bool dsound_handle_playing(int handle);
int dsound_handles_in_use();
snd_buffer_t dsound_handle_buffer(int handle);  // for tests
snd_buffer_t dsound_id_buffer(int id);

void dsound_set_master_volume(int volume);  // clamped to 0..255
int dsound_get_master_volume();
void dsound_set_stereo_mode(int mode);  // 0 mono, 1 stereo, 2 swapped; clamped
int dsound_get_stereo_mode();

// The output's scales, from the library's.
long dsound_output_volume(int volume, int master);
long dsound_output_pan(int pan, int stereo_mode);
uint32_t dsound_output_frequency(int pitch);
// Volume of a sound in a cross-fade at curve position i (0..255) around stream level b.
long dsound_fade_volume(long b, int i);
long dsound_pan_table(int i);
