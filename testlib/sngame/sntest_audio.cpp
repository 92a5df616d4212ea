// The audio library as the sound layer calls it, recorded into the test log. A command fails
// while its failure count (set by the test) is above 0, one failure a call.
#include "sntest.h"
#include "snsnd.h"

namespace
{
// The count lives among the test's answers under key: set to 2, it gives 1, 1 and then 0, as each
// failing call takes one off. An unset key reads as 0, so commands succeed by default.
int failing(const std::string &key)
{
    int32_t left = sntest_int(key);
    if (left <= 0)
        return 0;
    sntest_set(key, left - 1);
    return 1;
}

int init()
{
    sntest_call("audio_thunk_Init()");
    return failing("audio_thunk_Init failures");
}

int load_bank(const char *bank)
{
    // Logged before the outcome is decided, so failed tries appear in the log too; the bank name
    // in the key lets one bank fail while others load.
    sntest_call("audio_thunk_LoadBank(%s)", bank);
    return failing(std::string("audio_thunk_LoadBank failures ") + bank);
}

int unload_bank(const char *bank)
{
    sntest_call("audio_thunk_UnloadBank(%s)", bank);
    return failing(std::string("audio_thunk_UnloadBank failures ") + bank);
}

int sound_call(const char *bank, uint32_t call, int volume, int pan, uint32_t flags)
{
    sntest_call("audio_thunk_SoundCall(%s, %u, %d, %d, 0x%x)", bank, call, volume, pan, flags);
    // This answer is returned as it stands on each call and isn't counted down; unset, it is 0.
    return sntest_int("audio_thunk_SoundCall");
}

int stop_channels(uint32_t mask)
{
    sntest_call("audio_thunk_StopChannels(%u)", mask);
    return 0;
}

int set_channels_volume(uint32_t mask, int volume)
{
    sntest_call("audio_thunk_SetChannelsVolume(%u, %d)", mask, volume);
    return 0;
}

int set_master_volume(int volume)
{
    sntest_call("audio_thunk_SetMasterVolume(%d)", volume);
    return 0;
}

int stop_all()
{
    sntest_call("audio_thunk_StopAll()");
    return 0;
}

int load_engine_samples(const audio_engine_samples *names)
{
    sntest_call("audio_thunk_LoadEngineSamples(%s, %s, %s)", names->low, names->middle, names->high);
    return failing("audio_thunk_LoadEngineSamples failures");
}

int set_stream(int type, int level, int volume, int pan)
{
    sntest_call("audio_thunk_SetStream(%d, %d, %d, %d)", type, level, volume, pan);
    return 0;
}

int stop_stream(int type)
{
    sntest_call("audio_thunk_StopStream(%d)", type);
    return 0;
}

int get_status()
{
    sntest_call("audio_thunk_GetStatus()");
    return AUDIO_BOARD_STATUS;
}

int set_channel_mask(uint32_t mask)
{
    sntest_call("audio_thunk_SetChannelMask(%u)", mask);
    return 0;
}

// The entries are matched by position to the fields of snsnd_audio_t. Some share a signature, such
// as stop_channels and set_channel_mask, so the compiler would accept them swapped.
const snsnd_audio_t recording_audio = {init,           load_bank,          unload_bank, sound_call,
                                       stop_channels,  set_channels_volume, set_master_volume, stop_all,
                                       load_engine_samples, set_stream,   stop_stream, get_status, set_channel_mask};
} // namespace

// The table is static, so the pointer handed over stays valid for the whole run.
void sntest_install_audio() { snsnd_set_audio(&recording_audio); }
