/*
 * Plays effects, speech, tunes and the engine stream through one table of library commands,
 * reached by the audio pointer. snsnd_init_sound must run first, since it loads the fixed banks
 * and creates the speech process. Timed work runs in processes that sleep between frames: tune
 * fades, delayed speech, the speech queue and the engine. Callers reach them through file-level
 * state, namely speech, tune_volume and engine_stop. For a tune, snsnd_load_tune must come before
 * snsnd_play_tune, because playing does not load the bank.
 */
#include "snsnd.h"

#include <algorithm>
#include <cstring>

#include "coin.h"
#include "misc.h"
#include "os/osrand.h"
#include "vemko/vemko.h"
#include "poweron.h"
#include "sngame.h"
#include "snlink.h"
#include "snmain.h"
#include "snatt.h"
#include "snship.h"

// Indexed by the game's track number. The names are literals, so their pointers can be kept in
// current_tune and handed to processes without a copy.
const snsnd_tune_t tune_table[SNSND_TRACKS] = {
    {"dctunew", 170},  {"switunew", 170}, {"himtunew", 170}, {"chetunew", 170}, {"himtunew", 170},
    {"olytunew", 170}, {"alatunew", 160}, {"Hautunew", 170}, {"himtunew", 170}, {"himtunew", 170},
    {"himtunew", 170}, {"himtunew", 170}, {"himtunew", 170}, {"himtunew", 170}, {"himtunew", 170},
    {"himtunew", 170}, {"himtunew", 170}, {"himtunew", 170}, {"himtunew", 170}, {"himtunew", 170},
    {"himtunew", 170},
};

// The entries are matched to snsnd_audio_t by position. Several share a signature, such as
// StopChannels and SetChannelMask, so a swapped pair would still compile.
const snsnd_audio_t snsnd_library = {
    audio_thunk_Init,          audio_thunk_LoadBank,     audio_thunk_UnloadBank, audio_thunk_SoundCall,
    audio_thunk_StopChannels,  audio_thunk_SetChannelsVolume, audio_thunk_SetMasterVolume,
    audio_thunk_StopAll,       audio_thunk_LoadEngineSamples, audio_thunk_SetStream, audio_thunk_StopStream,
    audio_thunk_GetStatus,     audio_thunk_SetChannelMask,
};

namespace
{
const char EFFECTS_BANK[] = "standfxw";
const char SPEECH_BANK[] = "speechw";
const char START_TUNE_BANK[] = "strtunew";
const char ATTRACT_TUNE_BANK[] = "attractw";
const audio_engine_samples ENGINE_SAMPLES = {"englow1.snd", "engmid1.snd", "enghigh1.snd"};
constexpr int ADJ_DEMO_SOUNDS = 2;

const snsnd_audio_t *audio = &snsnd_library;

const char *current_tune; // the tune bank loaded, null for none
// Full volume of the tune last started, and the level from which snsnd_stop_tune fades outside the
// demo.
float tune_volume;

// A single waiting line, not a list: snsnd_request_speech fills it and vocals_proc empties it. A
// line accepted before the process has run replaces the one waiting.
struct speech_state_t {
    bool pending;
    int32_t call, volume;
    int32_t hold;
    int32_t held_priority; // -1 when nothing holds
    int32_t bias;
};
speech_state_t speech = {false, 0, 0, 0, -1, 0};

bool engine_stop;

bool demo_running() { return snatt_attract_game_running() != 0; }

// The track's tune, or null after the assertion for a track outside the table.
const snsnd_tune_t *track_tune()
{
    // Callers must check for null, since execution goes on after the assertion is reported.
    int32_t track = sngame_get_track_index();
    if (track < 0 || track >= SNSND_TRACKS) {
        misc_assert_failed("snsnd_load_tune(): Bad track number",
                           "(game_info.track < 0) || (game_info.track >= NUMARRAYELEMS(tune_table))", "snsnd",
                           262);
        return nullptr;
    }
    return &tune_table[track];
}

// ---- start-up ----

bool start_library()
{
    // Up to 5 starts here in each of up to 5 passes gives at most 25. A failure to load the engine
    // samples is logged but doesn't count as a failed start.
    for (int attempt = 0; attempt < SNSND_INIT_ATTEMPTS; attempt++) {
        int status = audio->Init();
        sleep_me(2);
        if (status == 0) {
            snsnd_init_engine();
            return true;
        }
        misc_debug("snsnd_init_sound(): ERROR initializing sound system.\n");
    }
    return false;
}

bool load_banks()
{
    audio->GetStatus();
    // This hold lasts beyond the function and across failed passes, until snsnd_init_sound lifts
    // it. Loading stops at the first bank that fails, and the next pass begins again with the
    // library start.
    coin_hold_sounds(1);
    return audio->LoadBank(EFFECTS_BANK) == 0 && audio->LoadBank(SPEECH_BANK) == 0 &&
           audio->LoadBank(START_TUNE_BANK) == 0;
}

[[noreturn]] void halt_game()
{
    poweron_print_line("ERROR LOADING SOUNDS", SNSND_ERROR_COLOR);
    poweron_print_line("TRY TURNING GAME OFF", SNSND_ERROR_COLOR);
    poweron_print_line("AND THEN ON AGAIN", SNSND_ERROR_COLOR);
    for (;;)
        sleep_me(1);
}

// ---- tunes ----

// "playtune": bank, volume, frames of the fade-in.
void playtune_proc(intptr_t *args)
{
    const char *bank = reinterpret_cast<const char *>(args[0]);
    auto volume = static_cast<float>(args[1]);
    auto frames = static_cast<int>(args[2]);
    // Starts at volume 0 so that the ramp below is heard from silence. With volume 170 and 120
    // frames the step is about 1.42, giving 0, 1, 2, 4 and so on.
    audio->SoundCall(bank, 0, 0, SNSND_CENTRE_PAN, SNSND_TUNE_FLAGS);
    float v = 0.0f;
    for (int i = 0; i < frames; i++) {
        audio->SetChannelsVolume(SNSND_TUNE_MASK, static_cast<int>(v));
        v = std::min(v + volume / static_cast<float>(frames), volume);
        sleep_me(1);
    }
    // The loop's last call is one step short, 168 in that example, so the exact volume is set
    // here. With 0 frames the loop and its division are skipped and the tune goes straight to full
    // volume.
    audio->SetChannelsVolume(SNSND_TUNE_MASK, static_cast<int>(volume));
}

// "stoptune": frames, channel mask, start volume.
void stoptune_proc(intptr_t *args)
{
    // The first frame repeats the start volume and the last is one step above zero, after which
    // the channels are stopped. From 170 over 80 frames the step is 2.125: 170, 167, 165. With 0
    // frames the stop is immediate.
    auto frames = static_cast<int>(args[0]);
    auto mask = static_cast<uint32_t>(args[1]);
    auto start = static_cast<float>(args[2]);
    float v = start;
    for (int i = 0; i < frames; i++) {
        audio->SetChannelsVolume(mask, static_cast<int>(v));
        v = std::max(v - start / static_cast<float>(frames), 0.0f);
        sleep_me(1);
    }
    audio->StopChannels(mask);
}

void start_fade_out(int frames, uint32_t mask, int volume)
{
    // Fades share the class of the fade-in so that the killall before a new tune ends them; a
    // leftover fade would otherwise turn down and stop the new tune on the same channel.
    iqcreate("stoptune", SNSND_TUNE_CLASS, stoptune_proc, frames, mask, volume, 0);
}

// ---- speech ----

void vocals_proc(intptr_t *)
{
    for (;;) {
        if (speech.pending) {
            // Cleared before the demo test, so a line that comes up during the demo is dropped,
            // not saved for later. Its hold time still runs.
            speech.pending = false;
            if (!demo_running())
                audio->SoundCall(SPEECH_BANK, static_cast<uint32_t>(speech.call), speech.volume, SNSND_CENTRE_PAN,
                                 SNSND_VOCALS_FLAGS);
        }
        if (speech.hold > 0)
            speech.hold--;
        // A line with no hold time frees the queue after its frame instead of holding it for ever.
        if (speech.hold <= 0)
            speech.held_priority = -1;
        sleep_me(1);
    }
}

// Delayed "vocals": table, count, delay in frames.
void queued_speech_proc(intptr_t *args)
{
    // The table pointer is carried across the delay, so the table must outlive it. The random
    // choice and the priority test take place after the wait, against whatever is being held by
    // then.
    for (intptr_t i = 0; i < args[2]; i++)
        sleep_me(1);
    snsnd_request_speech(reinterpret_cast<const SpeechEntry *>(args[0]), static_cast<int32_t>(args[1]));
}

// ---- engine ----

struct engine_t {
    // rev sets the volume and drive sets the target for level. drive trails the throttle, and
    // level trails its target, so sudden throttle changes are smoothed twice.
    float rev, drive, throttle;
    int32_t level;
    int32_t wobble, wobble_step;
    bool in_mode1;
};

constexpr int32_t ENGINE_MODE_HIGH = 1;
constexpr int32_t WOBBLE_TOP = 4;

void engine_rev(engine_t &e, float previous, float drive_value)
{
    // drive still holds the last frame's value here. A moving throttle in the middle range adds up
    // to 0.05 and may pass 0.75; a steady one with drive_value above zero is capped there, so a
    // rev of 0.9 drops to 0.75 at once.
    if (e.throttle != previous && e.drive > 0.4f && e.drive < 0.95f && e.throttle > 0.0f)
        e.rev += 0.05f * e.throttle;
    else if (drive_value == 0.0f)
        e.rev -= 0.01f;
    else
        e.rev = std::min(e.rev + 0.02f * e.throttle, 0.75f);
}

int engine_volume(const engine_t &e)
{
    // rev is already clamped to 0.3..1.0, so the base runs from about 66 to 220 before the random
    // part and the wobble of 0 to 4 are applied.
    int volume = static_cast<int>(220.0f * e.rev) + os_rand() % 10 - e.wobble;
    return volume < 0 ? os_rand() % 10 : volume;
}

int32_t engine_target(engine_t &e, const snow_ship_t *ship)
{
    if (ship->mode == ENGINE_MODE_HIGH) {
        // in_mode1 remembers the last frame's mode, so the entry and exit effects sound once per
        // change and not every frame.
        if (!e.in_mode1)
            snsnd_effect_call(2, 175, SNSND_NAMED);
        e.in_mode1 = true;
        return static_cast<int32_t>(195.0f * e.drive);
    }
    if (e.in_mode1)
        snsnd_effect_call(110, 225, SNSND_NAMED);
    e.in_mode1 = false;
    // At drive 0.5 the target is 97 while moving and 70 at a drive_speed of zero.
    return static_cast<int32_t>((ship->drive_speed == 0.0f ? 140.0f : 195.0f) * e.drive);
}

void engine_frame(engine_t &e, const snow_ship_t *ship)
{
    float previous = e.throttle;
    e.throttle = std::min(ship->controls.throttle, 1.0f);
    engine_rev(e, previous, ship->drive_speed);
    // At 0.01 a frame, drive needs about 80 frames from its floor of 0.2 to 1.0. The clamps must
    // come before the volume and target are worked out from these values.
    e.drive += std::clamp(e.throttle - e.drive, -0.01f, 0.01f);
    e.drive = std::clamp(e.drive, 0.2f, 1.0f);
    e.rev = std::clamp(e.rev, 0.3f, 1.0f);
    int volume = engine_volume(e);
    int32_t target = engine_target(e, ship);
    e.level += std::clamp(target - e.level, -1, 1);
    // Counts 0 to 4 and back in eight frames. It turns on exact equality, so it has to start
    // within that range with a step of 1 or -1.
    e.wobble += e.wobble_step;
    if (e.wobble == 0 || e.wobble == WOBBLE_TOP)
        e.wobble_step = -e.wobble_step;
    audio->SetStream(0, e.level, volume, SNSND_CENTRE_PAN);
}
} // namespace

// The pointer is kept, so a replacement table must stay alive while in use. Null selects the
// library, which keeps audio from ever being null.
void snsnd_set_audio(const snsnd_audio_t *table) { audio = table ? table : &snsnd_library; }
const snsnd_audio_t &snsnd_audio() { return *audio; }

// ---- calls ----

int snsnd_speech_call(uint32_t call, int volume, uint32_t flags)
{
    if (demo_running())
        return 1;
    return audio->SoundCall(SPEECH_BANK, call, volume, SNSND_CENTRE_PAN, flags | SNSND_NAMED);
}

int snsnd_effect_call(uint32_t call, int volume, uint32_t flags)
{
    return snsnd_effect_call_prio(call, volume, SNSND_CENTRE_PAN, flags);
}

int snsnd_effect_call_prio(uint32_t call, int volume, int pan, uint32_t flags)
{
    if (demo_running())
        return 1;
    // SNSND_NAMED is added here, so a caller need pass just the channel bits: 0x280 is 5 shifted
    // left by 7 and names channel 5.
    return audio->SoundCall(EFFECTS_BANK, call, volume, pan, flags | SNSND_NAMED);
}

int32_t snsnd_sound_allowed()
{
    if (!demo_running())
        return 1;
    int32_t value = 0;
    // In the demo, an adjustment that can't be read counts as sound off.
    return get_adjustment(ADJ_DEMO_SOUNDS, &value) == 0 && value >= 1 ? 1 : 0;
}

// ---- start-up ----

void snsnd_init_sound()
{
    // Fails only when no pass ends with the library started and every bank loaded: a start
    // that needed its last attempt or pass still has working sound.
    bool ready = false;
    for (int pass = 0; pass < SNSND_INIT_PASSES && !ready; pass++) {
        ready = start_library() && load_banks();
        if (!ready && pass < SNSND_INIT_PASSES - 1)
            sleep_me(2);
    }
    if (!ready)
        halt_game();
    // The queue is reset before its process exists, so vocals_proc starts with nothing pending or
    // held.
    speech = {false, 0, 0, 0, -1, 0};
    qcreate("vocals", SNSND_VOCALS_CLASS, vocals_proc, 0, 0, 0, 0);
    coin_hold_sounds(0);
    audio->GetStatus();
    sngame_init_sound_channels();
    audio->SetMasterVolume(coin_volume_level);
    audio->StopAll();
}

void snsnd_init_engine()
{
    if (audio->LoadEngineSamples(&ENGINE_SAMPLES) != 0)
        misc_error("snsnd_init_engine(): ERROR could not load engine samples.\n");
}

// ---- tunes ----

void snsnd_unload_tune()
{
    if (!current_tune)
        return;
    if (audio->UnloadBank(current_tune) != 0)
        misc_error("snsnd_unload_tune: Error - deleting sound bank %s\n", current_tune);
    // Forgotten even when the unload failed, so the same bank isn't unloaded again at the next
    // load.
    current_tune = nullptr;
}

void snsnd_load_tune()
{
    snsnd_unload_tune();
    const char *bank = ATTRACT_TUNE_BANK;
    if (!demo_running()) {
        const snsnd_tune_t *tune = track_tune();
        if (!tune)
            return;
        bank = tune->bank;
    }
    if (audio->LoadBank(bank) != 0) {
        misc_error("snsnd_load_tune: Error - sound bank %s failed to load\n", bank);
        return;
    }
    // Set after a successful load, so a later unload never names a bank that didn't load. After a
    // bad track or a failed load it stays null.
    current_tune = bank;
}

void snsnd_play_tune()
{
    audio->StopChannels(SNSND_TUNE_MASK);
    // The kill must come before iqcreate below, as the new process has the same class and would be
    // ended with the old ones.
    killall(SNSND_TUNE_CLASS, 0xFFFF);
    const char *bank = ATTRACT_TUNE_BANK;
    int volume = coin_volume_level;
    if (!demo_running()) {
        const snsnd_tune_t *tune = track_tune();
        if (!tune)
            return;
        bank = tune->bank;
        volume = tune->volume;
    } else if (snlink_get_live_nodes() != snlink_get_session_nodes() || sngame_get_attract_tune_countdown() == 0) {
        // In the demo the tune needs equal live and session node sets and a countdown that isn't
        // zero. The previous tune has already been stopped by this point.
        return;
    }
    tune_volume = static_cast<float>(volume);
    iqcreate("playtune", SNSND_TUNE_CLASS, playtune_proc, reinterpret_cast<intptr_t>(bank), volume,
             SNSND_TUNE_FADE_FRAMES, 0);
}

void snsnd_play_start_tune()
{
    audio->StopChannels(SNSND_TUNE_MASK);
    killall(SNSND_TUNE_CLASS, 0xFFFF);
    audio->SoundCall(START_TUNE_BANK, 0, SNSND_START_TUNE_VOLUME, SNSND_CENTRE_PAN, SNSND_TUNE_FLAGS);
    tune_volume = SNSND_START_TUNE_VOLUME;
}

void snsnd_stop_tune(int frames)
{
    int start = demo_running() ? coin_volume_level : static_cast<int>(tune_volume);
    start_fade_out(frames, SNSND_TUNE_MASK, start);
}

void snsnd_fade_tune_80() { snsnd_stop_tune(80); }

// No volume is recorded for channel 0, so the ramp starts from a constant: over 60 frames, 180
// falls by 3 a frame.
void snsnd_fade_channel0(int frames) { start_fade_out(frames, SNSND_CHANNEL0_MASK, SNSND_CHANNEL0_VOLUME); }

// ---- speech ----

int32_t snsnd_request_speech(const SpeechEntry *table, int32_t count)
{
    if (!table || count < 1)
        return 0;
    const SpeechEntry &entry = table[os_rand() % count];
    // With no bias, a held priority of 5 refuses 5 and accepts 6. The idle value -1 lets priority
    // 0 through, but with a bias of 3 the sum is 2 and a line needs at least 3. A refused pick
    // isn't replaced by another line from the table.
    if (speech.held_priority + speech.bias >= entry.priority)
        return 0;
    speech.pending = true;
    speech.call = entry.call;
    speech.volume = entry.volume;
    speech.hold = entry.hold;
    speech.held_priority = speech.bias + entry.priority;
    return 1;
}

int32_t snsnd_queue_speech(const SpeechEntry *table, int32_t count, int32_t delay)
{
    if (!table || count < 1)
        return 0;
    iqcreate("vocals", SNSND_QUEUED_SPEECH_CLASS, queued_speech_proc, reinterpret_cast<intptr_t>(table), count,
             delay, 0);
    return 1;
}

void snsnd_set_speech_bias(int32_t bias) { speech.bias = bias; }

// ---- engine ----

void snsnd_stop_engine() { engine_stop = true; }

void snsnd_engine_proc(intptr_t *args)
{
    const auto *ship = reinterpret_cast<const snow_ship_t *>(args[0]);
    engine_stop = false;
    engine_t engine = {0.8f, 0.0f, 0.0f, 0, 0, 1, false};
    // A stop requested during this wait stays set, so the loop below is skipped when the race
    // begins.
    while (sngame_get_raw_game_state() != GS_RACE)
        sleep_me(1);
    while (!engine_stop) {
        engine_frame(engine, ship);
        sleep_me(1);
    }
    // Setting engine_stop does not silence the stream by itself; that happens here, when the
    // process next runs and leaves its loop.
    audio->StopStream(0);
}
