// Mixing engine of the audio library: ten mixing channels, ten voice slots that run the
// scripts of sound calls, the stack of loaded banks, and a timer that steps the scripts
// every 7 or 8 ms (7.68 ms on average: 240 output samples).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

constexpr int WZ_CHANNELS = 10;
constexpr int WZ_VOICES = 10;
constexpr int WZ_VOICE_CHANNELS = 1;   // a call wanting more channels gets one
constexpr int WZ_LOOP_DEPTH = 8;       // a bank nesting loops deeper is refused
constexpr int WZ_STEP_COMMANDS = 64;   // commands one voice runs per step at most
constexpr int WZ_MAX_BANKS = 16;
constexpr int WZ_NAME_MAX = 255;
constexpr int WZ_FIRST_SAMPLE_ID = 4;  // ids 0..3 belong to the stream sounds
constexpr double WZ_TICK_MS = 7.68;
constexpr double WZ_TICK_SECONDS = 0.00768;
constexpr uint8_t WZ_NO_CHANNEL = 255;
constexpr uint32_t WZ_CHANNEL_ACTIVE = 1;
constexpr uint16_t WZ_DELAY_HOLD = 0xFFFF;  // an end command with this delay holds its channel

// Flags of a sound call.
constexpr uint32_t WZ_PRIORITY_MASK = 127;
constexpr uint32_t WZ_FLAG_EQUAL_KEEPS = 0x2000;  // an equal priority does not pre-empt
constexpr uint32_t WZ_FLAG_UNLESS_HELD = 0x4000;  // named channel only when not held stronger
constexpr uint32_t WZ_FLAG_NAMED = 0x8000;        // play on channel (flags >> 7) & 7

struct wz_ramp {
    uint32_t start, end;  // system milliseconds
    float rate;           // per millisecond
    bool running;
    int start_value, target;
};

struct wz_channel {
    int32_t sequence;  // claim number: the sound's age
    int32_t priority;
    wz_ramp volume_ramp, pan_ramp;
    uint8_t script_pan, script_volume;
    uint8_t pan, volume;  // the caller's
    uint32_t flags;
    int handle;  // play handle sounding on the channel, -1 none
    int voice;   // voice slot driving it, -1 none
};

struct wz_loop {
    uint32_t position;  // offset into the bank's kept head
    int count;
};

struct wz_voice {
    uint8_t channels[WZ_VOICE_CHANNELS];  // the first is WZ_NO_CHANNEL when the slot is free
    int32_t script;                      // offset of the call's script in the bank's head, -1 none
    uint32_t next;                       // offset of the next command
    int channel_count;
    uint32_t elapsed;   // ticks: the delays of the commands run so far
    uint32_t start_ms;  // system milliseconds at the call
    int bank;
    int depth;
    wz_loop loops[WZ_LOOP_DEPTH];
    bool skip_due;  // the next command runs without waiting (after a pan ramp up)
};

struct wz_sample {
    uint32_t offset;  // of its RIFF header from the start of the script area
    int id;           // output buffer id
    uint32_t size;    // data bytes
};

struct wz_bank {
    char name[WZ_NAME_MAX + 1];
    uint32_t calls;
    uint32_t scripts;  // offset of the script area in head (the call table is at 134)
    std::vector<wz_sample> samples;
    std::vector<uint8_t> head;  // the file from 0 to the end of the scripts
};

struct wz_engine {
    bool running;
    wz_channel channels[WZ_CHANNELS];
    wz_voice voices[WZ_VOICES];
    int32_t claim_counter;
    uint32_t reserved_mask, changed_mask, stopped_mask;
    int next_id;
    int bank_count;
    wz_bank banks[WZ_MAX_BANKS];
};

extern wz_engine winzem2;  // read freely only under the engine lock

typedef void (*wz_tick_callback)(double seconds);

// Before the start: ticks come only from winzem2_tick (tests, headless stepping).
void winzem2_use_manual_ticks(bool manual);
void winzem2_start(wz_tick_callback callback);
void winzem2_stop();  // unloads every bank
void winzem2_tick();  // one tick at the present time
// With manual ticks: runs the ticks due by the clock since the start, so that a stepped run
// renders exactly the sound of the time it covers.
void winzem2_follow_clock();
uint32_t winzem2_now_ms();
void winzem2_lock();
void winzem2_unlock();

// Under the engine lock:
void winzem2_step(uint32_t t);
int winzem2_sound_call(const char *bank, uint32_t call, int volume, int pan, uint32_t flags);  // 0 played, 1 refused
void winzem2_stop_channel(int channel);
void winzem2_set_channel_volume(int channel, int volume);
void winzem2_apply_channel_volume(int channel);
void winzem2_set_reserved_mask(uint32_t mask);
int winzem2_find_bank(const char *name);  // exact name; -1 none

// Banks (they take the engine lock themselves). The name is the normalised file name.
bool winzem2_bank_load(const char *name);
bool winzem2_bank_add(const char *name, const uint8_t *bytes, size_t size);  // from memory
bool winzem2_bank_unload(const char *name);
void winzem2_bank_unload_all();

// Checks a bank image; on success gives the layout the loader builds from.
struct wz_bank_sample {
    uint32_t header;  // file offset of the RIFF header
    uint32_t data;    // file offset of the sample data
    uint32_t size;
    uint32_t rate;
    uint16_t channels, bits;
};
struct wz_bank_layout {
    uint32_t calls;
    uint32_t scripts, scripts_end;
    std::vector<wz_bank_sample> samples;
    bool script_fault;  // the scripts themselves are malformed
};
bool winzem2_bank_check(const uint8_t *bytes, size_t size, wz_bank_layout *layout, const char **why);
// Reads the canonical 44-byte WAV header at p (n bytes available); false when it is not one.
bool winzem2_read_wave_header(const uint8_t *p, size_t n, wz_bank_sample *sample);
// Reads a whole file; the name may use backslashes and any case in its last part.
bool winzem2_read_file(const char *name, std::vector<uint8_t> *bytes);
