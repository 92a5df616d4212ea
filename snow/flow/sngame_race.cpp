// The race's load, its start list (state 7) and its stop list (state 11). Each module's start
// has its place in these orders, and the stop list undoes them.
#include "ambsnd.h"
#include "coin.h"
#include "drstate.h"
#include "geolib.h"
#include "grab.h"
#include "gridlib.h"
#include "headlight.h"
#include "idleproc.h"
#include "light.h"
#include "misc.h"
#include "pathlib.h"
#include "pexa/pexa.h"
#include "vemko/vemko.h"
#include "snai.h"
#include "snatomsb.h"
#include "snatt.h"
#include "snava.h"
#include "snavadrv.h"
#include "snbgrnd.h"
#include "sncam.h"
#include "snchkpnt.h"
#include "sneas.h"
#include "snetime.h"
#include "snevent.h"
#include "snfog.h"
#include "snfx.h"
#include "sngame.h"
#include "sngdbg.h"
#include "snhud.h"
#include "sncbmisc.h"
#include "snlink.h"
#include "snmain.h"
#include "snmist.h"
#include "snmsg.h"
#include "snperf.h"
#include "snplace.h"
#include "snplayer.h"
#include "snpoint.h"
#include "snpup.h"
#include "snremloc.h"
#include "snsatk.h"
#include "snselect.h"
#include "snsheet.h"
#include "snshield.h"
#include "snship.h"
#include "snsnd.h"
#include "snthrust.h"
#include "sntimer.h"
#include "sntrail.h"
#include "spew.h"
#include "track.h"
#include "tracklib.h"

namespace
{
constexpr int32_t SESSION_SYNC_FRAMES = 240;
constexpr const char *FREE_RACE_TEXTURES[] = {SNGAME_FREERACE_IMAGE.texture, SNGAME_FREE_IMAGE.texture,
                                              SNGAME_RACE_IMAGE.texture};

int32_t tune_loaded;
// Raised when the load is to stop; the track's texture load watches it too.
volatile int load_stop;

bool demo_running() { return snatt_attract_game_running() != 0; }

// A start during the demo, or a linked cabinet in select during the demo's, stops the load. A
// paid race's load goes on: a cabinet still in select sends its final choice every frame.
bool load_interrupted()
{
    if (sngame_demo_start_pressed || (demo_running() && snlink_select_active()))
        load_stop = 1;
    return load_stop != 0;
}

void load_free_race_textures()
{
    uint32_t context = Geolib_GetTextureContext();
    for (const char *name : FREE_RACE_TEXTURES)
        pexa_load_texture(name, static_cast<int>(context), 0, 0, 0, 0, 1, 1);
}

int32_t current_track() { return sngame_get_track_index(); }
void load_track() { track_load_all(current_track()); }
void load_background() { snbgrnd_load(current_track()); }

// The load's steps, each followed by the interruption check.
constexpr void (*LOAD_STEPS[])() = {
    load_track,
    track_load_ramp_textures,
    snfx_load_particle_textures,
    snfx_load_blizzard_textures,
    snfx_load_flare_textures,
    headlight_load,
    Spew_LoadTextures,
    sntrail_load,
    snsheet_load,
    load_background,
    snpup_track_create,
    snai_load,
    snhud_load_textures,
    sneas_load,
    snava_load,
    snremloc_load_textures,
    snmsg2_load_textures,
    load_free_race_textures,
    snsnd_load_tune,
};

// The demo's cabinets start together: up to 240 frames for every node of the session to sync.
int32_t sync_session()
{
    snlink_clear_sync();
    for (int32_t n = 0; n < SESSION_SYNC_FRAMES; n++) {
        if (snlink_sync_session())
            return 1;
        if (load_interrupted())
            return 0;
        sleep_me(1);
    }
    return 1;
}

void clear_event_masks()
{
    snevent_set_mask1(0);
    snevent_set_mask2(0);
}

// The modules of a real race that a play-through leaves out.
void start_race_front()
{
    snpoint_init();
    sntimer_init();
    snremloc_start();
    snmsg_init();
    snmsg2_init();
    snetime_init();
}

void start_race_modules()
{
    const bool demo = demo_running();
    if (!demo)
        snselect_sync_and_clear_decide();
    snatt_start_coin_messages();
    if (sngame_screen_grab)
        grab_start();
    if (!demo && !sngame_global_play_thru)
        start_race_front();
    snjab_init();
    sngame_perf_monitor_start();
    ambsnd_init();
    idleproc_init();
    track_create(current_track());
    snfx_start();
    headlight_start();
    Spew_Init();
    sntrail_init();
    snsheet_init();
    snbgrnd_init();
    sngdbg_init();
    clear_event_masks();
    sneas_init();
    snpup_init();
    snfog_start();
    snmist_start();
    snatomsb_init();
    snshield_init();
    snsatk_init();
    snthrust_init();
    snchkpnt_clear();
    sncam_create();
    snai_init(current_track());
    snai_set_catchup_enable(sngame_get_catchup() == 0);
    snship_start_data_proc();
    snplayer_init();
    snship_init();
    snavadrv_init();
    if (demo)
        snship_set_view_ship(0);
    else if (!sngame_global_play_thru) {
        snplace_start();
        snhud_start();
    }
    pexa_fade_screen(0.0f, 1, 0);
    snlink_reset_race();
}

// What both the normal and the broken tear-down free last.
void free_race_libraries()
{
    Light_Kill();
    Pathlib_Init();
    Gridlib_FreeAll();
    Tracklib_FreeAll();
    pexa_delete_strings_by_id(SNGAME_STRING_ID, -1);
    for (uint16_t c = SNGAME_FIRST_RACE_CLASS; c <= SNGAME_LAST_RACE_CLASS; c++)
        killall(c, 0xFFFF);
}

void stop_race_modules()
{
    sngame_perf_monitor_free();
    pexa_delete_draw_objects_by_id(SNPERF_DRAW_ID, -1);
    idleproc_exit();
    ambsnd_stop();
    snhud_stop();
    snship_remove();
    snplayer_remove();
    snjab_exit();
    snfog_stop();
    snatomsb_exit();
    snshield_exit();
    snsatk_exit();
    snchkpnt_clear();
    snai_exit();
    snmsg_stop();
    snmsg2_stop();
    sntimer_kill();
    snetime_kill();
    snplace_stop();
    snremloc_stop();
    snpoint_stop();
    snavadrv_exit();
    sngdbg_exit();
    sneas_kill();
    clear_event_masks();
    snpup_exit();
    snbgrnd_exit();
    snfx_stop();
    snsheet_exit();
    snthrust_exit();
    sntrail_exit();
    Spew_Exit();
    headlight_stop();
    coin_end_of_game();
    track_destroy();
    sngame_race_unload();
    free_race_libraries();
}

// An interrupted load: what it loaded goes. A start paid for during the load goes to select,
// even while another cabinet is in select, joining that one late as a start on the join screen
// does. Without one the load was cut by another cabinet's select: the join screen follows, which
// gives way to attract once no select is heard. Whether that select is still heard here says
// nothing: a frame late on a loaded machine outlasts its records, and select then began unpaid.
void teardown_broken_load()
{
    const bool paid_start = sngame_demo_start_pressed != 0;
    snatt_stop();
    sngame_race_unload();
    sngame_break_load = 0;
    sngame_demo_start_pressed = 0;
    free_race_libraries();
    if (paid_start) {
        sngame_set_game_state(GS_BEGIN_SELECT);
    } else {
        snatt_start_join();
        sngame_set_game_state(GS_LINK_JOIN);
    }
}

void teardown_race()
{
    stop_race_modules();
    if (sngame_demo_start_pressed) {
        snatt_stop();
        sngame_demo_start_pressed = 0;
        sngame_set_game_state(GS_BEGIN_SELECT);
    } else if (demo_running()) {
        snatt_cleanup();
        snatt_restart_coin_messages();
        sngame_set_game_state(GS_ATTRACT);
    } else {
        snatt_cleanup();
        sngame_set_attract_volume_pending(1);
        sngame_set_game_state(GS_HSTD_ENTRY);
    }
}
} // namespace

int32_t sngame_race_load()
{
    dio_mode(0);
    tune_loaded = 0;
    load_stop = 0;
    Tracklib_SetStopFlag(&load_stop);
    int32_t loaded = 1;
    for (void (*load_step)() : LOAD_STEPS) {
        load_step();
        if (load_interrupted()) {
            loaded = 0;
            break;
        }
    }
    Tracklib_SetStopFlag(nullptr);
    if (!loaded)
        return 0;
    tune_loaded = 1;
    dio_mode(1);
    return demo_running() ? sync_session() : 1;
}

void sngame_race_unload()
{
    track_unload_all(current_track());
    snfx_unload_particle_textures();
    snfx_unload_blizzard_textures();
    snfx_unload_flare_textures();
    headlight_unload();
    Spew_UnloadTextures();
    sntrail_unload();
    snsheet_unload();
    snbgrnd_unload();
    snpup_unload();
    snai_unload();
    sneas_unload_files();
    snava_unload();
    if (tune_loaded) {
        snsnd_unload_tune();
        tune_loaded = 0;
    }
    Geolib_DestroyTextureContext();
    GameDrawState_ExitContext();
}

void sngame_race_setup()
{
    Geolib_CreateTextureContext();
    GameDrawState_EnterContext();
    Tracklib_Init();
    Gridlib_Init();
    Pathlib_Reset();
    Light_Init();
    sngame_break_load = 0;
    sngame_set_attract_volume_pending(0);
    if (sngame_race_load()) {
        start_race_modules();
        sngame_set_game_state(GS_RACE_START);
    } else {
        // Every interrupted load is torn down: set up again on top of it, the contexts and
        // scene files would pile up, and the still-raised start would stop each load at once.
        sngame_break_load = 1;
        dio_mode(1);
        if (!snlink_select_active() && !demo_running())
            misc_error("ERROR: sngame_setup - break load not during attract mode\n");
        sngame_set_game_state(GS_RACE_TEARDOWN);
    }
    snselect_end();
    if (sngame_break_load)
        sleep_me(1);
}

void sngame_race_teardown()
{
    if (sngame_break_load)
        teardown_broken_load();
    else
        teardown_race();
    snmain_set_frame_pacing(0);
}
