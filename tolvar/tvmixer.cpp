// Mixer set-up: every source of the speakers muted, then the speakers and the wave output at
// full volume and unmuted, on card 0's mixer. Nothing here stops the start-up; a machine
// without a sound card says so once.
#include "tolvar/tvmixer.h"

#include <alsa/asoundlib.h>

#include "sound/sound.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// ---- ALSA's simple mixer ----
snd_mixer_t *mixer;  // never closed: the set-up is done once
// Elements of the opened mixer that have a playback volume or a playback switch. Every int index
// taken by the functions below is a position in this list, so it holds only until the next
// alsa_open.
std::vector<snd_mixer_elem_t *> playback;

// snd_card_next goes from -1 to the first card and sets card back to -1 after the last, which ends
// the loop. Card numbers may have gaps: cards 0 and 2 count as 2.
int alsa_devices()
{
    snd_quiet_alsa();  // failures are ours to report
    int count = 0;
    for (int card = -1; snd_card_next(&card) == 0 && card >= 0;)
        count++;
    return count;
}

// Works on the local handle and hands it to mixer only when each step has succeeded, so a failed
// open leaves mixer and playback as they were.
bool alsa_open(int device)
{
    char name[32];
    snprintf(name, sizeof name, "hw:%d", device);
    snd_mixer_t *m;
    if (snd_mixer_open(&m, 0) < 0)
        return false;
    // The order matters: the card is attached, the simple element class registered, and only then
    // does the load create the elements walked below. The first failure skips the rest.
    if (snd_mixer_attach(m, name) < 0 || snd_mixer_selem_register(m, nullptr, nullptr) < 0 || snd_mixer_load(m) < 0) {
        snd_mixer_close(m);
        return false;
    }
    mixer = m;
    playback.clear();
    for (snd_mixer_elem_t *e = snd_mixer_first_elem(m); e; e = snd_mixer_elem_next(e))
        if (snd_mixer_selem_is_active(e) &&
            (snd_mixer_selem_has_playback_volume(e) || snd_mixer_selem_has_playback_switch(e)))
            playback.push_back(e);
    return true;
}

int alsa_elements() { return static_cast<int>(playback.size()); }

const char *alsa_name(int i) { return snd_mixer_selem_get_name(playback[i]); }

bool alsa_has_volume(int i) { return snd_mixer_selem_has_playback_volume(playback[i]); }

bool alsa_has_switch(int i) { return snd_mixer_selem_has_playback_switch(playback[i]); }

// The range is in the element's own units, so full volume differs from one element to the next and
// is asked for first. If that fails, the && keeps the unset high from being used.
bool alsa_set_volume_full(int i)
{
    long low, high;
    return snd_mixer_selem_get_playback_volume_range(playback[i], &low, &high) == 0 &&
           snd_mixer_selem_set_playback_volume_all(playback[i], high) == 0;
}

// In ALSA a playback switch that is on lets the sound through, so false mutes.
bool alsa_set_switch(int i, bool on) { return snd_mixer_selem_set_playback_switch_all(playback[i], on) == 0; }

const tvmixer_ops_t alsa_ops = {alsa_devices,    alsa_open,       alsa_elements,        alsa_name,
                                alsa_has_volume, alsa_has_switch, alsa_set_volume_full, alsa_set_switch};
// The set-up below reaches the mixer only through this pointer, so another table can stand in for
// ALSA.
const tvmixer_ops_t *ops = &alsa_ops;

// ---- The set-up ----
int find(const char *name)
{
    // The match is exact, capitals included, and the first element of that name wins.
    for (int i = 0; i < ops->elements(); i++)
        if (!strcmp(ops->name(i), name))
            return i;
    return -1;
}

// Full volume, then unmuted.
void open_up(const char *program, int line)
{
    // Volume and switch are handled apart: an element without a volume, or whose volume cannot be
    // set, is still unmuted.
    if (!ops->has_volume(line))
        fprintf(stderr, "%s: mixerGetLineControls failed.\n", program);
    else if (!ops->set_volume_full(line))
        fprintf(stderr, "%s: mixerSetControlDetails failed.\n", program);
    if (!ops->has_switch(line))
        fprintf(stderr, "%s: mixerGetLineControls failed.\n", program);
    else if (!ops->set_switch(line, true))
        fprintf(stderr, "%s: mixerSetControlDetails failed.\n", program);
}

}  // namespace

const tvmixer_ops_t *tvmixer_set_ops(const tvmixer_ops_t *table)
{
    const tvmixer_ops_t *previous = ops;
    ops = table ? table : &alsa_ops;
    return previous;
}

void mixer_setup(const char *program)
{
    int devices = ops->devices();
    printf("%d mixer devices are present.\n", devices);
    if (devices == 0) {  // no sound card: nothing failed, there is nothing to set
        printf("%s: no mixer on this machine; its set-up is skipped.\n", program);
        fflush(stdout);
        return;
    }
    bool opened = ops->open(0);
    if (!opened)
        fprintf(stderr, "%s: Could not open the mixer.\n", program);
    int speakers = opened ? find(TV_MIXER_SPEAKERS) : -1;
    if (!opened)
        fprintf(stderr, "%s: mixerGetDevCaps failed.\n", program);
    printf("%d audio line destinations are present for mixer device #0\n", speakers >= 0 ? 1 : 0);
    if (speakers < 0)
        fprintf(stderr, "%s: mixerGetLineInfo failed.\n", program);
    // The sources: every playback element but the speakers themselves, the wave output among them.
    std::vector<int> sources;
    // Without speakers the list stays empty, so nothing is muted.
    for (int i = 0; speakers >= 0 && i < ops->elements(); i++)
        if (i != speakers)
            sources.push_back(i);
    printf("%d connections are present for mixer device #0\n", static_cast<int>(sources.size()));
    fflush(stdout);
    // The number in brackets is the position among the sources, not the element index: with the
    // speakers at 0, element 5 is reported as (4).
    for (size_t n = 0; n < sources.size(); n++) {
        if (!ops->has_switch(sources[n]))
            fprintf(stderr, "%s: mixerGetLineControls failed. (%d)\n", program, static_cast<int>(n));
        else if (!ops->set_switch(sources[n], false))
            fprintf(stderr, "%s: mixerSetControlDetails failed. (%d)\n", program, static_cast<int>(n));
    }
    // This must follow the muting, since the wave output is one of the sources and has just been
    // muted with them.
    for (const char *name : {TV_MIXER_SPEAKERS, TV_MIXER_WAVE_OUT}) {
        int line = opened ? find(name) : -1;
        if (line < 0)
            fprintf(stderr, "%s: mixerGetLineInfo failed. (1)\n", program);
        else
            open_up(program, line);
    }
}
