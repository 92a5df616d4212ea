// Recording stand-ins for attract mode (snatt).
#include "snatt.h"

#include "pc/vemko/vemko.h"
#include "snfakes.h"

int32_t snatt_attract_game_running()
{
    snfakes_call("snatt_attract_game_running()");
    return static_cast<int32_t>(snfakes_value("snatt_attract_game_running"));
}

void snatt_setup() { snfakes_call("snatt_setup()"); }
// Attract's clean-up ends its processes, the demo race's among them.
void snatt_stop()
{
    snfakes_call("snatt_stop()");
    snfakes_set("snatt_attract_game_running", 0);
}
void snatt_exit()
{
    snfakes_call("snatt_exit()");
    snfakes_set("snatt_attract_game_running", 0);
}
void snatt_cleanup()
{
    snfakes_call("snatt_cleanup()");
    snfakes_set("snatt_attract_game_running", 0);
}
void snatt_start_coin_messages() { snfakes_call("snatt_start_coin_messages()"); }
void snatt_restart_coin_messages() { snfakes_call("snatt_restart_coin_messages()"); }

// Waits as the real one does without linked cabinets, so a page keeps its timing.
void snatt_sync_wait(int32_t ticks)
{
    snfakes_call("snatt_sync_wait(%d)", ticks);
    for (; ticks > 0; ticks--)
        sleep_me(1);
}

namespace
{
snatt_page_hook_t page_hook;
}

// The hook is kept, so a test can run it as the attract clean-up would.
void snatt_set_page_hook(snatt_page_hook_t hook)
{
    snfakes_call("snatt_set_page_hook()");
    page_hook = hook;
}

void snatt_clear_page_hook()
{
    snfakes_call("snatt_clear_page_hook()");
    page_hook = nullptr;
}

snatt_page_hook_t snfakes_snatt_page_hook() { return page_hook; }

int32_t snatt_backdrop(snatt_tile_t *, int32_t count, const char *const *names, int32_t sprite_id, int32_t kind)
{
    snfakes_call("snatt_backdrop(%d, %s..%s, %d, %d)", count, names[0], names[count - 1], sprite_id, kind);
    return 0;
}

void snatt_tile_delete(snatt_tile_t *, int32_t count, int32_t kind)
{
    snfakes_call("snatt_tile_delete(%d, %d)", count, kind);
}

void snatt_start_join() { snfakes_call("snatt_start_join()"); }
void snatt_stop_pages() { snfakes_call("snatt_stop_pages()"); }
