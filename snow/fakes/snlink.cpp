// Recording stand-ins for the link protocol (snlink).
#include "snlink.h"

#include <cstring>
#include <string>

#include "snfakes.h"
#include "timer.h"

void snlink_init() { snfakes_call("snlink_init()"); }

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

int snlink_select_active()
{
    snfakes_call("snlink_select_active()");
    return snfakes_int("snlink_select_active");
}

void snlink_set_select_hold()
{
    snfakes_call("snlink_set_select_hold()");
}

// Entity states are kept as the link keeps them: the last one given for an entity, stamped with
// the clock, read back while at most 5000 ms old. The stamp lives among the answers, so a reset
// of the fakes forgets every state.
namespace
{
uint32_t kept[12][SNLINK_ENTITY_WORDS];
std::string stamp(int32_t entity) { return "snlink.stamp" + std::to_string(entity); }
} // namespace

void snlink_set_entity_state(const uint32_t *state, int32_t entity)
{
    snfakes_call("snlink_set_entity_state(%d)", entity);
    if (entity < 0 || entity >= 12)
        return;
    std::memcpy(kept[entity], state, sizeof kept[entity]);
    kept[entity][0] = static_cast<uint32_t>(entity);
    snfakes_set(stamp(entity), timer_get_time() + 1.0); // 0 stands for none
}

int32_t snlink_get_entity_state(uint32_t *state, int32_t entity)
{
    if (entity < 0 || entity >= 12)
        return 0;
    double at = snfakes_value(stamp(entity));
    if (at == 0.0 || timer_get_time() - static_cast<uint32_t>(at - 1.0) > 5000)
        return 0;
    std::memcpy(state, kept[entity], sizeof kept[entity]);
    return 1;
}

void snlink_set_finish_line(const int32_t *record)
{
    snfakes_call("snlink_set_finish_line(%d, %d, %d)", record[0], record[1], record[2]);
}

// The game-over record is held as the link holds it: the last one sent, or one a test gave
// with snfakes_snlink_hold_game_over.
namespace
{
int32_t held_game_over[SNLINK_GAME_OVER_WORDS];
}

void snfakes_snlink_hold_game_over(const int32_t *record)
{
    std::memcpy(held_game_over, record, sizeof held_game_over);
    snfakes_set("snlink.game_over", 1);
}

void snlink_send_game_over(const int32_t *record)
{
    std::string line = "snlink_send_game_over(";
    for (int i = 0; i < SNLINK_GAME_OVER_WORDS; i++)
        line += (i ? " " : "") + std::to_string(record[i]);
    snfakes_call("%s)", line.c_str());
    if (!snfakes_int("snlink.game_over.keep"))
        snfakes_snlink_hold_game_over(record);
}

int32_t snlink_get_game_over(int32_t *record)
{
    if (!snfakes_int("snlink.game_over"))
        return 0;
    std::memcpy(record, held_game_over, sizeof held_game_over);
    return 1;
}
