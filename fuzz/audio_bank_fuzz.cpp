// Sound bank files from anywhere: the check and the loader must refuse what is bad without
// crashing, and a bank that loads must unload leaving no buffer or id behind.
#include <cstdint>
#include <cstdlib>

#include "audio_dsound.h"
#include "audio_thunk.h"
#include "audio_winzem2.h"
#include "os/osclock.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool started = [] {
        snd_choose_output("null");
        winzem2_use_manual_ticks(true);
        os_clock_use_virtual(0);
        return audio_thunk_Init() == 0;
    }();
    if (!started)
        std::abort();
    int buffers = snd_buffers_in_use();
    if (winzem2_bank_add("fuzz.bnk", data, size)) {
        // Every call of the bank plays and runs a while, then the bank goes.
        for (uint32_t call = 0; call < winzem2.banks[0].calls && call < 64; call++)
            audio_thunk_SoundCall("fuzz", call, 255, 127, 0);
        for (int tick = 0; tick < 20; tick++) {
            os_clock_advance_ms(8);
            winzem2_tick();
        }
        audio_thunk_StopAll();
        if (audio_thunk_UnloadBank("fuzz") != 0)
            std::abort();
    }
    if (winzem2.next_id != WZ_FIRST_SAMPLE_ID || snd_buffers_in_use() != buffers || winzem2.bank_count != 0)
        std::abort();
    return 0;
}
