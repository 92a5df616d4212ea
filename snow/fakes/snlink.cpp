// Recording stand-ins for the link protocol (snlink).
#include "snlink.h"

#include <cstring>

#include "snfakes.h"
#include "timer.h"

void snlink_init()
{
    snfakes_call("snlink_init()");
}

uint32_t snlink_get_live_nodes()
{
    snfakes_call("snlink_get_live_nodes()");
    return static_cast<uint32_t>(snfakes_int("snlink_get_live_nodes"));
}

uint32_t snlink_get_session_nodes()
{
    snfakes_call("snlink_get_session_nodes()");
    return static_cast<uint32_t>(snfakes_int("snlink_get_session_nodes"));
}

// Entity states are kept as the link keeps them: the last one given for an entity, stamped with
// the clock, read back while at most 5000 ms old.
namespace
{
struct kept_state {
    uint32_t words[SNLINK_ENTITY_WORDS];
    uint32_t time;
    bool present;
};
kept_state kept[12];
} // namespace

void snlink_set_entity_state(const uint32_t *state, int32_t entity)
{
    snfakes_call("snlink_set_entity_state(%d)", entity);
    if (entity < 0 || entity >= 12)
        return;
    std::memcpy(kept[entity].words, state, sizeof kept[entity].words);
    kept[entity].words[0] = static_cast<uint32_t>(entity);
    kept[entity].time = timer_get_time();
    kept[entity].present = !snfakes_int("snlink.forget");
}

int32_t snlink_get_entity_state(uint32_t *state, int32_t entity)
{
    if (entity < 0 || entity >= 12 || !kept[entity].present || timer_get_time() - kept[entity].time > 5000)
        return 0;
    std::memcpy(state, kept[entity].words, sizeof kept[entity].words);
    return 1;
}
