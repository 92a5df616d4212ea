// The root game process: the power-on sequence in its fixed order, then the game-state machine.
// The same unit paces the frames during races, counts the uptime, takes the debug keys and quits.
#include "snmain.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "anim.h"
#include "audits.h"
#include "coin.h"
#include "sndraw.h"
#include "feedback.h"
#include "geolib.h"
#include "gridlib.h"
#include "headlight.h"
#include "hobj.h"
#include "knobs.h"
#include "lamp.h"
#include "light.h"
#include "lod.h"
#include "mem.h"
#include "miff.h"
#include "misc.h"
#include "miscperf.h"
#include "net.h"
#include "orvel.h"
#include "os/osclock.h"
#include "os/osproc.h"
#include "pathlib.h"
#include "pexa/pexa.h"
#include "pexa/pexa_fonts.h"
#include "vemko/vemko.h"
#include "vemko/vemko_host.h"
#include "poweron.h"
#include "sectorm.h"
#include "sncmos.h"
#include "snfan.h"
#include "snfback.h"
#include "sngame.h"
#include "snlink.h"
#include "snmain_seam.h"
#include "snplayer.h"
#include "snpup.h"
#include "snship.h"
#include "snatt.h"
#include "snshake.h"
#include "snworker.h"
#include "snsnd.h"
#include "timer.h"
#include "tracklib.h"

int32_t pacing_enabled;
uint32_t pacing_start_time, pacing_elapsed, pacing_frames, pacing_skipped_in_row;
int32_t pacing_skip_frame;

int32_t coin_volume_level, coin_attract_volume, coin_minimum_volume;

uint32_t uptime_frames, uptime_play_frames;
uint32_t uptime_start_up, uptime_start_play;
bool uptime_counting;

KnobHook snmain_debug_key_hook = {"QqRrOoLlEeIiAaMm", snmain_debug_key, nullptr, nullptr};

namespace
{
constexpr uint32_t OPAQUE_BLACK = 0xFF000000;
constexpr uint32_t TITLE_GREY = 0xFFC0C0C0;
constexpr uint32_t LINE_GREY = 0xFF808080;
constexpr uint32_t ERROR_RED = 0xFFFF0000;
constexpr uint32_t TEXTURE_CONTEXT_BASE = 1322;
constexpr int LINK_TEST_SECONDS = 60;
constexpr int LINK_SETTLE_FRAMES = 60;
// The last stretch of pacing's wait on the real clock, spun for the frame's precision.
constexpr double PACING_SPIN_MS = 1.0;
constexpr int ADJ_ATTRACT_VOLUME = 2;
constexpr int ADJ_GAME_VOLUME = 3;
constexpr int ADJ_MIN_VOLUME = 61;
constexpr int ADJ_UNUSED_64 = 64;
constexpr int32_t DEFAULT_GAME_VOLUME = 50, DEFAULT_ATTRACT_VOLUME = 50, DEFAULT_MIN_VOLUME = 10;
constexpr uint16_t CLASS_COIN_CLEAR = 34769;
constexpr uint16_t CLASS_COIN_SOUND = 34770;
constexpr int SWITCH_UNUSED_13 = 13;
constexpr double UPTIME_SECONDS_PER_FRAME = 0.016666668f;
constexpr int VERSION_SIZE = 64;
constexpr int MODULE_NAME_SIZE = 256;
constexpr char VERSION_MARK[] = "OSVERSION:FileVersion=";
constexpr char PRODUCT_MARK[] = ";ProductVersion=";

struct font_entry_t {
    const pexa_font_table_t *table;
    int id;
    const char *name;
};

const font_entry_t FONTS[] = {
    {&pexa_font_HELV, 2, "HELV"}, {&pexa_font_HT12, 4, "HT12"}, {&pexa_font_HT14, 5, "HT14"},
    {&pexa_font_HT18, 6, "HT18"}, {&pexa_font_HT32, 7, "HT32"}, {&pexa_font_HT26, 8, "HT26"},
};

struct miff_entry_t {
    uint32_t tag;
    MiffHandler handler;
    const char *name;
};

const miff_entry_t MIFF_HANDLERS[] = {
    {0xCCC5, Gridlib_MiffFloorHandler, "Gridlib_MiffFloorHandler"},
    {0xCCC6, Gridlib_MiffWallHandler, "Gridlib_MiffWallHandler"},
    {0xCCC1, Geolib_MiffHandler, "Geolib_MiffHandler"},
    {0xCCCA, Geolib_MiffZoneHandler, "Geolib_MiffZoneHandler"},
    {0xCCC3, Pathlib_MiffHandler, "Pathlib_MiffHandler"},
    {0xCCC9, Tracklib_MiffHandler, "Tracklib_MiffHandler"},
};

void empty_switch_handler(int, int) {}

struct switch_entry_t {
    int number;
    switch_handler_t handler;
};

const switch_entry_t SWITCH_HANDLERS[] = {
    {0, coin_start_handler},      {1, coin_start_handler},          {8, coin_drop_handler},
    {9, coin_drop_handler},       {10, coin_drop_handler},          {11, coin_drop_handler},
    {12, coin_drop_handler},      {6, coin_volume_sw_handler},      {5, coin_volume_sw_handler},
    {4, coin_service_credit_handler}, {SWITCH_UNUSED_13, empty_switch_handler},
};

snmain_exit_hook_t exit_hook = os_exit_process;

char product_version[VERSION_SIZE];

void snmain_setup_a_miff_handler(uint32_t tag, MiffHandler handler, const char *name)
{
    if (Miff_RegisterHandler(tag, handler) != 0) {
        char text[128];
        std::snprintf(text, sizeof text, "snmain_setup_a_miff_handler(): Couldn't register %s", name);
        misc_assert_failed(text, nullptr, "snmain", 118);
    }
}

void snmain_load_a_font(const pexa_font_table_t *table, int id, const char *name)
{
    if (!pexa_load_font(table, id))
        misc_error("\nsnmain_load_a_font(): ERROR could not load %s font.\n", name);
}

void snmain_title_block()
{
    poweron_reset_line();
    poweron_print_line("VINTRA KOLMESK", TITLE_GREY);
    poweron_skip_line();
    if (const char *version = version_get_product_version()) {
        char text[VERSION_SIZE + 16];
        std::snprintf(text, sizeof text, "VERSION %s", version);
        poweron_print_line(text, TITLE_GREY);
    }
    poweron_print_line(version_get_build_date(), TITLE_GREY);
    poweron_print_line(version_get_build_time(), TITLE_GREY);
    poweron_skip_line();
}

// The marker that the game got this far; it stays empty.
void snmain_mark_working()
{
    if (FILE *f = std::fopen("working", "wb"))
        std::fclose(f);
}

// A link number that the link layer would take as a fatal one is refused here instead.
void snmain_start_net()
{
    if (sngame_get_env_flag("USE_DHCP_TIMEOUT") == 1)
        poweron_link_test("TESTING...", 0xFFFFFFFF, LINK_TEST_SECONDS);
    int32_t link_number = sngame_get_env_int("LINK_NUMBER");
    if (link_number >= 1 && link_number <= NET_MAX_PLAYERS)
        Net_SetDefaultLinkNumber(static_cast<uint16_t>(link_number));
    else if (link_number != 0)
        misc_warning("snmain_proc(): LINK_NUMBER %d is not 1 to %d, ignored\n", link_number, NET_MAX_PLAYERS);
    Net_PowerOn();
}

int32_t adjustment_or(int number, int32_t fallback)
{
    int32_t value;
    return get_adjustment(number, &value) == 0 ? value : fallback;
}

void snmain_link_line()
{
    snlink_init();
    if (!Net_IsRunning()) {
        poweron_print_line("LINKING DISABLED", ERROR_RED);
    } else {
        char text[32];
        std::snprintf(text, sizeof text, "LINK NUMBER: %d", Net_GetLocalNode() + 1);
        poweron_print_line(text, LINE_GREY);
    }
    poweron_skip_line();
}

// Two cabinets on one link number: the operator must change it in diagnostics.
void snmain_check_duplicate_link()
{
    sleep_me(LINK_SETTLE_FRAMES);
    if (!Net_GetDuplicateNode())
        return;
    poweron_skip_line();
    poweron_print_line("ERROR: MULTIPLE MACHINES", ERROR_RED);
    poweron_print_line("WITH SAME LINK NUMBER!", ERROR_RED);
    poweron_skip_line();
    poweron_print_line("ENTER DIAGNOSTICS TO CORRECT", ERROR_RED);
    for (;;)
        sleep_me(1);
}

void snmain_start_feedback(bool art_tool)
{
    feedback_set_enabled(sngame_get_env_flag("FEEDBACK_ENABLE") != 0 && !art_tool ? 1 : 0);
    feedback_set_calibration_enabled(sngame_get_env_flag("FEEDBACK_DISABLE_CALIBRATION") == 1 ? 0 : 1);
    feedback_poweron();
}

void snmain_start_services()
{
    for (const switch_entry_t &s : SWITCH_HANDLERS)
        set_dcsw_handler(s.number, s.handler);
    qcreate("ccproc", CLASS_COIN_CLEAR, coin_clear_proc, 0, 0, 0, 0);
    qcreate("coindrop", CLASS_COIN_SOUND, coin_sound_proc, 0, 0, 0, 0);
    qcreate("uptime", SNMAIN_UPTIME_CLASS, snmain_uptime_proc, 0, 0, 0, 0);
    vemko_set_exit_hook(snmain_end_for_diagnostics);
}

void snmain_quit_proc(intptr_t *) { snmain_quit(); }

// Pacing's wait, until the next frame is due on the clock. A virtual clock would never move by
// itself, so it is moved to that moment. On the real one the game sleeps to within
// PACING_SPIN_MS of it and spins the rest: a frame-long spin would take a whole core from the
// link's worker, the drawing threads and the services beside the game.
void pacing_wait(double late)
{
    const bool real = !os_clock_is_virtual();
    const double ms = -static_cast<double>(PACING_FRAME_MS) - late - (real ? PACING_SPIN_MS : 0.0);
    const int64_t ticks = static_cast<int64_t>(std::ceil(ms * OS_COUNTER_FREQUENCY / 1000.0));
    os_sleep_ticks(real ? ticks : std::max<int64_t>(ticks, 1));
}

void pacing_apply()
{
    pexa_set_draw_enable(pacing_skip_frame == 0 ? 1 : 0);
    hobj_set_pause(pacing_skip_frame);
    anim_set_pause(pacing_skip_frame);
}
} // namespace

// ---- Frame pacing ----------------------------------------------------------------------------

void snmain_set_frame_pacing(int32_t flag)
{
    if (flag == pacing_enabled)
        return;
    pacing_enabled = flag;
    pexa_set_run_flag(1);
    pexa_set_draw_enable(1);
    pacing_skip_frame = 0;
    hobj_set_pause(0);
    anim_set_pause(0);
    pacing_start_time = timer_get_time();
    pacing_skipped_in_row = pacing_frames = pacing_elapsed = 0;
    set_ploop_frequency(flag ? PACING_LOOP_FREQUENCY : PACING_OFF_FREQUENCY);
}

void snmain_pre_process()
{
    Knobs_ProcessInput();
    coin_owed_start_pass(); // before the state machine, as a start from the handler
    if (!pacing_enabled)
        return;
    for (;;) {
        pacing_elapsed = timer_get_time() - pacing_start_time;
        double late = static_cast<double>(pacing_elapsed) -
                      static_cast<double>(pacing_frames) * static_cast<double>(PACING_FRAME_MS);
        if (late > PACING_RESYNC_MS) {
            pacing_start_time = static_cast<uint32_t>(static_cast<int64_t>(pacing_start_time + late));
            pacing_skipped_in_row = 0;
            pacing_skip_frame = 0;
            break;
        }
        if (late < -static_cast<double>(PACING_FRAME_MS)) {
            pacing_wait(late);
            continue;
        }
        // The clock counts whole ms: a frame less than one of them behind is on time (a
        // stepped run, exactly on time, would otherwise draw one pass in sixty-one).
        if (late < PACING_CLOCK_MS) {
            pacing_skipped_in_row = 0;
            pacing_skip_frame = 0;
        } else if (pacing_skipped_in_row <= PACING_SKIP_LIMIT) {
            pacing_skipped_in_row++;
            pacing_skip_frame = 1;
        } else {
            pacing_skipped_in_row = 0;
            pacing_skip_frame = 0;
        }
        break;
    }
    pacing_apply();
}

void snmain_post_process()
{
    if (pacing_enabled)
        pacing_frames++;
}

void snmain_init_adjustments()
{
    sngame_set_game_state(GS_POWERUP);
    coin_volume_level = adjustment_or(ADJ_GAME_VOLUME, DEFAULT_GAME_VOLUME);
    coin_attract_volume = adjustment_or(ADJ_ATTRACT_VOLUME, DEFAULT_ATTRACT_VOLUME);
    coin_minimum_volume = adjustment_or(ADJ_MIN_VOLUME, DEFAULT_MIN_VOLUME);
    if (coin_volume_level < coin_minimum_volume) {
        coin_volume_level = coin_minimum_volume;
        set_adjustment(ADJ_GAME_VOLUME, coin_volume_level);
    }
}

// ---- Uptime ----------------------------------------------------------------------------------

void snmain_uptime_proc(intptr_t *)
{
    uptime_start_up = audits_get(SNMAIN_AUDIT_UPTIME);
    uptime_start_play = audits_get(SNMAIN_AUDIT_PLAYTIME);
    uptime_frames = uptime_play_frames = 0;
    uptime_counting = true;
    for (;;) {
        uptime_frames++;
        int32_t state = sngame_get_game_state();
        if (state == SNGAME_OUT_SELECT || (state == SNGAME_OUT_GAME && !snatt_attract_game_running()))
            uptime_play_frames++;
        sleep_me(1);
        if (timer_get_time() >= SNMAIN_UPTIME_LIMIT_MS)
            snmain_quit();
    }
}

// Each write sets the totals from the counts the process started from, so writing again adds
// nothing twice. Before the process has read them there is nothing to add: the audits stay.
void snmain_write_uptime_audits()
{
    if (uptime_counting) {
        uint32_t up = static_cast<uint32_t>(uptime_frames * UPTIME_SECONDS_PER_FRAME);
        uint32_t play = static_cast<uint32_t>(uptime_play_frames * UPTIME_SECONDS_PER_FRAME);
        set_audit(SNMAIN_AUDIT_UPTIME, uptime_start_up + up, up);
        set_audit(SNMAIN_AUDIT_PLAYTIME, uptime_start_play + play, play);
    }
    force_cmos_update();
}

// The game thread, at the end of a pass: vemko has written the image, the time counted since the
// last write of the uptime audits goes in too.
void snmain_end_for_diagnostics(int code)
{
    snmain_write_uptime_audits();
    exit_hook(code);
}

// ---- Debug keys and quit ---------------------------------------------------------------------

int snmain_debug_key(int key)
{
    switch (std::toupper(key)) {
    case 'A':
        misc_show_alpha_sprite_list();
        return 1;
    case 'E':
        misc_show_sprite_list();
        return 1;
    case 'I':
        misc_show_string_list();
        return 1;
    case 'L':
        misc_show_texture_list();
        return 1;
    case 'M':
        mem_show_allocation_list();
        return 1;
    case 'O':
        misc_show_object_list();
        return 1;
    case 'Q':
        // The keys come in before the pass, outside any process: the quit sleeps, so it runs
        // in a process of its own.
        if (!existp(SNMAIN_QUIT_CLASS, 0xFFFF))
            qcreate("quit", SNMAIN_QUIT_CLASS, snmain_quit_proc, 0, 0, 0, 0);
        return 1;
    case 'R':
        misc_show_process_list();
        return 1;
    default:
        return 0;
    }
}

void snmain_quit()
{
    snfan_off();
    snshake_off();
    lamp_disable();
    snfback_set_strength(0.0f, 1.0f);
    sleep_me(SNMAIN_QUIT_WAIT);
    // The outputs' workers end, their outputs off; the wheel's worker stops before the wheel is
    // centred so that nothing moves it after. The outputs reach the board at the end of a pass,
    // the CMOS image is written before the end, with the time counted since attract wrote it.
    snworker_stop_all();
    feedback_poweroff();
    feedback_center();
    Net_PowerOffInternal();
    sleep_me(1);
    snmain_write_uptime_audits();
    exit_hook(0);
}

snmain_exit_hook_t snmain_set_exit_hook(snmain_exit_hook_t hook)
{
    snmain_exit_hook_t previous = exit_hook;
    exit_hook = hook ? hook : os_exit_process;
    return previous;
}

// ---- Version texts ---------------------------------------------------------------------------

bool version_compact(const char *text, char *out, size_t size)
{
    static constexpr char FORM[] = "0, 0, 0, 0";
    if (!text || std::strlen(text) != sizeof FORM - 1 || size < 6)
        return false;
    for (size_t i = 0; i < sizeof FORM - 1; i++) {
        bool ok = FORM[i] == '0' ? text[i] >= '0' && text[i] <= '9' : text[i] == FORM[i];
        if (!ok)
            return false;
    }
    std::snprintf(out, size, "%c.%c%c%c", text[0], text[3], text[6], text[9]);
    return true;
}

bool version_read_file(const char *path, char *out, size_t size)
{
    FILE *f = std::fopen(path, "rb");
    if (!f)
        return false;
    constexpr size_t CHUNK = 1 << 16, KEEP = 256; // KEEP: more than the whole version text
    static char buffer[CHUNK + KEEP];
    size_t held = 0;
    bool found = false;
    while (!found) {
        size_t got = std::fread(buffer + held, 1, CHUNK, f);
        if (!got)
            break;
        held += got;
        const char *end = buffer + held;
        for (const char *p = buffer; !found && (p = static_cast<const char *>(
                                                    memmem(p, static_cast<size_t>(end - p), VERSION_MARK,
                                                           sizeof VERSION_MARK - 1)));
             p++) {
            const char *terminator = static_cast<const char *>(std::memchr(p, 0, static_cast<size_t>(end - p)));
            if (!terminator)
                break; // the text runs on into the next chunk
            const char *product = static_cast<const char *>(
                memmem(p, static_cast<size_t>(terminator - p), PRODUCT_MARK, sizeof PRODUCT_MARK - 1));
            if (!product)
                continue;
            product += sizeof PRODUCT_MARK - 1;
            size_t n = static_cast<size_t>(terminator - product);
            if (n < size) {
                std::memcpy(out, product, n);
                out[n] = 0;
                found = true;
            }
        }
        size_t keep = held < KEEP ? held : KEEP;
        std::memmove(buffer, buffer + held - keep, keep);
        held = keep;
    }
    std::fclose(f);
    return found;
}

const char *version_get_product_version()
{
    char path[MODULE_NAME_SIZE];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0 || n >= static_cast<ssize_t>(sizeof path - 1))
        return nullptr;
    path[n] = 0;
    char text[VERSION_SIZE];
    if (!version_read_file(path, text, sizeof text) ||
        !version_compact(text, product_version, sizeof product_version))
        return nullptr;
    return product_version;
}

const char *version_get_build_date() { return "Dec 18 2000"; }
const char *version_get_build_time() { return "10:58:33"; }

// ---- The root process ------------------------------------------------------------------------

void snmain_proc(intptr_t *)
{
    mem_check_paranoia(0, "snmain", 254);
    pexa_set_background_color(OPAQUE_BLACK);
    cmos_powerup();
    Miff_InitHandlers();
    for (const miff_entry_t &m : MIFF_HANDLERS)
        snmain_setup_a_miff_handler(m.tag, m.handler, m.name);
    Geolib_SetTextureContextBase(TEXTURE_CONTEXT_BASE);
    Geolib_CreateTextureContext();
    for (const font_entry_t &f : FONTS)
        snmain_load_a_font(f.table, f.id, f.name);
    snmain_title_block();
    snmain_mark_working();
    snmain_start_net();
    snmain_init_adjustments();
    snmain_link_line();
    snmain_check_duplicate_link();

    bool art_tool = sngame_get_env_flag("ART_TOOL_MODE") == 1;
    snmain_start_feedback(art_tool);
    int32_t unused;
    get_adjustment(ADJ_UNUSED_64, &unused);
    sleep_me(1);
    if (!art_tool) {
        poweron_print_line("LOADING SOUNDS...", LINE_GREY);
        snsnd_init_sound();
    }
    coin_init();
    snmain_start_services();
    snmain_set_frame_pacing(0);
    pre_proc_func(snmain_pre_process);
    post_proc_func(snmain_post_process);
    sngame_load_settings();

    snfback_init();
    snshake_thread();
    snfan_thread();
    lamp_tail_thread();
    sectorm_read_sector_files();
    pexa_load_texture("WHITE.VRK", 0, 0, 0, 0, 0, 1, 1);
    Miff_Init();
    Geolib_Init();
    Draw_InitDrawStates();
    Light_Init();
    lod_init();
    hobj_free_skin_sets();
    snplayer_init_skeletons();
    snship_init_skeletons();
    headlight_init();

    poweron_print_line("LOADING DATA...", LINE_GREY);
    sleep_me(1);
    snpup_load();
    anim_reset_lib_cache();
    snplayer_load();
    snship_load();
    headlight_load();
    headlight_start();
    poweron_clear();
    sleep_me(1);

    if (!art_tool) {
        Knobs_AddHook(&snmain_debug_key_hook);
        sngame_run();
    } else {
        Knobs_SetActive(0);
        Orvel_StartViewer();
    }
}
