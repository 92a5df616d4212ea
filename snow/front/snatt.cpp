// Attract mode: a fixed cycle of full-screen pages and the demo race, kept in step with the
// linked cabinets, under the coin and credit messages.
#include "snatt.h"

#include <cstdio>
#include <cstdlib>

#include "coin.h"
#include "cont.h"
#include "drstate.h"
#include "feedback.h"
#include "geolib.h"
#include "hstdpage.h"
#include "misc.h"
#include "miscperf.h"
#include "os/osrand.h"
#include "vemko/vemko.h"
#include "scroll.h"
#include "sngame.h"
#include "snlink.h"
#include "snmain.h"
#include "snselect.h"
#include "snship.h"
#include "snsnd.h"

namespace
{
// A main process walks through numbered steps, creates a child process for a page and sleeps until
// that process class is empty before it moves on. Image pages build twelve sprites, fade in, wait
// in snatt_sync_wait, fade out and free what they built. During that wait the step, tip, rotation,
// demo track and credits counter are exchanged with the linked cabinets, so these shared variables
// can change under a running page. A killed process does not reach its own clean-up, so image
// pages and the logo register a page hook, which snatt_cleanup runs before it kills the page
// classes.
constexpr int FADE_FRAMES = 16, START_FADE_FRAMES = 15, JOIN_FADE_FRAMES = 6;
constexpr int PAGE_END_SLEEP = 20;
constexpr uint32_t PAGE_BACKGROUND = 0xFF0000FF;
constexpr int32_t AFTER_GAME_TABLE_TICKS = 480, TABLE_TICKS = 600;
constexpr int32_t ROTATING_PAGES = 3, TIPS = 4;
constexpr int32_t MONKEY_RANGE = 4000;
constexpr int32_t JOIN_SPEECH = 1001, JOIN_SPEECH_VOLUME = 140;
constexpr uint32_t JOIN_SPEECH_FLAGS = 0x300;
constexpr int NAME_SIZE = 32;
// Smaller depths lie nearer the viewer: foreground tiles at -10 cover everything here, background
// tiles at 100 lie behind it, and the logo at 1.001 sits just in front of the loading image at
// 1.005.
constexpr float BACKGROUND_DEPTH = 100.0f, FOREGROUND_DEPTH = -10.0f;
constexpr float LOGO_X = 183.0f, LOGO_Y = 125.0f, LOGO_DEPTH = 1.001f, LOAD_DEPTH = 1.005f;
// Stretches the 256-pixel loading image over a 640 x 480 screen: 256 * 2.5 = 640 and 256 * 1.9 =
// 486.4.
constexpr float LOAD_X_SCALE = 2.5f, LOAD_Y_SCALE = 1.9f;
constexpr int32_t DEMO_ROWS = 8;
constexpr int32_t DEMO_ROSTER[DEMO_ROWS] = {0, 1, 2, 3, 4, 3, 2, 1}; // sled model = character

// Indexes into snatt_page_formats, so both must keep the same order. LINK_2, WEB and TIP_1 are
// also bases for arithmetic: the link pages, the three rotating pages and the four tips must stay
// consecutive.
enum : int { TITLE, FAMILY_TITLE, QUAN, LINK_2, LINK_3, LINK_4, WEB, LEGAL, AAMA, FREE_AT, TIP_1, CREDM = 14,
             CREDS, JOIN };

// The attract state: the linked cabinets share all but the flag.
int32_t page_index, demo_track_index, tip_index = -1, rotating_index, credits_countdown = SNATT_CREDITS_EVERY;
int32_t game_only;
int32_t monkey_pass = 1;
int32_t sync_errors;
snatt_page_hook_t page_hook;

// The image page on screen (one at a time).
snatt_tile_t page_tiles[SNATT_TILES];
// Static because the tiles and their images keep pointers to these names for as long as the page
// stands, well after page_build has returned.
char page_names[SNATT_TILES][NAME_SIZE];
bool page_contexts_open;
scroll_t *page_scroller;

sprite_image_t logo_image, load_image;
pexa_sprite_t *logo_sprite, *load_sprite;

// sleep_me takes 16 bits, so longer waits are split: 70000 ticks become one sleep of 65535 and one
// of 4465. Zero or less returns at once.
void sleep_ticks(int32_t ticks)
{
    for (; ticks > 0; ticks -= UINT16_MAX)
        sleep_me(static_cast<uint16_t>(ticks < UINT16_MAX ? ticks : UINT16_MAX));
}

// Polls once per pass until no process of the class is left. It makes no difference whether the
// process finished or was killed, which is how ending a page from outside lets the cycle go on.
void wait_class(uint16_t class_id)
{
    while (existp(class_id, 0xFFFF))
        sleep_me(1);
}

// True only when the adjustment could be read; callers test this before they look at the value,
// and so choose their own fallback.
bool adjustment(int number, int32_t *value) { return get_adjustment(number, value) == 0; }

// ---- Image pages ----------------------------------------------------------------------------

void page_cleanup()
{
    // Every part clears its own state, so a second call finds nothing to do. That matters because
    // a page calls this at its normal end and the page hook may call it as well.
    if (page_scroller) {
        scroll_stop(page_scroller);
        page_scroller = nullptr;
    }
    snatt_tile_delete(page_tiles, SNATT_TILES, SNATT_BACKGROUND);
    // The flag keeps the two context exits paired with the entries in page_build; they are left in
    // the reverse order.
    if (page_contexts_open) {
        Geolib_DestroyTextureContext();
        GameDrawState_ExitContext();
        page_contexts_open = false;
    }
}

void page_build(const char *format)
{
    const char *names[SNATT_TILES];
    for (int i = 0; i < SNATT_TILES; i++) {
        // The format takes the tile number: "title%02d.vrk" gives title03.vrk for tile 3.
        std::snprintf(page_names[i], NAME_SIZE, format, i);
        names[i] = page_names[i];
    }
    snatt_set_page_hook(page_cleanup);
    Geolib_CreateTextureContext();
    GameDrawState_EnterContext();
    page_contexts_open = true;
    pexa_set_background_color(PAGE_BACKGROUND);
    snatt_backdrop(page_tiles, SNATT_TILES, names, SNATT_BACKDROP_ID, SNATT_BACKGROUND);
}

// Runs an image page (class 2036, 2037 for the credits pages) and waits for its end.
void run_page(uint16_t class_id, int format, int32_t ticks, const char *text = nullptr)
{
    iqcreate("attpage", class_id, snatt_page_proc, reinterpret_cast<intptr_t>(snatt_page_formats[format]), ticks,
             reinterpret_cast<intptr_t>(text), 0);
    wait_class(class_id);
}

void table_page(int32_t ticks)
{
    int32_t track = sngame_get_track_index();
    // A non-zero result skips the page, and the cycle goes straight to its next step.
    if (hstd_debug_check_table(track))
        return;
    iqcreate("attpage", HSTDPAGE_CLASS, hstdpage_proc, track, ticks, HSTDPAGE_ATTRACT, 0);
    wait_class(HSTDPAGE_CLASS);
}

void attract_game()
{
    iqcreate("attgame", SNATT_PAGE_CLASS, snatt_logo_proc, 0, 0, 0, 0);
    iqcreate("attgame", SNATT_DEMO_CLASS, snatt_demo_proc, 0, 0, 0, 0);
    // Only the demo's class is waited for. The logo process sleeps forever and is removed by
    // snatt_stop_pages or snatt_cleanup.
    wait_class(SNATT_DEMO_CLASS);
}

bool free_game_shown()
{
    if (coin_is_free_play())
        return false;
    int32_t single = 0, linked = 0;
    if (adjustment(SNGAME_ADJ_SINGLE_FREE_RACE, &single) && single)
        return true;
    return adjustment(SNGAME_ADJ_LINKED_FREE_RACE, &linked) && linked;
}

// Returns when the step's page is over, or at once if its condition does not hold. The caller
// advances page_index afterwards, so a step that shows nothing costs no time.
void run_step(int32_t page)
{
    switch (page) {
    case 1: {
        int32_t family = 1;
        // An adjustment that cannot be read shows the family title, the same as a value of 1.
        run_page(SNATT_PAGE_CLASS, adjustment(SNATT_ADJ_FAMILY_MODE, &family) && family != 1 ? TITLE : FAMILY_TITLE,
                 240);
        break;
    }
    case 2:
        run_page(SNATT_PAGE_CLASS, QUAN, 240);
        break;
    case 3: {
        int32_t nodes = snlink_count_live_nodes();
        // Only two to four cabinets have a page: 3 nodes give LINK_2 + 1, which is LINK_3. Other
        // counts skip the step.
        if (nodes >= 2 && nodes <= 4)
            run_page(SNATT_PAGE_CLASS, LINK_2 + nodes - 2, 240);
        break;
    }
    case 4:
        attract_game();
        break;
    case 5:
        table_page(TABLE_TICKS);
        break;
    case 6: {
        int format = WEB + rotating_index;
        // Advanced before the page runs, so the sync records sent during the page already carry
        // the choice for the next cycle.
        rotating_index = (rotating_index + 1) % ROTATING_PAGES;
        run_page(SNATT_PAGE_CLASS, format, 300);
        break;
    }
    case 7:
        if (free_game_shown())
            run_page(SNATT_PAGE_CLASS, FREE_AT, 360);
        break;
    case 8:
        // Starts at -1, so the first increment gives tip 0; after tip 3 it wraps to 0. Unlike
        // rotating_index, it names the tip now showing.
        tip_index = (tip_index + 1) % TIPS;
        run_page(SNATT_PAGE_CLASS, TIP_1 + tip_index, 540);
        break;
    case 9:
        // Counts from 15, so the fifteenth pass reaches 0 and shows the first credits page. The
        // counter stays at 0 until step 10 sees it, which makes the scrolling credits follow in
        // the same cycle.
        if (--credits_countdown == 0)
            run_page(SNATT_CREDITS_CLASS, CREDM, 600);
        break;
    case 10:
        if (credits_countdown <= 0) {
            // Reset before the long page starts, so that linked cabinets receive 15 during it
            // rather than the spent counter.
            credits_countdown = SNATT_CREDITS_EVERY;
            run_page(SNATT_CREDITS_CLASS, CREDS, SNATT_CREDITS_TICKS, SNATT_CREDITS_TEXT);
        }
        break;
    case 11:
        // The main loop's increment turns this into 1, so step 0 is passed only when attract is
        // entered.
        page_index = 0;
        break;
    default:
        break;
    }
}

// ---- Backdrop tiles -------------------------------------------------------------------------

void tile_free(snatt_tile_t *tile, int32_t kind)
{
    // An empty tile is left alone, so deleting a set twice, or one that was only partly built,
    // frees nothing twice.
    if (!tile->sprite && !tile->image)
        return;
    std::free(tile->image);
    if (tile->sprite) {
        if (kind == SNATT_BACKGROUND)
            pexa_delete_sprite(tile->sprite);
        else if (kind == SNATT_FOREGROUND)
            pexa_delete_alpha_sprite(tile->sprite);
    }
    if (kind != SNATT_BACKGROUND && kind != SNATT_FOREGROUND)
        misc_error("snatt_tile_delete(): ERROR Not a Background or a Foreground\n");
    *tile = {};
}

// A record from another cabinet is used only when every value lies in its range.
bool sync_valid(const int32_t *r)
{
    auto in = [](int32_t v, int32_t low, int32_t high) { return v >= low && v <= high; };
    // The limits include the resting values: tip -1 before any tip has been shown, and a credits
    // counter of 0 between steps 9 and 10.
    return in(r[SNATT_SYNC_PAGE], 0, SNATT_PAGES - 1) && in(r[SNATT_SYNC_TICKS], 0, SNATT_CREDITS_TICKS) &&
           in(r[SNATT_SYNC_DEMO_TRACK], 0, SNATT_DEMO_TRACKS - 1) && in(r[SNATT_SYNC_TIP], -1, TIPS - 1) &&
           in(r[SNATT_SYNC_ROTATING], 0, ROTATING_PAGES - 1) && in(r[SNATT_SYNC_CREDITS], 0, SNATT_CREDITS_EVERY);
}
} // namespace

// ---- Processes ------------------------------------------------------------------------------

void snatt_main_proc(intptr_t *)
{
    page_hook = nullptr;
    sngame_read_env_flag("ATTRACT_GAME_ONLY", &game_only, 0);
    pexa_fade_screen(1.0f, START_FADE_FRAMES, 0);
    // The demo track index is deliberately absent from these resets: demos continue through the
    // track list across visits to attract.
    rotating_index = 0;
    credits_countdown = SNATT_CREDITS_EVERY;
    tip_index = -1;
    snmain_write_uptime_audits();
    if (sngame_get_attract_volume_pending()) {
        // Cleared first, so the continue screen and the shorter score table come once per game.
        // Both play at the game volume; the attract volume is set only after them.
        sngame_set_attract_volume_pending(0);
        snsnd_audio().SetMasterVolume(coin_volume_level);
        cont_start();
        wait_class(CONT_CLASS);
        table_page(AFTER_GAME_TABLE_TICKS);
    }
    snsnd_audio().SetMasterVolume(coin_attract_volume);
    page_index = 0;
    for (;;) {
        feedback_start_countdown();
        snmain_write_uptime_audits();
        if (game_only) {
            attract_game();
            continue;
        }
        run_step(page_index);
        // A sync record may have replaced page_index during the step. A cabinet that was showing
        // step 2 and took over 4 goes on to 5.
        page_index++;
    }
}

void snatt_page_proc(intptr_t *args)
{
    const char *format = reinterpret_cast<const char *>(args[0]);
    const int32_t ticks = static_cast<int32_t>(args[1]);
    const char *text = reinterpret_cast<const char *>(args[2]);
    page_build(format);
    // If no scroller is returned, the page still runs, just without its text.
    if (text && (page_scroller = scroll_start(text))) {
        page_scroller->justify = PEXA_JUSTIFY_CENTER;
        page_scroller->x = 320.0f;
        page_scroller->spacing = 12;
        page_scroller->speed = 2;
    }
    pexa_fade_screen(1.0f, FADE_FRAMES, 0);
    // The wait leaves out the fade length, and the sleep after the fade-out outlasts the 16 frames
    // by 4. A 240-tick page thus takes 224 + 20 = 244 ticks.
    snatt_sync_wait(ticks - FADE_FRAMES);
    pexa_fade_screen(0.0f, FADE_FRAMES, 0);
    sleep_me(PAGE_END_SLEEP);
    page_cleanup();
    snatt_clear_page_hook();
}

void snatt_logo_proc(intptr_t *)
{
    // Both are placed by their lower-left corner.
    const float size = SNATT_LOGO_SIZE;
    logo_image = {SNATT_LOGO_IMAGE, size, size, 0.0f, -size, 0.0f, 1.0f, 0.0f, 1.0f};
    load_image = logo_image;
    load_image.texture_name = SNATT_LOAD_IMAGE;
    logo_sprite = pexa_create_sprite(&logo_image, LOGO_X, LOGO_Y, LOGO_DEPTH, SNATT_LOGO_ID);
    if (!logo_sprite) {
        misc_error("ERROR: Couldn't allocate logo sprite\n");
        return;
    }
    logo_sprite->x_scale = logo_sprite->y_scale = 1.0f;
    pexa_change_sprite(logo_sprite);
    load_sprite = pexa_create_sprite(&load_image, 0.0f, 0.0f, LOAD_DEPTH, SNATT_LOGO_ID);
    if (!load_sprite) {
        misc_error("ERROR: Couldn't allocate back sprite\n");
        return;
    }
    load_sprite->x_scale = LOAD_X_SCALE;
    load_sprite->y_scale = LOAD_Y_SCALE;
    pexa_change_sprite(load_sprite);
    snatt_set_page_hook(snatt_stop_pages);
    pexa_fade_screen(1.0f, FADE_FRAMES, 0);
    sleep_me(FADE_FRAMES);
    pexa_fade_screen(1.0f, FADE_FRAMES, 0);
    for (;;)
        sleep_me(1);
}

void snatt_demo_proc(intptr_t *)
{
    snselect_reset();
    sngame_set_track_index(SNATT_DEMO_TRACK[demo_track_index]);
    // Moved on before the race runs, so an interrupted demo is not repeated and the linked
    // cabinets receive the next track.
    demo_track_index = (demo_track_index + 1) % SNATT_DEMO_TRACKS;
    sngame_set_game_state(GS_RACE_SETUP);
    for (int32_t row = 0; row < DEMO_ROWS; row++)
        snship_set_roster_entry(row, SNSHIP_DRONE, DEMO_ROSTER[row], DEMO_ROSTER[row]);
    // This process is the sign that a demo is running: snatt_attract_game_running looks for its
    // class, and attract_game waits for it to go.
    while (sngame_get_game_state() == SNGAME_OUT_GAME)
        sleep_me(1);
}

namespace
{
void join_page_proc(intptr_t *)
{
    page_build(snatt_page_formats[JOIN]);
    pexa_fade_screen(1.0f, JOIN_FADE_FRAMES, 0);
    for (;;)
        sleep_me(1);
}
} // namespace

void snatt_join_proc(intptr_t *)
{
    snatt_start_coin_messages();
    pexa_fade_screen(1.0f, START_FADE_FRAMES, 0);
    // The page process never ends by itself. If it is killed while this one lives, the loop puts
    // the page back up and plays the speech again.
    for (;;) {
        iqcreate("attpage", SNATT_PAGE_CLASS, join_page_proc, 0, 0, 0, 0);
        sleep_me(1);
        snsnd_audio().SetMasterVolume(coin_volume_level);
        snsnd_speech_call(JOIN_SPEECH, JOIN_SPEECH_VOLUME, JOIN_SPEECH_FLAGS);
        wait_class(SNATT_PAGE_CLASS);
    }
}

void snatt_monkey_proc(intptr_t *)
{
    // The wait is 1 to 3999 ticks, with 0 raised to 1.
    int32_t r = os_rand() % MONKEY_RANGE;
    if (r == 0)
        r = 1;
    misc_debug("TIME: %d PASS: %d - ", r, monkey_pass);
    misc_show_heap_available();
    monkey_pass++;
    sleep_ticks(r);
    // Only attract takes a start: one in a game paid for meanwhile would begin select in the
    // middle of its race.
    if (sngame_get_game_state() == SNGAME_OUT_ATTRACT || snatt_attract_game_running())
        sngame_start_pressed();
}

// ---- Interfaces ------------------------------------------------------------------------------

int32_t snatt_attract_game_running() { return existp(SNATT_DEMO_CLASS, 0xFFFF) ? 1 : 0; }

void snatt_setup()
{
    snatt_restart_coin_messages();
    snlink_leave_session();
    // attmain runs at once and clears the flag in its first pass.
    const int32_t after_game = sngame_get_attract_volume_pending();
    iqcreate("attmain", SNATT_MAIN_CLASS, snatt_main_proc, 0, 0, 0, 0);
    if (after_game)
        qcreate("contflag", CONT_CLASS, cont_flag_proc, 0, 0, 0, 0);
    if (sngame_get_cycle_mode() == 1) {
        // The monkey's class lies outside the range snatt_cleanup kills, and snatt_stop leaves it
        // too, so one from an earlier visit to attract may still be waiting here.
        if (existp(SNATT_MONKEY_CLASS, 0xFFFF))
            misc_error("ERROR: snatt_setup(): Monkey tried to start while already running");
        else
            qcreate("monkey", SNATT_MONKEY_CLASS, snatt_monkey_proc, 0, 0, 0, 0);
    }
}

void snatt_start_join()
{
    snatt_restart_coin_messages();
    snlink_leave_session();
    iqcreate("attjoin", SNATT_JOIN_CLASS, snatt_join_proc, 0, 0, 0, 0);
}

void snatt_start_coin_messages()
{
    // Stopping first lets this be called repeatedly, as the join screen does: once through
    // snatt_restart_coin_messages and again from its own process.
    coin_stop_messages();
    coin_start_volume_proc();
    qcreate("coinmesg", COIN_MESSAGE_CLASS, coin_message_proc, 0, 0, 0, 0);
    qcreate("credmesg", COIN_CREDIT_MESSAGE_CLASS, coin_credit_message_proc, 0, 0, 0, 0);
}

void snatt_restart_coin_messages()
{
    snmain_set_frame_pacing(0);
    snatt_start_coin_messages();
    // The hook is dropped without being called, so a page still on screen must have gone through
    // snatt_cleanup before this.
    page_hook = nullptr;
}

void snatt_set_page_hook(snatt_page_hook_t hook) { page_hook = hook; }
void snatt_clear_page_hook() { page_hook = nullptr; }

// The logo and the loading background go; their handles first, so nothing is deleted twice.
void snatt_stop_pages()
{
    if (logo_sprite)
        pexa_delete_sprite(logo_sprite);
    if (load_sprite)
        pexa_delete_sprite(load_sprite);
    logo_sprite = load_sprite = nullptr;
    pexa_delete_sprites_by_id(SNATT_LOGO_ID, -1);
    // Takes the logo process but not the demo's, which has its own class and must live on through
    // the race.
    killall(SNATT_PAGE_CLASS, 0xFFFF);
}

void snatt_exit() { snatt_cleanup(); }

void snatt_stop()
{
    // The main process goes first; otherwise it would see its page's class empty and start the
    // next page.
    killall(SNATT_MAIN_CLASS, 0xFFFF);
    snatt_cleanup();
}

void snatt_cleanup()
{
    coin_stop_messages();
    pexa_delete_strings_by_id(SNATT_TEXT_ID, -1);
    if (page_hook) {
        // Cleared before the call, so a hook runs at most once even if clean-up is entered again.
        snatt_page_hook_t hook = page_hook;
        page_hook = nullptr;
        hook();
    }
    // The range covers the join screen, the pages and the demo, but not attmain at 2033. After a
    // demo race, the main process therefore wakes from its wait and continues the cycle.
    for (uint16_t c = SNATT_FIRST_PAGE_CLASS; c <= SNATT_LAST_PAGE_CLASS; c++)
        killall(c, 0xFFFF);
}

void snatt_sync_wait(int32_t ticks)
{
    // Kept apart because page_index is overwritten below; remaining ticks can be compared only
    // while the other cabinet shows the page this wait began with.
    const int32_t entry_page = page_index;
    while (ticks > 0) {
        int32_t record[SNATT_SYNC_WORDS] = {0,         page_index,     ticks,           demo_track_index,
                                            tip_index, rotating_index, credits_countdown};
        snlink_set_attract_sync(record);
        if (snlink_get_attract_sync(record)) {
            if (!sync_valid(record)) {
                sync_errors++;
            } else {
                // Ticks are only ever shortened, and only for a gap above 5. With 200 left, a
                // record of 150 is taken over, while one of 195 or 196 changes nothing.
                if (record[SNATT_SYNC_PAGE] == entry_page && record[SNATT_SYNC_TICKS] + SNATT_SYNC_SLACK < ticks)
                    ticks = record[SNATT_SYNC_TICKS];
                page_index = record[SNATT_SYNC_PAGE];
                demo_track_index = record[SNATT_SYNC_DEMO_TRACK];
                tip_index = record[SNATT_SYNC_TIP];
                rotating_index = record[SNATT_SYNC_ROTATING];
                credits_countdown = record[SNATT_SYNC_CREDITS];
            }
        }
        sleep_me(1);
        ticks--;
    }
}

int32_t snatt_get_sync_errors() { return sync_errors; }

// A tile that cannot be built undoes the tiles built before it; the page shows without them.
int32_t snatt_backdrop(snatt_tile_t *tiles, int32_t count, const char *const *names, int32_t sprite_id, int32_t kind)
{
    if (count > SNATT_TILES)
        count = SNATT_TILES;
    for (int32_t i = 0; i < count; i++) {
        snatt_tile_t *tile = &tiles[i];
        const snatt_grid_t &g = SNATT_GRID[i];
        *tile = {nullptr, nullptr, names[i], static_cast<float>(g.x), static_cast<float>(g.y)};
        tile->image = static_cast<sprite_image_t *>(std::malloc(sizeof(sprite_image_t)));
        if (!tile->image) {
            misc_error("snatt_backdrop(): ERROR could not allocate ii[%d].\n", i);
            // The count i + 1 includes the current tile, whose fields were set above, so a partly
            // built tile is cleared as well.
            snatt_tile_delete(tiles, i + 1, kind);
            return 0;
        }
        const float width = static_cast<float>(g.width), height = static_cast<float>(g.height);
        *tile->image = {names[i], width, height, width / 2, -height / 2, 0.0f, 1.0f, 0.0f, 1.0f};
        // Sprites are placed by their centre, to match the anchor at half the image size. Tile 2,
        // 128 x 256 at (512, 224), goes to (576, 352).
        const float x = tile->x + width / 2, y = tile->y + height / 2;
        if (kind == SNATT_BACKGROUND)
            tile->sprite = pexa_create_sprite(tile->image, x, y, BACKGROUND_DEPTH, sprite_id);
        else if (kind == SNATT_FOREGROUND)
            tile->sprite = pexa_create_alpha_sprite(tile->image, x, y, FOREGROUND_DEPTH, sprite_id);
        else
            misc_error("snatt_backdrop(): ERROR Not a Background or a Foreground\n");
        // An unknown kind also ends here, since no sprite was created for it.
        if (!tile->sprite) {
            misc_error("snatt_backdrop(): ERROR could not allocate si[%d].\n", i);
            snatt_tile_delete(tiles, i + 1, kind);
            return 0;
        }
        tile->sprite->x_scale = tile->sprite->y_scale = 1.0f;
        tile->sprite->mode = PEXA_SPRITE_MODE_POINT;
        tile->sprite->flags = 0;
        pexa_set_sprite_mode(tile->sprite, 1);
    }
    // The failure paths return 0 too, so a caller that must know whether the tiles exist has to
    // look at their sprites.
    return 0;
}

// The kind must be the one the tiles were built with, since it selects which sprite delete is
// used.
void snatt_tile_delete(snatt_tile_t *tiles, int32_t count, int32_t kind)
{
    if (count > SNATT_TILES)
        count = SNATT_TILES;
    for (int32_t i = count - 1; i >= 0; i--)
        tile_free(&tiles[i], kind);
}
