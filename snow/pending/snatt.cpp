// Bodies until the module snatt (attract mode) replaces them: attract shows the coin messages
// over the high-score table of the current track, page after page, and after a game the
// continue countdown first; no other pages, no backdrops.
#include "snatt.h"

#include "coin.h"
#include "cont.h"
#include "hstdpage.h"
#include "pc/vemko/vemko.h"
#include "sngame.h"
#include "snmain.h"
#include "snsnd.h"

namespace
{
snatt_page_hook_t page_hook;

constexpr int32_t AFTER_GAME_TABLE_TICKS = 480, TABLE_TICKS = 600;

void table_page(int32_t ticks)
{
    int32_t track = sngame_get_track_index();
    hstd_debug_check_table(track);
    iqcreate("attpage", HSTDPAGE_CLASS, hstdpage_proc, track, ticks, HSTDPAGE_ATTRACT, 0);
    while (existp(HSTDPAGE_CLASS, 0xFFFF))
        sleep_me(1);
}

// The attract main's after-game step, then its table page for ever.
void attract_main(intptr_t *)
{
    if (sngame_get_attract_volume_pending()) {
        sngame_set_attract_volume_pending(0);
        snsnd_audio().SetMasterVolume(coin_volume_level);
        cont_start();
        while (existp(CONT_CLASS, 0xFFFF))
            sleep_me(1);
        table_page(AFTER_GAME_TABLE_TICKS);
    }
    snsnd_audio().SetMasterVolume(coin_attract_volume);
    for (;;)
        table_page(TABLE_TICKS);
}
} // namespace

int32_t snatt_attract_game_running() { return existp(COIN_DEMO_CLASS, 0xFFFF); }

void snatt_setup()
{
    snatt_restart_coin_messages();
    int32_t after_game = sngame_get_attract_volume_pending();
    iqcreate("attmain", SNATT_MAIN_CLASS, attract_main, 0, 0, 0, 0);
    if (after_game)
        qcreate("contflag", CONT_CLASS, cont_flag_proc, 0, 0, 0, 0);
}

void snatt_stop()
{
    killall(SNATT_MAIN_CLASS, 0xFFFF);
    snatt_cleanup();
}

void snatt_exit() { snatt_cleanup(); }

void snatt_cleanup()
{
    coin_stop_messages();
    pexa_delete_strings_by_id(SNATT_TEXT_ID, -1);
    if (page_hook) {
        snatt_page_hook_t hook = page_hook;
        page_hook = nullptr;
        hook();
    }
    for (uint16_t c = SNATT_FIRST_PAGE_CLASS; c <= SNATT_LAST_PAGE_CLASS; c++)
        killall(c, 0xFFFF);
}

void snatt_start_coin_messages()
{
    coin_stop_messages();
    coin_start_volume_proc();
    qcreate("coinmesg", COIN_MESSAGE_CLASS, coin_message_proc, 0, 0, 0, 0);
    qcreate("credmesg", COIN_CREDIT_MESSAGE_CLASS, coin_credit_message_proc, 0, 0, 0, 0);
}

void snatt_restart_coin_messages()
{
    snmain_set_frame_pacing(0);
    snatt_start_coin_messages();
    page_hook = nullptr;
}

// Alone: the plain wait.
void snatt_sync_wait(int32_t ticks)
{
    for (; ticks > 0; ticks--)
        sleep_me(1);
}

void snatt_set_page_hook(snatt_page_hook_t hook) { page_hook = hook; }
void snatt_clear_page_hook() { page_hook = nullptr; }

int32_t snatt_backdrop(snatt_tile_t *, int32_t, const char *const *, int32_t, int32_t) { return 0; }
void snatt_tile_delete(snatt_tile_t *, int32_t, int32_t) {}

void snatt_start_join() {}
void snatt_stop_pages() {}
