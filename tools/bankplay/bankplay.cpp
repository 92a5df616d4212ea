// bankplay: plays one call of a sound bank through the speakers, or renders it to a WAV
// file without a device. With --engine it sweeps the engine sound from idle to full.
//
//   bankplay [--wav OUT] [--seconds S] [--volume V] [--pan P] FOLDER/BANK CALL
//   bankplay [--wav OUT] --engine FOLDER
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "audio_thunk.h"
#include "audio_winzem2.h"
#include "os/osclock.h"
#include "sound/sound.h"

namespace {

// Empty means live playback; a name switches both run_for and main to rendering without a device.
std::string wav_out;
double seconds = 5.0;

// Headless: the clock and the engine move together, one tick at a time.
void run_for(double limit, bool (*done)(double t, void *), void *user)
{
    // Counts milliseconds. Live, it adds up the nominal 20 ms sleeps, so the real duration can be
    // slightly longer than the limit.
    double t = 0;
    // The limit is tested before done is called, and done before each step: the sweep sets its
    // level at t = 0, and with a limit of 0 it is not called at all.
    while (t < limit && !done(t, user)) {
        if (wav_out.empty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            t += 20;
        } else {
            os_clock_advance_ms(WZ_TICK_MS);
            winzem2_tick();
            t += WZ_TICK_MS;
        }
    }
}

bool channel_idle(double, void *)
{
    winzem2_lock();
    // Only channel 0 is watched, and its flags are read under the engine's lock.
    bool idle = !(winzem2.channels[0].flags & WZ_CHANNEL_ACTIVE);
    winzem2_unlock();
    return idle;
}

bool engine_sweep(double t, void *)
{
    // Scales elapsed time to a level: with 5 seconds, t = 2500 gives 127 and t = 4980 gives 253.
    // run_for keeps t below the limit, so 255 itself is not reached, and a zero duration never
    // gets as far as this division.
    int level = static_cast<int>(t / (seconds * 1000.0) * 255.0);
    audio_thunk_SetStream(0, level, 128, 127);
    // Never finished by itself; the time limit ends the sweep.
    return false;
}

// A call number as the bank numbers them: decimal, or hex with 0x; nothing else.
bool parse_call(const char *text, uint32_t *call)
{
    char *end;
    errno = 0;
    unsigned long long value = std::strtoull(text, &end, 0);
    // strtoull would skip leading blanks and accept a sign, wrapping "-1" to a huge value, so the
    // first character must be a digit. That also turns away an empty string. errno catches values
    // past 64 bits, *end trailing text, and the last test values past 32 bits.
    if (!std::isdigit(static_cast<unsigned char>(text[0])) || errno || *end || value > UINT32_MAX)
        return false;
    *call = static_cast<uint32_t>(value);
    return true;
}

int usage()
{
    std::fprintf(stderr, "usage: bankplay [--wav OUT] [--seconds S] [--volume V] [--pan P] FOLDER/BANK CALL\n"
                         "       bankplay [--wav OUT] [--seconds S] --engine FOLDER\n");
    return 2;
}

}  // namespace

int main(int argc, char **argv)
{
    int volume = 255, pan = 127;
    bool engine = false;
    int i = 1;
    // Options end at the first argument without a dash. One that takes a value but stands last
    // matches no branch and falls through to the usage text.
    for (; i < argc && argv[i][0] == '-'; i++) {
        std::string opt = argv[i];
        if (opt == "--engine") {
            engine = true;
        } else if (i + 1 < argc && opt == "--wav") {
            wav_out = argv[++i];
        } else if (i + 1 < argc && opt == "--seconds") {
            seconds = std::atof(argv[++i]);
        } else if (i + 1 < argc && opt == "--volume") {
            volume = std::atoi(argv[++i]);
        } else if (i + 1 < argc && opt == "--pan") {
            pan = std::atoi(argv[++i]);
        } else {
            return usage();
        }
    }
    if (argc - i != (engine ? 1 : 2))
        return usage();
    uint32_t call = 0;
    if (!engine && !parse_call(argv[i + 1], &call)) {
        std::fprintf(stderr, "bankplay: call \"%s\" is not a number\n", argv[i + 1]);
        return 2;
    }
    std::string path = argv[i];
    // Splits at the last slash: "a/b/c" gives folder "a/b" and bank "c". Without a slash the
    // folder is ".", and rfind's npos + 1 wraps to 0, so the whole path is the bank.
    std::string folder = engine ? path : (path.find('/') != std::string::npos ? path.substr(0, path.rfind('/')) : ".");
    std::string bank = engine ? "" : path.substr(path.rfind('/') + 1);
    if (chdir(folder.c_str()) != 0) {
        std::fprintf(stderr, "bankplay: no folder %s\n", folder.c_str());
        return 1;
    }
    if (!wav_out.empty()) {
        // The working directory has already changed to the bank's folder, so a relative output
        // name is put back under the directory the user started in. chdir leaves the PWD variable
        // alone, which is why it still names that directory.
        if (wav_out[0] != '/')
            wav_out = std::string(std::getenv("PWD") ? std::getenv("PWD") : ".") + "/" + wav_out;
        snd_choose_output(("wav:" + wav_out).c_str());
        os_clock_use_virtual();
        winzem2_use_manual_ticks(true);
    }
    if (audio_thunk_Init() != 0) {
        std::fprintf(stderr, "bankplay: the audio library did not start\n");
        return 1;
    }
    // From here on the library is running, so failures set the status instead of returning and
    // still reach the shutdown.
    int status = 0;
    if (engine) {
        audio_engine_samples names{"englow1", "engmid1", "enghigh1"};
        if (audio_thunk_LoadEngineSamples(&names) != 0) {
            std::fprintf(stderr, "bankplay: engine samples not loaded from %s\n", folder.c_str());
            status = 1;
        } else {
            run_for(seconds * 1000.0, engine_sweep, nullptr);
        }
    } else if (audio_thunk_LoadBank(bank.c_str()) != 0) {
        std::fprintf(stderr, "bankplay: bank %s not loaded\n", path.c_str());
        status = 1;
    } else if (audio_thunk_SoundCall(bank.c_str(), call, volume, pan, 0x8000) != 0) {
        std::fprintf(stderr, "bankplay: call %s of %s refused\n", argv[i + 1], bank.c_str());
        status = 1;
    } else {
        // Stops when the channel falls idle or the time is up, whichever comes first.
        run_for(seconds * 1000.0, channel_idle, nullptr);
    }
    audio_thunk_Shutdown();
    return status;
}
