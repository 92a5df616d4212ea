// Mixer set-up at start-up: only the wave output reaches the speakers, at full level. On ALSA's
// simple mixer of card 0: "Master" is the speakers, "PCM" the wave output, every other playback
// element a source of the speakers.
#pragma once

constexpr const char *TV_MIXER_SPEAKERS = "Master";
constexpr const char *TV_MIXER_WAVE_OUT = "PCM";

// The mixer as the set-up sees it; tests install a fake.
struct tvmixer_ops_t {
    int (*devices)();               // sound cards present
    bool (*open)(int device);       // that card's mixer
    int (*elements)();              // playback elements of the open mixer, in its order
    const char *(*name)(int element);
    bool (*has_volume)(int element);
    bool (*has_switch)(int element);  // the playback switch: on lets the sound through
    bool (*set_volume_full)(int element);
    bool (*set_switch)(int element, bool on);
};
const tvmixer_ops_t *tvmixer_set_ops(const tvmixer_ops_t *ops);  // nullptr: ALSA

// Mutes every source of the speakers, then sets the speakers and the wave output to full
// volume, unmuted. Every failure is printed (headed by `program`) and the set-up goes on.
void mixer_setup(const char *program);
