// Synthesized sounds: tones, chimes, noise bursts, an engine hum, melodic loops, and
// speech from espeak-ng where it is installed.
#include "mksound.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <numbers>
#include <vector>

#include "os/osrand.h"
#include "sngame.h"

namespace {

constexpr double TAU = 2 * std::numbers::pi;

// Values outside -1..1 are flattened, not wrapped, so a loud mix distorts instead of jumping sign.
// Full scale is 32000, a little under the 16-bit limit: 1.5 and 1.0 both give 32000, -0.5 gives
// -16000.
int16_t to16(double v) { return static_cast<int16_t>(std::clamp(v, -1.0, 1.0) * 32000.0); }

// Rounds down to whole frames: 0.12 s at 31250 gives 3750.
size_t frames_of(double seconds, uint32_t rate) { return static_cast<size_t>(seconds * rate); }

// A draw of 0 gives -1 and 32767 gives 1. The draws come from the shared generator, so what a
// sound gets depends on how many were taken before it.
double noise() { return os_rand() / 16383.5 - 1.0; }

// The rate is only recorded with the samples; nothing is resampled here, so it must be the rate
// the values were computed for.
mkbank_pcm from_float(const std::vector<double> &v, uint32_t rate = MKSOUND_RATE)
{
    mkbank_pcm pcm;
    pcm.rate = rate;
    pcm.samples.reserve(v.size());
    for (double x : v)
        pcm.samples.push_back(to16(x));
    return pcm;
}

// Notes with an attack and an exponential decay; each note is {hz, start, length}.
struct Note {
    double hz, start, length;
};

// Adds the notes into one buffer, so they may overlap. A note running past `seconds` is cut there,
// and the sum is not levelled: from_float clips what exceeds 1. `decay` is per second, and
// `brightness` sets how much of the second and third harmonics is mixed in.
std::vector<double> render_notes(const std::vector<Note> &notes, double seconds, double amplitude, double decay,
                                 double brightness)
{
    std::vector<double> out(frames_of(seconds, MKSOUND_RATE), 0.0);
    for (const Note &n : notes) {
        size_t begin = frames_of(n.start, MKSOUND_RATE);
        size_t count = frames_of(n.length, MKSOUND_RATE);
        for (size_t i = 0; i < count && begin + i < out.size(); i++) {
            double t = static_cast<double>(i) / MKSOUND_RATE;
            // A 5 ms attack, the decay, and a 10 ms fade to zero at the note's end, so that
            // neither end clicks. With decay 5 a note is down to about 0.37 after 0.2 s.
            double env = std::min(1.0, t / 0.005) * std::exp(-t * decay) * std::min(1.0, (n.length - t) / 0.01);
            double ph = TAU * n.hz * t;
            out[begin + i] += amplitude * env * (std::sin(ph) + brightness * std::sin(2 * ph) / 2 +
                                                 brightness * std::sin(3 * ph) / 3);
        }
    }
    return out;
}

// Notes start `step` apart but ring for 0.6 s, so they overlap when the step is shorter. Four
// notes at 0.14 start at 0, 0.14, 0.28 and 0.42; the last ends at 1.02 s in a buffer of 1.16 s.
mkbank_pcm chime(std::vector<double> hz, double step)
{
    std::vector<Note> notes;
    for (size_t i = 0; i < hz.size(); i++)
        notes.push_back(Note{hz[i], i * step, 0.6});
    return from_float(render_notes(notes, step * hz.size() + 0.6, 0.45, 5.0, 0.2));
}

// A tone gliding from one pitch to another (revs, whooshes of pitch).
mkbank_pcm glide(double from, double to, double seconds, double amplitude, double buzz)
{
    std::vector<double> out(frames_of(seconds, MKSOUND_RATE));
    // The phase is summed sample by sample because the pitch keeps changing; multiplying the
    // current pitch by the time would bend the glide wrongly.
    double phase = 0;
    for (size_t i = 0; i < out.size(); i++) {
        double f = static_cast<double>(i) / out.size();
        phase += TAU * (from + (to - from) * f) / MKSOUND_RATE;
        // The fades are shares of the length, 5% in and 10% out: 6 ms and 12 ms for a sound of
        // 0.12 s.
        double env = std::min(1.0, f * 20) * std::min(1.0, (1 - f) * 10);
        out[i] = amplitude * env * (std::sin(phase) + buzz * std::sin(2 * phase) + buzz * 0.5 * std::sin(3 * phase));
    }
    return from_float(out);
}

// Noise shaped by a one-pole low-pass and an envelope rising then falling.
mkbank_pcm shaped_noise(double seconds, double amplitude, double smooth, double rise)
{
    std::vector<double> out(frames_of(seconds, MKSOUND_RATE));
    double y = 0;
    for (size_t i = 0; i < out.size(); i++) {
        double f = static_cast<double>(i) / out.size();
        // `smooth` must lie above 0 and at most 1: near 1 the noise passes almost unchanged, near
        // 0 only a low rumble is left.
        y += (noise() - y) * smooth;
        // `rise` is the share of the length at which the peak falls, and must be below 1. Zero is
        // fine, since the first branch is then not taken. With rise 0.5 the level is 0.5 at a
        // quarter of the way, 1 at the middle and 0.25 at three quarters.
        double env = f < rise ? f / rise : std::pow(1 - (f - rise) / (1 - rise), 2);
        // Low-passing weakens the noise roughly with the square root of `smooth`; dividing by it
        // keeps dull and bright sounds at a similar loudness for the same amplitude.
        out[i] = amplitude * env * y / std::sqrt(smooth);
    }
    return from_float(out);
}

// Returns the first channel as values in -1..1, reading the data as 16-bit little-endian. A
// missing, short or non-RIFF file gives an empty result, and `*rate` keeps the caller's value
// unless a format chunk is found.
std::vector<double> read_wave_mono(const std::string &path, uint32_t *rate)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<double> out;
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0)
        return out;
    // The top byte is made unsigned before the shift, since shifting it by 24 as a signed int
    // could reach the sign bit.
    auto le32 = [&](size_t p) { return b[p] | b[p + 1] << 8 | b[p + 2] << 16 | static_cast<uint32_t>(b[p + 3]) << 24; };
    uint16_t channels = 1;
    for (size_t p = 12; p + 8 <= b.size();) {
        uint32_t size = le32(p + 4);
        // Offsets count from the chunk's tag: 8 bytes of tag and size, 2 of format, then the
        // channels at 10 and the rate at 12. The bound covers the last byte read, p + 15.
        if (std::memcmp(&b[p], "fmt ", 4) == 0 && p + 16 <= b.size()) {
            channels = static_cast<uint16_t>(b[p + 10] | b[p + 11] << 8);
            *rate = le32(p + 12);
        } else if (std::memcmp(&b[p], "data", 4) == 0) {
            // A declared size larger than the file is cut to the bytes that are there.
            size_t end = std::min<size_t>(b.size(), p + 8 + size);
            // Steps over a whole frame but reads its first sample: in stereo q moves by 4 and the
            // right channel is skipped.
            for (size_t q = p + 8; q + 2 * channels <= end; q += 2 * channels)
                out.push_back(static_cast<int16_t>(b[q] | b[q + 1] << 8) / 32768.0);
            break;
        }
        // RIFF pads chunks to an even length, so a chunk of 5 bytes moves p by 14.
        p += 8 + size + (size & 1);
    }
    return out;
}

// Speaks a line through espeak-ng; a falling two-tone "voice" when it is not there.
mkbank_pcm speak(const std::string &text, const char *voice, const std::string &scratch)
{
    std::string command = "espeak-ng -v " + std::string(voice) + " -s 165 -w '" + scratch + "' \"" + text +
                          "\" >/dev/null 2>&1";
    // Stands as the rate if the wave file turns out to have no format chunk.
    uint32_t rate = 22050;
    std::vector<double> in;
    // A failed command leaves `in` empty, which leads to the fallback below just as an unreadable
    // file does.
    if (std::system(command.c_str()) == 0)
        in = read_wave_mono(scratch, &rate);
    std::remove(scratch.c_str());
    if (in.empty() || rate == 0)
        return glide(220, 160, 0.25 + 0.06 * text.size(), 0.4, 0.6);
    // Resampled to the bank rate and raised to a healthy level.
    double peak = 1e-6;
    // The peak starts just above zero, so a completely silent recording does not divide by zero
    // below.
    for (double x : in)
        peak = std::max(peak, std::abs(x));
    size_t n = static_cast<size_t>(in.size() * static_cast<double>(MKSOUND_RATE) / rate);
    std::vector<double> out(n);
    for (size_t i = 0; i < n; i++) {
        // Position in the source of output sample i: from 22050 to 31250, sample 1 lies at 0.7056
        // and is blended from source samples 0 and 1.
        double pos = static_cast<double>(i) * rate / MKSOUND_RATE;
        size_t j = static_cast<size_t>(pos);
        double frac = pos - j;
        // Near the end j + 1 can pass the last sample; the clamp repeats that sample instead.
        double a = in[std::min(j, in.size() - 1)], b = in[std::min(j + 1, in.size() - 1)];
        out[i] = (a + (b - a) * frac) * 0.8 / peak;
    }
    return from_float(out);
}

// ---- the effects bank ----

enum Effect {
    // The values index `sample` in effects_bank, so FX_COUNT must stay last. looping() also relies
    // on the order: whatever stands from FX_HISS on is looped.
    FX_BLIP, FX_CRASH, FX_THUMP, FX_WHOOSH, FX_CLICK, FX_TICK, FX_BEEP, FX_BOOM, FX_RUMBLE, FX_FANFARE, FX_SAD,
    FX_REV_UP, FX_REV_DOWN, FX_BOOST, FX_SCRAPE, FX_COIN, FX_PAID, FX_CHIME, FX_WIND, FX_MUSIC,
    FX_LOW_CALL, FX_LOWER_CALL, FX_HIGH_CALL, // the reactions to certain initials
    // Places along the track, looped while the sled is near them.
    FX_HISS, FX_GUST, FX_GHOST, FX_HUM, FX_FUNICULAR, FX_WATER, FX_COUNT
};

constexpr double PLACE_SECONDS = 2.0;

// A steady sound for a loop: low-passed noise and whole-period tones, each under a swell of
// `swells` whole cycles, so the loop has no seam but the noise's own.
mkbank_pcm place_sound(double smooth, double noise_level, double hz, double tone_level, double vibrato, int swells,
                       double swell_depth)
{
    std::vector<double> out(frames_of(PLACE_SECONDS, MKSOUND_RATE));
    // Rounding to whole periods brings the tone back to its starting phase at the seam: 330 Hz
    // over 2 s is 660 periods. With hz 0 the phase stays at 0 and the tone is silent unless
    // vibrato is given.
    double periods = std::round(hz * PLACE_SECONDS);
    double y = 0;
    for (size_t i = 0; i < out.size(); i++) {
        double f = static_cast<double>(i) / out.size();
        y += (noise() - y) * smooth;
        // `vibrato` is a phase swing in radians, not a pitch. It makes three whole cycles per
        // loop, so it too is back at zero at the seam.
        double phase = TAU * periods * f + vibrato * std::sin(TAU * 3 * f);
        // The level moves between 1 - swell_depth and 1: a depth of 0.7 dips to 0.3.
        double swell = 1.0 - swell_depth * (0.5 + 0.5 * std::sin(TAU * swells * f));
        out[i] = swell * (noise_level * y / std::sqrt(smooth) + tone_level * std::sin(phase));
    }
    return from_float(out);
}

// Decides in effects_bank whether a call repeats or plays once. A one-shot effect added after
// FX_HISS would be looped.
bool looping(Effect e) { return e == FX_MUSIC || e == FX_WIND || e >= FX_HISS; }

mkbank_pcm effect_sound(Effect e)
{
    switch (e) {
    case FX_BLIP: return glide(660, 880, 0.12, 0.4, 0.2);
    case FX_CRASH: return shaped_noise(0.7, 0.7, 0.35, 0.02);
    case FX_THUMP: return shaped_noise(0.3, 0.75, 0.04, 0.03);
    case FX_WHOOSH: return shaped_noise(0.6, 0.7, 0.12, 0.5);
    case FX_CLICK: return shaped_noise(0.03, 0.7, 0.6, 0.1);
    case FX_TICK: return glide(1800, 1800, 0.04, 0.5, 0.0);
    case FX_BEEP: return glide(880, 880, 0.25, 0.45, 0.1);
    case FX_BOOM: return shaped_noise(1.4, 0.75, 0.03, 0.01);
    case FX_RUMBLE: return shaped_noise(2.0, 0.9, 0.015, 0.3);
    case FX_FANFARE: return chime({523.3, 659.3, 784.0, 1046.5}, 0.14);
    case FX_SAD: return chime({392.0, 370.0, 349.2, 329.6}, 0.3);
    case FX_REV_UP: return glide(70, 160, 0.8, 0.5, 0.9);
    case FX_REV_DOWN: return glide(160, 70, 0.8, 0.5, 0.9);
    case FX_BOOST: return glide(200, 900, 0.5, 0.4, 0.5);
    case FX_SCRAPE: return shaped_noise(0.5, 0.6, 0.8, 0.1);
    case FX_COIN: return chime({987.8, 1318.5}, 0.09);
    case FX_PAID: return chime({1318.5, 1568.0, 2093.0}, 0.1);
    case FX_CHIME: return chime({1046.5, 1568.0}, 0.12);
    case FX_WIND: return shaped_noise(3.0, 0.5, 0.02, 0.5);
    case FX_MUSIC: return mksound_tune(20, 4.0);
    case FX_LOW_CALL: return glide(160, 115, 0.9, 0.5, 0.6);
    case FX_LOWER_CALL: return glide(120, 90, 1.0, 0.5, 0.7);
    case FX_HIGH_CALL: return glide(220, 150, 0.7, 0.5, 0.5);
    case FX_HISS: return place_sound(0.8, 0.3, 0, 0, 0, 6, 0.2);
    case FX_GUST: return place_sound(0.02, 0.6, 0, 0, 0, 1, 0.6);
    case FX_GHOST: return place_sound(0.05, 0.1, 330, 0.3, 6.0, 2, 0.7);
    case FX_HUM: return place_sound(0.05, 0.1, 60, 0.45, 0, 4, 0.2);
    case FX_FUNICULAR: return place_sound(0.3, 0.25, 90, 0.3, 0, 8, 0.5);
    case FX_WATER: return place_sound(0.15, 0.5, 0, 0, 0, 10, 0.4);
    // Not a sound. Having no default lets compilers warn of an effect without a case; a value that
    // gets through plays the short plain tone below.
    case FX_COUNT: break;
    }
    return glide(440, 440, 0.1, 0.3, 0);
}

struct EffectCall {
    uint32_t call;
    Effect effect;
};

// The calls the game names, with a sound that fits what each is used for.
constexpr EffectCall EFFECT_CALLS[] = {
    {1, FX_BOOST},     {2, FX_REV_UP},     {16, FX_CRASH},   {19, FX_THUMP},     {20, FX_CRASH},
    {21, FX_WHOOSH},   {27, FX_THUMP},     {30, FX_THUMP},   {31, FX_RUMBLE},    {33, FX_RUMBLE},
    {35, FX_BOOM},     {47, FX_CRASH},     {48, FX_RUMBLE},  {49, FX_BOOM},      {59, FX_BOOM},
    {62, FX_CHIME},    {68, FX_BOOM},      {71, FX_CLICK},   {74, FX_WIND},      {75, FX_WIND},
    {93, FX_FANFARE},  {94, FX_SAD},       {96, FX_WHOOSH},  {97, FX_TICK},      {101, FX_WHOOSH},
    {103, FX_BOOST},   {104, FX_BOOST},    {105, FX_BOOST},  {107, FX_CRASH},    {108, FX_THUMP},
    {110, FX_REV_DOWN}, {133, FX_BOOST},   {144, FX_FANFARE}, {145, FX_CLICK},   {146, FX_CHIME},
    {153, FX_RUMBLE},  {154, FX_BOOM},     {156, FX_RUMBLE}, {160, FX_COIN},     {161, FX_PAID},
    {162, FX_BEEP},    {163, FX_SCRAPE},   {164, FX_MUSIC},  {165, FX_MUSIC},    {166, FX_LOW_CALL},
    {167, FX_LOWER_CALL}, {168, FX_HIGH_CALL}, {170, FX_CLICK},
    {183, FX_WHOOSH},  {184, FX_WHOOSH},   {1035, FX_FANFARE},
    // The places the track's ambient zones play: flare, wind, ghost, gondola, funicular, water.
    {25, FX_HISS},     {32, FX_GUST},      {37, FX_GHOST},   {70, FX_HUM},       {72, FX_FUNICULAR},
    {76, FX_WATER},
};
constexpr uint32_t EFFECT_NUMBERS = 200;  // calls 0..199 all play something

// Calls without an entry in EFFECT_CALLS cycle through these by number: call 8 gets index 2,
// FX_WHOOSH.
constexpr Effect FILLER[] = {FX_BLIP, FX_THUMP, FX_WHOOSH, FX_CLICK, FX_CRASH, FX_BEEP};

mkbank_t effects_bank()
{
    mkbank_t bank;
    int sample[FX_COUNT];
    // Each effect is synthesized once and its sample shared by the calls that use it. The enum's
    // order is also the order of the noise draws, so moving an effect changes the noise of others.
    for (int e = 0; e < FX_COUNT; e++)
        sample[e] = mkbank_add_sample(&bank, effect_sound(static_cast<Effect>(e)));
    for (uint32_t c = 0; c < EFFECT_NUMBERS; c++)
        mkbank_one_shot(&bank, c, sample[FILLER[c % std::size(FILLER)]]);
    for (const EffectCall &ec : EFFECT_CALLS) {
        // The table reaches past the filler range: call 1035 needs 1036 slots. The max keeps a
        // lower call from shrinking the list again, and slots without a sound stay empty.
        bank.calls.resize(std::max<size_t>(bank.calls.size(), ec.call + 1));
        // Drops the filler set above, so that the call plays just the chosen effect.
        bank.calls[ec.call].reset();
        if (looping(ec.effect))
            mkbank_looping(&bank, ec.call, sample[ec.effect]);
        else
            mkbank_one_shot(&bank, ec.call, sample[ec.effect]);
    }
    return bank;
}

// ---- the speech bank ----

struct Line {
    uint32_t call;
    const char *text;
};

// speech_bank looks entries up while walking ANNOUNCER_FIRST to ANNOUNCER_LAST, so a call outside
// that range would never be spoken.
constexpr Line ANNOUNCER[] = {
    {1000, "choose your rider"}, {1001, "join now"},     {1002, "choose your track"}, {1003, "choose your sled"},
    {1007, "summit"},            {1008, "downtown"},     {1010, "glacier"},           {1012, "forest"},
    {1013, "canyon"},            {1014, "village"},      {1021, "new high score"},    {1026, "hurry up"},
    {1028, "three"},             {1029, "two"},          {1030, "one"},               {1034, "go"},
    {1035, "checkpoint"},        {1048, "finished"},     {1062, "winner"},            {1065, "first place"},
    {1067, "free race"},         {1075, "you rule the mountain"},
    {SNGAME_RACE_OVER_SPEECH, "race over"}, {SNGAME_TIME_UP_SPEECH, "time is up"},
};
constexpr const char *ANNOUNCER_FILLER[] = {"yeah", "nice move", "look out", "race over", "time is up", "game over"};
// Both ends are included, 80 calls.
constexpr uint32_t ANNOUNCER_FIRST = 1000, ANNOUNCER_LAST = 1079;

struct Rider {
    uint32_t base;  // the rider's calls are base .. base + RIDER_CALLS - 1
    const char *voice;
    const char *lines[4];
};

constexpr uint32_t RIDER_CALLS = 60;
constexpr Rider RIDERS[] = {
    {0, "en+m3", {"out of my way", "too slow", "see you", "ha ha"}},
    {400, "en+f3", {"bye bye", "catch me", "whoo hoo", "nice try"}},
    {200, "en+m1", {"eat snow", "later", "yee haw", "oops"}},
    {100, "en+f2", {"move it", "too easy", "wow", "hey"}},
    {500, "en+m7", {"boom", "watch this", "oh no", "ha"}},
    {300, "en+f4", {"coming through", "so long", "yes", "ouch"}},
};

// `scratch` is one temporary wave file reused line after line; speak removes it before it returns.
mkbank_t speech_bank(const std::string &scratch)
{
    mkbank_t bank;
    std::map<std::string, int> spoken;  // a line said once serves every call that says it
    auto line = [&](const char *text, const char *voice) {
        // The voice is part of the key, because the same words from another rider need their own
        // sample.
        std::string key = std::string(voice) + ":" + text;
        auto found = spoken.find(key);
        if (found != spoken.end())
            return found->second;
        return spoken[key] = mkbank_add_sample(&bank, speak(text, voice, scratch));
    };
    for (uint32_t c = ANNOUNCER_FIRST; c <= ANNOUNCER_LAST; c++) {
        const char *text = ANNOUNCER_FILLER[c % std::size(ANNOUNCER_FILLER)];
        // The search runs to the end of the table, so if a call were listed twice the later text
        // would win.
        for (const Line &l : ANNOUNCER)
            if (l.call == c)
                text = l.text;
        mkbank_one_shot(&bank, c, line(text, "en+m2"));
    }
    // The four lines repeat through the rider's calls: 401 and 405 both say "catch me".
    for (const Rider &rider : RIDERS)
        for (uint32_t k = 0; k < RIDER_CALLS; k++)
            mkbank_one_shot(&bank, rider.base + k, line(rider.lines[k % 4], rider.voice));
    return bank;
}

// ---- tunes ----

constexpr const char *TUNE_BANKS[] = {"dctunew", "switunew", "himtunew", "chetunew", "olytunew",
                                      "alatunew", "hautunew", "strtunew", "attractw"};

// The position in TUNE_BANKS also picks the tune, so reordering the names changes which melody
// each bank gets. The tune is call 0.
mkbank_t tune_bank(int index)
{
    mkbank_t bank;
    mkbank_looping(&bank, 0, mkbank_add_sample(&bank, mksound_tune(index, 6.0)));
    return bank;
}

// The speaker test bank: a tune, two tones and a sound for each side.
mkbank_t test_bank()
{
    mkbank_t bank;
    mkbank_looping(&bank, 0, mkbank_add_sample(&bank, mksound_tune(9, 6.0)));
    mkbank_looping(&bank, 2, mkbank_add_sample(&bank, mksound_tone(100, 1.0, 0.6)));
    mkbank_looping(&bank, 3, mkbank_add_sample(&bank, mksound_tone(1000, 1.0, 0.5)));
    // One sample serves both calls, 6 and 8.
    int side = mkbank_add_sample(&bank, mksound_noise_burst(0.5, 0.6, 0.3));
    mkbank_looping(&bank, 6, side);
    mkbank_looping(&bank, 8, side);
    return bank;
}

// A call's channel starts at half its script volume; ours play at full, so that the
// caller's volume alone sets the level.
void full_volume(mkbank_t *bank)
{
    // Unset calls are skipped. The volume command goes to the front so that it takes effect before
    // the call's other commands.
    for (auto &call : bank->calls)
        if (call)
            call->commands.insert(call->commands.begin(), mkbank_command{0, {7, 0, 127}, -1});
}

// Takes the bank by value, so the volume commands go into its own copy. They must be added before
// mkbank_build turns the bank into bytes.
bool write_bank(const std::string &dir, const char *name, mkbank_t bank)
{
    std::string path = dir + "/" + name + ".bnk";
    full_volume(&bank);
    if (mkbank_write_file(path, mkbank_build(bank)))
        return true;
    std::fprintf(stderr, "mkdata: cannot write %s\n", path.c_str());
    return false;
}

}  // namespace

// The length gives way to the pitch: 3 Hz for 0.5 s rounds to 2 periods and lasts 0.667 s. At
// least one period is kept; hz must be above zero, as it divides.
mkbank_pcm mksound_tone(double hz, double seconds, double amplitude)
{
    // Whole periods, so the tone loops without a click.
    double periods = std::max(1.0, std::round(hz * seconds));
    size_t n = frames_of(periods / hz, MKSOUND_RATE);
    std::vector<double> out(n);
    // The periods are spread over the n whole frames, so the fraction of a frame lost in rounding
    // shifts the pitch slightly instead of leaving a step at the seam.
    for (size_t i = 0; i < n; i++)
        out[i] = amplitude * std::sin(TAU * periods * i / n);
    return from_float(out);
}

mkbank_pcm mksound_noise_burst(double seconds, double amplitude, double smooth)
{
    return shaped_noise(seconds, amplitude, smooth, 0.02);
}

mkbank_pcm mksound_engine(double hz, double seconds)
{
    // A buzzing hum of whole periods with a slow throb, so that it loops seamlessly.
    size_t n = frames_of(seconds, MKSOUND_ENGINE_RATE);
    // Unlike mksound_tone, the length is kept and the pitch gives way: 82.5 Hz over 1 s becomes 83
    // periods.
    double periods = std::round(hz * seconds);
    std::vector<double> out(n);
    for (size_t i = 0; i < n; i++) {
        double ph = TAU * periods * i / n;
        // Four whole cycles per sample, between 0.7 and 1, so the throb also meets itself at the
        // seam.
        double throb = 0.85 + 0.15 * std::sin(TAU * 4 * i / n);
        // 2.25 is the sum of the four harmonic weights, so the result cannot exceed 0.55.
        out[i] = 0.55 * throb * (std::sin(ph) + 0.6 * std::sin(2 * ph) + 0.4 * std::sin(3 * ph) + 0.25 * std::sin(5 * ph)) / 2.25;
    }
    return from_float(out, MKSOUND_ENGINE_RATE);
}

mkbank_pcm mksound_tune(int track, double seconds)
{
    // A bass line and an arpeggio over four chords; the key and tempo change per track.
    static constexpr int CHORDS[4][3] = {{0, 4, 7}, {-3, 0, 4}, {-7, -3, 0}, {-5, -1, 2}};
    // The root climbs a semitone per track and starts over every seven: tracks 0 and 7 share 220
    // Hz but begin the arpeggio on different chord notes.
    double root = 220.0 * std::pow(2.0, (track % 7) / 12.0);
    int steps = 32;
    double step = seconds / steps;
    std::vector<Note> lead, bass;
    for (int s = 0; s < steps; s++) {
        const int *chord = CHORDS[(s / 8) % 4];
        // Degrees are semitones from the root; the second half of each chord's eight steps is an
        // octave up. Track 0, step 5: chord[2] is 7, plus 12 is 19, about 659 Hz. `track` must not
        // be negative, or the index would be too.
        int degree = chord[(s + track) % 3] + ((s % 8) >= 4 ? 12 : 0);
        lead.push_back(Note{root * std::pow(2.0, degree / 12.0), s * step, step * 0.95});
        // Two bass notes per chord, an octave below the root and on the chord's first degree, each
        // ending just before the next starts.
        if (s % 4 == 0)
            bass.push_back(Note{root / 2 * std::pow(2.0, chord[0] / 12.0), s * step, step * 3.9});
    }
    std::vector<double> a = render_notes(lead, seconds, 0.3, 4.0, 0.5);
    std::vector<double> b = render_notes(bass, seconds, 0.35, 1.0, 0.8);
    // Both parts were rendered for the same `seconds`, so b is as long as a.
    for (size_t i = 0; i < a.size(); i++)
        a[i] += b[i];
    return from_float(a);
}

bool mksound_write_all(const std::string &dir)
{
    // A fixed seed makes the noise come out the same on each run, as long as the banks are built
    // in the same order.
    os_srand(1);
    bool ok = write_bank(dir, "standfxw", effects_bank());
    // The write stands before `&& ok`, so a failure earlier on does not stop the remaining files
    // from being tried.
    ok = write_bank(dir, "speechw", speech_bank(dir + "/speech.tmp.wav")) && ok;
    for (size_t i = 0; i < std::size(TUNE_BANKS); i++)
        ok = write_bank(dir, TUNE_BANKS[i], tune_bank(static_cast<int>(i))) && ok;
    ok = write_bank(dir, "ttestw", test_bank()) && ok;
    struct {
        const char *name;
        double hz;
    } engines[] = {{"englow1.WAV", 55}, {"engmid1.WAV", 82.5}, {"enghigh1.WAV", 110}};
    for (const auto &e : engines)
        ok = mkbank_write_file(dir + "/" + e.name, mkbank_wave(mksound_engine(e.hz, 1.0))) && ok;
    return ok;
}
