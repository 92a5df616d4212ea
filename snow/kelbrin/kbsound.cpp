// The speaker tests: the test bank's calls for each side and the two tones, a tune, and the
// speakers' burn-in, through the audio library linked into the plug-in.
#include <cstdio>
#include <mutex>

#include "audio_thunk.h"
#include "kelbrin.h"
#include "os/ospath.h"
#include "os/osrand.h"

namespace {

constexpr const char *TEST_BANK = "ttestw";
constexpr const char *TUNE_BANKS[] = {"attractw", "himtunew", "switunew", "dctunew", "chetunew", "alatunew", "Hautunew"};
constexpr int TUNE_BANK_COUNT = sizeof TUNE_BANKS / sizeof TUNE_BANKS[0];
constexpr const char *GAMES = "c:\\tavren games";
constexpr uint32_t VOLUME_ADJUSTMENT = 3;
constexpr int FULL_VOLUME = 255, CENTRE = 127, LEFT = 0, RIGHT = 255;
constexpr uint32_t CALL_FLAGS = 0x8000;
constexpr uint32_t TUNE_CALL = 0, LOW_TONE_CALL = 2, HIGH_TONE_CALL = 3, LEFT_CALL = 6, RIGHT_CALL = 8;
constexpr int BURNIN_STEP_MS = 500;

struct speaker_t {
    const char *prompt;
    bool tune;
    uint32_t call;
    int pan;
};
// The labels are what the operator checks: "Right Channel" sounds on the right (pan 255 is full
// right), "Left Channel" on the left.
const speaker_t SPEAKER_TESTS[] = {
    {"Press ANY Button to Test Speaker", false, RIGHT_CALL, RIGHT},
    {"Press ANY Button to Test Speaker", false, LEFT_CALL, LEFT},
    {"Press ANY Button to Play 100Hz Tone", false, LOW_TONE_CALL, CENTRE},
    {"Press ANY Button to Play 1kHz Tone", false, HIGH_TONE_CALL, CENTRE},
    {"Press ANY Button to Play a Tune", true, TUNE_CALL, CENTRE},
};

// The banks as the library names them: host paths made once per start, so every call names
// a bank by the same text it was loaded by.
std::mutex sound_lock;  // the window thread and the speakers' burn-in worker
bool running;
char test_bank[KB_TEXT_SIZE * 4], tune_bank[KB_TEXT_SIZE * 4];

// The bank of the plug-in's game loaded by its host path (kept in `path`, which stays empty
// when the path is too long).
bool load(const char *bank, char *path)
{
    char windows[KB_TEXT_SIZE * 2];
    snprintf(windows, sizeof windows, "%s\\%s\\%s", GAMES, kb_game()->name, bank);
    if (!os_path_to_host(windows, path, KB_TEXT_SIZE * 4)) {
        path[0] = 0;
        return false;
    }
    return audio_thunk_LoadBank(path) == 0;
}

}  // namespace

void kb_sound_start()
{
    std::lock_guard<std::mutex> guard(sound_lock);
    if (audio_thunk_Init() != 0) {
        kb_debug("kelbrin::init_sound(): ERROR initializing sound system.\n");
        return;
    }
    running = true;
    if (load(TEST_BANK, test_bank)) {
        snprintf(tune_bank, sizeof tune_bank, "%s", test_bank);
    } else if (!load(TUNE_BANKS[os_rand() % TUNE_BANK_COUNT], tune_bank)) {
        kb_debug("kelbrin::init_sound(): no tune bank\n");
    }
    int32_t volume = (int32_t)get_game_adjustment(VOLUME_ADJUSTMENT, kb_game());
    audio_thunk_SetMasterVolume(volume < 0 ? 0 : volume);
    audio_thunk_StopAll();
}

void kb_sound_play(kb_speaker_t test)
{
    const speaker_t &t = SPEAKER_TESTS[test];
    std::lock_guard<std::mutex> guard(sound_lock);
    if (running)
        audio_thunk_SoundCall(t.tune ? tune_bank : test_bank, t.call, FULL_VOLUME, t.pan, CALL_FLAGS);
}

void kb_sound_stop()
{
    std::lock_guard<std::mutex> guard(sound_lock);
    if (!running)
        return;
    audio_thunk_Shutdown();
    running = false;
}

namespace {

int speaker_test(kb_speaker_t test)
{
    kb_sound_start();
    kb_show_title("SPEAKER TEST");
    if (kb_prompt(SPEAKER_TESTS[test].prompt)) {
        kb_sound_play(test);
        kb_prompt("Press ANY Button to Exit");
    }
    kb_sound_stop();
    return 0;
}

// The burn-in's worker: the tune started on its first pass, then held until stopped.
bool tune_started;
int speaker_pass()
{
    if (!tune_started) {
        kb_sound_start();
        kb_sound_play(KB_SPEAKER_TUNE);
        tune_started = true;
    }
    return BURNIN_STEP_MS;
}
kb_worker_t speaker_worker{speaker_pass, {}, {}, false, 0, false};

}  // namespace

int speaker_right_test(void *) { return speaker_test(KB_SPEAKER_RIGHT); }
int speaker_left_test(void *) { return speaker_test(KB_SPEAKER_LEFT); }
int speaker_100hz_test(void *) { return speaker_test(KB_SPEAKER_100HZ); }
int speaker_1khz_test(void *) { return speaker_test(KB_SPEAKER_1KHZ); }
int speaker_tune_test(void *) { return speaker_test(KB_SPEAKER_TUNE); }

int speaker_return(void *)
{
    kb_sound_stop();
    return do_back(nullptr);
}

int speaker_burnin(void *ms)
{
    tune_started = false;
    kb_burnin(ms, "Speaker Burn-in Test", &speaker_worker, kb_sound_stop);
    return 0;
}
