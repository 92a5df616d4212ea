// The link protocol's dispatcher over arbitrary messages: the header's session, node and kind in
// the first six bytes, the payload after them; then every table is read back.
#include <cstdint>
#include <cstring>

#include "net.h"
#include "os/osclock.h"
#include "snlink.h"
#include "timer.h"

namespace
{
void read_everything()
{
    uint32_t state[SNLINK_ENTITY_WORDS];
    int32_t record[SNLINK_GAME_OVER_WORDS];
    for (int n = 0; n < NET_MAX_PLAYERS; n++) {
        snlink_get_select_entity(record, n);
        snlink_get_select_level(record, n);
        snlink_get_sync(n);
    }
    for (int e = 0; e < 12; e++) {
        snlink_get_entity_state(state, e);
        snlink_get_finish_line(record, e);
    }
    snlink_get_game_over(record);
    snlink_get_attract_sync(record);
    snlink_get_select_hold();
    snlink_select_active();
    snlink_get_session_nodes();
    snlink_get_live_nodes();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool started = [] {
        os_clock_use_virtual();
        timer_init();
        snlink_init();
        return true;
    }();
    (void)started;
    constexpr size_t FIELDS = 6;
    if (size < FIELDS || size - FIELDS > NET_MAX_PAYLOAD)
        return 0;
    NetHeader header = {};
    std::memcpy(&header.session, data, 2);
    std::memcpy(&header.node, data + 2, 2);
    std::memcpy(&header.kind, data + 4, 2);
    header.length = static_cast<uint16_t>(size - FIELDS);
    snlink_dispatch(&header, data + FIELDS, static_cast<int>(size - FIELDS));
    read_everything();
    snlink_heartbeat(timer_get_time());
    return 0;
}
