// Race checkpoints: the ids passed this race, so that each checkpoint pays once.
#include "snchkpnt.h"

#include <array>

#include "sneaspp.h"
#include "snmsg.h"
#include "snsnd.h"
#include "sntimer.h"

namespace
{
constexpr int32_t NONE = -1;
constexpr uint32_t SHOW_CALL = 62, SHOW_FLAGS = 0x180;
constexpr int SHOW_VOLUME = 255;
const SpeechEntry CHECKPOINT_SPEECH[] = {{1035, 255, 120, 100}};

std::array<int32_t, SNCHKPNT_MAX> passed = [] {
    std::array<int32_t, SNCHKPNT_MAX> none;
    none.fill(NONE);
    return none;
}();

// The free entry for `id`; null when it was passed already or the list is full.
int32_t *entry_for(int32_t id)
{
    for (int32_t &entry : passed) {
        if (entry == id)
            return nullptr;
        if (entry == NONE)
            return &entry;
    }
    return nullptr;
}
} // namespace

void snchkpnt_clear() { passed.fill(NONE); }

void snchkpnt_pass_checkpoint(int32_t id, int32_t show)
{
    const EASPathpoint *point = sneas_find_EASPathpoint(id, SNCHKPNT_GROUP);
    if (!point)
        return;
    int32_t *entry = entry_for(id);
    if (!entry)
        return;
    // The bonus comes from a script: kept within the countdown's range whatever it says.
    int64_t remaining = int64_t{point->ints[0]} * 1000 + sntimer_get_remaining();
    sntimer_set_remaining(static_cast<int32_t>(remaining < 0 ? 0 : remaining > INT32_MAX ? INT32_MAX : remaining));
    *entry = id;
    if (!show)
        return;
    snsnd_effect_call(SHOW_CALL, SHOW_VOLUME, SHOW_FLAGS);
    snsnd_request_speech(CHECKPOINT_SPEECH, 1);
    snmsg2_show_checkpoint();
}
